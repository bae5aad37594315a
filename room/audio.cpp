#include "room/audio.h"

bool Audio::attach(brix::duz::IRoom* room) {
    audio = brix::duz::IMAudio::getAudio(room);
    if (audio) {
        audio->setListener(this);
    }
    return true;
}

// Without an attached module (no join yet) the requests are refused rather than sent nowhere.
bool Audio::open() {
    return audio && audio->openMicrophone() == 0;
}

bool Audio::close() {
    return audio && audio->closeMicrophone() == 0;
}

bool Audio::detach() {
    if (!audio) {
        return false;
    }
    audio->closeMicrophone();
    audio->setListener(nullptr);
    audio = nullptr;
    return true;
}

void Audio::onAudioLevelNotify(uint32_t, uint32_t) {}
void Audio::onMicrophoneStateNotify(uint32_t) {}
void Audio::onSpeakerStateNotify(uint32_t) {}
void Audio::onAudioDeviceNotify(uint32_t) {}
