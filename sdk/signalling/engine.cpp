#include "sdk/signalling/engine.h"

#include "sdk/base/errorcodes.h"
#include "sdk/base/gstruntime.h"
#include "sdk/media/mediadevices.h"
#include "sdk/media/mediapublisher.h"
#include "sdk/signalling/roomimpl.h"
#include "sdk/signalling/serveraddress.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace {

const size_t kRememberedRooms = 64;

QString randomSecret() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

// A room's removal secret. With a secret key it is derived from the key and the room's
// description, so that a later process holding the same key can remove a room a killed one left
// behind (see destroyRoom); without a key nobody else could derive it, so it is random.
QString roomSecret(const QByteArray& key, const std::string& description) {
    if (key.isEmpty())
        return randomSecret();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(
            QByteArrayLiteral("videoroom secret\n") + QByteArray::fromStdString(description), key,
            QCryptographicHash::Sha256)
            .toHex());
}

std::vector<brix::duz::RoomInfo> roomsOf(const JanusReply& reply) {
    std::vector<brix::duz::RoomInfo> rooms;
    const QJsonArray list = reply.data.value(QLatin1String("list")).toArray();
    for (const QJsonValue& entry : list) {
        const QJsonObject room = entry.toObject();
        const quint64 number = quint64(room.value(QLatin1String("room")).toDouble());
        if (number == 0)
            continue;
        brix::duz::RoomInfo info;
        info.text[0] = std::to_string(number);
        info.text[1] = room.value(QLatin1String("description")).toString().toStdString();
        rooms.push_back(info);
    }
    return rooms;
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

quint64 roomNumberOf(const JanusReply& reply) {
    return quint64(reply.data.value(QLatin1String("room")).toDouble());
}

// Only the server's own word counts as removed; a request that never got its answer does not.
int removalOutcome(const JanusReply& reply) {
    if (reply.ok())
        return reply.data.value(QLatin1String("videoroom")).toString() == QLatin1String("destroyed")
                   ? 0
                   : int(ErrorCodes::ProtocolError);
    if (reply.code == ErrorCodes::NoSuchRoom)
        return 0;  // gone already, which is what was asked
    if (reply.code == ErrorCodes::Cancelled)
        return ErrorCodes::RemovalUnconfirmed;
    return reply.code;
}

// Deliberately never destroyed: it holds Qt and GStreamer objects that must not outlive the
// application object, and the program may call it until the very end.
Engine* theEngine = nullptr;

}  // namespace

Engine& Engine::instance() {
    if (!theEngine)
        theEngine = new Engine(ProtocolTimings());  // NOLINT(cppcoreguidelines-owning-memory)
    return *theEngine;
}

bool Engine::create(const ProtocolTimings& timings) {
    if (theEngine)
        return false;
    theEngine = new Engine(timings);  // NOLINT(cppcoreguidelines-owning-memory)
    return true;
}

Engine::Engine(const ProtocolTimings& timings) : protocolTimings(timings) {}
Engine::~Engine() = default;

// Only before the first media object: the devices, once chosen, stay.
void Engine::useGeneratedMedia() {
    if (!chosenDevices)
        chosenDevices = MediaDevices::generated();
}

const MediaDevices& Engine::devices() {
    if (!chosenDevices)
        chosenDevices = MediaDevices::probe();
    return *chosenDevices;
}

// Rooms of ended sessions count too: the program may still ask about the objects it holds.
const MediaSubscriber* Engine::remoteMedia(const brix::duz::IMVideo* video,
                                           const std::string& cameraId) const {
    for (const auto& entry : rooms) {
        if (&entry.second->video() == video)
            return entry.second->video().remoteMedia(cameraId);
    }
    for (const auto& room : retiredRooms) {
        if (&room->video() == video)
            return room->video().remoteMedia(cameraId);
    }
    return nullptr;
}

bool Engine::sessionsClosed() const {
    return std::all_of(madeConnections.begin(), madeConnections.end(),
                       [](const QPointer<JanusConnection>& made) { return made.isNull(); });
}

MediaPublisher* Engine::ownMedia(const brix::duz::IRoom* room) {
    for (const auto& entry : rooms) {
        if (entry.second.get() == room)
            return &entry.second->publication().media();
    }
    for (const auto& retired : retiredRooms) {
        if (retired.get() == room)
            return &retired->publication().media();
    }
    return nullptr;
}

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
    roomKey = QByteArray::fromStdString(secretKey);
    state = State::Connecting;
    session.advance();
    // Owned by this engine (Qt parent).
    auto* janusConnection = new JanusConnection(protocolTimings, this);
    connection = janusConnection;
    madeConnections.erase(std::remove(madeConnections.begin(), madeConnections.end(), nullptr),
                          madeConnections.end());
    madeConnections.emplace_back(janusConnection);
    connect(janusConnection, &JanusConnection::ready, this, &Engine::onConnectionReady);
    connect(janusConnection, &JanusConnection::failed, this, &Engine::onConnectionFailed);
    connect(janusConnection, &JanusConnection::lost, this, &Engine::onConnectionLost);
    connect(janusConnection, &JanusConnection::opened, this, &Engine::onConnectionOpened);
    janusConnection->open(url, QString::fromStdString(accessKey),
                          TokenSigner(QByteArray::fromStdString(secretKey)));
    // A call is likely to follow: its first peer connection should not wait for plugins and a
    // certificate.
    GstRuntime::warmUp(!chosenDevices || !chosenDevices->isGenerated());
    return 0;
}

// Kept across sessions: the settings belong to the program, not to one connection.
int Engine::setIceServers(const brix::duz::IceServers& servers) {
    return IceSettings::make(servers, ice);
}

int Engine::uninit() {
    // Also when idle: a lost session's notifications may still be queued.
    session.advance();
    listener = nullptr;
    if (state == State::Idle)
        return ErrorCodes::NotInitialised;
    endSession();
    return 0;
}

int Engine::createRoom(uint32_t& callId, brix::duz::RoomInfo& info) {
    if (state != State::Ready)
        return ErrorCodes::NotInitialised;
    const uint32_t id = callId;
    const QString secret = roomSecret(roomKey, info.text[1]);
    const quint64 request = nextCreateRequest++;
    pendingCreates[request] = id;
    connection->message(controlHandle, createRequest(info, secret),
                        [this, id, request, secret, mark = session.mark(), handle = controlHandle,
                         origin = QPointer<JanusConnection>(connection)](const JanusReply& reply) {
                            if (session.isCurrent(mark)) {
                                pendingCreates.erase(request);
                                onCreated(id, reply, secret);
                                return;
                            }
                            // The session ended before the answer: remove the room if it was made
                            // after all.
                            removeLateRoom(origin.data(), handle, reply, secret);
                        });
    return 0;
}

int Engine::roomRemovalResult(const brix::RoomId& roomId) {
    for (const auto& entry : removalResults)
        if (entry.first == roomId)
            return entry.second;
    return ErrorCodes::RoomNotCreatedHere;
}

int Engine::listRooms(uint32_t callId) {
    if (state != State::Ready)
        return ErrorCodes::NotInitialised;
    connection->message(controlHandle, {{QStringLiteral("request"), QStringLiteral("list")}},
                        session.guard([this, callId](const JanusReply& reply) {
                            const int code = reply.ok() ? 0 : reply.code;
                            std::vector<brix::duz::RoomInfo> found;
                            if (code == 0)
                                found = roomsOf(reply);
                            post([this, callId, code, found] {
                                if (listener)
                                    listener->onListRoomsResult(callId, code, found);
                            });
                        }));
    return 0;
}

int Engine::destroyRoom(uint32_t callId, const brix::duz::RoomInfo& info) {
    if (state != State::Ready)
        return ErrorCodes::NotInitialised;
    bool numeric = false;
    const quint64 number = QString::fromStdString(info.text[0]).toULongLong(&numeric);
    if (!numeric || number == 0)
        return ErrorCodes::NoSuchRoom;
    connection->message(controlHandle, destroyRequest(number, roomSecret(roomKey, info.text[1])),
                        session.guard([this, callId](const JanusReply& reply) {
                            const int code = removalOutcome(reply);
                            post([this, callId, code] {
                                if (listener)
                                    listener->onDestroyRoomResult(callId, code, 0);
                            });
                        }));
    return 0;
}

RoomImpl* Engine::room(const brix::RoomId& roomId, const std::string& userId) {
    auto& slot = rooms[{roomId, userId}];
    if (!slot)
        slot = std::make_unique<RoomImpl>(*this, roomId, userId);
    return slot.get();
}

void Engine::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, session.guard(std::move(fn)), Qt::QueuedConnection);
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
    connection->attach(session.guard([this](const JanusReply& reply) {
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
    }));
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

// The session is gone for good: requests still open get their outcome, every room still on the
// server is reported as not removed, and then the cause itself arrives.
void Engine::onConnectionLost(int code) {
    if (state == State::Idle)
        return;
    const bool wasReady = state == State::Ready;
    std::vector<uint32_t> cutShort;
    for (const auto& entry : pendingCreates)
        cutShort.push_back(entry.second);
    pendingCreates.clear();
    std::vector<uint32_t> stranded;
    for (const CreatedRoom& created : createdRooms) {
        setRemovalResult(created.id, code);
        stranded.push_back(created.callId);
    }
    createdRooms.clear();
    retireRooms();
    retireConnection();
    state = State::Idle;
    session.advance();
    // One post each: a listener that uninitialises on one of them hears no more.
    for (uint32_t callId : cutShort)
        post([this, callId] {
            if (listener)
                listener->onCreateRoomResult(callId, ErrorCodes::ConnectionLost, std::string());
        });
    for (uint32_t callId : stranded)
        post([this, callId, code] {
            if (listener)
                listener->onDestroyRoomResult(callId, code, 0);
        });
    post([this, code, wasReady] {
        if (!listener)
            return;
        if (wasReady)
            listener->onUninitResult(code);
        else
            listener->onInitResult(code);
    });
}

void Engine::onCreated(uint32_t callId, const JanusReply& reply, const QString& secret) {
    const quint64 roomNumber = roomNumberOf(reply);
    int code = reply.code;
    if (code == 0 && roomNumber == 0)
        code = ErrorCodes::ProtocolError;
    if (code == 0) {
        createdRooms.push_back({roomNumber, secret, callId});
        setRemovalResult(roomNumber, ErrorCodes::RemovalPending);
    }
    const std::string roomId = code == 0 ? std::to_string(roomNumber) : std::string();
    post([this, callId, code, roomId] {
        if (listener)
            listener->onCreateRoomResult(callId, code, roomId);
    });
}

void Engine::removeLateRoom(JanusConnection* via, quint64 handle, const JanusReply& reply,
                            const QString& secret) {
    const quint64 late = roomNumberOf(reply);
    if (!reply.ok() || late == 0)
        return;
    if (via && via->hasSession())
        removeRoom(*via, handle, late, secret);
    else
        setRemovalResult(late, ErrorCodes::ConnectionLost);
}

// The answer is followed even after the session ended: the engine outlives every connection.
void Engine::removeRoom(JanusConnection& via, quint64 handle, quint64 room, const QString& secret) {
    setRemovalResult(room, ErrorCodes::RemovalPending);
    via.message(handle, destroyRequest(room, secret), [this, room](const JanusReply& reply) {
        setRemovalResult(room, removalOutcome(reply));
    });
}

void Engine::setRemovalResult(quint64 room, int result) {
    const std::string roomId = std::to_string(room);
    for (auto& entry : removalResults)
        if (entry.first == roomId) {
            entry.second = result;
            return;
        }
    removalResults.emplace_back(roomId, result);
    if (removalResults.size() > kRememberedRooms)
        removalResults.pop_front();
}

void Engine::endSession() {
    session.advance();
    retireRooms();
    JanusConnection* const old = connection.data();
    const std::vector<CreatedRoom> toDestroy = createdRooms;
    const quint64 handle = controlHandle;
    createdRooms.clear();
    pendingCreates.clear();
    controlHandle = 0;
    connection.clear();
    state = State::Idle;
    if (!old) {
        for (const CreatedRoom& created : toDestroy)
            setRemovalResult(created.id, ErrorCodes::ConnectionLost);
        return;
    }
    old->disconnect(this);
    // The old session lives on briefly to remove the rooms it created; then it closes itself.
    connect(old, &JanusConnection::finished, old, &QObject::deleteLater);
    QTimer::singleShot(protocolTimings.shutdownGrace, old, [old] { old->close(); });
    const bool canAsk = old->hasSession();
    for (const CreatedRoom& created : toDestroy) {
        if (canAsk)
            removeRoom(*old, handle, created.id, created.secret);
        else
            setRemovalResult(created.id, ErrorCodes::ConnectionLost);
    }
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
