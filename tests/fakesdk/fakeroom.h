#pragma once

#include <string>

#include <QString>

#include "duzsdk.h"
#include "tests/fakesdk/fakeaudio.h"
#include "tests/fakesdk/fakevideo.h"

namespace fakesdk {

// One user's room object, "room<userId>", with its video and audio modules.
class FakeRoom : public brix::duz::IRoom {
public:
    explicit FakeRoom(const std::string& userId);
    ~FakeRoom() override = default;

    int setListener(IListener* listener) override;
    int join(const brix::duz::UserInfo& user, const std::string& password, uint32_t flags) override;
    int leave(int reason) override;

    QString name() const { return objectName; }
    IListener* listener() const { return currentListener; }
    brix::duz::UserInfo lastUser() const { return joinedAs; }
    FakeVideo& video() { return videoModule; }
    FakeAudio& audio() { return audioModule; }
    void reset();

private:
    QString objectName;
    IListener* currentListener = nullptr;
    brix::duz::UserInfo joinedAs;
    FakeVideo videoModule;
    FakeAudio audioModule;
};

}  // namespace fakesdk
