#include "lists/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>

FolderLock::FolderLock(const QString& folder, int timeoutMs)
    : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (waited.elapsed() >= timeoutMs) {
            reason = QStringLiteral("another checker kept its folder locked");
            return;
        }
        QThread::msleep(20);
    }
}

FolderLock::~FolderLock() {
    if (fd >= 0) {
        ::close(fd);  // releases the lock
    }
}
