#pragma once

#include "duzsdk.h"
#include "room/modulelistener.h"

// One test user's microphone in the room.
class Audio : public ModuleListener<brix::duz::IMAudio, &brix::duz::IMAudio::getAudio> {
public:
    Audio() = default;

    bool open() { return request(&brix::duz::IMAudio::openMicrophone); }
    bool close() { return request(&brix::duz::IMAudio::closeMicrophone); }

    void onAudioLevelNotify(uint32_t level, uint32_t reserved) override;
    void onMicrophoneStateNotify(uint32_t state) override;
    void onSpeakerStateNotify(uint32_t state) override;
    void onAudioDeviceNotify(uint32_t event) override;

private:
    void windDown(brix::duz::IMAudio& audio) override;
};
