#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "duzsdk.h"

// The relay (STUN/TURN) settings of the calls: the server URLs, the TURN login (a fixed user
// name and password, or a shared secret from which the engine makes time-limited ones) and
// whether media may only go through a relay. The window keeps them in "data/relay", readable
// by its owner only; without that file the settings file's [relay] section stands in.
struct RelaySettings {
    enum class Login { Fixed, SharedSecret };

    QStringList urls;
    Login login = Login::SharedSecret;
    QString username;
    QString password;
    QString sharedSecret;
    bool relayOnly = false;

    // What the engine is handed: only the login chosen, nothing when there is no URL.
    brix::duz::IceServers toIceServers() const;
    // "3 servers, shared secret, relay only": safe to show, holds no secret.
    QString summary() const;

    // The file form: "key=value" lines in UTF-8, one "url=" line per server.
    QByteArray toFileContent() const;
    // False with a reason (naming a line, never quoting a value) when `content` is not a relay
    // settings file; unknown keys are skipped so that a newer program's file still reads.
    static bool fromFileContent(const QByteArray& content, RelaySettings& settings, QString& error);

    bool operator==(const RelaySettings& other) const;
    bool operator!=(const RelaySettings& other) const { return !(*this == other); }
};
