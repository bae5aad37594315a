#include "sdk/signalling/headlessmedia.h"

#include "tests/fakesdk/fakeworld.h"

// The headless media of duz-check without media: no figures ever arrive, and the sessions count
// as closed unless a test set a non-zero result for "sessionsClosed".
namespace {
const QString mediaName = QStringLiteral("media");
}

void HeadlessMedia::useGeneratedOnly() {
    fakesdk::FakeWorld::instance().record(mediaName + QStringLiteral(".useGeneratedOnly()"));
}

// The signatures are the SDK's, which keeps the callbacks it is handed.
bool HeadlessMedia::requestFigures(
    brix::duz::IMVideo*, const std::string& cameraId,
    std::function<void(const ReceiveFigures&)>) {  // NOLINT(performance-unnecessary-value-param)
    fakesdk::FakeWorld::instance().call(mediaName, "requestFigures", {fakesdk::text(cameraId)});
    return false;
}

void HeadlessMedia::requestUplinkRtt(brix::duz::IRoom*, std::function<void(double)> done) {
    const std::function<void(double)> answer = std::move(done);
    answer(-1);
}

bool HeadlessMedia::sessionsClosed() {
    // Asked every few milliseconds while the check ends: not recorded.
    return fakesdk::FakeWorld::instance().resultOf("sessionsClosed") == 0;
}
