#include "room/audio.h"

bool Audio::open() {
    return request(&brix::duz::IMAudio::openMicrophone);
}

bool Audio::close() {
    return request(&brix::duz::IMAudio::closeMicrophone);
}

void Audio::windDown(brix::duz::IMAudio& audio) {
    audio.closeMicrophone();
}

void Audio::onAudioLevelNotify(uint32_t, uint32_t) {}
void Audio::onMicrophoneStateNotify(uint32_t) {}
void Audio::onSpeakerStateNotify(uint32_t) {}
void Audio::onAudioDeviceNotify(uint32_t) {}
