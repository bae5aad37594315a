// The video frames, their native window host and the window layer underneath, driven through
// the layer's messages and the toolkit's own events. Runs twice: on the X server that the test
// command provides, and on the offscreen platform where no native window can exist.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "tests/fakesdk/fakesdk.h"
#include "video/cvideoview.h"
#include "video/nativewindows.h"
#include "video/qwinhost.h"

Q_DECLARE_METATYPE(NativeMessage)

namespace {

const char noDisplay[] = "needs an X display (run under xvfb-run on the xcb platform)";
const QString testClass = QStringLiteral("VideoTestClass");

QString messageName(NativeMessage message) {
    switch (message) {
        case NativeMessage::FocusIn:
            return QStringLiteral("FocusIn");
        case NativeMessage::FocusOut:
            return QStringLiteral("FocusOut");
        case NativeMessage::KeyDown:
            return QStringLiteral("KeyDown");
        case NativeMessage::SysKeyDown:
            return QStringLiteral("SysKeyDown");
        case NativeMessage::SysKeyUp:
            return QStringLiteral("SysKeyUp");
        case NativeMessage::MouseMove:
            return QStringLiteral("MouseMove");
        case NativeMessage::LeftButtonDown:
            return QStringLiteral("LeftButtonDown");
        case NativeMessage::LeftButtonUp:
            return QStringLiteral("LeftButtonUp");
        case NativeMessage::LeftButtonDoubleClick:
            return QStringLiteral("LeftButtonDoubleClick");
        case NativeMessage::Destroy:
            return QStringLiteral("Destroy");
    }
    return QString();
}

// What the test window class was told, one line per message; key messages name the key.
QStringList& received() {
    static QStringList lines;
    return lines;
}

QString keyName(int key) {
    if (key == Qt::Key_Shift)
        return QStringLiteral("Shift");
    if (key == Qt::Key_Alt)
        return QStringLiteral("Alt");
    return QKeySequence(key).toString();
}

qintptr recordingProc(NativeWindowId window, NativeMessage message, quintptr wParam, qintptr) {
    QString line = messageName(message);
    if (message == NativeMessage::KeyDown || message == NativeMessage::SysKeyDown ||
        message == NativeMessage::SysKeyUp)
        line += QLatin1Char(':') + keyName(int(wParam));
    if (message == NativeMessage::Destroy && NativeWindows::procedure(window) != &recordingProc)
        line += QStringLiteral(":while subclassed");
    received() << line;
    return 0;
}

// A host whose hook makes a window of the test class with a chosen style, or none.
class TestHost : public QWinHost {
public:
    explicit TestHost(quint32 style, bool makeWindow = true, QWidget* parent = nullptr)
        : QWinHost(parent), windowStyle(style), make(makeWindow) {}

protected:
    NativeWindowId createHostedWindow(NativeWindowId parent) override {
        if (!make)
            return 0;
        return NativeWindows::createChild(testClass, QStringLiteral("test"), windowStyle, 0, 0, 50,
                                          40, parent);
    }

private:
    quint32 windowStyle;
    bool make;
};

// Closes every message box that pops up and remembers its title and text.
class BoxCatcher : public QObject {
public:
    BoxCatcher() {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                box->done(0);
            }
        });
        timer.start(20);
    }
    QStringList boxes;

private:
    QTimer timer;
};

}  // namespace

class VideoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registrationFailureShowsErrorBox();
    void classRegistration_data();
    void classRegistration();
    void offscreenMakesNothing();
    void viewMakesRenderOnItsWindow_data();
    void viewMakesRenderOnItsWindow();
    void nativeClicksBecomeSignals_data();
    void nativeClicksBecomeSignals();
    void renderWindowOutsideViewAnswersZero_data();
    void renderWindowOutsideViewAnswersZero();
    void tabStopWidensFocusPolicy_data();
    void tabStopWidensFocusPolicy();
    void keysReachHostedWindow_data();
    void keysReachHostedWindow();
    void focusFollowsHost();
    void viewTearDownOrder();
    void viewDeletedFromItsOwnSignal_data();
    void viewDeletedFromItsOwnSignal();
    void hostRestoresProcedureBeforeDestroy();
    void hostedWindowSurvivesNewNativeParent_data();
    void hostedWindowSurvivesNewNativeParent();
};

void VideoTest::initTestCase() {
    QVERIFY(NativeWindows::registerClass(testClass, &recordingProc, true));
    qInfo("platform %s, native windows %s", qPrintable(QGuiApplication::platformName()),
          NativeWindows::available() ? "available" : "not available");
}

void VideoTest::init() {
    fakesdk::reset();
    received().clear();
}

// Must run before anything registers the render class the normal way.
void VideoTest::registrationFailureShowsErrorBox() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QWidget parent;
    const NativeWindowId parentId = NativeWindowId(parent.winId());
    QVERIFY(
        NativeWindows::registerClass(QStringLiteral("VideoRenderClass"), &recordingProc, false));
    BoxCatcher catcher;
    QCOMPARE(QWinHost::createRenderWindow(parentId), NativeWindowId(0));
    QCOMPARE(catcher.boxes, QStringList{QStringLiteral("Error!|Failed to register window class!")});

    // The failure is not remembered: the next window tries again and succeeds.
    QVERIFY(NativeWindows::unregisterClass(QStringLiteral("VideoRenderClass")));
    const NativeWindowId window = QWinHost::createRenderWindow(parentId);
    QVERIFY(window != 0);
    QCOMPARE(NativeWindows::className(window), QStringLiteral("VideoRenderClass"));
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(NativeWindows::destroy(window));
}

void VideoTest::classRegistration_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withProcedure");
    QTest::addColumn<bool>("registered");
    QTest::newRow("new name") << "FreshClass" << true << true;
    QTest::newRow("empty name") << "" << true << false;
    QTest::newRow("no procedure") << "ClassWithoutProc" << false << false;
    QTest::newRow("name taken") << testClass << true << false;
}

// Registration is bookkeeping: it gives the same answers with and without a display.
void VideoTest::classRegistration() {
    QFETCH(QString, name);
    QFETCH(bool, withProcedure);
    QFETCH(bool, registered);
    QCOMPARE(NativeWindows::registerClass(name, withProcedure ? &recordingProc : nullptr, false),
             registered);
    QCOMPARE(NativeWindows::isClassRegistered(name), registered || name == testClass);
    if (registered) {
        QVERIFY(NativeWindows::unregisterClass(name));
        QVERIFY(!NativeWindows::isClassRegistered(name));
    }
}

void VideoTest::offscreenMakesNothing() {
    if (NativeWindows::available())
        QSKIP("only without an X display (offscreen platform)");
    BoxCatcher catcher;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new CVideoView(&window);
    layout->addWidget(view);
    window.resize(331, 261);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(view->renderHandle(), 0);
    QCOMPARE(view->renderWindowId(), NativeWindowId(0));
    QCOMPARE(view->hostedWindow(), NativeWindowId(0));
    QCOMPARE(NativeWindows::root(), NativeWindowId(0));
    QCOMPARE(QWinHost::createRenderWindow(NativeWindowId(window.winId())), NativeWindowId(0));
    QCOMPARE(NativeWindows::createChild(testClass, QStringLiteral("t"), NativeChild, 0, 0, 10, 10,
                                        NativeWindowId(window.winId())),
             NativeWindowId(0));

    // Clicks through the toolkit still work; the SDK is never asked for anything.
    QSignalSpy clicks(view, &CVideoView::click);
    QTest::mouseClick(view, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    view->resize(200, 100);
    delete view;
    QTest::qWait(100);
    QCOMPARE(fakesdk::calls(), QStringList());
    QCOMPARE(catcher.boxes, QStringList());
}

void VideoTest::viewMakesRenderOnItsWindow_data() {
    QTest::addColumn<bool>("sdkFails");
    QTest::newRow("render view made") << false;
    QTest::newRow("SDK gives no render view") << true;
}

void VideoTest::viewMakesRenderOnItsWindow() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(bool, sdkFails);
    fakesdk::setRenderViewFails(sdkFails);
    QWidget window;
    CVideoView view(&window);

    // The render window exists before anything is shown, under the view's own native window.
    const NativeWindowId renderWindow = view.renderWindowId();
    QVERIFY(renderWindow != 0);
    QCOMPARE(view.hostedWindow(), renderWindow);
    QCOMPARE(NativeWindows::className(renderWindow), QStringLiteral("VideoRenderClass"));
    QCOMPARE(NativeWindows::parent(renderWindow), NativeWindowId(view.winId()));
    QVERIFY(view.focusPolicy() & Qt::StrongFocus);

    QStringList expected{QStringLiteral("IVideoRenderView::CreateVideoRenderView(1,%1,false,false)")
                             .arg(renderWindow)};
    if (!sdkFails)
        expected << "view1.createRender(0,0,2,0,0,1,1)"
                 << "view1.startRender(0)";
    QCOMPARE(fakesdk::calls(), expected);
    QCOMPARE(view.renderHandle(), sdkFails ? 0 : 101);

    fakesdk::clearCalls();
    view.setGeometry(20, 130, 331, 261);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.resize(191, 161);
    QCOMPARE(fakesdk::calls().filter(QStringLiteral("updateSize")).isEmpty(), sdkFails);
}

void VideoTest::nativeClicksBecomeSignals_data() {
    using M = NativeMessage;
    QTest::addColumn<QList<NativeMessage>>("messages");
    QTest::addColumn<QStringList>("signalsSeen");
    QTest::newRow("press alone") << QList<M>{M::LeftButtonDown} << QStringList();
    QTest::newRow("click") << QList<M>{M::LeftButtonDown, M::LeftButtonUp} << QStringList{"click"};
    QTest::newRow("double click") << QList<M>{M::LeftButtonDown, M::LeftButtonUp,
                                              M::LeftButtonDoubleClick, M::LeftButtonUp}
                                  << QStringList{"click", "doubleClick", "click"};
    QTest::newRow("moves and focus")
        << QList<M>{M::MouseMove, M::FocusOut, M::MouseMove} << QStringList();
}

void VideoTest::nativeClicksBecomeSignals() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(QList<NativeMessage>, messages);
    QFETCH(QStringList, signalsSeen);
    QWidget window;
    CVideoView view(&window);
    QStringList seen;
    connect(&view, &CVideoView::click, [&] { seen << "click"; });
    connect(&view, &CVideoView::doubleClick, [&] { seen << "doubleClick"; });
    for (NativeMessage message : messages)
        QCOMPARE(NativeWindows::send(view.renderWindowId(), message), qintptr(0));
    QCOMPARE(seen, signalsSeen);
}

void VideoTest::renderWindowOutsideViewAnswersZero_data() {
    QTest::addColumn<bool>("parentIsHost");
    QTest::addColumn<NativeMessage>("message");
    for (int m = int(NativeMessage::FocusIn); m <= int(NativeMessage::Destroy); ++m) {
        const auto message = NativeMessage(m);
        for (bool parentIsHost : {false, true}) {
            const QString row = messageName(message) +
                                (parentIsHost ? " under a bare host" : " under a plain widget");
            QTest::newRow(qPrintable(row)) << parentIsHost << message;
        }
    }
}

void VideoTest::renderWindowOutsideViewAnswersZero() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(bool, parentIsHost);
    QFETCH(NativeMessage, message);
    std::unique_ptr<QWidget> parent(parentIsHost ? new QWinHost : new QWidget);
    parent->resize(100, 80);
    parent->show();
    const NativeWindowId window = QWinHost::createRenderWindow(NativeWindowId(parent->winId()));
    QVERIFY(window != 0);
    QCOMPARE(NativeWindows::send(window, message, Qt::Key_Tab, 0), qintptr(0));
    QCOMPARE(parent->focusPolicy(), Qt::NoFocus);
    QVERIFY(NativeWindows::destroy(window));
}

void VideoTest::tabStopWidensFocusPolicy_data() {
    QTest::addColumn<quint32>("style");
    QTest::addColumn<bool>("makeWindow");
    QTest::addColumn<int>("policy");
    QTest::newRow("tab stop") << quint32(NativeChild | NativeTabStop) << true
                              << int(Qt::StrongFocus);
    QTest::newRow("no tab stop") << quint32(NativeChild | NativeClipSiblings) << true
                                 << int(Qt::NoFocus);
    QTest::newRow("hook makes no window")
        << quint32(NativeChild | NativeTabStop) << false << int(Qt::NoFocus);
}

void VideoTest::tabStopWidensFocusPolicy() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(quint32, style);
    QFETCH(bool, makeWindow);
    QFETCH(int, policy);
    TestHost host(style, makeWindow);
    host.ensurePolished();
    QCOMPARE(host.hostedWindow() != 0, makeWindow);
    QCOMPARE(int(host.focusPolicy()), policy);
    if (makeWindow)
        QCOMPARE(NativeWindows::procedure(host.hostedWindow()) != &recordingProc, true);
}

void VideoTest::keysReachHostedWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("letter stays with the window")
        << int(Qt::Key_A) << int(Qt::NoModifier) << QStringList{"KeyDown:A"} << "host";
    QTest::newRow("Tab moves on") << int(Qt::Key_Tab) << int(Qt::NoModifier)
                                  << QStringList{"KeyDown:Tab", "FocusOut"} << "after";
    QTest::newRow("Shift+Tab moves back")
        << int(Qt::Key_Backtab) << int(Qt::ShiftModifier)
        << QStringList{"KeyDown:Shift", "KeyDown:Backtab", "FocusOut"} << "before";
    QTest::newRow("Alt shortcut") << int(Qt::Key_F) << int(Qt::AltModifier)
                                  << QStringList{"SysKeyDown:Alt", "SysKeyDown:F", "SysKeyUp:F",
                                                 "SysKeyUp:Alt"}
                                  << "host";
}

// Keyboard focus stays with the toolkit; the host turns its keys into the window's messages and
// lets the toolkit still see Tab and Alt keys.
void VideoTest::keysReachHostedWindow() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, messages);
    QFETCH(QString, focusAfter);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* host = new TestHost(NativeChild | NativeTabStop, true, &window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(host);
    layout->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    host->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), host);
    received().clear();

    QTest::keyClick(host, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(received().join(QLatin1Char(' ')), messages.join(QLatin1Char(' ')));
    const QMap<QString, QWidget*> widgets{{"host", host}, {"before", before}, {"after", after}};
    QCOMPARE(window.focusWidget(), widgets.value(focusAfter));
}

void VideoTest::focusFollowsHost() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* host = new TestHost(NativeChild | NativeTabStop, true, &window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(host);
    layout->addWidget(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    received().clear();

    host->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(NativeWindows::focus(), host->hostedWindow());
    edit->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(NativeWindows::focus(), NativeWindowId(0));
    QCOMPARE(received(), (QStringList{"FocusIn", "FocusOut"}));

    // A press on the window gives the host the focus, the window gets FocusIn before the press.
    received().clear();
    NativeWindows::send(host->hostedWindow(), NativeMessage::LeftButtonDown);
    QCOMPARE(QApplication::focusWidget(), host);
    QCOMPARE(received(), (QStringList{"FocusIn", "LeftButtonDown"}));
}

void VideoTest::viewTearDownOrder() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QWidget window;
    QPointer<CVideoView> view = new CVideoView(&window);
    const NativeWindowId renderWindow = view->renderWindowId();
    QVERIFY(NativeWindows::isWindow(renderWindow));
    fakesdk::clearCalls();
    delete view;
    QCOMPARE(fakesdk::calls(), (QStringList{"view1.stopRender(0)", "view1.clearRender(0)",
                                            "IVideoRenderView::DestroyVideoRenderView(view1)"}));
    QVERIFY(!NativeWindows::isWindow(renderWindow));
}

void VideoTest::viewDeletedFromItsOwnSignal_data() {
    using M = NativeMessage;
    QTest::addColumn<QList<NativeMessage>>("messages");
    QTest::addColumn<bool>("onDoubleClick");
    QTest::newRow("click") << QList<M>{M::LeftButtonDown, M::LeftButtonUp} << false;
    QTest::newRow("double click") << QList<M>{M::LeftButtonDown, M::LeftButtonUp,
                                              M::LeftButtonDoubleClick, M::LeftButtonUp}
                                  << true;
}

// A slot may delete the view while the window's message is still being handled.
void VideoTest::viewDeletedFromItsOwnSignal() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(QList<NativeMessage>, messages);
    QFETCH(bool, onDoubleClick);
    QWidget window;
    QPointer<CVideoView> view = new CVideoView(&window);
    const NativeWindowId renderWindow = view->renderWindowId();
    auto deleteView = [&view] { delete view.data(); };
    if (onDoubleClick)
        connect(view.data(), &CVideoView::doubleClick, deleteView);
    else
        connect(view.data(), &CVideoView::click, deleteView);
    for (NativeMessage message : messages)
        NativeWindows::send(renderWindow, message);
    QVERIFY(view.isNull());
    QVERIFY(!NativeWindows::isWindow(renderWindow));
    QCOMPARE(fakesdk::calls().last(),
             QStringLiteral("IVideoRenderView::DestroyVideoRenderView(view1)"));
}

void VideoTest::hostRestoresProcedureBeforeDestroy() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    NativeWindowId window = 0;
    {
        TestHost host(NativeChild | NativeTabStop);
        host.ensurePolished();
        window = host.hostedWindow();
        QVERIFY(window != 0);
        QVERIFY(NativeWindows::procedure(window) != &recordingProc);
        received().clear();
    }
    QCOMPARE(received(), QStringList{"Destroy"});
    QVERIFY(!NativeWindows::isWindow(window));
}

// Moving the view elsewhere may replace its native window; the render window must come along
// rather than die with the old one, and show again at the view's size.
void VideoTest::hostedWindowSurvivesNewNativeParent_data() {
    QTest::addColumn<QString>("move");
    QTest::newRow("under another window") << "other window";
    QTest::newRow("as a window of its own") << "own window";
    QTest::newRow("its window made anew") << "new flags";
}

void VideoTest::hostedWindowSurvivesNewNativeParent() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(QString, move);
    const bool ownWindow = move == "own window";
    QWidget first;
    QWidget second;
    QPointer<CVideoView> view = new CVideoView(&first);
    view->setGeometry(10, 10, 120, 90);
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    const NativeWindowId renderWindow = view->renderWindowId();
    QVERIFY(NativeWindows::isWindow(renderWindow));

    if (move == "new flags")
        first.setWindowFlags(Qt::Tool);
    else
        view->setParent(ownWindow ? nullptr : &second);
    const std::unique_ptr<CVideoView> topLevel(ownWindow ? view.data() : nullptr);
    view->setGeometry(5, 5, 150, 100);
    view->show();
    view->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    QVERIFY(NativeWindows::isWindow(renderWindow));
    QCOMPARE(view->hostedWindow(), renderWindow);
    QCOMPARE(NativeWindows::parent(renderWindow), NativeWindowId(view->winId()));
}

int main(int argc, char** argv) {
    // Without a display the toolkit would abort on the X platform; offscreen, the tests that
    // need X skip themselves with a message instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    VideoTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video.moc"
