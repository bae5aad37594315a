#include "tests/fakesdk/fakeroom.h"

#include "tests/fakesdk/fakeworld.h"

namespace fakesdk {

FakeRoom::FakeRoom(const std::string& userId)
    : objectName(QStringLiteral("room") + text(userId)), videoModule(userId), audioModule(userId) {}

int FakeRoom::setListener(IListener* listener) {
    currentListener = listener;
    return FakeWorld::instance().call(objectName, "setListener",
                                      {listener ? QStringLiteral("set") : QStringLiteral("null")});
}

int FakeRoom::join(const brix::duz::UserInfo& user, const std::string& password, uint32_t flags) {
    joinedAs = user;
    return FakeWorld::instance().call(objectName, "join",
                                      {text(user.userId), text(password), QString::number(flags)});
}

int FakeRoom::leave(int reason) {
    return FakeWorld::instance().call(objectName, "leave", {QString::number(reason)});
}

void FakeRoom::reset() {
    currentListener = nullptr;
    joinedAs = brix::duz::UserInfo();
    videoModule.reset();
    audioModule.reset();
}

}  // namespace fakesdk
