#include "room/testroominfo.h"

namespace {
// Bit 31 of the flags word: removed when the creating engine uninitialises.
const uint32_t kTemporaryRoom = 0x80000000u;
const uint32_t kPublishers = 2;
const uint32_t kStreamsPerUser = 2;
}  // namespace

brix::duz::RoomInfo TestRoomInfo::make(const std::string& name, const std::string& description) {
    brix::duz::RoomInfo info;
    info.text[1] = description;
    info.text[2] = name;
    info.word[6] |= kTemporaryRoom;
    info.word[3] = kPublishers;
    info.word[4] = kStreamsPerUser;
    info.word[5] = kStreamsPerUser;
    return info;
}
