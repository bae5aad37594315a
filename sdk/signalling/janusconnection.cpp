#include "sdk/signalling/janusconnection.h"

#include "sdk/base/errorcodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>

// QT_LOGGING_RULES="duz.sdk.janus.debug=true" traces the Janus traffic; what we send is shown
// without its credentials.
Q_LOGGING_CATEGORY(janusTrace, "duz.sdk.janus", QtWarningMsg)

namespace {

// Far above anything Janus sends (an SDP or a room's publisher list is a few kilobytes); a larger
// message is refused before it is read, so none can exhaust memory or hold up the window.
const quint64 kMaxMessageBytes = quint64(4) * 1024 * 1024;

int codeForCoreError(int janusCode) {
    switch (janusCode) {
        case 403:
        case 405:
        case 470:
            return ErrorCodes::CredentialRefused;
        case 458:
            return ErrorCodes::SessionExpired;
        case 460:
        case 461:
            return ErrorCodes::PluginMissing;
        default:
            return ErrorCodes::ServerError;
    }
}

int codeForPluginError(int pluginCode) {
    switch (pluginCode) {
        case 426:
            return ErrorCodes::NoSuchRoom;
        case 428:
            return ErrorCodes::NoSuchFeed;
        case 432:
            return ErrorCodes::RoomFull;
        case 436:
            return ErrorCodes::UserIdTaken;
        case 425:
        case 434:
            return ErrorCodes::AlreadyJoined;
        case 424:
            return ErrorCodes::NotJoined;
        case 435:
            return ErrorCodes::NotPublished;
        case 433:
            return ErrorCodes::CredentialRefused;
        default:
            return ErrorCodes::ServerError;
    }
}

int codeForTls(const QSslError& error) {
    switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            return ErrorCodes::TlsUntrusted;
        case QSslError::HostNameMismatch:
            return ErrorCodes::TlsHostMismatch;
        case QSslError::CertificateExpired:
            return ErrorCodes::TlsExpired;
        default:
            return ErrorCodes::TlsFailed;
    }
}

JanusReply replyFrom(const QJsonObject& msg) {
    JanusReply reply;
    reply.message = msg;
    reply.data =
        msg.value(QLatin1String("plugindata")).toObject().value(QLatin1String("data")).toObject();
    reply.jsep = msg.value(QLatin1String("jsep")).toObject();
    const QString kind = msg.value(QLatin1String("janus")).toString();
    if (kind == QLatin1String("error")) {
        const QJsonObject error = msg.value(QLatin1String("error")).toObject();
        reply.janusCode = error.value(QLatin1String("code")).toInt();
        reply.reason = error.value(QLatin1String("reason")).toString();
        reply.code = codeForCoreError(reply.janusCode);
    } else if (reply.data.contains(QLatin1String("error_code"))) {
        reply.janusCode = reply.data.value(QLatin1String("error_code")).toInt();
        reply.reason = reply.data.value(QLatin1String("error")).toString();
        reply.code = codeForPluginError(reply.janusCode);
    }
    return reply;
}

JanusReply failure(int code) {
    JanusReply reply;
    reply.code = code;
    return reply;
}

}  // namespace

JanusConnection::JanusConnection(const ProtocolTimings& chosen, QObject* parent)
    : QObject(parent), timings(chosen) {
    socket.setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket.setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connect(&socket, &QWebSocket::connected, this, &JanusConnection::onConnected);
    connect(&socket, &QWebSocket::disconnected, this, &JanusConnection::onDisconnected);
    connect(&socket, &QWebSocket::textMessageReceived, this, &JanusConnection::onText);
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &JanusConnection::onSocketError);
    connect(&socket, &QWebSocket::sslErrors, this, &JanusConnection::onSslErrors);
    keepaliveTimer.setInterval(timings.keepaliveInterval);
    connect(&keepaliveTimer, &QTimer::timeout, this, &JanusConnection::sendKeepalive);
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, &JanusConnection::checkDeadlines);
    openTimer.setSingleShot(true);
    openTimer.setInterval(timings.connectLimit);
    connect(&openTimer, &QTimer::timeout, this, [this] { fail(ErrorCodes::Timeout); });
}

JanusConnection::~JanusConnection() {
    socket.disconnect(this);
    socket.abort();
}

void JanusConnection::open(const QUrl& url, const QString& secret, const TokenSigner& tokens) {
    apiSecret = secret;
    signer = tokens;
    QNetworkRequest request(url);
    // Janus drops WebSocket clients that do not ask for its subprotocol.
    request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    moveTo(State::Connecting);
    socket.open(request);
}

// The one place the state changes; each state's timers and the socket follow from it.
void JanusConnection::moveTo(State next) {
    currentState = next;
    switch (next) {
        case State::Connecting:
            openTimer.start();
            break;
        case State::Ready:
            openTimer.stop();
            keepaliveTimer.start();
            break;
        case State::Draining:
            break;
        case State::Closing:
            openTimer.stop();
            keepaliveTimer.stop();
            break;
        case State::Failed:
            openTimer.stop();
            keepaliveTimer.stop();
            socket.abort();
            break;
        case State::Closed:
            openTimer.stop();
            keepaliveTimer.stop();
            deadlineTimer.stop();
            socket.disconnect(this);
            socket.abort();
            break;
    }
}

void JanusConnection::attach(const ReplyHandler& handler) {
    send({{QStringLiteral("janus"), QStringLiteral("attach")},
          {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")}},
         handler);
}

void JanusConnection::message(quint64 handle, const QJsonObject& body, const ReplyHandler& handler,
                              const QJsonObject& jsep) {
    QJsonObject request{{QStringLiteral("janus"), QStringLiteral("message")},
                        {QStringLiteral("handle_id"), double(handle)},
                        {QStringLiteral("body"), body}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    send(request, handler);
}

void JanusConnection::detach(quint64 handle) {
    removeEventHandler(handle);
    orphanRequestsOf(handle);
    send({{QStringLiteral("janus"), QStringLiteral("detach")},
          {QStringLiteral("handle_id"), double(handle)}},
         nullptr);
}

void JanusConnection::orphanRequestsOf(quint64 handle) {
    // Janus drops a plugin's event for a handle detached before the plugin got to the request:
    // waiting for it would hold closing until the grace timer. The ack, if still due, comes.
    QList<ReplyHandler> cancelled;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.handle != handle || it->second.ackIsFinal) {
            ++it;
            continue;
        }
        if (it->second.stage == Stage::Sent) {
            it->second.stage = Stage::Orphaned;
            ++it;
            continue;
        }
        if (it->second.handler)
            cancelled << it->second.handler;
        it = pending.erase(it);
    }
    // Later, not from inside the caller's own teardown; the detach's own answer drains us.
    for (const ReplyHandler& handler : cancelled)
        QMetaObject::invokeMethod(
            this, [handler] { handler(failure(ErrorCodes::Cancelled)); }, Qt::QueuedConnection);
}

void JanusConnection::hangup(quint64 handle) {
    send({{QStringLiteral("janus"), QStringLiteral("hangup")},
          {QStringLiteral("handle_id"), double(handle)}},
         nullptr);
}

void JanusConnection::setEventHandler(quint64 handle, const EventHandler& handler) {
    eventHandlers[handle] = handler;
}

void JanusConnection::removeEventHandler(quint64 handle) {
    eventHandlers.erase(handle);
}

void JanusConnection::close() {
    if (currentState == State::Closed || currentState == State::Closing)
        return;
    // Only a session that is up is ended politely.
    const bool hadSession = hasSession();
    // First, so that a handler called below finds us closing.
    moveTo(State::Closing);
    eventHandlers.clear();
    failAllPending(ErrorCodes::Cancelled);
    if (!hadSession) {
        finish();
        return;
    }
    send({{QStringLiteral("janus"), QStringLiteral("destroy")}},
         [this](const JanusReply&) { finish(); });
}

// A session still being made is not waited for: Janus ends it with the socket.
void JanusConnection::closeWhenIdle() {
    if (currentState == State::Ready)
        moveTo(State::Draining);
    if (currentState == State::Draining)
        closeIfDrained();
    else
        close();
}

void JanusConnection::closeIfDrained() {
    if (currentState == State::Draining && pending.empty())
        close();
}

quint64 JanusConnection::handleIdOf(const JanusReply& reply) {
    return quint64(reply.message.value(QLatin1String("data"))
                       .toObject()
                       .value(QLatin1String("id"))
                       .toDouble());
}

void JanusConnection::send(QJsonObject request, const ReplyHandler& handler, bool ackIsFinal) {
    if (socket.state() != QAbstractSocket::ConnectedState) {
        if (handler)
            QMetaObject::invokeMethod(
                this, [handler] { handler(failure(ErrorCodes::NotInitialised)); },
                Qt::QueuedConnection);
        return;
    }
    const QString transaction = QString::number(nextTransaction++);
    request.insert(QStringLiteral("transaction"), transaction);
    if (sessionId != 0)
        request.insert(QStringLiteral("session_id"), double(sessionId));
    if (!apiSecret.isEmpty())
        request.insert(QStringLiteral("apisecret"), apiSecret);
    if (signer.hasKey())
        request.insert(QStringLiteral("token"), signer.fresh());
    Pending entry;
    entry.handler = handler;
    entry.answerBy =
        QDeadlineTimer(ackIsFinal ? timings.keepaliveAnswerLimit : timings.answerLimit);
    entry.giveUpAt = QDeadlineTimer(timings.requestLimit);
    entry.ackIsFinal = ackIsFinal;
    entry.handle = quint64(request.value(QLatin1String("handle_id")).toDouble());
    pending[transaction] = entry;
    armDeadline();
    qCDebug(janusTrace) << "send" << transaction << request.value(QLatin1String("janus")).toString()
                        << request.value(QLatin1String("handle_id")).toVariant().toULongLong()
                        << request.value(QLatin1String("body"))
                               .toObject()
                               .value(QLatin1String("request"))
                               .toString()
                        << (request.contains(QLatin1String("jsep")) ? "with jsep" : "");
    socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    // Qt only writes buffered frames once the event loop runs again, and callers often go on
    // to build media pipelines first: put the request on the wire now.
    socket.flush();
}

void JanusConnection::onConnected() {
    emit opened(socket.requestUrl().scheme() == QLatin1String("wss"),
                socket.peerAddress().isLoopback());
    // Requests are small and each waits for its answer: Nagle's algorithm would hold one back
    // until the server acknowledges the one before.
    if (auto* tcp = socket.findChild<QAbstractSocket*>())
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    send({{QStringLiteral("janus"), QStringLiteral("create")}},
         [this](const JanusReply& reply) { onSessionCreated(reply); });
}

void JanusConnection::onSessionCreated(const JanusReply& reply) {
    if (currentState != State::Connecting)
        return;
    if (!reply.ok()) {
        fail(reply.code == ErrorCodes::ServerError ? ErrorCodes::NotJanus : reply.code);
        return;
    }
    sessionId = handleIdOf(reply);
    if (sessionId == 0) {
        fail(ErrorCodes::NotJanus);
        return;
    }
    moveTo(State::Ready);
    emit ready();
}

void JanusConnection::onSocketError(QAbstractSocket::SocketError error) {
    if (pendingError != 0)
        return;
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            // Qt reports a refused WebSocket upgrade with the same code as a refused connection.
            pendingError = socket.errorString().contains(QLatin1String("http"), Qt::CaseInsensitive)
                               ? ErrorCodes::NotJanus
                               : ErrorCodes::NothingListening;
            break;
        case QAbstractSocket::HostNotFoundError:
            pendingError = ErrorCodes::HostNotFound;
            break;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            pendingError = ErrorCodes::TlsFailed;
            break;
        case QAbstractSocket::SocketTimeoutError:
            pendingError = ErrorCodes::Timeout;
            break;
        case QAbstractSocket::RemoteHostClosedError:
        default:
            pendingError = hasSession() ? ErrorCodes::ConnectionLost : ErrorCodes::NotJanus;
            break;
    }
    if (currentState == State::Connecting)
        fail(pendingError);
    else
        lose(lossCode());
}

void JanusConnection::onSslErrors(const QList<QSslError>& errors) {
    // Not ignored: Qt then aborts the handshake; keep the most telling reason.
    if (!errors.isEmpty() && pendingError == 0)
        pendingError = codeForTls(errors.first());
}

void JanusConnection::onDisconnected() {
    if (currentState == State::Closing) {
        finish();
        return;
    }
    if (lossCode() == ErrorCodes::MessageTooLarge)
        pendingError = ErrorCodes::MessageTooLarge;
    if (currentState == State::Connecting) {
        // Qt may report the cause just after the disconnection; give it a turn to arrive.
        QTimer::singleShot(
            0, this, [this] { fail(pendingError != 0 ? pendingError : ErrorCodes::NotJanus); });
    } else {
        lose(lossCode());
    }
}

// Qt closes the socket itself, with code 1009, when a message is over the size limit.
int JanusConnection::lossCode() const {
    return socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData
               ? ErrorCodes::MessageTooLarge
               : ErrorCodes::ConnectionLost;
}

void JanusConnection::onText(const QString& text) {
    qCDebug(janusTrace).noquote() << "recv" << text;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject msg = doc.object();
    if (!doc.isObject() || !msg.contains(QLatin1String("janus"))) {
        if (currentState == State::Connecting)
            fail(ErrorCodes::NotJanus);
        return;
    }
    const QString kind = msg.value(QLatin1String("janus")).toString();
    if (kind == QLatin1String("timeout")) {
        lose(ErrorCodes::SessionExpired);
        return;
    }
    if (pending.count(msg.value(QLatin1String("transaction")).toString()) != 0)
        onReply(msg);
    else
        routeNotification(msg);
}

void JanusConnection::onReply(const QJsonObject& msg) {
    const QString transaction = msg.value(QLatin1String("transaction")).toString();
    auto it = pending.find(transaction);
    const bool ack = msg.value(QLatin1String("janus")).toString() == QLatin1String("ack");
    const bool orphaned = it->second.stage == Stage::Orphaned;
    if (ack && !it->second.ackIsFinal && !orphaned) {
        // The plugin's event follows later with the same transaction.
        it->second.stage = Stage::Acked;
        it->second.answerBy = qMin(QDeadlineTimer(timings.answerLimit), it->second.giveUpAt);
        armDeadline();
        return;
    }
    const ReplyHandler handler = it->second.handler;
    pending.erase(it);
    if (handler)
        handler(ack && orphaned ? failure(ErrorCodes::Cancelled) : replyFrom(msg));
    closeIfDrained();
}

void JanusConnection::routeNotification(const QJsonObject& msg) {
    const quint64 sender = quint64(msg.value(QLatin1String("sender")).toDouble());
    const auto it = eventHandlers.find(sender);
    if (it == eventHandlers.end())
        return;
    const EventHandler handler = it->second;
    handler(msg);
}

void JanusConnection::sendKeepalive() {
    send(
        {{QStringLiteral("janus"), QStringLiteral("keepalive")}},
        [this](const JanusReply& reply) {
            // A stopped or stalled server still holds the TCP connection open: its silence to
            // the keepalive is the only sign.
            if (reply.janusCode == 458)
                lose(ErrorCodes::SessionExpired);
            else if (reply.code == ErrorCodes::Timeout)
                lose(ErrorCodes::ServerStalled);
        },
        true);
}

void JanusConnection::armDeadline() {
    if (pending.empty() || currentState == State::Closed) {
        deadlineTimer.stop();
        return;
    }
    QDeadlineTimer first(QDeadlineTimer::Forever);
    for (const auto& entry : pending)
        first = qMin(first, entry.second.answerBy);
    deadlineTimer.start(int(qMax<qint64>(first.remainingTime(), 0)));
}

void JanusConnection::checkDeadlines() {
    QStringList expired;
    for (const auto& entry : pending)
        if (entry.second.answerBy.hasExpired())
            expired << entry.first;
    for (const QString& transaction : expired) {
        // An earlier handler may have closed us and emptied the map.
        const auto it = pending.find(transaction);
        if (it == pending.end())
            continue;
        const ReplyHandler handler = it->second.handler;
        const bool acked = it->second.stage == Stage::Acked;
        pending.erase(it);
        if (handler)
            handler(failure(acked ? ErrorCodes::NoFinalAnswer : ErrorCodes::Timeout));
    }
    armDeadline();
    closeIfDrained();
}

void JanusConnection::fail(int code) {
    if (currentState != State::Connecting)
        return;
    moveTo(State::Failed);
    failAllPending(code);
    emit failed(code);
}

void JanusConnection::lose(int code) {
    if (!hasSession())
        return;
    moveTo(State::Failed);
    // The session's owner hears the cause first; the requests it cuts short only learn that
    // the connection went, so none of them is blamed for it.
    emit lost(code);
    failAllPending(ErrorCodes::ConnectionLost);
}

void JanusConnection::failAllPending(int code) {
    std::map<QString, Pending> old;
    old.swap(pending);
    for (auto& entry : old)
        if (entry.second.handler)
            entry.second.handler(failure(code));
}

void JanusConnection::finish() {
    if (currentState == State::Closed)
        return;
    moveTo(State::Closed);
    emit finished();
}
