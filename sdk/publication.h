#pragma once

#include "sdk/janusreply.h"
#include "sdk/mediapublisher.h"

#include <QObject>
#include <QTimer>

class JanusConnection;

// The user's own feed on the server: which tracks (video, audio) are published, moved towards
// the wanted ones one step at a time (unpublish, then publish a new offer).
class Publication : public QObject {
    Q_OBJECT

public:
    explicit Publication(QObject* parent = nullptr);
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
    bool isSettled() const { return !busy && wanted == current; }
    // Notifications of the publisher handle that concern the peer connection.
    void onHangup();
    void onTrickle(const QJsonObject& candidate);

signals:
    void changed(bool video, bool audio);
    void failed(int code);

private:
    struct Tracks {
        bool video = false;
        bool audio = false;
        bool any() const { return video || audio; }
        bool operator==(const Tracks& other) const {
            return video == other.video && audio == other.audio;
        }
    };

    ReplyHandler currentStep(void (Publication::*method)(const JanusReply&));
    void prepareNext();
    void converge();
    void unpublishStep();
    void publishStep();
    void onOffer(const QString& sdp);
    void onPublished(const JanusReply& reply);
    void onUnpublished(const JanusReply& reply);
    void onMediaFailed();
    void giveUp(int code);

    std::unique_ptr<MediaPublisher> publisher;
    JanusConnection* janus = nullptr;
    quint64 handle = 0;
    Tracks wanted;
    Tracks current;
    Tracks target;
    bool busy = false;
    bool waitingOffer = false;
    bool peerClosing = false;
    bool microphoneOpen = false;
    quint64 steps = 0;
    QTimer offerTimer;
    QTimer hangupTimer;
};
