#pragma once

#include "duzsdk.h"
#include "sdk/base/epoch.h"
#include "sdk/signalling/audiomodule.h"
#include "sdk/signalling/janusreply.h"
#include "sdk/signalling/publication.h"
#include "sdk/signalling/videomodule.h"

#include <QObject>

#include <map>
#include <string>

class Engine;
class JanusConnection;

// One user in one VideoRoom: the publisher handle, the user's own feed and the feeds of the
// others, whose video comings and goings it reports once each.
class RoomImpl : public QObject, public brix::duz::IRoom {
    Q_OBJECT

public:
    RoomImpl(Engine& engine, const brix::RoomId& roomId, const std::string& userId);
    ~RoomImpl() override;

    int setListener(IListener* listener) override;
    int join(const brix::duz::UserInfo& user, const std::string& password, uint32_t flags) override;
    int leave(int reason) override;

    VideoModule& video() { return videoModule; }
    AudioModule& audio() { return audioModule; }
    Publication& publication() { return localPublication; }
    Engine& engine() { return owner; }
    JanusConnection* janus() const;
    bool isJoined() const { return joinState == JoinState::Joined && !retired; }
    quint64 roomNumber() const { return number; }
    quint64 ownFeed() const { return ownFeedId; }
    // Whether the feed is announced as a camera of another user.
    bool hasRemoteCamera(quint64 feed) const;
    // Moves the publication towards the tracks that the camera and microphone ask for.
    void updatePublication();
    // Stops media and forgets the server side; the object answers NotInitialised afterwards.
    void shutdown();

private:
    enum class JoinState { Out, Joining, Joined };
    struct Feed {
        bool video = false;
        bool announced = false;
    };

    void onAttached(const JanusReply& reply, const std::string& display, const std::string& pin);
    void onJoined(const JanusReply& reply);
    void onEvent(const QJsonObject& msg);
    void onPluginEvent(const QJsonObject& data);
    void updateFeeds(const QJsonArray& publishers);
    void removeFeed(quint64 feed);
    void dropServerSide();
    void notifyJoin(int code);

    Engine& owner;
    brix::RoomId roomIdText;
    std::string userId;
    quint64 number = 0;
    IListener* listener = nullptr;
    JoinState joinState = JoinState::Out;
    quint64 publisherHandle = 0;
    quint64 ownFeedId = 0;
    bool retired = false;
    // Advanced when a join attempt ends: answers to an earlier one are recognised and dropped.
    Epoch joinAttempt;
    std::map<quint64, Feed> feeds;
    Publication localPublication;
    VideoModule videoModule;
    AudioModule audioModule;
};
