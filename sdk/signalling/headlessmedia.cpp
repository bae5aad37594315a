#include "sdk/headlessmedia.h"

#include "sdk/engine.h"
#include "sdk/janusconnection.h"
#include "sdk/mediadevices.h"
#include "sdk/mediapublisher.h"
#include "sdk/mediasubscriber.h"
#include "sdk/publication.h"
#include "sdk/receivefigures.h"
#include "sdk/roomimpl.h"
#include "sdk/videomodule.h"

void HeadlessMedia::useGeneratedOnly() {
    MediaDevices::useGeneratedOnly();
}

bool HeadlessMedia::requestFigures(brix::duz::IMVideo* video, const std::string& cameraId,
                                   std::function<void(const ReceiveFigures&)> done) {
    auto* module = dynamic_cast<VideoModule*>(video);
    const MediaSubscriber* media = module ? module->remoteMedia(cameraId) : nullptr;
    if (!media)
        return false;
    media->requestFigures(std::move(done));
    return true;
}

void HeadlessMedia::requestUplinkRtt(brix::duz::IRoom* room, std::function<void(double)> done) {
    auto* impl = dynamic_cast<RoomImpl*>(room);
    if (!impl) {
        done(-1);
        return;
    }
    impl->publication().media().requestStats([done = std::move(done)](const GstStructure* stats) {
        ReceiveFigures figures;
        figures.readStats(stats, 0, 0);
        done(figures.rttSeconds);
    });
}

bool HeadlessMedia::sessionsClosed() {
    // Ended sessions stay children of the engine until their connection has finished.
    return Engine::instance().findChildren<JanusConnection*>().isEmpty();
}
