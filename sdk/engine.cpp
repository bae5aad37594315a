#include "sdk/engine.h"

#include "sdk/errorcodes.h"
#include "sdk/gstruntime.h"
#include "sdk/roomimpl.h"
#include "sdk/serveraddress.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const int kShutdownGraceMs = 3000;

QString randomSecret() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

QJsonObject createRequest(const brix::duz::RoomInfo& info, const QString& secret) {
    QJsonObject body{{QStringLiteral("request"), QStringLiteral("create")},
                     {QStringLiteral("description"), QString::fromStdString(info.text[1])},
                     {QStringLiteral("videocodec"), QStringLiteral("vp8")},
                     {QStringLiteral("audiocodec"), QStringLiteral("opus")},
                     {QStringLiteral("permanent"), false},
                     {QStringLiteral("secret"), secret}};
    if (info.word[3] > 0)
        body.insert(QStringLiteral("publishers"), double(info.word[3]));
    return body;
}

QJsonObject destroyRequest(quint64 room, const QString& secret) {
    return {{QStringLiteral("request"), QStringLiteral("destroy")},
            {QStringLiteral("room"), double(room)},
            {QStringLiteral("secret"), secret}};
}

}  // namespace

Engine& Engine::instance() {
    // Deliberately never destroyed: it holds Qt and GStreamer objects that must not outlive
    // the application object, and the program may call it until the very end.
    static Engine* engine = new Engine;  // NOLINT(cppcoreguidelines-owning-memory)
    return *engine;
}

Engine::Engine() = default;
Engine::~Engine() = default;

int Engine::release() {
    uninit();
    return 0;
}

int Engine::init(IListener* newListener, const std::string& serverAddress,
                 const std::string& accessKey, const std::string& secretKey) {
    if (state != State::Idle)
        return ErrorCodes::AlreadyInitialised;
    QUrl url;
    const int parsed = ServerAddress::parse(serverAddress, url);
    if (parsed != 0)
        return parsed;
    listener = newListener;
    state = State::Connecting;
    ++currentGeneration;
    auto* janusConnection = new JanusConnection(this);  // owned by this engine (Qt parent)
    connection = janusConnection;
    connect(janusConnection, &JanusConnection::ready, this, &Engine::onConnectionReady);
    connect(janusConnection, &JanusConnection::failed, this, &Engine::onConnectionFailed);
    connect(janusConnection, &JanusConnection::lost, this, &Engine::onConnectionLost);
    connect(janusConnection, &JanusConnection::opened, this, &Engine::onConnectionOpened);
    janusConnection->open(url, QString::fromStdString(accessKey),
                          TokenSigner(QByteArray::fromStdString(secretKey)));
    // A call is likely to follow: its first peer connection should not wait for plugins and a
    // certificate.
    GstRuntime::warmUp();
    return 0;
}

int Engine::uninit() {
    if (state == State::Idle)
        return ErrorCodes::NotInitialised;
    listener = nullptr;
    endSession();
    return 0;
}

int Engine::createRoom(uint32_t& callId, brix::duz::RoomInfo& info) {
    if (state != State::Ready)
        return ErrorCodes::NotInitialised;
    const uint32_t id = callId;
    const QString secret = randomSecret();
    connection->message(
        controlHandle, createRequest(info, secret),
        [this, id, secret, generationNow = currentGeneration, handle = controlHandle,
         origin = QPointer<JanusConnection>(connection)](const JanusReply& reply) {
            if (generationNow == currentGeneration) {
                onCreated(id, reply, secret);
                return;
            }
            // The session ended before the answer: remove the room if it was made after all.
            const quint64 late = quint64(reply.data.value(QLatin1String("room")).toDouble());
            if (reply.ok() && late != 0 && origin)
                origin->message(handle, destroyRequest(late, secret), nullptr);
        });
    return 0;
}

RoomImpl* Engine::room(const brix::RoomId& roomId, const std::string& userId) {
    auto& slot = rooms[{roomId, userId}];
    if (!slot)
        slot = std::make_unique<RoomImpl>(*this, roomId, userId);
    return slot.get();
}

void Engine::post(std::function<void()> fn) {
    const quint64 generationNow = currentGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generationNow, fn = std::move(fn)] {
            if (generationNow == currentGeneration)
                fn();
        },
        Qt::QueuedConnection);
}

void Engine::onConnectionOpened(bool encrypted, bool loopback) {
    const uint32_t detail = (encrypted ? brix::duz::ConnectionEncrypted : 0u) |
                            (loopback ? brix::duz::ConnectionLoopback : 0u);
    post([this, detail] {
        if (listener)
            listener->onConnectionStateNotify(brix::duz::ConnectionOpen, detail, 0);
    });
}

void Engine::onConnectionReady() {
    connection->attach([this](const JanusReply& reply) {
        if (state != State::Connecting)
            return;
        if (!reply.ok()) {
            onConnectionFailed(reply.code == ErrorCodes::ServerError ? ErrorCodes::PluginMissing
                                                                     : reply.code);
            return;
        }
        controlHandle = JanusConnection::handleIdOf(reply);
        state = State::Ready;
        post([this] {
            if (listener)
                listener->onInitResult(0);
        });
    });
}

void Engine::onConnectionFailed(int code) {
    if (state != State::Connecting)
        return;
    retireConnection();
    state = State::Idle;
    post([this, code] {
        if (listener)
            listener->onInitResult(code);
    });
}

void Engine::onConnectionLost(int code) {
    if (state == State::Idle)
        return;
    const bool wasReady = state == State::Ready;
    IListener* const target = listener;
    retireRooms();
    retireConnection();
    createdRooms.clear();
    state = State::Idle;
    ++currentGeneration;
    post([target, code, wasReady] {
        if (!target)
            return;
        if (wasReady)
            target->onUninitResult(code);
        else
            target->onInitResult(code);
    });
}

void Engine::onCreated(uint32_t callId, const JanusReply& reply, const QString& secret) {
    const quint64 roomNumber = quint64(reply.data.value(QLatin1String("room")).toDouble());
    int code = reply.code;
    if (code == 0 && roomNumber == 0)
        code = ErrorCodes::ProtocolError;
    if (code == 0)
        createdRooms.push_back({roomNumber, secret});
    const std::string roomId = code == 0 ? std::to_string(roomNumber) : std::string();
    post([this, callId, code, roomId] {
        if (listener)
            listener->onCreateRoomResult(callId, code, roomId);
    });
}

void Engine::endSession() {
    ++currentGeneration;
    retireRooms();
    JanusConnection* const old = connection.data();
    const std::vector<CreatedRoom> toDestroy = createdRooms;
    const quint64 handle = controlHandle;
    createdRooms.clear();
    controlHandle = 0;
    connection.clear();
    state = State::Idle;
    if (!old)
        return;
    old->disconnect(this);
    // The old session lives on briefly to remove the rooms it created; then it closes itself.
    connect(old, &JanusConnection::finished, old, &QObject::deleteLater);
    QTimer::singleShot(kShutdownGraceMs, old, [old] { old->close(); });
    if (old->state() == JanusConnection::State::Ready)
        for (const CreatedRoom& created : toDestroy)
            old->message(handle, destroyRequest(created.id, created.secret), nullptr);
    old->closeWhenIdle();
}

void Engine::retireConnection() {
    JanusConnection* const old = connection.data();
    connection.clear();
    controlHandle = 0;
    if (!old)
        return;
    old->disconnect(this);
    old->deleteLater();
}

void Engine::retireRooms() {
    for (auto& entry : rooms) {
        entry.second->shutdown();
        retiredRooms.push_back(std::move(entry.second));
    }
    rooms.clear();
    GstRuntime::releaseFreedMemorySoon();
}
