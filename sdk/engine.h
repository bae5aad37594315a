#pragma once

#include "room/duzsdk.h"
#include "sdk/janusconnection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class RoomImpl;

// The one engine of the process: owns the Janus session, the rooms of this session and the
// rooms it created on the server. Every listener call goes through post(), so none happens
// inside a request call, and none of an earlier session after uninit() or release().
class Engine : public QObject, public brix::duz::IVEDOdivir {
    Q_OBJECT

public:
    static Engine& instance();

    int release() override;
    int init(IListener* listener, const std::string& serverAddress, const std::string& accessKey,
             const std::string& secretKey) override;
    int uninit() override;
    int createRoom(uint32_t& callId, brix::duz::RoomInfo& info) override;

    bool isReady() const { return state == State::Ready; }
    JanusConnection* janus() const { return connection.data(); }
    RoomImpl* room(const brix::RoomId& roomId, const std::string& userId);
    // Runs fn on the GUI thread after the current call returns, unless the session ends first.
    void post(std::function<void()> fn);
    quint64 generation() const { return currentGeneration; }

private:
    enum class State { Idle, Connecting, Ready };
    struct CreatedRoom {
        quint64 id;
        QString secret;
    };

    Engine();
    ~Engine() override;

    void onConnectionOpened(bool encrypted, bool loopback);
    void onConnectionReady();
    void onConnectionFailed(int code);
    void onConnectionLost(int code);
    void onCreated(uint32_t callId, const JanusReply& reply, const QString& secret);
    void endSession();
    void retireConnection();
    void retireRooms();

    State state = State::Idle;
    IListener* listener = nullptr;
    QPointer<JanusConnection> connection;
    quint64 controlHandle = 0;
    quint64 currentGeneration = 1;
    std::vector<CreatedRoom> createdRooms;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<RoomImpl>> rooms;
    // Room objects of ended sessions stay alive: the program may still hold their pointers.
    std::vector<std::unique_ptr<RoomImpl>> retiredRooms;
};
