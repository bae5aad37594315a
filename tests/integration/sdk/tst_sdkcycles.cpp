// Repeated calls release what they took: after each cycle of init, room, join, publish,
// subscribe and uninit (as the window drives it), or of join, publish, subscribe and leave
// within one session, the process holds no more file descriptors and threads than after the
// first one, and its memory stays within a few megabytes of it.
#include "duzsdk.h"
#include "enginerecorder.h"
#include "janusserver.h"
#include "nativewindow.h"
#include "userrecorder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <glib.h>

#include <algorithm>

using brix::duz::IVEDOdivir;

namespace {

const char kSecret[] = "cycle-secret-93d0";
const int kWaitMs = 30000;
// The old session lingers up to three seconds after uninit to remove its room.
const int kFirstSettleMs = 5000;
const int kSettleMs = 15000;
// Idle pool workers told to end are gone within a moment.
const int kIdleWorkersEndMs = 500;
const int kCycles = 3;
// Before the fix each call kept 20-25 MB; what remains now is allocator noise of a few MB.
const qint64 kMemorySlackKb = 10240;  // 10 MB

int entries(const char* folder) {
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
        .size();
}

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The names of the process's threads, so that a failure says which ones stayed.
QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    names.sort();
    return names;
}

struct Usage {
    int fds;
    int threads;
    qint64 rssKb;
};

// GLib keeps a few idle workers of its shared thread pool ("pool-<program>") for a while
// after any use; their number is bounded and not per call, so they are not counted.
int callThreads() {
    const QStringList names = threadNames();
    return int(std::count_if(names.cbegin(), names.cend(), [](const QString& name) {
        return !name.startsWith(QLatin1String("pool-"));
    }));
}

// A GStreamer streaming task runs on a worker of GLib's shared thread pool and names it after
// its pad ("queue12:src"); once the task has stopped, the worker idles in the pool for up to
// 15 s under that name. Idle workers are told to end before threads are counted, so what counts
// is what still runs: a streaming task left running keeps its thread and still shows.
void endIdleWorkers() {
    g_thread_pool_stop_unused_threads();
}

Usage usage() {
    endIdleWorkers();
    return {entries("/proc/self/fd"), callThreads(), residentKb()};
}

QString text(const Usage& u) {
    return QStringLiteral("%1 fds, %2 threads besides GLib's pool, %3 MB")
        .arg(u.fds)
        .arg(u.threads)
        .arg(u.rssKb / 1024.0, 0, 'f', 1);
}

}  // namespace

class TestSdkCycles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cyclesReleaseEverything_data();
    void cyclesReleaseEverything();
    void cleanup();

private:
    // LeaveOnly keeps the session (and the previews, as the window does) for the next cycle.
    enum Ending { Uninit, LeaveThenUninit, LeaveOnly };
    void cycle(bool bothPublish, Ending ending);
    void join(UserRecorder& user, const QString& room, const char* id);

    IVEDOdivir* engine = IVEDOdivir::Instance();
    std::unique_ptr<EngineRecorder> session;
    std::unique_ptr<JanusServer> server;
    std::unique_ptr<CallWindows> windows;
};

void TestSdkCycles::initTestCase() {
    server = std::make_unique<JanusServer>(JanusServer::Options{kSecret, {}, {}, {}});
    QVERIFY2(server->start(), qPrintable(server->output()));
    windows = std::make_unique<CallWindows>();
    QVERIFY(windows->valid());
}

void TestSdkCycles::join(UserRecorder& user, const QString& room, const char* id) {
    QVERIFY(user.attach(room.toStdString(), id));
    brix::duz::UserInfo info;
    info.userId = id;
    QCOMPARE(user.room->join(info, "", 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user.has("join 0"), kWaitMs);
}

void TestSdkCycles::cleanup() {
    if (session)
        engine->uninit();
    session.reset();
}

void TestSdkCycles::cycle(bool bothPublish, Ending ending) {
    if (!session) {
        session = std::make_unique<EngineRecorder>();
        QCOMPARE(engine->init(session.get(), server->address().toStdString(), "access", kSecret),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(session->initResult, 0, kWaitMs);
        uint32_t callId = 1;
        brix::duz::RoomInfo info;
        info.text[1] = info.text[2] = "rcoqrhqste";
        info.word[3] = info.word[4] = info.word[5] = 2;
        info.word[6] = 0x80000000u;
        QCOMPARE(engine->createRoom(callId, info), 0);
        QTRY_COMPARE_WITH_TIMEOUT(session->createResult, 0, kWaitMs);
    }
    const EngineRecorder& recorder = *session;
    UserRecorder user1, user2;
    join(user1, recorder.roomId, "1");
    join(user2, recorder.roomId, "2");

    QCOMPARE(user1.video->previewLocalCamera(windows->local1.renderHandle()), 0);
    QCOMPARE(user1.video->publishLocalCamera(), 0);
    if (bothPublish) {
        QCOMPARE(user2.video->previewLocalCamera(windows->local2.renderHandle()), 0);
        QCOMPARE(user2.video->publishLocalCamera(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!user1.ownCamera.isEmpty(), kWaitMs);
    const std::string cam1 = user1.ownCamera.toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("pubnotify " + user1.ownCamera), kWaitMs);
    QCOMPARE(user2.video->subscribe(cam1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("subscribe 0 " + user1.ownCamera), kWaitMs);
    QCOMPARE(user2.video->attachRemoteRender(cam1, windows->remote2.renderHandle()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(user2.has("status 1 " + user1.ownCamera), kWaitMs);
    if (bothPublish) {
        QTRY_VERIFY_WITH_TIMEOUT(!user2.ownCamera.isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(user1.has("pubnotify " + user2.ownCamera), kWaitMs);
        QCOMPARE(user1.video->subscribe(user2.ownCamera.toStdString()), 0);
        QCOMPARE(user1.video->attachRemoteRender(user2.ownCamera.toStdString(),
                                                 windows->remote1.renderHandle()),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(user1.has("status 1 " + user2.ownCamera), kWaitMs);
    }

    if (ending != Uninit) {
        QCOMPARE(user1.room->leave(0), 0);
        QCOMPARE(user2.room->leave(0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(user1.has("leave 0") && user2.has("leave 0"), kWaitMs);
    }
    user1.detach();
    user2.detach();
    if (ending == LeaveOnly)
        return;
    user1.video->stopLocalPreview();
    user2.video->stopLocalPreview();
    QCOMPARE(engine->uninit(), 0);
    session.reset();
}

void TestSdkCycles::cyclesReleaseEverything_data() {
    QTest::addColumn<bool>("bothPublish");
    QTest::addColumn<int>("ending");
    QTest::newRow("both publish, uninit") << true << int(Uninit);
    QTest::newRow("both publish, leave then uninit") << true << int(LeaveThenUninit);
    QTest::newRow("one publishes, uninit") << false << int(Uninit);
    QTest::newRow("both publish, leave, same session") << true << int(LeaveOnly);
}

void TestSdkCycles::cyclesReleaseEverything() {
    QFETCH(bool, bothPublish);
    QFETCH(int, ending);
    Usage first{};
    for (int round = 1; round <= kCycles; ++round) {
        cycle(bothPublish, Ending(ending));
        if (QTest::currentTestFailed())
            return;
        if (round == 1) {
            // What the first call leaves (thread pools, plugin caches) is allowed to stay.
            QTest::qWait(kFirstSettleMs);
            endIdleWorkers();
            QTest::qWait(kIdleWorkersEndMs);
            first = usage();
            qInfo("after cycle 1: %s (%s)", qPrintable(text(first)),
                  qPrintable(threadNames().join(QLatin1Char(' '))));
            continue;
        }
        const bool settled = QTest::qWaitFor(
            [&] {
                const Usage now = usage();
                return now.fds <= first.fds && now.threads <= first.threads;
            },
            kSettleMs);
        const Usage now = usage();
        qInfo("after cycle %d: %s (%s)", round, qPrintable(text(now)),
              qPrintable(threadNames().join(QLatin1Char(' '))));
        const QString figures = QStringLiteral("cycle %1: %2; after cycle 1: %3")
                                    .arg(round)
                                    .arg(text(now), text(first));
        QVERIFY2(settled, qPrintable(figures));
        QVERIFY2(now.rssKb <= first.rssKb + kMemorySlackKb, qPrintable(figures));
    }
}

QTEST_MAIN(TestSdkCycles)
#include "tst_sdkcycles.moc"
