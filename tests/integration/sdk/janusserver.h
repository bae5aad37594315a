#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Janus server of the test's own, with a private configuration written by
// server/make-janus-config.sh, on a free port of the test's network namespace.
class JanusServer {
public:
    struct Options {
        QString tokenSecret;
        QString apiSecret;
        QString certificate;  // with key: wss instead of ws
        QString key;
        int sessionTimeout = 0;  // seconds; 0: Janus's default
    };

    explicit JanusServer(const Options& chosen);
    ~JanusServer();

    // Writes the configuration, starts Janus and waits until it listens.
    bool start();
    void kill();
    // SIGSTOP and SIGCONT: a server that holds its connections but answers nothing.
    void pause();
    void resume();
    QString address() const;  // host:port
    quint16 port() const { return portNumber; }
    QString output() const;

    static quint16 freePort();

private:
    bool waitListening();

    Options options;
    QTemporaryDir dir;
    QProcess process;
    quint16 portNumber = 0;
};
