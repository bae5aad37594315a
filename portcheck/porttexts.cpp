#include "portcheck/porttexts.h"

#include <QCoreApplication>

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("PortText", source);
}

}  // namespace

namespace PortText {

QString checking() {
    return text(QT_TRANSLATE_NOOP("PortText", "正在检测"));
}

QString cancelled() {
    return text(QT_TRANSLATE_NOOP("PortText", "已取消"));
}

QString checkButton() {
    return text(QT_TRANSLATE_NOOP("PortText", "一键检测"));
}

QString cancelButton() {
    return text(QT_TRANSLATE_NOOP("PortText", "取消检测"));
}

QStringList headerLabels() {
    return {
        text(QT_TRANSLATE_NOOP("PortText", "地址")), text(QT_TRANSLATE_NOOP("PortText", "端口")),
        text(QT_TRANSLATE_NOOP("PortText", "协议")), text(QT_TRANSLATE_NOOP("PortText", "结果"))};
}

}  // namespace PortText

QString resultText(int code) {
    if (code < 0)
        return text(QT_TRANSLATE_NOOP("PortText", "检测失败"));
    if (code == 0)
        return text(QT_TRANSLATE_NOOP("PortText", "端口打开"));
    if (code == 1)
        return text(QT_TRANSLATE_NOOP("PortText", "端口关闭"));
    return text(QT_TRANSLATE_NOOP("PortText", "端口被防火墙阻止"));
}
