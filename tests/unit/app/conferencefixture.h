#pragma once

#include <memory>
#include <string>

#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/windowprobe.h"

// The window on a fresh run folder with the SDK double reset, and the steps the conference tests
// start from. A test class derives from it beside QObject and calls setUp() from init() and
// tearDown() from cleanup().
class ConferenceFixture {
protected:
    // Fails the running test (so that its function does not run) when the run folder is unusable.
    void setUp();
    void tearDown();

    brix::duz::IVEDOdivir::IListener* engineListener();
    // Engine started, reported ready, test room created with this id.
    void roomReady(const std::string& roomId);
    void joined(const char* joinButton, const std::string& userId);
    void verifyUserReset(int user, bool joinEnabled);

    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<WindowProbe> probe;
};
