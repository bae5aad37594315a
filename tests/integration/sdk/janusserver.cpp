#include "janusserver.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/types.h>
#include <csignal>

namespace {
const int kListenWaitMs = 10000;
}

JanusServer::JanusServer(const Options& chosen) : options(chosen) {}

JanusServer::~JanusServer() {
    kill();
}

quint16 JanusServer::freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool JanusServer::start() {
    if (portNumber == 0)
        portNumber = freePort();
    QStringList args{dir.path(), QStringLiteral("--port"), QString::number(portNumber),
                     QStringLiteral("--ice-iface"), QStringLiteral("jv0")};
    if (!options.tokenSecret.isEmpty())
        args << QStringLiteral("--token-secret") << options.tokenSecret;
    if (!options.apiSecret.isEmpty())
        args << QStringLiteral("--api-secret") << options.apiSecret;
    if (!options.certificate.isEmpty())
        args << QStringLiteral("--wss") << options.certificate << options.key;
    if (options.sessionTimeout > 0)
        args << QStringLiteral("--session-timeout") << QString::number(options.sessionTimeout);
    const QString script = QStringLiteral(DUZ_SOURCE_DIR "/server/make-janus-config.sh");
    if (QProcess::execute(script, args) != 0)
        return false;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("janus"),
                  {QStringLiteral("-C"), dir.filePath(QStringLiteral("janus.jcfg")),
                   QStringLiteral("-F"), dir.path()});
    return process.waitForStarted() && waitListening();
}

bool JanusServer::waitListening() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kListenWaitMs && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portNumber);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void JanusServer::kill() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

void JanusServer::pause() {
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGSTOP);
}

void JanusServer::resume() {
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGCONT);
}

QString JanusServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(portNumber);
}

QString JanusServer::output() const {
    return QString::fromUtf8(const_cast<QProcess&>(process).readAll());
}
