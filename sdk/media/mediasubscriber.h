#pragma once

#include "sdk/base/protocoltimings.h"
#include "sdk/ice/icesettings.h"
#include "sdk/media/mediadevices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

typedef struct _GstStructure GstStructure;
struct ReceiveFigures;

// One incoming feed: answers the server's offer through a webrtcbin peer connection, decodes
// the video into the window of a render handle and plays or drops the audio.
// Signals are emitted on the GUI thread only.
class MediaSubscriber : public QObject {
    Q_OBJECT

public:
    // The peer connection takes the ICE servers of `ice` as they are when it is made; `ice`
    // must outlive this subscriber.
    explicit MediaSubscriber(const IceSettings& ice = IceSettings::none(),
                             const ProtocolTimings& timings = ProtocolTimings(),
                             const MediaDevices& devices = MediaDevices::probe(),
                             QObject* parent = nullptr);
    ~MediaSubscriber() override;

    // Builds the receiving pipeline ahead of the offer, while the requests that bring it are
    // under way; setRemoteOffer builds it otherwise.
    bool prepare();
    // answerReady follows once ICE gathering is complete (the SDP carries the candidates).
    bool setRemoteOffer(const QString& sdp);
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    // May be called before or after frames flow; 0 detaches.
    void setRenderHandle(int renderHandle);
    void stop();

    // Stopped: no pipeline. Prepared: a pipeline waits for the server's offer. Answering: the
    // offer is taken, no frame shown yet. Showing: frames arrive (watched and measured).
    // Stalled: no frame for a while (ProtocolTimings::framesStopped, 3 s).
    enum class State { Stopped, Prepared, Answering, Showing, Stalled };
    State state() const;

    quint64 audioPacketsReceived() const;
    quint64 videoFramesShown() const;
    // Everything received so far with webrtcbin's counters, handed to `done` on the GUI thread
    // (at once and without counters when there is no connection; never once stopped).
    void requestFigures(std::function<void(const ReceiveFigures&)> done) const;

    // The result code that tells why failed() came (see WebRtcPeer::failureCode).
    int failureCode() const;

signals:
    void answerReady(const QString& sdp);
    void connected();
    void firstFrame();
    void framesStopped();  // no frame for ProtocolTimings::framesStopped
    void framesResumed();
    void statsReady(const QString& summary);  // every statsInterval while frames flow
    void failed(const QString& reason);
    // Once connected: the path the media takes, e.g. "relay (TCP)".
    void pathKnown(const QString& path);

private:
    void enter(State next);
    bool build();
    void startWatching();
    void lookAtFrames();
    void collectStats();
    void reportStats(const GstStructure* stats);

    struct Private;
    std::unique_ptr<Private> d;
};
