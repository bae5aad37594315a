#pragma once

#include "duzsdk.h"

namespace fakesdk {

// The one engine of the double; its calls are recorded as "engine.<operation>(...)".
class FakeEngine : public brix::duz::IVEDOdivir {
public:
    FakeEngine() = default;
    ~FakeEngine() override = default;

    int release() override;
    int init(IListener* listener, const std::string& serverAddress, const std::string& accessKey,
             const std::string& secretKey) override;
    int uninit() override;
    int createRoom(uint32_t& callId, brix::duz::RoomInfo& info) override;
    int roomRemovalResult(const brix::RoomId& roomId) override;
    int setIceServers(const brix::duz::IceServers& servers) override;
    int listRooms(uint32_t callId) override;
    int destroyRoom(uint32_t callId, const brix::duz::RoomInfo& room) override;

    IListener* listener() const { return currentListener; }
    const brix::duz::IceServers& iceServers() const { return lastIceServers; }
    void reset() {
        currentListener = nullptr;
        lastIceServers = {};
    }

private:
    IListener* currentListener = nullptr;
    brix::duz::IceServers lastIceServers;
};

}  // namespace fakesdk
