#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// One module of the exporter's configuration: how a check is run and against which servers.
struct ExporterModule {
    QString name;
    QString credentialFile;  // absolute
    int mediaSeconds = 5;
    int timeoutSeconds = 30;
    int plan = 0;       // built-in port plan; 0: none
    QStringList ports;  // "HOST:PORT/proto[=state]" as --port takes them
    QString warning;    // "T,L%" as --warning takes it; empty: the default
    QString critical;
    // Ranges in the plugin syntax, keyed by the option's name (fps-warning, jitter-critical, ...).
    QMap<QString, QString> ranges;
    QVector<QPair<QString, QString>> labels;
    QStringList targets;  // the servers this module may be used against, as given
    // The relay path, as the command line's --turn, --turn-credential-file (absolute), --stun,
    // --relay-only and --each-relay take it.
    QStringList turn;
    QString turnCredentialFile;
    QString stun;
    bool relayOnly = false;
    bool eachRelay = false;
    int roomGraceSeconds = -1;  // -1: the command's default

    // The calls one check makes one after the other.
    int calls() const { return eachRelay ? qMax(1, int(turn.size())) : 1; }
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
