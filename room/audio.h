#pragma once

#include "room/duzsdk.h"

// One test user's microphone in the room.
class Audio : public brix::duz::IMAudio::IListener {
public:
    Audio() = default;

    bool attach(brix::duz::IRoom* room);
    bool open();
    bool close();
    bool detach();

    void onAudioLevelNotify(uint32_t level, uint32_t reserved) override;
    void onMicrophoneStateNotify(uint32_t state) override;
    void onSpeakerStateNotify(uint32_t state) override;
    void onAudioDeviceNotify(uint32_t event) override;

private:
    brix::duz::IMAudio* audio = nullptr;
};
