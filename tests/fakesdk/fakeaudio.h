#pragma once

#include <string>

#include <QString>

#include "duzsdk.h"

namespace fakesdk {

// The audio module of one user's room, "audio<userId>".
class FakeAudio : public brix::duz::IMAudio {
public:
    explicit FakeAudio(const std::string& userId);
    ~FakeAudio() override = default;

    int setListener(IListener* listener) override;
    int openMicrophone() override;
    int closeMicrophone() override;

    QString name() const { return objectName; }
    IListener* listener() const { return currentListener; }
    void reset() { currentListener = nullptr; }

private:
    QString objectName;
    IListener* currentListener = nullptr;
};

}  // namespace fakesdk
