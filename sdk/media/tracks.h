#pragma once

// Which media a publication carries: the camera's video, the microphone's audio. The publication
// (signalling) and the publisher (media) speak of the same pair.
struct Tracks {
    bool video = false;
    bool audio = false;
    bool any() const { return video || audio; }
    bool operator==(const Tracks& other) const {
        return video == other.video && audio == other.audio;
    }
};
