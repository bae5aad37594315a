#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// coturn for the relay tests and the relay benchmark, inside their private network (its
// address is 127.0.0.2): either the deployment's relay, from the configuration that
// server/make-coturn-config.sh writes with a fresh random shared secret, or one from a
// configuration of the caller's. Its files and logs stay in the folder given; it stops with
// the object.
class RelayServer {
public:
    explicit RelayServer(const QString& folder);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    static bool isInstalled();

    // Listens on 3478 (UDP and TCP) and 5349 (TLS), relaying from the ports LOW-HIGH.
    bool startGenerated(const QString& relayPorts, QString& error);
    bool startWith(const QByteArray& configuration, int port, QString& error);

    QByteArray sharedSecret() const { return secret; }
    qint64 processId() const { return process.processId(); }
    QString folder() const { return dir; }

private:
    bool run(const QString& configuration, int port, QString& error);

    QString dir;
    QByteArray secret;
    QProcess process;
};
