#include "video/cvideoview.h"

CVideoView::CVideoView(QWidget* parent) : QWidget(parent) {}
