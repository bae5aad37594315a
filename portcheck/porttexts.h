#pragma once

#include <QString>
#include <QStringList>

#include "app/gbcodec.h"

// The Chinese texts that the port checker sets at run time, held as GB18030 bytes for gbText()
// like every such text of the program.
namespace PortText {

extern const char kCheckFailed[];
extern const char kPortOpen[];
extern const char kPortClosed[];
extern const char kPortBlocked[];
extern const char kChecking[];
extern const char kCancelled[];
extern const char kCheckButton[];
extern const char kCancelButton[];

// "地址", "端口", "协议", "结果": the column headers of every port table.
QStringList headerLabels();

}  // namespace PortText

// The text of a row's result column for a scanner result code: below 0 the check failed, 0 the
// port is open, 1 it is closed, anything else it is blocked by a firewall.
QString resultText(int code);
