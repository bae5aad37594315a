#include <functional>

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimerEvent>

#include "app/mcuchecker.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/conferencefixture.h"
#include "tests/unit/app/testsuites.h"
#include "video/cvideoview.h"

namespace {

// Counts the timer events of one timer (of every timer for id 0) that reach an object.
class TimerCounter : public QObject {
public:
    explicit TimerCounter(int timerId, std::function<void()> onEvent = {})
        : id(timerId), seen(std::move(onEvent)) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer &&
            (id == 0 || static_cast<QTimerEvent*>(event)->timerId() == id)) {
            ++count;
            if (seen)
                seen();
        }
        return false;
    }

private:
    int id;
    std::function<void()> seen;
};
}  // namespace

// What the window lets through to the engine in each state of its session, and its refresh
// timer of the local frame among other timers.
class ConferenceStatesTest : public QObject, public ConferenceFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void userSlotsWaitForReadyEngine() {
        probe->click("init_btn");  // initialising, not ready
        QPushButton* video = probe->button("usr1_video_btn");
        video->setChecked(true);
        fakesdk::clearCalls();
        QVERIFY(QMetaObject::invokeMethod(&probe->window(), "pubIfUser1", Q_ARG(bool, true)));
        QVERIFY(!video->isChecked());
        QVERIFY(fakesdk::callsOf(QStringLiteral("video1.")).isEmpty());
    }

    // What reaches the engine from each state of its session: a start only when none runs, a
    // release only when one does, a join only when ready, and an answer to init only while one
    // is outstanding (a late or repeated answer creates no room).
    void actionsByEngineState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reaches");

        const QStringList states{"idle",     "initializing", "ready",
                                 "released", "refused",      "init failed"};
        const QList<QPair<QString, QStringList>> reachedFrom{
            {"start", {"idle", "released", "refused", "init failed"}},
            {"release", {"initializing", "ready"}},
            {"join", {"ready"}},
            {"init answered", {"initializing"}}};
        for (const auto& action : reachedFrom)
            for (const QString& state : states)
                QTest::addRow("%s, %s", qPrintable(state), qPrintable(action.first))
                    << state << action.first << action.second.contains(state);
    }

    void actionsByEngineState() {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(bool, reaches);

        if (state == QLatin1String("initializing"))
            probe->click("init_btn");
        if (state == QLatin1String("ready") || state == QLatin1String("released"))
            roomReady("r1");
        if (state == QLatin1String("released"))
            probe->click("init_btn");
        if (state == QLatin1String("refused")) {
            fakesdk::setResult("init", 5);
            probe->click("init_btn");
            fakesdk::setResult("init", 0);
        }
        if (state == QLatin1String("init failed")) {
            probe->click("init_btn");
            engineListener()->onInitResult(7);
        }
        fakesdk::clearCalls();
        McuChecker& window = probe->window();
        QString reached;
        if (action == QLatin1String("start")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "onInitClicked", Q_ARG(bool, true)));
            reached = QStringLiteral("engine.init(");
        } else if (action == QLatin1String("release")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "onInitClicked", Q_ARG(bool, false)));
            reached = QStringLiteral("engine.uninit(");
        } else if (action == QLatin1String("join")) {
            QVERIFY(QMetaObject::invokeMethod(&window, "joinLeaveUser1", Q_ARG(bool, true)));
            reached = QStringLiteral("IRoom::obtain(");
        } else {
            window.onInitResult(0);  // the engine's listener, also where no init ran
            reached = QStringLiteral("engine.createRoom(");
        }
        QCOMPARE(!fakesdk::callsOf(reached).isEmpty(), reaches);
    }

    void repeatedUnpublishKeepsOneRefresh() {
        roomReady("r1");
        joined("usr1_join_btn", "1");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        probe->click("usr1_video_btn");
        QVERIFY(!probe->view("user1_video_local")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(probe->lines().count(QStringLiteral("time out.")), 1, 5000);
        QVERIFY(probe->view("user1_video_local")->isVisible());

        // No timer of the window may still run: an earlier refresh left running would keep
        // sending timer events within its interval.
        TimerCounter anyTimer(0);
        probe->window().installEventFilter(&anyTimer);
        QTest::qWait(600);
        probe->window().removeEventFilter(&anyTimer);
        QCOMPARE(anyTimer.count, 0);
        QCOMPARE(probe->lines().count(QStringLiteral("time out.")), 1);
    }

    void foreignTimersPassThrough_data() {
        QTest::addColumn<bool>("refreshPending");
        QTest::newRow("no refresh pending") << false;
        QTest::newRow("refresh pending") << true;
    }

    // Timer events of other timers reach the window too; only its own refresh timer may log
    // "time out." and show the local frame again, however the two kinds interleave.
    void foreignTimersPassThrough() {
        QFETCH(bool, refreshPending);
        if (refreshPending) {
            roomReady("r1");
            joined("usr1_join_btn", "1");
            probe->click("usr1_video_btn");
            probe->click("usr1_video_btn");
            QVERIFY(!probe->view("user1_video_local")->isVisible());
        }
        const auto timeOuts = [this]() {
            return probe->lines().count(QStringLiteral("time out."));
        };
        QCOMPARE(timeOuts(), 0);

        // The frame must be hidden exactly as long as the refresh has not run, whenever a foreign
        // timer event comes in; a slow machine may run the refresh at any point in between.
        QList<QPair<int, bool>> seen;
        const auto sample = [&]() {
            seen << qMakePair(timeOuts(), probe->view("user1_video_local")->isVisible());
        };
        McuChecker& window = probe->window();
        const int id = window.startTimer(1);
        TimerCounter counter(id, sample);
        window.installEventFilter(&counter);
        QTRY_VERIFY_WITH_TIMEOUT(counter.count > 2, 5000);
        sample();
        window.killTimer(id);
        window.removeEventFilter(&counter);

        const int expected = refreshPending ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(timeOuts(), expected, 5000);
        for (const auto& moment : seen)
            QCOMPARE(moment.second, moment.first == 1 || !refreshPending);
        QVERIFY(probe->view("user1_video_local")->isVisible());
        // Nothing may follow once the refresh has run: a foreign timer event must not have
        // left the refresh timer running or started another.
        QTest::qWait(300);
        QCOMPARE(timeOuts(), expected);
    }
};
std::unique_ptr<QObject> makeConferenceStatesTest() {
    return std::make_unique<ConferenceStatesTest>();
}

#include "tst_conferencestates.moc"
