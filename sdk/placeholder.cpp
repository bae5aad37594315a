// Stands in for the conferencing SDK until the real client is built: every engine start is
// refused with a clear message.
#include "room/duzsdk.h"

namespace brix::duz {
namespace {

const int kNotAvailable = 1;

class Engine : public IVEDOdivir {
public:
    int release() override { return 0; }
    int init(IListener*, const std::string&, const std::string&, const std::string&) override
    {
        return kNotAvailable;
    }
    int uninit() override { return 0; }
    int createRoom(uint32_t&, RoomInfo&) override { return kNotAvailable; }
};

}  // namespace

IVEDOdivir* IVEDOdivir::Instance()
{
    static Engine engine;
    return &engine;
}

std::string IVEDOdivir::getErrorMessage(int result)
{
    return result == 0 ? "no error" : "the conferencing client is not available in this build";
}

IRoom* IRoom::obtain(const RoomId&, const std::string&) { return nullptr; }
IMVideo* IMVideo::getVideo(IRoom*) { return nullptr; }
IMAudio* IMAudio::getAudio(IRoom*) { return nullptr; }
}  // namespace brix::duz
