// Two users of one process in a call through a real Janus server: how long the steps take that
// an operator waits for, and what the call costs. The reference, measured in the same run, is
// the same two users previewing their cameras without any call.
#include "benchuser.h"
#include "enginerecorder.h"
#include "janusserver.h"
#include "nativewindow.h"
#include "room/duzsdk.h"

#include <QGuiApplication>
#include <QTest>

#include <sys/resource.h>
#include <cstdio>

using brix::duz::IVEDOdivir;

namespace {

const char kSecret[] = "bench-secret";
const int kWaitMs = 30000;
const int kSampleMs = 10000;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Share of one core that this process used over the next sampleMs.
double cpuShare(int sampleMs) {
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(sampleMs);
    return (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool fail(const char* what) {
    std::fprintf(stderr, "bench_sdk: %s\n", what);
    return false;
}

bool joinUser(BenchUser& user, const QString& roomId, const char* id, qint64& took,
              const QElapsedTimer& clock) {
    if (!user.attach(roomId.toStdString(), id))
        return fail("no room object");
    brix::duz::UserInfo info;
    info.userId = id;
    const qint64 start = clock.elapsed();
    if (user.room->join(info, "", 0) != 0 ||
        !QTest::qWaitFor([&] { return user.joinedAt >= 0; }, kWaitMs) || !user.has("join 0"))
        return fail("join failed");
    took = user.joinedAt - start;
    return true;
}

bool run() {
    JanusServer server({kSecret, {}, {}, {}});
    if (!server.start())
        return fail("Janus did not start");
    NativeWindow local1(QRect(0, 0, 320, 240)), remote1(QRect(340, 0, 320, 240));
    NativeWindow local2(QRect(0, 260, 320, 240)), remote2(QRect(340, 260, 320, 240));
    QElapsedTimer clock;
    clock.start();
    EngineRecorder engineEvents;
    IVEDOdivir* engine = IVEDOdivir::Instance();
    if (engine->init(&engineEvents, server.address().toStdString(), "access", kSecret) != 0 ||
        !QTest::qWaitFor([&] { return engineEvents.initResult == 0; }, kWaitMs))
        return fail("init failed");
    uint32_t callId = 1;
    brix::duz::RoomInfo info;
    info.text[1] = "bench";
    info.word[3] = 2;
    if (engine->createRoom(callId, info) != 0 ||
        !QTest::qWaitFor([&] { return engineEvents.createResult == 0; }, kWaitMs))
        return fail("room not created");

    BenchUser user1(clock, remote1.renderHandle()), user2(clock, remote2.renderHandle());
    qint64 join1 = 0, join2 = 0;
    if (!joinUser(user1, engineEvents.roomId, "1", join1, clock) ||
        !joinUser(user2, engineEvents.roomId, "2", join2, clock))
        return false;

    user1.video->previewLocalCamera(local1.renderHandle());
    user2.video->previewLocalCamera(local2.renderHandle());
    QTest::qWait(2000);
    const double previewCpu = cpuShare(kSampleMs);

    // User 1 publishes; user 2 subscribes on the announcement, as the program does.
    const qint64 publishStart = clock.elapsed();
    user1.video->publishLocalCamera();
    if (!QTest::qWaitFor([&] { return user2.firstFrameAt >= 0; }, kWaitMs))
        return fail("no remote frame after publishing");
    const qint64 publishToFrame = user2.firstFrameAt - publishStart;
    const qint64 subscribeToFrame = user2.firstFrameAt - user2.subscribeCalledAt;
    user2.video->publishLocalCamera();
    if (!QTest::qWaitFor([&] { return user1.firstFrameAt >= 0; }, kWaitMs))
        return fail("no remote frame for user 1");
    const qint64 publishToFrame2 = user1.firstFrameAt - user2.publishedAt;
    QTest::qWait(2000);
    const double callCpu = cpuShare(kSampleMs);

    std::printf("join -> joined:                      user 1 %lld ms, user 2 %lld ms\n",
                (long long)join1, (long long)join2);
    std::printf("publish -> first remote frame:       %lld ms (aim < 500 ms, ratio %.2f)\n",
                (long long)publishToFrame, double(publishToFrame) / 500.0);
    std::printf("published -> first remote frame (2): %lld ms\n", (long long)publishToFrame2);
    std::printf("subscribe -> first remote frame:     %lld ms\n", (long long)subscribeToFrame);
    std::printf(
        "  steps: publish -> published %lld ms, -> announced %lld ms, -> subscribed %lld ms, "
        "-> first frame %lld ms\n",
        (long long)(user1.publishedAt - publishStart),
        (long long)(user2.subscribeCalledAt - user1.publishedAt),
        (long long)(user2.subscribedAt - user2.subscribeCalledAt),
        (long long)(user2.firstFrameAt - user2.subscribedAt));
    std::printf("CPU, two users previewing (reference): %.1f %% of one core\n", previewCpu * 100);
    std::printf(
        "CPU, two-user call:                  %.1f %% of one core (aim < 50 %%, ratio %.2f; "
        "%.2f x the reference)\n",
        callCpu * 100, callCpu / 0.5, previewCpu > 0 ? callCpu / previewCpu : 0.0);
    std::printf("CPU per publishing user:             %.1f %% of one core\n", callCpu * 50);
    std::printf("peak RSS:                            %ld MiB\n", peakRssKb() / 1024);
    engine->uninit();
    QTest::qWait(500);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run() ? 0 : 1;
}
