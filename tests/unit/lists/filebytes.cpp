#include "tests/unit/lists/filebytes.h"

#include <QFile>
#include <QTest>

#include "lists/listfile.h"

namespace {

int addAll(ListFile& file, const QStringList& list, int selected) {
    if (list.isEmpty()) {
        QFile empty(file.filePath());
        empty.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    file.read();
    for (const QString& value : list) {
        file.add(value);
    }
    file.select(list, selected);
    QString error;
    return file.save(error) == ListFile::Saved::Done ? 0 : -1;
}

}  // namespace

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

int addToListFile(const QString& path, const QStringList& list, int selected) {
    ListFile file(path, ListFile::NewEntries::Last);
    return addAll(file, list, selected);
}

int addCredentials(const std::vector<Credential>& credentials, int selected) {
    return addCredentials(QString::fromLatin1(credentialsPath), credentials, selected);
}

int addCredentials(const QString& path, const std::vector<Credential>& credentials, int selected) {
    ListFile file(path, ListFile::NewEntries::Last, isUsableCredentialValue, credentialsMode);
    return addAll(file, packCredentials(credentials), selected);
}
