#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "sdk/gptr.h"

#include <functional>
#include <memory>
#include <vector>

class GuiRelay;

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

signals:
    void descriptionReady(const QString& sdp);
    void connected();
    void failed(const QString& reason);

private:
    using Reply = std::function<void(const GstStructure*)>;
    void configureIce();
    void watch(const char* signal, void (WebRtcPeer::*handler)());
    void promise(const char* signal, void* argument, Reply done);
    void setLocal(const GstStructure* reply, const char* field);
    void setRemote(const QString& sdp, int type, Reply done);
    void onGatheringChanged();
    void onConnectionChanged();
    void handOutDescription();

    GPtr<GstElement> webrtc_;
    std::shared_ptr<GuiRelay> relay_;
    std::vector<unsigned long> handlers_;
    QTimer gatheringLimit_;
    bool waitingForGathering_ = false;
    bool connectedOnce_ = false;
    bool failedOnce_ = false;
};
