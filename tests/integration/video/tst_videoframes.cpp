// The four video frames of the real main window on a real X server, driven with real X input
// (XTEST through xdotool) and checked through what the X server itself reports and shows.
// Under the offscreen platform only the no-display behaviour is checked.

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

#include "app/mcuchecker.h"
#include "sdk/xcb/xcbreply.h"
#include "tests/fakesdk/fakesdk.h"
#include "video/cvideoview.h"
#include "video/nativewindows.h"

namespace {

const char noDisplay[] = "needs an X display (run under xvfb-run on the xcb platform)";
const char* const frameNames[] = {"user1_video_local", "user1_video_remote", "user2_video_local",
                                  "user2_video_remote"};

// The window's rectangle in root coordinates, as the X server has it.
QRect rootGeometry(NativeWindowId window) {
    xcb_connection_t* c = QX11Info::connection();
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), QX11Info::appRootWindow(), 0, 0),
        nullptr));
    if (!geometry || !origin)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool isViewable(NativeWindowId window) {
    xcb_connection_t* c = QX11Info::connection();
    const auto attributes = windowAttributes(c, xcb_window_t(window));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QList<NativeWindowId> childrenOf(NativeWindowId window) {
    xcb_connection_t* c = QX11Info::connection();
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr));
    QList<NativeWindowId> children;
    if (!tree)
        return children;
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        children << ids[i];
    return children;
}

QByteArray stringProperty(NativeWindowId window, xcb_atom_t property) {
    xcb_connection_t* c = QX11Info::connection();
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), property, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The distinct colours the screen shows in a rectangle of the root window.
QSet<QRgb> coloursOnScreen(const QRect& rect) {
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y) & 0xffffff);
    return colours;
}

// Runs xdotool (real input through XTEST) while the event loop keeps running.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 20000)
        QTest::qWait(20);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList clickAt(const QPoint& global, int clicks, int delayMs) {
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
            QStringLiteral("click"),     QStringLiteral("--repeat"),  QString::number(clicks),
            QStringLiteral("--delay"),   QString::number(delayMs),    QStringLiteral("1")};
}

// The X server and xdotool count device pixels; widgets count scaled ones when the program runs
// with a scale factor (QT_SCALE_FACTOR). The screen starts at the root's origin.
QPoint toDevice(const QWidget* widget, const QPoint& global) {
    return global * widget->devicePixelRatioF();
}

QRect deviceGeometry(const QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    return QRect(toDevice(widget, widget->mapToGlobal(QPoint(0, 0))), widget->size() * ratio);
}

QPoint centreOf(const QWidget* widget) {
    return toDevice(widget, widget->mapToGlobal(widget->rect().center()));
}

// What the render window of the frame under test was told, through a procedure put on top of
// the host's.
QStringList& received() {
    static QStringList lines;
    return lines;
}
NativeWindowProcedure chained = nullptr;

qintptr recordingProc(NativeWindowId window, NativeMessage message, quintptr wParam,
                      qintptr lParam) {
    if (message == NativeMessage::KeyDown)
        received() << QStringLiteral("KeyDown:%1").arg(QKeySequence(int(wParam)).toString());
    return NativeWindows::callProcedure(chained, window, message, wParam, lParam);
}

QStringList& clicksSeen() {
    static QStringList lines;
    return lines;
}

qintptr buttonRecorder(NativeWindowId, NativeMessage message, quintptr, qintptr) {
    if (message == NativeMessage::LeftButtonDown)
        clicksSeen() << QStringLiteral("down");
    else if (message == NativeMessage::LeftButtonUp)
        clicksSeen() << QStringLiteral("up");
    else if (message == NativeMessage::LeftButtonDoubleClick)
        clicksSeen() << QStringLiteral("double");
    return 0;
}

}  // namespace

class VideoFramesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void framesHoldBlackRenderWindows_data();
    void framesHoldBlackRenderWindows();
    void realClicksBecomeSignals_data();
    void realClicksBecomeSignals();
    void clickGivesFrameTheFocus();
    void tabMovesFocusOn();
    void modalDialogDisablesFrames();
    void offscreenProgramRunsWithoutVideo();
    void layerMakesDoubleClicksOnlyWhenAsked_data();
    void layerMakesDoubleClicksOnlyWhenAsked();

private:
    CVideoView* frame(const char* name) const { return window->findChild<CVideoView*>(name); }
    void openWindow();

    QTemporaryDir runFolder;
    std::unique_ptr<McuChecker> window;
};

void VideoFramesTest::initTestCase() {
    // The window reads and writes its lists relative to the working folder.
    QVERIFY(runFolder.isValid());
    QVERIFY(QDir::setCurrent(runFolder.path()));
    // Real pointer input reaches only what is on the screen.
    if (NativeWindows::available())
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(QRect(0, 0, 1200, 800)),
                 "the screen must hold the 1200 x 800 main window");
    // A scale factor asked for must be in force, or the scaled run would check nothing new.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
}

void VideoFramesTest::init() {
    fakesdk::reset();
    received().clear();
}

void VideoFramesTest::cleanup() {
    window.reset();
}

void VideoFramesTest::openWindow() {
    window = std::make_unique<McuChecker>(nullptr);
    window->move(0, 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void VideoFramesTest::framesHoldBlackRenderWindows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("user 1 local") << frameNames[0] << QSize(331, 261);
    QTest::newRow("user 1 remote") << frameNames[1] << QSize(191, 161);
    QTest::newRow("user 2 local") << frameNames[2] << QSize(331, 261);
    QTest::newRow("user 2 remote") << frameNames[3] << QSize(191, 161);
}

void VideoFramesTest::framesHoldBlackRenderWindows() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    openWindow();
    CVideoView* view = frame(qPrintable(name));
    QVERIFY(view);
    const NativeWindowId renderWindow = view->renderWindowId();
    QVERIFY(renderWindow != 0);
    QCOMPARE(childrenOf(view->winId()), QList<NativeWindowId>{renderWindow});
    QCOMPARE(stringProperty(renderWindow, XCB_ATOM_WM_NAME), QByteArray("VideoRenderTest Window"));
    QCOMPARE(stringProperty(renderWindow, XCB_ATOM_WM_CLASS),
             QByteArray("VideoRenderClass\0VideoRenderClass\0", 34));
    QVERIFY(view->renderHandle() != 0);

    // The render window covers the frame exactly, in the display's own pixels.
    const QRect frameOnScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QRect frameOnDisplay = deviceGeometry(view);
    for (const char* round : {"first show", "hidden and shown again"}) {
        QTRY_VERIFY2(isViewable(renderWindow), round);
        QTRY_COMPARE(rootGeometry(renderWindow), frameOnDisplay);
        QCOMPARE(rootGeometry(renderWindow).size(), size * view->devicePixelRatioF());
        QTRY_COMPARE(coloursOnScreen(frameOnScreen), QSet<QRgb>{0x000000});
        view->hide();
        QTRY_VERIFY(!isViewable(renderWindow));
        view->show();
    }
}

void VideoFramesTest::realClicksBecomeSignals_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("single click") << 1 << 0 << QStringList{"click"};
    QTest::newRow("double click") << 2 << 80 << QStringList{"click", "doubleClick", "click"};
    QTest::newRow("two clicks far apart") << 2 << 900 << QStringList{"click", "click"};
    QTest::newRow("triple click") << 3 << 80
                                  << QStringList{"click", "doubleClick", "click", "click"};
}

void VideoFramesTest::realClicksBecomeSignals() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(int, clicks);
    QFETCH(int, delayMs);
    QFETCH(QStringList, expected);
    openWindow();
    CVideoView* view = frame(frameNames[1]);
    QStringList seen;
    connect(view, &CVideoView::click, this, [&] { seen << "click"; });
    connect(view, &CVideoView::doubleClick, this, [&] { seen << "doubleClick"; });
    QVERIFY(xdotool(clickAt(centreOf(view), clicks, delayMs)));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), expected.size(), 10000);
    QTest::qWait(200);  // nothing more may follow
    QCOMPARE(seen, expected);
}

void VideoFramesTest::clickGivesFrameTheFocus() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    openWindow();
    auto* other = window->findChild<QWidget*>("keyComboBox");
    other->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), other);
    CVideoView* view = frame(frameNames[2]);
    QVERIFY(xdotool(clickAt(centreOf(view), 1, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view, 10000);
    QCOMPARE(NativeWindows::focus(), view->renderWindowId());
}

void VideoFramesTest::tabMovesFocusOn() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    openWindow();
    CVideoView* view = frame(frameNames[0]);
    chained = NativeWindows::setProcedure(view->renderWindowId(), &recordingProc);
    QVERIFY(chained);
    QVERIFY(xdotool(clickAt(centreOf(view), 1, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view, 10000);

    // The form creates user 1's remote frame right after the local one.
    CVideoView* next = frame(frameNames[1]);
    QVERIFY(xdotool({"key", "Tab"}));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), next, 10000);
    QCOMPARE(NativeWindows::focus(), next->renderWindowId());
    // The window still saw the key, through the host's procedure.
    QCOMPARE(received(), QStringList{"KeyDown:Tab"});
}

void VideoFramesTest::modalDialogDisablesFrames() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    openWindow();
    CVideoView* view = frame(frameNames[3]);
    QSignalSpy clicks(view, &CVideoView::click);

    // A modal dialog away from the frames, so that the click lands on the video.
    QDialog dialog(window.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(900, 20, 200, 80);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const char* name : frameNames)
        QTRY_VERIFY2(!NativeWindows::isEnabled(frame(name)->renderWindowId()), name);
    QVERIFY(xdotool(clickAt(centreOf(view), 1, 0)));
    QTest::qWait(300);
    QCOMPARE(clicks.count(), 0);

    dialog.close();
    for (const char* name : frameNames)
        QTRY_VERIFY2(NativeWindows::isEnabled(frame(name)->renderWindowId()), name);
    QVERIFY(xdotool(clickAt(centreOf(view), 1, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 10000);
}

void VideoFramesTest::offscreenProgramRunsWithoutVideo() {
    if (NativeWindows::available())
        QSKIP("only without an X display (offscreen platform)");
    int boxes = 0;
    QTimer boxCatcher;
    connect(&boxCatcher, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->done(0);
        }
    });
    boxCatcher.start(20);
    openWindow();
    for (const char* name : frameNames) {
        CVideoView* view = frame(name);
        QVERIFY2(view, name);
        QCOMPARE(view->renderHandle(), 0);
        QCOMPARE(view->renderWindowId(), NativeWindowId(0));
    }
    QTest::qWait(100);
    QCOMPARE(boxes, 0);
    QVERIFY(fakesdk::callsOf(QStringLiteral("IVideoRenderView::")).isEmpty());
}

void VideoFramesTest::layerMakesDoubleClicksOnlyWhenAsked_data() {
    QTest::addColumn<bool>("classWantsThem");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("class with double clicks")
        << true << true << QStringList{"down", "up", "double", "up"};
    QTest::newRow("class without") << false << true << QStringList{"down", "up", "down", "up"};
    QTest::newRow("disabled window") << true << false << QStringList();
}

void VideoFramesTest::layerMakesDoubleClicksOnlyWhenAsked() {
    if (!NativeWindows::available())
        QSKIP(noDisplay);
    QFETCH(bool, classWantsThem);
    QFETCH(bool, enabled);
    QFETCH(QStringList, expected);
    const QString className = classWantsThem ? "ClicksWithDouble" : "ClicksWithoutDouble";
    NativeWindows::registerClass(className, &buttonRecorder, classWantsThem);
    QWidget parent;
    parent.setGeometry(400, 300, 200, 150);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const NativeWindowId child = NativeWindows::createChild(className, "clicks", NativeChild, 0, 0,
                                                            10, 10, NativeWindowId(parent.winId()));
    QVERIFY(child != 0);
    const QSize parentSize = deviceGeometry(&parent).size();
    QVERIFY(NativeWindows::setGeometry(child, 0, 0, parentSize.width(), parentSize.height(), true));
    QVERIFY(NativeWindows::enable(child, enabled));
    QTRY_VERIFY(isViewable(child));
    clicksSeen().clear();

    QVERIFY(xdotool(clickAt(centreOf(&parent), 2, 80)));
    QTRY_COMPARE_WITH_TIMEOUT(clicksSeen().size(), expected.size(), 10000);
    QTest::qWait(200);  // nothing more may follow
    QCOMPARE(clicksSeen(), expected);
    QVERIFY(NativeWindows::destroy(child));
}

int main(int argc, char** argv) {
    // Without a display the toolkit would abort on the X platform; offscreen, the tests that
    // need X skip themselves with a message instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself runs.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    VideoFramesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videoframes.moc"
