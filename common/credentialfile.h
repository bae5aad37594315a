#pragma once

#include "common/credential.h"

#include <QString>

// A credential kept in a file of its own for unattended checks: one line
// "name.accessKey.secretKey". Like ssh with its keys, a file that group or others may read (or
// that another user owns) is refused, since the secret key would be exposed already.
class CredentialFile {
public:
    // False with a reason that never quotes the file's content.
    static bool read(const QString& path, Credential& credential, QString& error);
};
