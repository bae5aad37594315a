#pragma once

#include "duzsdk.h"

#include <string>

class MediaPublisher;
class MediaSubscriber;

// What HeadlessMedia asks of the engine beyond the client interface: the media behind the
// objects it handed out, and whether its sessions have all closed. The engine implements it; the
// entry points hand out the one engine. GUI thread only.
class HeadlessSessions {
public:
    static HeadlessSessions& engine();

    // From now on the test pattern and the tone are sent and nothing is played or drawn.
    virtual void useGeneratedMedia() = 0;
    // The receiving side of `video`'s subscription to `cameraId`; null when there is none.
    virtual const MediaSubscriber* remoteMedia(const brix::duz::IMVideo* video,
                                               const std::string& cameraId) const = 0;
    // The publisher of `room`; null for a room this engine did not make.
    virtual MediaPublisher* ownMedia(const brix::duz::IRoom* room) = 0;
    // True once no Janus connection of the engine is open, including ended sessions that are
    // still removing the rooms they created.
    virtual bool sessionsClosed() const = 0;

protected:
    HeadlessSessions() = default;
    ~HeadlessSessions() = default;
    HeadlessSessions(const HeadlessSessions&) = delete;
    HeadlessSessions& operator=(const HeadlessSessions&) = delete;
};
