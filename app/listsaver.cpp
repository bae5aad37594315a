#include "app/listsaver.h"

#include <utility>

#include <QMessageBox>
#include <QThread>

#include "room/console.h"

// A list file is written only with what changed in this window, applied to what the file holds
// then; lines this program cannot read stay as they are.

ListSaver::ListSaver(ListFile file, Console& console, QWidget* boxParent)
    : list(std::move(file)), out(console), parent(boxParent) {
    retryTimer.setInterval(lockRetryMs);
    QObject::connect(&retryTimer, &QTimer::timeout, &retryTimer, [this]() { retry(); });
}

bool ListSaver::load() {
    const ListFile::State state = list.read();
    if (state == ListFile::State::Unusable)
        out.log(QStringLiteral("Cannot use %1: %2. It is left as it is.")
                    .arg(list.filePath(), list.problem().toHtmlEscaped()),
                QStringLiteral("black"));
    return state == ListFile::State::Read;
}

void ListSaver::save() {
    QString error;
    const ListFile::Saved saved = list.save(error);
    if (saved == ListFile::Saved::Busy) {
        patience.setRemainingTime(lockPatienceMs);
        retryTimer.start();
        return;
    }
    retryTimer.stop();
    finish(saved, error, Telling::WithBox);
}

void ListSaver::retry() {
    QString error;
    const ListFile::Saved saved = list.save(error);
    if (saved == ListFile::Saved::Busy && !patience.hasExpired())
        return;
    retryTimer.stop();
    finish(saved, error, Telling::WithBox);
}

bool ListSaver::flush(Telling telling) {
    retryTimer.stop();
    QString error;
    ListFile::Saved saved = list.save(error);
    const QDeadlineTimer deadline(lockPatienceMs);
    while (saved == ListFile::Saved::Busy && !deadline.hasExpired()) {
        QThread::msleep(lockRetryMs);
        saved = list.save(error);
    }
    return finish(saved, error, telling);
}

bool ListSaver::finish(ListFile::Saved saved, QString error, Telling telling) {
    if (saved == ListFile::Saved::Done) {
        lossTold = false;
        return true;
    }
    if (saved == ListFile::Saved::Busy)
        error = QStringLiteral("another checker kept its folder locked");
    const QString text = QStringLiteral(
                             "Saving %1 failed: %2. The file is unchanged; what was "
                             "added or chosen in this window is not saved.")
                             .arg(list.filePath(), error);
    out.log(text.toHtmlEscaped(), QStringLiteral("black"));
    // Built-in defaults that could not be stored are no loss; the user's own entries are, and
    // one box says so: the console holds every later attempt.
    if (telling == Telling::WithBox && list.changedSinceShown() && !lossTold) {
        lossTold = true;
        QMessageBox::warning(parent, parent->windowTitle(), text);
    }
    return false;
}
