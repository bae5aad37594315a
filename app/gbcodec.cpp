#include "app/gbcodec.h"

#include <QTextCodec>

QTextCodec* gbCodec = QTextCodec::codecForName("GB18030");

QString gbText(const char* gb18030) {
    return gbCodec->toUnicode(gb18030);
}
