// Two users of one process in a call through a real Janus server, once on the direct path and
// once relay-only through a real coturn over UDP, alternating in the same run: how long from
// the publish click to the other user's first frame (median and worst of several calls), and
// what a two-way call costs in CPU, the relayed one against the direct one. The relay's own
// CPU is shown beside it: a deployment pays it on the relay's machine.
#include "benchfigures.h"
#include "benchloop.h"
#include "benchuser.h"
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusserver.h"
#include "nativewindow.h"
#include "relayserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <vector>

using brix::duz::IVEDOdivir;

namespace {

const char kSecret[] = "bench-secret";
const int kRuns = 5;
const int kWaitMs = 30000;
const int kSampleMs = 10000;
const int kOperatorMs = 1000;
const double kAimRatio = 1.3;

bool fail(const char* what) {
    std::fprintf(stderr, "bench_relay: %s\n", what);
    return false;
}

// CPU seconds (user and system) another process has used so far; -1 when it cannot be read.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, from the third on.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Shares of one core over the next sampleMs: this process and the relay.
struct Cost {
    double own = -1;
    double relay = -1;
};

Cost costNow(qint64 relayPid) {
    const double ownBefore = BenchFigures::cpuSeconds();
    const double relayBefore = processCpuSeconds(relayPid);
    QElapsedTimer wall;
    wall.start();
    BenchLoop::runFor(kSampleMs);
    const double seconds = double(wall.elapsed()) / 1000.0;
    Cost cost;
    cost.own = (BenchFigures::cpuSeconds() - ownBefore) / seconds;
    cost.relay = (processCpuSeconds(relayPid) - relayBefore) / seconds;
    return cost;
}

struct Call {
    const char* name;
    brix::duz::IceServers servers;
    QString path;  // what the receiving user must report, so the figure is of the right path
    std::vector<double> firstFrameMs;
    Cost cost;
};

bool joinUser(BenchUser& user, const QString& roomId, const char* id) {
    if (!user.attach(roomId.toStdString(), id))
        return fail("no room object");
    brix::duz::UserInfo info;
    info.userId = id;
    return (user.room->join(info, "", 0) == 0 &&
            BenchLoop::runUntil([&] { return user.joinedAt >= 0; }, kWaitMs) &&
            user.has("join 0")) ||
           fail("join failed");
}

bool tookPath(const BenchUser& user, const QString& path) {
    return std::any_of(user.events.cbegin(), user.events.cend(), [&](const QString& line) {
        return line.startsWith(QLatin1String("path ")) && line.endsWith(path);
    });
}

// As the window does it: preview, publish; the other user subscribes on the announcement.
bool publishUntilSeen(BenchUser& publisher, BenchUser& viewer, int previewRender, double& ms) {
    const double click = publisher.now();
    publisher.video->previewLocalCamera(previewRender);
    publisher.video->publishLocalCamera();
    if (!BenchLoop::runUntil([&] { return viewer.firstFrameAt >= 0; }, kWaitMs)) {
        std::fprintf(stderr, "publisher: %s\nviewer: %s\n",
                     qPrintable(publisher.events.join(QStringLiteral(" | "))),
                     qPrintable(viewer.events.join(QStringLiteral(" | "))));
        return fail("no remote frame after publishing");
    }
    ms = viewer.firstFrameAt - click;
    return true;
}

// One call in a fresh session and room: user 1 publishes and user 2 sees it; with `measure`
// user 2 publishes too and the two-way call's cost is taken.
bool oneCall(const JanusServer& server, CallWindows& windows, qint64 relayPid, Call& call,
             bool measure) {
    IVEDOdivir* engine = IVEDOdivir::Instance();
    if (engine->setIceServers(call.servers) != 0)
        return fail("ICE servers refused");
    QElapsedTimer clock;
    clock.start();
    EngineRecorder engineEvents;
    if (engine->init(&engineEvents, server.address().toStdString(), "access", kSecret) != 0 ||
        !BenchLoop::runUntil([&] { return engineEvents.initResult == 0; }, kWaitMs))
        return fail("init failed");
    uint32_t callId = 1;
    brix::duz::RoomInfo info;
    info.text[1] = "bench relay";
    info.word[3] = 2;
    info.word[6] = 0x80000000u;
    if (engine->createRoom(callId, info) != 0 ||
        !BenchLoop::runUntil([&] { return engineEvents.createResult == 0; }, kWaitMs))
        return fail("room not created");
    BenchUser user1(clock, windows.remote1.renderHandle());
    BenchUser user2(clock, windows.remote2.renderHandle());
    bool ok =
        joinUser(user1, engineEvents.roomId, "1") && joinUser(user2, engineEvents.roomId, "2");
    // An operator needs this long at least to reach the video button after the join shows.
    BenchLoop::runFor(kOperatorMs);
    double ms = -1;
    ok = ok && publishUntilSeen(user1, user2, windows.local1.renderHandle(), ms);
    ok = ok && (BenchLoop::runUntil([&] { return tookPath(user2, call.path); }, kWaitMs) ||
                fail("the call did not take the path it measures"));
    if (ok)
        call.firstFrameMs.push_back(ms);
    if (ok && measure) {
        double back = -1;
        ok = publishUntilSeen(user2, user1, windows.local2.renderHandle(), back);
        BenchLoop::runFor(2000);
        if (ok)
            call.cost = costNow(relayPid);
    }
    user1.detach();
    user2.detach();
    engine->uninit();
    BenchLoop::runFor(1000);
    return ok;
}

bool run() {
    if (!RelayServer::isInstalled())
        return fail("turnserver is missing: install the Debian package coturn");
    QTemporaryDir dir;
    RelayServer relay(dir.filePath(QStringLiteral("relay")));
    QString error;
    if (!relay.startGenerated(QStringLiteral("30000-30099"), error))
        return fail(qPrintable(error));
    JanusServer server({kSecret, {}, {}, {}});
    if (!server.start())
        return fail("Janus did not start");
    CallWindows windows(QSize(320, 240));

    Call direct{"direct path", {}, QStringLiteral("direct path (host)"), {}, {}};
    Call relayed{"relay only, UDP", {}, QStringLiteral("relay (UDP)"), {}, {}};
    relayed.servers.urls = {"turn:127.0.0.2:3478?transport=udp"};
    relayed.servers.sharedSecret = relay.sharedSecret().toStdString();
    relayed.servers.relayOnly = true;
    // Alternating, so that both meet the machine in the same state; the first of each pair
    // measures the cost too.
    for (int i = 0; i < kRuns; ++i) {
        for (Call* call : {&direct, &relayed}) {
            if (!oneCall(server, windows, relay.processId(), *call, i == 0))
                return false;
        }
    }
    const double directMs = BenchFigures::median(direct.firstFrameMs);
    const double relayMs = BenchFigures::median(relayed.firstFrameMs);
    std::printf("publish -> first remote frame over %d calls each, alternating:\n", kRuns);
    for (const Call* call : {&direct, &relayed})
        std::printf("  %-18s median %6.1f ms, worst %6.1f ms\n", call->name,
                    BenchFigures::median(call->firstFrameMs),
                    BenchFigures::worst(call->firstFrameMs));
    const double ratio = directMs > 0 ? relayMs / directMs : 0;
    std::printf("  relay / direct: x%.2f (aim: within x%.1f) %s\n", ratio, kAimRatio,
                ratio <= kAimRatio ? "ok" : "OVER");
    std::printf("CPU of a two-way call over %d s, share of one core:\n", kSampleMs / 1000);
    std::printf("  %-18s this process %5.1f %%\n", direct.name, direct.cost.own * 100);
    std::printf("  %-18s this process %5.1f %%, the relay (coturn) %5.1f %%\n", relayed.name,
                relayed.cost.own * 100, relayed.cost.relay * 100);
    std::printf(
        "  relay / direct, this process: x%.2f; with the relay's: x%.2f\n",
        direct.cost.own > 0 ? relayed.cost.own / direct.cost.own : 0.0,
        direct.cost.own > 0 ? (relayed.cost.own + relayed.cost.relay) / direct.cost.own : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run() ? 0 : 1;
}
