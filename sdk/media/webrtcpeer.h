#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "common/iceserver.h"
#include "sdk/base/gptr.h"
#include "sdk/base/protocoltimings.h"
#include "sdk/ice/turncredentials.h"

#include <functional>
#include <memory>
#include <vector>

class GuiThreadHop;
class IceSettings;
class RelayDiagnosis;

// One webrtcbin seen from the GUI thread: offer or answer without trickle (the description is
// handed out once candidate gathering is complete, so it carries the candidates), the remote
// side's description and candidates, and the connection state. GUI thread only.
class WebRtcPeer : public QObject {
    Q_OBJECT

public:
    // Takes a reference on `webrtcbin` and sets it up: one bundled transport, no UPnP, no ICE-TCP,
    // the STUN/TURN servers and relay-only policy of `ice` as they are now.
    WebRtcPeer(GstElement* webrtcbin, const IceSettings& ice, const ProtocolTimings& timings,
               QObject* parent = nullptr);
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

    // Idle: no local description asked for yet. Gathering: the local description is set and
    // its candidates are gathered, until complete or the gathering limit. AwaitingRelay: a
    // relay-only peer's gathering ended without a relay candidate; it is looked for again until
    // the limit while the TURN servers are asked why. ExplainingRelay: no relay came; the
    // servers' answer decides the failure. Described: the description is out, the connection
    // awaited. AwaitingRelayMedia: a relay-only peer has both descriptions and must connect
    // within the relay media limit. Connected, Failed: final but for a connection that breaks.
    enum class Phase {
        Idle,
        Gathering,
        AwaitingRelay,
        ExplainingRelay,
        Described,
        AwaitingRelayMedia,
        Connected,
        Failed
    };
    Phase phase() const { return phase_; }

signals:
    void descriptionReady(const QString& sdp);
    void connected();
    // Once at most, and nothing follows it; failureCode() tells why.
    void failed(const QString& reason);
    // Once after connected(): the path the media takes, e.g. "relay (TCP)" (see IcePath).
    void pathKnown(const QString& path);

private:
    using Reply = std::function<void(const GstStructure*)>;
    enum class Role { Offerer, Answerer };

    void moveTo(Phase next);
    void configureIce(const IceSettings& servers);
    // The STUN/TURN servers and relay-only policy for this peer; the TURN URLs carry the login
    // and are handed to webrtcbin only, never logged.
    void applyIceServers(const IceSettings& ice);
    void onLimit();
    void onPoll();
    void lookUpPath();
    void watch(const char* signal, void (WebRtcPeer::*handler)());
    void promise(const char* signal, void* argument, Reply done);
    void setLocal(const GstStructure* reply, const char* field);
    void setRemote(const QString& sdp, int type, Reply done);
    void onGatheringChanged();
    void onConnectionChanged();
    void handOutDescription(bool limitReached);
    void diagnoseMissingRelay();
    void onDiagnosed();
    void reportDiagnosis();
    // A relay-only peer whose descriptions are both set must connect within a limit: a relay
    // that drops the media leaves ICE checking far longer.
    void startMediaLimit();
    // The one way a peer fails: Failed, failureCode() and then failed(reason).
    void fail(int code, const QString& reason);

    const ProtocolTimings timings_;
    GPtr<GstElement> webrtc_;
    std::shared_ptr<GuiThreadHop> hop_;
    std::vector<unsigned long> handlers_;
    Phase phase_ = Phase::Idle;
    Role role_ = Role::Offerer;
    // The phase's own limit: gathering (also while the relay is awaited), or the relay's media.
    QTimer limit_;
    // Looks for the relay candidate while AwaitingRelay, and for the media's path once Connected.
    QTimer poll_;
    int pathTries_ = 0;
    bool relayOnly_ = false;
    // How this peer reaches its TURN servers when they all agree ("udp", "tcp", "tls"), for a
    // path that neither the ICE agent nor the statistics name; empty otherwise.
    QString relayTransport_;
    // What the relay-only peer asks its TURN servers with when no relay candidate came.
    std::vector<IceServer> iceServers_;
    TurnCredentials::Login login_;
    std::unique_ptr<RelayDiagnosis> diagnosis_;
    int failureCode_;
};
