#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh run folder made the working folder for one test: the settings file written by the
// test (unless asked not to) and an empty data/ folder. The previous working folder comes back
// when the object goes.
class RunFolder {
public:
    enum Settings { WithSettings, WithoutSettings };

    static const char* const defaultAddress;  // the default server address the settings give
    static const char* const demoAccessKey;
    static const char* const demoSecretKey;

    explicit RunFolder(Settings settings = WithSettings);
    ~RunFolder();

    bool isValid() const;
    void write(const QString& relativePath, const QByteArray& content);
    QByteArray read(const QString& relativePath) const;
    bool exists(const QString& relativePath) const;
    QString path(const QString& relativePath) const;

private:
    QTemporaryDir dir;
    QString previous;
    bool valid = false;
};
