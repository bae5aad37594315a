#include "app/relaystore.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "common/safefile.h"
#include "lists/listfile.h"

namespace {

// A settings file of a few lines; anything near this size is not one.
constexpr qint64 maxRelayFileBytes = qint64{64} * 1024;

}  // namespace

RelayStore::RelayStore(QString filePath) : path(std::move(filePath)) {}

RelayStore::State RelayStore::load(RelaySettings& settings) {
    QByteArray content;
    switch (readRegularFile(path, true, maxRelayFileBytes, content, reason)) {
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
    // Replaced whole and atomically: a reader sees the old settings or the new, never a mix.
    return replaceRegularFile(path, settings.toFileContent(), credentialsMode, error);
}
