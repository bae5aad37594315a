#include "room/audio.h"

void Audio::windDown(brix::duz::IMAudio& audio) {
    audio.closeMicrophone();
}

void Audio::onAudioLevelNotify(uint32_t, uint32_t) {}
void Audio::onMicrophoneStateNotify(uint32_t) {}
void Audio::onSpeakerStateNotify(uint32_t) {}
void Audio::onAudioDeviceNotify(uint32_t) {}
