#pragma once

#include "sdk/base/protocoltimings.h"
#include "sdk/signalling/janusreply.h"
#include "sdk/signalling/tokensigner.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <map>

// One Janus session over a WebSocket: the connection, the session, its keepalive, transactions
// and routing of notifications to the plugin handle that they concern. Lives on the GUI thread.
class JanusConnection : public QObject {
    Q_OBJECT

public:
    // Closed: nothing open (before open() and after finished()). Connecting: the socket and the
    // session are being made. Ready: the session is up. Draining: closeWhenIdle() was asked;
    // the session closes once every request is answered. Closing: the session is being ended;
    // finished() follows. Failed: failed() or lost() came; close() still ends it.
    enum class State { Closed, Connecting, Ready, Draining, Closing, Failed };

    explicit JanusConnection(const ProtocolTimings& chosen = ProtocolTimings(),
                             QObject* parent = nullptr);
    ~JanusConnection() override;

    // Connects and creates a session: ready() or failed(code) follows, never both.
    void open(const QUrl& url, const QString& secret, const TokenSigner& tokens);
    State state() const { return currentState; }
    // The session is up and takes requests (also while draining).
    bool hasSession() const {
        return currentState == State::Ready || currentState == State::Draining;
    }

    // A new VideoRoom handle; the reply's message carries data.id.
    void attach(const ReplyHandler& handler);
    void message(quint64 handle, const QJsonObject& body, const ReplyHandler& handler,
                 const QJsonObject& jsep = {});
    void detach(quint64 handle);
    void hangup(quint64 handle);
    void setEventHandler(quint64 handle, const EventHandler& handler);
    void removeEventHandler(quint64 handle);

    // Ends the session politely, then closes the socket; finished() follows.
    void close();
    // As close(), once every request sent so far (and any sent from its answer) is answered.
    void closeWhenIdle();

    static quint64 handleIdOf(const JanusReply& reply);

signals:
    void ready();
    void failed(int code);
    void lost(int code);
    void finished();
    // The WebSocket is up: whether it is TLS and whether the server is this machine.
    void opened(bool encrypted, bool loopback);

private:
    // Sent: no word yet. Acked: the plugin's event is awaited. Orphaned: its handle was
    // detached before the ack; the plugin's event may never come, only the ack still does.
    enum class Stage { Sent, Acked, Orphaned };
    struct Pending {
        ReplyHandler handler;
        QDeadlineTimer answerBy;
        // However often the server acks, the request fails here.
        QDeadlineTimer giveUpAt;
        bool ackIsFinal = false;
        quint64 handle = 0;
        Stage stage = Stage::Sent;
    };

    void orphanRequestsOf(quint64 handle);

    void send(QJsonObject request, const ReplyHandler& handler, bool ackIsFinal = false);
    void moveTo(State next);
    void armDeadline();
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void onDisconnected();
    int lossCode() const;
    void onText(const QString& text);
    void onReply(const QJsonObject& msg);
    void routeNotification(const QJsonObject& msg);
    void onSessionCreated(const JanusReply& reply);
    void sendKeepalive();
    void checkDeadlines();
    void fail(int code);
    void lose(int code);
    void failAllPending(int code);
    void finish();
    void closeIfDrained();

    const ProtocolTimings timings;
    QWebSocket socket;
    QTimer keepaliveTimer;
    // Fires at the earliest deadline of the requests under way.
    QTimer deadlineTimer;
    QTimer openTimer;
    State currentState = State::Closed;
    QString apiSecret;
    TokenSigner signer;
    quint64 sessionId = 0;
    quint64 nextTransaction = 1;
    // The most telling cause Qt reported for a failing socket; 0 until then.
    int pendingError = 0;
    std::map<QString, Pending> pending;
    std::map<quint64, EventHandler> eventHandlers;
};
