#include "portcheck/porttexts.h"

#include <QCoreApplication>

#include "common/portplan.h"

namespace PortText {

QString checking() {
    return QCoreApplication::translate("PortText", "正在检测");
}

QString cancelled() {
    return QCoreApplication::translate("PortText", "已取消");
}

QString checkButton() {
    return QCoreApplication::translate("PortText", "一键检测");
}

QString cancelButton() {
    return QCoreApplication::translate("PortText", "取消检测");
}

QStringList headerLabels() {
    return {QCoreApplication::translate("PortText", "地址"),
            QCoreApplication::translate("PortText", "端口"),
            QCoreApplication::translate("PortText", "协议"),
            QCoreApplication::translate("PortText", "结果")};
}

}  // namespace PortText

QString resultText(int code) {
    if (code < 0)
        return QCoreApplication::translate("PortText", "检测失败");
    PortState state = PortState::Filtered;
    // Any other verdict the probe may learn to give is no open port either.
    probeVerdict(code, state);
    if (state == PortState::Open)
        return QCoreApplication::translate("PortText", "端口打开");
    if (state == PortState::Closed)
        return QCoreApplication::translate("PortText", "端口关闭");
    return QCoreApplication::translate("PortText", "端口被防火墙阻止");
}
