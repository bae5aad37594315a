#pragma once

#include <string>

#include "duzsdk.h"

// The one description of a test room, for the window and the headless check alike: two
// publishers, temporary (the engine removes it at uninit). Only the names differ.
class TestRoomInfo {
public:
    static brix::duz::RoomInfo make(const std::string& name, const std::string& description);
};
