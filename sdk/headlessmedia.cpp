#include "sdk/headlessmedia.h"

#include "sdk/engine.h"
#include "sdk/janusconnection.h"
#include "sdk/mediadevices.h"
#include "sdk/videomodule.h"

void HeadlessMedia::useGeneratedOnly() {
    MediaDevices::useGeneratedOnly();
}

const MediaSubscriber* HeadlessMedia::remoteMedia(brix::duz::IMVideo* video,
                                                  const std::string& cameraId) {
    auto* module = dynamic_cast<VideoModule*>(video);
    return module ? module->remoteMedia(cameraId) : nullptr;
}

bool HeadlessMedia::sessionsClosed() {
    // Ended sessions stay children of the engine until their connection has finished.
    return Engine::instance().findChildren<JanusConnection*>().isEmpty();
}
