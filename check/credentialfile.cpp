#include "check/credentialfile.h"

#include "lists/safefile.h"

#include <unistd.h>

#include <QByteArray>
#include <QList>

namespace {

const qint64 kMaxBytes = qint64(64) * 1024;

// The type is checked before anything is opened (a device node is never opened, a FIFO never
// waited on); the permissions and the owner are those of the file that was read.
bool readChecked(const QString& path, QByteArray& content, QString& error) {
    struct stat info {};
    QString reason;
    switch (readRegularFile(path, true, kMaxBytes, content, reason, &info)) {
        case FileRead::Missing:
            error = QStringLiteral("the credential file %1 does not exist").arg(path);
            return false;
        case FileRead::Refused:
            error = QStringLiteral("cannot use the credential file %1: %2").arg(path, reason);
            return false;
        case FileRead::Read:
            break;
    }
    if ((info.st_mode & 077) != 0) {
        error = QStringLiteral(
                    "permissions %1 for the credential file %2 are too open: it holds a secret "
                    "key and must be readable by its owner only (chmod 600 %2)")
                    .arg(QString::number(info.st_mode & 07777, 8).rightJustified(4, '0'), path);
        return false;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        error = QStringLiteral("the credential file %1 belongs to another user").arg(path);
        return false;
    }
    return true;
}

}  // namespace

bool CredentialFile::read(const QString& path, Credential& credential, QString& error) {
    QByteArray content;
    if (!readChecked(path, content, error))
        return false;
    QList<QByteArray> lines = content.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    Credential read;
    if (lines.size() != 1 || !unpackCredential(QString::fromUtf8(lines[0].trimmed()), read) ||
        read.name.isEmpty() || read.accessKey.isEmpty() || read.secretKey.isEmpty()) {
        error = QStringLiteral(
                    "the credential file %1 must hold exactly one line name.accessKey.secretKey")
                    .arg(path);
        return false;
    }
    credential = read;
    return true;
}
