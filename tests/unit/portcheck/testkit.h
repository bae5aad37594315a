#pragma once

#include <QString>

// What the port-check tests share: how long they wait for scanners, the texts the program must
// show (spelled out here, so that a wrong byte in the program's own copy shows up), and a check
// that a scanner process has ended.
namespace PortTest {

inline const int kWaitMs = 20000;
inline const QString kCheckText = QString::fromUtf8("一键检测");
inline const QString kCancelText = QString::fromUtf8("取消检测");
inline const QString kChecking = QString::fromUtf8("正在检测");
inline const QString kCancelled = QString::fromUtf8("已取消");
inline const QString kOpen = QString::fromUtf8("端口打开");
inline const QString kClosed = QString::fromUtf8("端口关闭");
inline const QString kBlocked = QString::fromUtf8("端口被防火墙阻止");
inline const QString kFailed = QString::fromUtf8("检测失败");

// True once no process with this id exists any more.
bool processIsGone(qint64 pid);

}  // namespace PortTest
