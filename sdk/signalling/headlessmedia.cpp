#include "sdk/signalling/headlessmedia.h"

#include "sdk/media/mediapublisher.h"
#include "sdk/media/mediasubscriber.h"
#include "sdk/media/receivefigures.h"
#include "sdk/signalling/headlesssessions.h"

void HeadlessMedia::useGeneratedOnly() {
    HeadlessSessions::engine().useGeneratedMedia();
}

bool HeadlessMedia::requestFigures(brix::duz::IMVideo* video, const std::string& cameraId,
                                   std::function<void(const ReceiveFigures&)> done) {
    const MediaSubscriber* media = HeadlessSessions::engine().remoteMedia(video, cameraId);
    if (!media)
        return false;
    media->requestFigures(std::move(done));
    return true;
}

void HeadlessMedia::requestUplinkRtt(brix::duz::IRoom* room, std::function<void(double)> done) {
    MediaPublisher* media = HeadlessSessions::engine().ownMedia(room);
    if (!media) {
        done(-1);
        return;
    }
    media->requestStats([done = std::move(done)](const GstStructure* stats) {
        ReceiveFigures figures;
        figures.readStats(stats, 0, 0);
        done(figures.rttSeconds);
    });
}

bool HeadlessMedia::sessionsClosed() {
    return HeadlessSessions::engine().sessionsClosed();
}
