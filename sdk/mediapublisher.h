#pragma once

#include <QObject>
#include <QString>

#include <memory>

typedef struct _GstElement GstElement;

// One user's outgoing media: the local camera (or a test pattern) and microphone (or a tone),
// previewed into a render handle and sent through one WebRTC peer connection (webrtcbin).
// Signals are emitted on the GUI thread only.
class MediaPublisher : public QObject {
    Q_OBJECT

public:
    explicit MediaPublisher(QObject* parent = nullptr);
    ~MediaPublisher() override;

    // Shows the local camera in the window of `renderHandle`; builds the capture if needed.
    bool startPreview(int renderHandle);
    void stopPreview();

    // Starts a peer connection that sends the chosen tracks; offerReady follows once ICE
    // gathering is complete (the SDP carries the candidates). A running one is stopped first.
    bool startPublishing(bool video, bool audio);
    void setRemoteAnswer(const QString& sdp);
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    void stopPublishing();
    bool isPublishing() const;

    // A closed microphone sends no audio packets at all.
    void setMicrophoneOpen(bool open);
    bool isMicrophoneOpen() const;

signals:
    void offerReady(const QString& sdp);
    void connected();
    void failed(const QString& reason);

private:
    bool build(bool video, bool audio);
    bool buildPreview();
    bool buildSending(bool video, bool audio);
    bool linkSender(GstElement* source, const char* description, GstElement* webrtc, int index);
    void sendOnly(GstElement* webrtc);
    void sinkReady(int generation, int index);
    void teardown();

    struct Private;
    std::unique_ptr<Private> d;
};
