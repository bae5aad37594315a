#pragma once

#include "duzsdk.h"

class RoomImpl;

// The room's audio: the user's microphone. An open microphone rides on the camera's
// publication, or on an audio-only one while the camera is not published.
class AudioModule : public brix::duz::IMAudio {
public:
    explicit AudioModule(RoomImpl& owner);

    int setListener(IListener* listener) override;
    int openMicrophone() override;
    int closeMicrophone() override;

    bool isOpen() const { return open; }
    void reset() { open = false; }

private:
    void notifyState(uint32_t state);

    RoomImpl& room;
    IListener* listener = nullptr;
    bool open = false;
};
