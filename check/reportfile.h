#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The reports of a run (the JSON report, the Prometheus file), written as the list files are:
// never through a symbolic link, never over anything but a regular file or nothing, never over
// a file the same run reads, and through a temporary file in the same folder that is synced and
// checked before it replaces the old one, so a reader never sees half a report and a failure
// keeps the old report whole.
class ReportFile {
public:
    // A file the run reads or writes besides the report: what it is, for the reason, and where.
    struct RunFile {
        QString role;  // "the credential file"
        QString path;  // empty: none
    };

    // Why no report may be written at path; empty when it may.
    static QString refusal(const QString& path, const QVector<RunFile>& others);
    // False with the reason in `error`; the file at path is then as it was.
    static bool write(const QString& path, const QByteArray& bytes, const QVector<RunFile>& others,
                      QString& error);
    // Whether two paths name the same file, through links and `..` alike.
    static bool sameFile(const QString& a, const QString& b);
};
