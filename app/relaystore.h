#pragma once

#include <QString>

#include "common/relaysettings.h"

// The relay settings file "data/relay" as the window keeps it: read at start, replaced whole
// when the operator saves the relay dialog. It holds the TURN password or shared secret, so it
// is always written readable by its owner only, and never through a symbolic link or over
// anything but a regular file.
class RelayStore {
public:
    enum class State { Missing, Read, Unusable };

    explicit RelayStore(QString path = QStringLiteral("data/relay"));

    const QString& filePath() const { return path; }
    // Missing or Unusable leave `settings` as they are; problem() says why it is Unusable.
    State load(RelaySettings& settings);
    QString problem() const { return reason; }
    // False with the reason in `error` when the file could not be written; the file on disk
    // is then as it was.
    bool save(const RelaySettings& settings, QString& error);

private:
    QString path;
    QString reason;
};
