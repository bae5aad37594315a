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
class ExporterConfig {
public:
    int maxConcurrentChecks = 1;
    QMap<QString, ExporterModule> modules;

    // False with a one-line reason in `error` for a file that cannot be read or used; every value
    // is checked as the command line checks it.
    bool load(const QString& path, QString& error);
};
