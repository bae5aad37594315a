#include "janusprobe.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkRequest>
#include <QTimer>

namespace {
const int kWaitMs = 5000;
}

JanusProbe::JanusProbe(const QString& address, const QString& tokenSecret)
    : url(address), secret(tokenSecret) {}

QString JanusProbe::token() const {
    const QByteArray data = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 600) +
                            ",janus,janus.plugin.videoroom";
    return QString::fromLatin1(
        data + ':' +
        QMessageAuthenticationCode::hash(data, secret.toUtf8(), QCryptographicHash::Sha1)
            .toBase64());
}

bool JanusProbe::open() {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    QEventLoop loop;
    QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    socket.open(req);
    loop.exec();
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    session = request({{"janus", "create"}}).value("data").toObject().value("id").toDouble();
    if (session == 0)
        return false;
    handle = request({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}})
                 .value("data")
                 .toObject()
                 .value("id")
                 .toDouble();
    return handle != 0;
}

int JanusProbe::roomExists(const QString& roomId) {
    const QJsonObject reply =
        request({{"janus", "message"},
                 {"handle_id", handle},
                 {"body", QJsonObject{{"request", "exists"}, {"room", roomId.toDouble()}}}});
    const QJsonObject data = reply.value("plugindata").toObject().value("data").toObject();
    if (!data.contains("exists"))
        return -1;
    return data.value("exists").toBool() ? 1 : 0;
}

int JanusProbe::roomCount() {
    const QJsonObject reply = request(
        {{"janus", "message"}, {"handle_id", handle}, {"body", QJsonObject{{"request", "list"}}}});
    const QJsonObject data = reply.value("plugindata").toObject().value("data").toObject();
    return data.contains("list") ? data.value("list").toArray().size() : -1;
}

int JanusProbe::participants(const QString& roomId, const QString& display) {
    const QJsonObject reply = request(
        {{"janus", "message"},
         {"handle_id", handle},
         {"body", QJsonObject{{"request", "listparticipants"}, {"room", roomId.toDouble()}}}});
    const QJsonObject data = reply.value("plugindata").toObject().value("data").toObject();
    if (!data.contains("participants"))
        return -1;
    int count = 0;
    for (const QJsonValue participant : data.value("participants").toArray())
        if (participant.toObject().value("display").toString() == display)
            ++count;
    return count;
}

QJsonObject JanusProbe::request(QJsonObject body) {
    const QString transaction = QStringLiteral("probe%1").arg(nextTransaction++);
    body.insert("transaction", transaction);
    body.insert("token", token());
    if (session != 0)
        body.insert("session_id", session);
    QJsonObject answer;
    QEventLoop loop;
    const auto connection = QObject::connect(
        &socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
            const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
            if (msg.value("transaction").toString() == transaction &&
                msg.value("janus").toString() != QLatin1String("ack")) {
                answer = msg;
                loop.quit();
            }
        });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    loop.exec();
    QObject::disconnect(connection);
    return answer;
}
