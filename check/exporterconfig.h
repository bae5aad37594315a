#pragma once

#include "check/checkoptions.h"

#include <QMap>
#include <QString>
#include <QStringList>

// One module of the exporter's configuration: how a check is run and against which servers.
// Its settings are those of a command line (the keys are OptionTable's), so that a check run for
// it is given exactly these.
struct ExporterModule {
    QString name;
    CheckOptions options;  // paths absolute
    QStringList targets;   // the servers this module may be used against, as given
};

// The exporter's YAML configuration file (--config.file):
//   max_concurrent_checks: 1
//   modules:
//     NAME:
//       credential_file: /etc/duz-check/credential
//       media_seconds: 2
//       timeout: 20
//       ports: 1 | [ "HOST:PORT/tcp", ... ]
//       warning: "5,2%"
//       critical: "10,10%"
//       fps_warning: "15:"            (also fps_critical, jitter_warning, jitter_critical in ms)
//       labels: { vantage: fra1 }
//       targets: [ "conf.example.org:8188", "wss://conf2.example.org/" ]
//       turn: [ "turn:turn.example.org:3478?transport=udp", "turns:turn.example.org:5349" ]
//       turn_credential_file: /etc/duz-check/turn   (username=/password= or static-auth-secret=)
//       stun: "stun:turn.example.org:3478"
//       relay_only: true                   (each_relay: true: one relay-only call per TURN URL)
//       room_grace_seconds: 600
class ExporterConfig {
public:
    int maxConcurrentChecks = 1;
    QMap<QString, ExporterModule> modules;

    // False with a one-line reason in `error` for a file that cannot be read or used; every value
    // is checked as the command line checks it.
    bool load(const QString& path, QString& error);
};
