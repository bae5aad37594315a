#pragma once

#include "duzsdk.h"
#include "sdk/base/epoch.h"
#include "sdk/base/protocoltimings.h"
#include "sdk/ice/icesettings.h"
#include "sdk/media/mediadevices.h"
#include "sdk/signalling/headlesssessions.h"
#include "sdk/signalling/janusconnection.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RoomImpl;

// The one engine of the process: owns the Janus session, the rooms of this session and the
// rooms it created on the server, whose removal it follows until the server confirms it. Every
// listener call goes through post(), so none happens inside a request call, and none of an
// earlier session after uninit() or release().
class Engine : public QObject, public brix::duz::IVEDOdivir, public HeadlessSessions {
    Q_OBJECT

public:
    // The one engine of the process, made on first use with the production timings.
    static Engine& instance();
    // Makes the one engine with other timings (tests); false, and nothing changed, when it was
    // made already.
    static bool create(const ProtocolTimings& timings);

    int release() override;
    int init(IListener* listener, const std::string& serverAddress, const std::string& accessKey,
             const std::string& secretKey) override;
    int uninit() override;
    int createRoom(uint32_t& callId, brix::duz::RoomInfo& info) override;
    int roomRemovalResult(const brix::RoomId& roomId) override;
    int setIceServers(const brix::duz::IceServers& servers) override;
    int listRooms(uint32_t callId) override;
    int destroyRoom(uint32_t callId, const brix::duz::RoomInfo& info) override;

    // The ICE servers for a peer connection that starts now.
    const IceSettings& iceSettings() const { return ice; }
    const ProtocolTimings& timings() const { return protocolTimings; }
    // The devices of every media object this engine makes: chosen on first use (the machine is
    // probed then, unless useGeneratedMedia came first) and kept.
    const MediaDevices& devices();

    bool isReady() const { return state == State::Ready; }
    JanusConnection* janus() const { return connection.data(); }
    RoomImpl* room(const brix::RoomId& roomId, const std::string& userId);
    // Runs fn on the GUI thread after the current call returns, unless the session ends first.
    void post(std::function<void()> fn);

    void useGeneratedMedia() override;
    const MediaSubscriber* remoteMedia(const brix::duz::IMVideo* video,
                                       const std::string& cameraId) const override;
    MediaPublisher* ownMedia(const brix::duz::IRoom* room) override;
    bool sessionsClosed() const override;

private:
    enum class State { Idle, Connecting, Ready };
    struct CreatedRoom {
        quint64 id;
        QString secret;
        uint32_t callId;
    };

    explicit Engine(const ProtocolTimings& timings);
    ~Engine() override;

    void onConnectionOpened(bool encrypted, bool loopback);
    void onConnectionReady();
    void onConnectionFailed(int code);
    void onConnectionLost(int code);
    void onCreated(uint32_t callId, const JanusReply& reply, const QString& secret);
    void removeLateRoom(JanusConnection* via, quint64 handle, const JanusReply& reply,
                        const QString& secret);
    void removeRoom(JanusConnection& via, quint64 handle, quint64 room, const QString& secret);
    void setRemovalResult(quint64 room, int result);
    void endSession();
    void retireConnection();
    void retireRooms();

    State state = State::Idle;
    IListener* listener = nullptr;
    QPointer<JanusConnection> connection;
    quint64 controlHandle = 0;
    // The session's secret key, from which room secrets are derived; never logged.
    QByteArray roomKey;
    // Advanced whenever a session ends or starts: what was posted or asked for before is stale.
    Epoch session;
    std::vector<CreatedRoom> createdRooms;
    // createRoom calls of this session still waiting for the server, by request number.
    std::map<quint64, uint32_t> pendingCreates;
    quint64 nextCreateRequest = 1;
    // The fate of the rooms this engine created, newest last (see roomRemovalResult).
    std::deque<std::pair<std::string, int>> removalResults;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<RoomImpl>> rooms;
    // Room objects of ended sessions stay alive: the program may still hold their pointers.
    std::vector<std::unique_ptr<RoomImpl>> retiredRooms;
    IceSettings ice;
    const ProtocolTimings protocolTimings;
    std::optional<MediaDevices> chosenDevices;
    // Every Janus connection made, those of ended sessions included; each one clears itself when
    // destroyed, once it has finished.
    std::vector<QPointer<JanusConnection>> madeConnections;
};
