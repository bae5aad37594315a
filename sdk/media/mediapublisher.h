#pragma once

#include "sdk/base/protocoltimings.h"
#include "sdk/ice/icesettings.h"
#include "sdk/media/mediadevices.h"
#include "sdk/media/sharedvideoencoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstStructure GstStructure;

// One user's outgoing media: the local camera (or a test pattern) and microphone (or a tone),
// previewed into a render handle and sent through one WebRTC peer connection (webrtcbin).
// Signals are emitted on the GUI thread only.
class MediaPublisher : public QObject {
    Q_OBJECT

public:
    // Each peer connection takes the ICE servers of `ice` as they are when it is made; `ice`
    // must outlive this publisher. The camera and microphone are those of `devices`.
    explicit MediaPublisher(const IceSettings& ice = IceSettings::none(),
                            const ProtocolTimings& timings = ProtocolTimings(),
                            const MediaDevices& devices = MediaDevices::probe(),
                            QObject* parent = nullptr);
    ~MediaPublisher() override;

    // Shows the local camera in the window of `renderHandle`; the capture is built if needed,
    // on the next turn of the event loop (failed() follows if it cannot be).
    bool startPreview(int renderHandle);
    void stopPreview();

    // Makes a peer connection for these tracks and its offer (candidates gathered) ahead of
    // startPublishing, with no device opened, so that publishing starts with a ready offer.
    bool prepare(bool video, bool audio);
    // A prepared peer connection's offer is ready.
    bool isPrepared() const;
    // Sends the chosen tracks through the prepared peer connection (or a new one when none was
    // prepared for them). offerReady follows once the offer is ready (the SDP carries the
    // candidates): from inside this call when it was prepared. A running one is stopped first.
    bool startPublishing(bool video, bool audio);
    void setRemoteAnswer(const QString& sdp);
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    // Stops sending and drops a prepared peer connection as well.
    void stopPublishing();
    bool isPublishing() const;

    // Idle: no peer connection (the camera may run for a preview). Preparing: a peer
    // connection's offer is being made. Prepared: its offer is ready. Starting: sending is
    // chosen, the encoders are being added. Publishing: the encoders feed the peer connection.
    enum class State { Idle, Preparing, Prepared, Starting, Publishing };
    State state() const;

    // A closed microphone sends no audio packets at all, and its source stops.
    void setMicrophoneOpen(bool open);
    bool isMicrophoneOpen() const;

    // webrtcbin's statistics of the sending connection on the GUI thread (null when there is
    // none); the server's receiver reports give the round-trip time.
    void requestStats(std::function<void(const GstStructure*)> done) const;

    // The result code that tells why failed() came (see WebRtcPeer::failureCode).
    int failureCode() const;

signals:
    void offerReady(const QString& sdp);
    void connected();
    void failed(const QString& reason);
    // Once connected: the path the media takes, e.g. "relay (TCP)".
    void pathKnown(const QString& path);

private:
    void enter(State next);
    bool ensurePipeline();
    bool addCamera();
    bool preparePeer(bool video, bool audio);
    bool addTrack(const char* codec, unsigned int ssrc, QByteArray& padName);
    bool linkVideoSender();
    void shareSource(GstElement* source, SharedVideoEncoder::Frames frames);
    bool linkSenders();
    bool complete();
    bool addMissing();
    void completeLater();
    bool linkSender(GstElement* source, const QByteArray& description, const QByteArray& pad);
    void onDescription(const QString& sdp);
    void dropPeer();
    void restartPreview();
    void teardown();

    struct Private;
    std::unique_ptr<Private> d;
};
