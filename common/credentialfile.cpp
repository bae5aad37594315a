#include "common/credentialfile.h"

#include "common/secretfile.h"

#include <QByteArray>
#include <QList>

namespace {

const qint64 kMaxBytes = qint64(64) * 1024;

}  // namespace

bool CredentialFile::read(const QString& path, Credential& credential, QString& error) {
    QByteArray content;
    if (SecretFile::read(path, QStringLiteral("credential file"), kMaxBytes, content, error) !=
        FileRead::Read)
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
