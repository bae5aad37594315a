// The static entry points of the client interface, backed by the one engine.
#include "duzsdk.h"
#include "sdk/base/errorcodes.h"
#include "sdk/signalling/engine.h"
#include "sdk/signalling/roomimpl.h"

HeadlessSessions& HeadlessSessions::engine() {
    return Engine::instance();
}

namespace brix::duz {

IVEDOdivir* IVEDOdivir::Instance() {
    return &Engine::instance();
}

std::string IVEDOdivir::getErrorMessage(int result) {
    return ErrorCodes::errorMessage(result);
}

IRoom* IRoom::obtain(const RoomId& roomId, const std::string& userId) {
    if (roomId.empty() || userId.empty())
        return nullptr;
    return Engine::instance().room(roomId, userId);
}

IMVideo* IMVideo::getVideo(IRoom* room) {
    auto* impl = dynamic_cast<RoomImpl*>(room);
    return impl ? &impl->video() : nullptr;
}

IMAudio* IMAudio::getAudio(IRoom* room) {
    auto* impl = dynamic_cast<RoomImpl*>(room);
    return impl ? &impl->audio() : nullptr;
}

}  // namespace brix::duz
