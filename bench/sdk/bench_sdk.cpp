// Two users of one process in a call through a real Janus server, as the program makes it: how
// long each step takes that an operator waits for, over several runs (median and worst), and
// what the call costs. Each figure is held against a floor measured in the same run: a bare
// WebSocket request and its answer to the same server for the signalling steps, and two
// webrtcbin peers without a server (bench/media) for the steps that end in a frame.
#include "benchfigures.h"
#include "benchloop.h"
#include "benchuser.h"
#include "directcall.h"
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusserver.h"
#include "nativewindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocket>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using brix::duz::IVEDOdivir;

namespace {

const char kSecret[] = "bench-secret";
const int kRuns = 5;
const int kPings = 20;
const int kWaitMs = 30000;
const int kSampleMs = 10000;
const int kOperatorMs = 1000;

// Share of one core that this process used over the next sampleMs.
double cpuShare(int sampleMs) {
    const double before = BenchFigures::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    BenchLoop::runFor(sampleMs);
    return (BenchFigures::cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

// Proportional set size of this process now, in kB (shared pages counted by their share).
long pssKb() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool fail(const char* what) {
    std::fprintf(stderr, "bench_sdk: %s\n", what);
    return false;
}

// Milliseconds of a bare WebSocket request ("ping") and its answer to the server, the median
// of kPings; -1 when the server does not answer.
double webSocketRoundTripMs(const QString& address) {
    QWebSocket socket;
    QNetworkRequest request(QUrl(QStringLiteral("ws://") + address + QLatin1Char('/')));
    request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
    int answers = 0;
    QElapsedTimer timer;
    double answeredAfter = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString&) {
        answeredAfter = double(timer.nsecsElapsed()) / 1e6;
        ++answers;
    });
    socket.open(request);
    if (!BenchLoop::runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                             kWaitMs))
        return -1;
    std::vector<double> times;
    for (int i = 0; i < kPings; ++i) {
        const QJsonObject ping{{QStringLiteral("janus"), QStringLiteral("ping")},
                               {QStringLiteral("transaction"), QString::number(i)}};
        const int before = answers;
        timer.start();
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(ping).toJson()));
        socket.flush();
        if (!BenchLoop::runUntil([&] { return answers > before; }, kWaitMs))
            return -1;
        times.push_back(answeredAfter);
    }
    return BenchFigures::median(times);
}

// The figures of one run, by step, in milliseconds.
using Run = std::map<std::string, double>;

bool joinUser(BenchUser& user, const QString& roomId, const char* id, double& took) {
    if (!user.attach(roomId.toStdString(), id))
        return fail("no room object");
    brix::duz::UserInfo info;
    info.userId = id;
    const double start = user.now();
    if (user.room->join(info, "", 0) != 0 ||
        !BenchLoop::runUntil([&] { return user.joinedAt >= 0; }, kWaitMs) || !user.has("join 0"))
        return fail("join failed");
    took = user.joinedAt - start;
    return true;
}

// As the video button does: preview the own camera, then publish it. The other user subscribes
// on the announcement and shows the camera once subscribed (BenchUser).
bool publishUntilSeen(BenchUser& publisher, BenchUser& viewer, int previewRender,
                      const std::string& tag, Run& run) {
    const double click = publisher.now();
    publisher.video->previewLocalCamera(previewRender);
    publisher.video->publishLocalCamera();
    if (!BenchLoop::runUntil([&] { return viewer.firstFrameAt >= 0; }, kWaitMs))
        return fail("no remote frame after publishing");
    run["publish -> published" + tag] = publisher.publishedAt - click;
    run["published -> announced" + tag] = viewer.subscribeCalledAt - publisher.publishedAt;
    run["subscribe -> subscribed" + tag] = viewer.subscribedAt - viewer.subscribeCalledAt;
    run["subscribed -> first remote frame" + tag] = viewer.firstFrameAt - viewer.subscribedAt;
    run["publish -> first remote frame" + tag] = viewer.firstFrameAt - click;
    run["subscribe -> first remote frame" + tag] = viewer.firstFrameAt - viewer.subscribeCalledAt;
    return true;
}

// One run: a fresh session and room, both users join, user 1 publishes (the first camera in
// the room), then user 2. With `keepCall` the call stays up while `whileInCall` measures it.
bool oneRun(const JanusServer& server, CallWindows& windows, Run& run, bool keepCall,
            const std::function<void()>& whileInCall) {
    QElapsedTimer clock;
    clock.start();
    EngineRecorder engineEvents;
    IVEDOdivir* engine = IVEDOdivir::Instance();
    if (engine->init(&engineEvents, server.address().toStdString(), "access", kSecret) != 0 ||
        !BenchLoop::runUntil([&] { return engineEvents.initResult == 0; }, kWaitMs))
        return fail("init failed");
    uint32_t callId = 1;
    brix::duz::RoomInfo info;
    info.text[1] = "bench";
    info.word[3] = 2;
    if (engine->createRoom(callId, info) != 0 ||
        !BenchLoop::runUntil([&] { return engineEvents.createResult == 0; }, kWaitMs))
        return fail("room not created");
    BenchUser user1(clock, windows.remote1.renderHandle());
    BenchUser user2(clock, windows.remote2.renderHandle());
    bool ok = joinUser(user1, engineEvents.roomId, "1", run["join -> joined (1)"]) &&
              joinUser(user2, engineEvents.roomId, "2", run["join -> joined (2)"]);
    // An operator needs this long at least to reach the video button after the join shows.
    BenchLoop::runFor(kOperatorMs);
    ok = ok && publishUntilSeen(user1, user2, windows.local1.renderHandle(), " (1st)", run) &&
         publishUntilSeen(user2, user1, windows.local2.renderHandle(), " (2nd)", run);
    if (ok && keepCall)
        whileInCall();
    user1.detach();
    user2.detach();
    engine->uninit();
    BenchLoop::runFor(1000);
    return ok;
}

// What a process costs over kSampleMs: CPU as a share of one core, PSS in kB.
struct Cost {
    double cpu = -1;
    long pssKb = -1;
};

Cost costNow() {
    Cost cost;
    cost.cpu = cpuShare(kSampleMs);
    cost.pssKb = pssKb();
    return cost;
}

// The same media both ways without a server: two publishers, each straight into a subscriber
// that draws into a window, as in the call. The floor of the call's CPU and memory.
Cost directCallsCost(CallWindows& windows) {
    DirectCall oneToTwo(windows.remote2.renderHandle());
    DirectCall twoToOne(windows.remote1.renderHandle());
    if (!oneToTwo.start() || !twoToOne.start() || !oneToTwo.waitForFirstFrame(kWaitMs) ||
        !twoToOne.waitForFirstFrame(kWaitMs))
        return Cost();
    BenchLoop::runFor(2000);
    return costNow();
}

void printCost(const char* what, const Cost& cost, const Cost& idle, const Cost& floor) {
    std::printf(
        "  %-44s CPU %5.1f %% of one core (x%.2f the floor), PSS %4ld MiB (%+ld MiB "
        "over idle, x%.2f the floor)\n",
        what, cost.cpu * 100, floor.cpu > 0 ? cost.cpu / floor.cpu : 0.0, cost.pssKb / 1024,
        (cost.pssKb - idle.pssKb) / 1024, floor.pssKb > 0 ? double(cost.pssKb) / floor.pssKb : 0.0);
}

enum class Floor { RoundTrip, Media };

void printStep(const std::vector<Run>& runs, const std::string& step, Floor floor, double roundTrip,
               double media) {
    std::vector<double> values;
    for (const Run& run : runs) {
        const auto it = run.find(step);
        if (it != run.end())
            values.push_back(it->second);
    }
    const double base = floor == Floor::RoundTrip ? roundTrip : media;
    const double m = BenchFigures::median(values);
    const double w = BenchFigures::worst(values);
    std::printf("  %-42s median %6.1f ms, worst %6.1f ms   x%-6.1f x%-6.1f %s\n", step.c_str(), m,
                w, base > 0 ? m / base : 0.0, base > 0 ? w / base : 0.0,
                floor == Floor::RoundTrip ? "round trips" : "media floor");
}

bool run() {
    JanusServer server({kSecret, {}, {}, {}});
    if (!server.start())
        return fail("Janus did not start");
    CallWindows windows(QSize(320, 240));
    // The process with its windows and the server started, before any media.
    const Cost idle = costNow();

    std::vector<Run> runs(kRuns);
    Cost call;
    long callPeakRss = 0;
    for (int i = 0; i < kRuns; ++i) {
        if (!oneRun(server, windows, runs[size_t(i)], i == 0, [&] {
                BenchLoop::runFor(2000);
                call = costNow();
                callPeakRss = BenchFigures::peakRssKb();
            }))
            return false;
    }
    const Cost afterCalls = costNow();

    // The floors after the runs, so that the first run meets a process as fresh as the
    // program's at its first call.
    const double roundTrip = webSocketRoundTripMs(server.address());
    if (roundTrip < 0)
        return fail("no answer to a bare WebSocket request");
    std::vector<double> mediaTimes;
    for (int i = 0; i < kRuns; ++i) {
        const double ms = DirectCall::firstFrameMs(windows.remote1.renderHandle(), kWaitMs);
        if (ms < 0)
            return fail("no frame between two bare webrtcbin peers");
        mediaTimes.push_back(ms);
        BenchLoop::runFor(300);
    }
    const double media = BenchFigures::median(mediaTimes);
    const Cost floor = directCallsCost(windows);
    if (floor.cpu < 0)
        return fail("no frames between two pairs of bare webrtcbin peers");

    std::printf("floors, measured in this run:\n");
    std::printf("  bare WebSocket request -> answer (Janus ping), median of %d: %.2f ms\n", kPings,
                roundTrip);
    std::printf(
        "  two webrtcbin peers, no server: start -> first frame, median %.0f ms, worst %.0f ms\n",
        media, BenchFigures::worst(mediaTimes));
    std::printf(
        "steps over %d runs (1st: user 1 publishes first after joining; 2nd: then user 2)"
        ":                 median/floor worst/floor\n",
        kRuns);
    const std::vector<std::pair<std::string, Floor>> steps = {
        {"join -> joined (1)", Floor::RoundTrip},
        {"join -> joined (2)", Floor::RoundTrip},
        {"publish -> published (1st)", Floor::RoundTrip},
        {"publish -> published (2nd)", Floor::RoundTrip},
        {"published -> announced (1st)", Floor::RoundTrip},
        {"published -> announced (2nd)", Floor::RoundTrip},
        {"subscribe -> subscribed (1st)", Floor::RoundTrip},
        {"subscribe -> subscribed (2nd)", Floor::RoundTrip},
        {"subscribed -> first remote frame (1st)", Floor::Media},
        {"subscribed -> first remote frame (2nd)", Floor::Media},
        {"publish -> first remote frame (1st)", Floor::Media},
        {"publish -> first remote frame (2nd)", Floor::Media},
        {"subscribe -> first remote frame (1st)", Floor::Media},
        {"subscribe -> first remote frame (2nd)", Floor::Media},
    };
    for (const auto& step : steps)
        printStep(runs, step.first, step.second, roundTrip, media);
    std::printf(
        "cost over %d s, against the floor measured in this run (the same media both ways "
        "between bare webrtcbin peers, no server):\n",
        kSampleMs / 1000);
    printCost("idle (windows open, before the first call)", idle, idle, floor);
    printCost("floor: two direct calls, no server", floor, idle, floor);
    printCost("two-user call through Janus (first run)", call, idle, floor);
    printCost("idle again, after the calls", afterCalls, idle, floor);
    std::printf("  peak RSS during the first call: %ld MiB\n", callPeakRss / 1024);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run() ? 0 : 1;
}
