#include "sdk/signalling/audiomodule.h"

#include "sdk/base/errorcodes.h"
#include "sdk/signalling/engine.h"
#include "sdk/signalling/roomimpl.h"

AudioModule::AudioModule(RoomImpl& owner) : room(owner) {}

int AudioModule::setListener(IListener* newListener) {
    listener = newListener;
    return 0;
}

int AudioModule::openMicrophone() {
    if (!room.isJoined())
        return ErrorCodes::NotJoined;
    open = true;
    room.publication().setMicrophoneOpen(true);
    room.updatePublication();
    notifyState(1);
    return 0;
}

int AudioModule::closeMicrophone() {
    const bool wasOpen = open;
    open = false;
    if (!room.isJoined())
        return 0;
    room.publication().setMicrophoneOpen(false);
    room.updatePublication();
    if (wasOpen)
        notifyState(0);
    return 0;
}

void AudioModule::notifyState(uint32_t state) {
    room.engine().post([this, state] {
        if (listener)
            listener->onMicrophoneStateNotify(state);
    });
}
