#pragma once

#include "sdk/base/epoch.h"
#include "sdk/media/mediapublisher.h"
#include "sdk/media/tracks.h"
#include "sdk/signalling/janusreply.h"

#include <QObject>
#include <QTimer>

class IceSettings;
class JanusConnection;

// The user's own feed on the server: which tracks (video, audio) are published, moved towards
// the wanted ones one step at a time (unpublish, then publish a new offer).
//
//   Stopped --start--> Idle --(wanted has tracks, none published)--> AwaitingOffer
//   AwaitingOffer --offer--> Publishing --answer--> Idle
//   (relay only: Publishing --answer--> Connecting --media connected--> Idle;
//    Connecting --no media--> PeerClosing)
//   Idle --(wanted differs, tracks published)--> Unpublishing --answer--> PeerClosing
//   PeerClosing --hangup (or 2 s)--> Idle;  any step --failure--> Idle;  any --stop--> Stopped
class Publication : public QObject {
    Q_OBJECT

public:
    // `settings` (the engine's, which outlives every room) says whether media goes through the
    // relay only, as it stands when a publish is answered; it must outlive this publication.
    Publication(const IceSettings& settings, const ProtocolTimings& chosen,
                const MediaDevices& machine, QObject* parent = nullptr);
    ~Publication() override;

    MediaPublisher& media();
    // Server side available once the user has joined with this publisher handle.
    void start(JanusConnection* connection, quint64 publisherHandle);
    // Stops sending; the server side is gone or going (leave, uninit, lost connection).
    void stop();
    void setWanted(bool video, bool audio);
    // Kept across new peer connections: a closed microphone sends no packets.
    void setMicrophoneOpen(bool open);
    bool hasVideo() const { return current.video; }
    bool hasAudio() const { return current.audio; }
    bool isSettled() const { return !isBusy() && wanted == current; }
    // Notifications of the publisher handle that concern the peer connection.
    void onHangup();
    void onTrickle(const QJsonObject& candidate);

signals:
    void changed(bool video, bool audio);
    void failed(int code);
    // Once the published media is connected: the path it takes, e.g. "relay (TCP)".
    void pathKnown(const QString& path);

private:
    enum class State {
        Stopped,
        Idle,
        AwaitingOffer,
        Publishing,
        Connecting,
        Unpublishing,
        PeerClosing
    };

    // The one place the state changes; answers and timers of the state left behind lapse.
    void moveTo(State next);
    bool isBusy() const;
    ReplyHandler currentStep(void (Publication::*method)(const JanusReply&));
    void prepareNext();
    void converge();
    void unpublishStep();
    void publishStep();
    void onOffer(const QString& sdp);
    void onPublished(const JanusReply& reply);
    void onUnpublished(const JanusReply& reply);
    void onMediaConnected();
    void onMediaFailed();
    void settle();
    void giveUp(int code);
    // The server took the offer but no media came through the relay: the server's side is
    // unpublished and the failure reported.
    void abandonConnecting(int code);

    const IceSettings& ice;
    const ProtocolTimings timings;
    const MediaDevices devices;
    std::unique_ptr<MediaPublisher> publisher;
    JanusConnection* janus = nullptr;
    quint64 handle = 0;
    Tracks wanted;
    Tracks current;
    Tracks target;
    State state = State::Stopped;
    bool microphoneOpen = false;
    // The offer prepared ahead failed (e.g. no relay candidate); the next publish makes a new one.
    bool preparedFailed = false;
    Epoch steps;
    QTimer offerTimer;
    QTimer hangupTimer;
};
