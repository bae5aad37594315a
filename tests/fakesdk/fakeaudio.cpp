#include "tests/fakesdk/fakeaudio.h"

#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

FakeAudio::FakeAudio(const std::string& userId)
    : objectName(QStringLiteral("audio") + text(userId)) {}

int FakeAudio::setListener(IListener* listener) {
    currentListener = listener;
    return FakeWorld::instance().call(objectName, "setListener",
                                      {listener ? QStringLiteral("set") : QStringLiteral("null")});
}

int FakeAudio::openMicrophone() {
    return FakeWorld::instance().call(objectName, "openMicrophone");
}

int FakeAudio::closeMicrophone() {
    return FakeWorld::instance().call(objectName, "closeMicrophone");
}

}  // namespace fakesdk
