#include "relayserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

namespace {

const int kStartMs = 15000;

bool portAnswers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.2"), quint16(port));
    return socket.waitForConnected(200);
}

bool writeOwnerOnly(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

RelayServer::RelayServer(const QString& folder) : dir(folder) {
    QDir().mkpath(folder);
}

RelayServer::~RelayServer() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(1000);
}

bool RelayServer::isInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty();
}

bool RelayServer::startGenerated(const QString& relayPorts, QString& error) {
    secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const QString settings = dir + QStringLiteral("/duz-checker.ini");
    if (!writeOwnerOnly(settings, "[relay]\nsharedSecret=" + secret + "\n")) {
        error = QStringLiteral("cannot write the settings file in %1").arg(dir);
        return false;
    }
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DUZ_SOURCE_DIR "/server/make-coturn-config.sh"),
                    {dir + QStringLiteral("/coturn"), QStringLiteral("--secret-from-settings"),
                     settings, QStringLiteral("--log"), dir + QStringLiteral("/turnserver.log"),
                     QStringLiteral("--relay-range"), relayPorts});
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
        error = "make-coturn-config.sh failed: " + QString::fromLocal8Bit(generator.readAll());
        return false;
    }
    return run(dir + QStringLiteral("/coturn/turnserver.conf"), 3478, error);
}

bool RelayServer::startWith(const QByteArray& configuration, int port, QString& error) {
    const QString path = dir + QStringLiteral("/turnserver.conf");
    if (!writeOwnerOnly(path, configuration)) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return run(path, port, error);
}

bool RelayServer::run(const QString& configuration, int port, QString& error) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(dir + QStringLiteral("/turnserver.out"));
    process.start(QStringLiteral("turnserver"), {QStringLiteral("-c"), configuration});
    QElapsedTimer waited;
    waited.start();
    while (!portAnswers(port)) {
        if (process.state() == QProcess::NotRunning || waited.hasExpired(kStartMs)) {
            error = QStringLiteral("coturn did not start on port %1; its logs are in %2")
                        .arg(port)
                        .arg(dir);
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}
