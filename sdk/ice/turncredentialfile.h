#pragma once

#include "sdk/ice/turncredentials.h"

#include <QByteArray>
#include <QString>

// TURN credentials kept in a file of their own for unattended checks, either
//     username=…
//     password=…
// or
//     static-auth-secret=…
// (coturn's own name for the shared secret), one setting a line; blank lines and lines starting
// with '#' are ignored. Like the main credential file, a file that group or others may read, or
// that another user owns, is refused: the secret would be exposed already.
class TurnCredentialFile {
public:
    // False with a reason that never quotes a value of the file.
    static bool read(const QString& path, TurnCredentials& credentials, QString& error);
    // The same rules on content already read; path only names the file in errors.
    static bool parse(const QByteArray& content, const QString& path, TurnCredentials& credentials,
                      QString& error);
};
