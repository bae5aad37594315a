#include "portcheck/serverportchecker.h"

ServerPortChecker::ServerPortChecker(QWidget* parent) : QDialog(parent) {}
