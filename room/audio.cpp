// Placeholder until the audio listener is written.
#include "room/audio.h"

bool Audio::attach(brix::duz::IRoom*) { return true; }
bool Audio::open() { return false; }
bool Audio::close() { return false; }
bool Audio::detach() { return false; }
void Audio::onAudioLevelNotify(uint32_t, uint32_t) {}
void Audio::onMicrophoneStateNotify(uint32_t) {}
void Audio::onSpeakerStateNotify(uint32_t) {}
void Audio::onAudioDeviceNotify(uint32_t) {}
