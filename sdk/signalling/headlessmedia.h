#pragma once

#include "duzsdk.h"

#include <functional>
#include <string>

struct ReceiveFigures;

// What a check without display or devices needs of the SDK beyond the client interface: media
// made of the moving test pattern and the tone, the receiving side of a subscription for its
// figures, and whether the engine's sessions have all closed (rooms removed). GUI thread only.
class HeadlessMedia {
public:
    // Before the first media object: send test pattern and tone, play and draw nothing.
    static void useGeneratedOnly();
    // What the subscription to `cameraId` received so far, handed to `done` on the GUI thread;
    // false (and `done` never runs) when there is no such subscription.
    static bool requestFigures(brix::duz::IMVideo* video, const std::string& cameraId,
                               std::function<void(const ReceiveFigures&)> done);
    // The round-trip time between this room's publisher and the server, from the server's
    // receiver reports, in seconds (-1: none yet); `done` runs on the GUI thread.
    static void requestUplinkRtt(brix::duz::IRoom* room, std::function<void(double)> done);
    // True once no Janus connection of the engine is open, including ended sessions that are
    // still removing the rooms they created.
    static bool sessionsClosed();
};
