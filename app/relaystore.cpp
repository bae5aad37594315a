#include "app/relaystore.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "lists/folderlock.h"
#include "lists/listfile.h"
#include "lists/listfileio.h"

namespace {

// As for the list files: long enough for another checker's save, short enough not to hang.
constexpr int lockTimeoutMs = 2000;

}  // namespace

RelayStore::RelayStore(QString filePath) : path(std::move(filePath)) {}

RelayStore::State RelayStore::load(RelaySettings& settings) {
    QByteArray content;
    switch (readRegularFile(path, content, reason)) {
        case FileRead::Missing:
            return State::Missing;
        case FileRead::Refused:
            return State::Unusable;
        case FileRead::Read:
            break;
    }
    return RelaySettings::fromFileContent(content, settings, reason) ? State::Read
                                                                     : State::Unusable;
}

bool RelayStore::save(const RelaySettings& settings, QString& error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    const FolderLock lock(folder, lockTimeoutMs);
    if (!lock.locked()) {
        error = lock.error();
        return false;
    }
    return replaceRegularFile(path, settings.toFileContent(), credentialsMode, error);
}
