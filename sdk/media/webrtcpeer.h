#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "sdk/base/gptr.h"
#include "sdk/ice/iceserver.h"
#include "sdk/ice/turncredentials.h"

#include <functional>
#include <memory>
#include <vector>

class GuiThreadHop;
class RelayDiagnosis;

// One webrtcbin seen from the GUI thread: offer or answer without trickle (the description is
// handed out once candidate gathering is complete, so it carries the candidates), the remote
// side's description and candidates, and the connection state. GUI thread only.
class WebRtcPeer : public QObject {
    Q_OBJECT

public:
    // Takes a reference on `webrtcbin` and sets it up: one bundled transport, no UPnP, no ICE-TCP.
    explicit WebRtcPeer(GstElement* webrtcbin, QObject* parent = nullptr);
    ~WebRtcPeer() override;

    void createOffer();
    void answer(const QString& offerSdp);
    void setRemoteAnswer(const QString& answerSdp);
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    // Replies with webrtcbin's statistics structure on the GUI thread (null on failure).
    void requestStats(std::function<void(const GstStructure*)> done);

    static bool isValidSdp(const QString& sdp);

    // Why failed() came. For a relay-only peer that gathered no relay candidate, what its TURN
    // servers answered when asked again: ErrorCodes::TurnLoginRefused, TurnUnreachable, or
    // NoRelayCandidate when that does not tell; for one whose relay was allocated but whose
    // media never connected, RelayNoMedia; else MediaFailed.
    int failureCode() const { return failureCode_; }

signals:
    void descriptionReady(const QString& sdp);
    void connected();
    void failed(const QString& reason);
    // Once after connected(): the path the media takes, e.g. "relay (TCP)" (see IcePath).
    void pathKnown(const QString& path);

private:
    using Reply = std::function<void(const GstStructure*)>;
    void configureIce();
    // The engine's STUN/TURN servers and relay-only policy for this peer; the TURN URLs carry
    // the login and are handed to webrtcbin only, never logged.
    void applyIceServers();
    void lookUpPath();
    void watch(const char* signal, void (WebRtcPeer::*handler)());
    void promise(const char* signal, void* argument, Reply done);
    void setLocal(const GstStructure* reply, const char* field);
    void setRemote(const QString& sdp, int type, Reply done);
    void onGatheringChanged();
    void onConnectionChanged();
    void handOutDescription();
    void diagnoseMissingRelay();
    void onDiagnosed();
    void reportDiagnosis();
    // A relay-only peer whose descriptions are both set must connect within a limit: a relay
    // that drops the media leaves ICE checking far longer.
    void startMediaLimit();
    void onMediaLimit();
    void fail(int code, const QString& reason);

    GPtr<GstElement> webrtc_;
    std::shared_ptr<GuiThreadHop> hop_;
    std::vector<unsigned long> handlers_;
    QTimer gatheringLimit_;
    QTimer relayPoll_;
    bool waitingForGathering_ = false;
    bool connectedOnce_ = false;
    bool failedOnce_ = false;
    bool relayOnly_ = false;
    // How this peer reaches its TURN servers when they all agree ("udp", "tcp", "tls"), for a
    // path that neither the ICE agent nor the statistics name; empty otherwise.
    QString relayTransport_;
    // What the relay-only peer asks its TURN servers with when no relay candidate came.
    std::vector<IceServer> iceServers_;
    TurnCredentials::Login login_;
    std::unique_ptr<RelayDiagnosis> diagnosis_;
    bool relayGathered_ = false;
    // Gathering ended without a relay candidate: the diagnosis decides the failure.
    bool relayMissing_ = false;
    bool answering_ = false;
    QTimer mediaLimit_;
    int failureCode_;
    // The selected pair shows in the statistics a little after the connection is up.
    QTimer pathPoll_;
    int pathTries_ = 0;
};
