#include "tests/unit/app/runfolder.h"

#include <QDir>
#include <QFile>

const char* const RunFolder::defaultAddress = "settings-host:8080";
const char* const RunFolder::demoAccessKey = "5B0E93C2A7F14D68B1C3E0A9D4F27B86";
const char* const RunFolder::demoSecretKey = "A3D19F5C0B7E4826C9E1F04B3A6D58E2";

RunFolder::RunFolder(Settings settings) : previous(QDir::currentPath()) {
    if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("data")))
        return;
    valid = QDir::setCurrent(dir.path());
    if (settings == WithSettings) {
        write(QStringLiteral("duz-checker.ini"),
              QByteArray("[server]\ndefaultHost=settings-host\n\n[demo]\nname=demo\naccessKey=") +
                  demoAccessKey + "\nsecretKey=" + demoSecretKey + "\n");
    }
}

RunFolder::~RunFolder() {
    QDir::setCurrent(previous);
}

bool RunFolder::isValid() const {
    return valid;
}

void RunFolder::write(const QString& relativePath, const QByteArray& content) {
    QFile file(path(relativePath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0)
        valid = false;
}

QByteArray RunFolder::read(const QString& relativePath) const {
    QFile file(path(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool RunFolder::exists(const QString& relativePath) const {
    return QFile::exists(path(relativePath));
}

QString RunFolder::path(const QString& relativePath) const {
    return QDir(dir.path()).filePath(relativePath);
}
