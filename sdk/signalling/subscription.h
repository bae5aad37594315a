#pragma once

#include "sdk/media/mediasubscriber.h"
#include "sdk/signalling/janusreply.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class JanusConnection;

// One remote camera received through its own subscriber handle: join as subscriber, answer the
// server's offer, start; succeeded() once the media is connected.
class Subscription : public QObject {
    Q_OBJECT

public:
    // `ice` (the engine's) must outlive this subscription.
    Subscription(JanusConnection* connection, quint64 room, quint64 feed, const IceSettings& ice,
                 const ProtocolTimings& timings, const MediaDevices& devices,
                 QObject* parent = nullptr);
    ~Subscription() override;

    void start();
    void setRenderHandle(int renderHandle);
    bool isConnected() const { return connectedOnce; }
    const MediaSubscriber& media() const { return subscriber; }

signals:
    void succeeded();
    void failed(int code);
    void cameraStatus(int status);
    void statsReady(const QString& summary);
    void pathKnown(const QString& path);

private:
    ReplyHandler whileAlive(void (Subscription::*method)(const JanusReply&));
    void onAttached(const JanusReply& reply);
    void onJoinReply(const JanusReply& reply);
    void onAnswer(const QString& sdp);
    void onStarted(const JanusReply& reply);
    void onEvent(const QJsonObject& msg);
    void onMediaConnected();
    void fail(int code);

    QPointer<JanusConnection> janus;
    quint64 roomNumber;
    quint64 feedId;
    quint64 handle = 0;
    bool connectedOnce = false;
    bool finished = false;
    MediaSubscriber subscriber;
    QTimer deadline;
};
