#pragma once

#include <QString>
#include <QStringList>

// The texts that the port checker sets at run time. Their Chinese source texts go through Qt's
// translation system in the context "PortText", as the forms' texts do.
namespace PortText {

QString checking();
QString cancelled();
QString checkButton();
QString cancelButton();

// "地址", "端口", "协议", "结果": the column headers of every port table.
QStringList headerLabels();

}  // namespace PortText

// The text of a row's result column for a scanner result code: below 0 the check failed, 0 the
// port is open, 1 it is closed, anything else it is blocked by a firewall.
QString resultText(int code);
