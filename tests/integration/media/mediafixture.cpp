#include "mediafixture.h"

#include "duzsdk.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

using brix::duz::IVideoRenderView;

namespace {

// A window showing the test pattern has a few dozen colours (its bars scaled, the clock; more
// once the picture has been through the codec); a black one has one. Far below the first and
// far above the second.
const int kManyColours = 8;

QString cropOf(const QRect& area) {
    return QString("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
}

// Polls by the wall clock: each look takes a screenshot, which QTRY's step count ignores.
bool eventually(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        if (condition())
            return true;
        QTest::qWait(200);
    }
    return condition();
}

// A moving picture: two screenshots of the area a moment apart differ.
bool moves(const QRect& area) {
    QTemporaryDir dir;
    const QString crop = cropOf(area);
    QStringList shots;
    for (const char* name : {"a.png", "b.png"}) {
        shots << dir.filePath(name);
        QProcess grab;
        grab.start("import", {"-window", "root", "-crop", crop, "+repage", shots.last()});
        if (!grab.waitForFinished(kWaitMs) || grab.exitCode() != 0)
            return false;
        QTest::qWait(300);
    }
    QProcess compare;
    compare.start("compare", {"-metric", "AE", shots[0], shots[1], "null:"});
    if (!compare.waitForFinished(kWaitMs))
        return false;
    // The count of differing pixels comes on standard error.
    return QString::fromLatin1(compare.readAllStandardError()).trimmed().toDouble() > 0;
}

}  // namespace

NativeWindow::NativeWindow(const QRect& geometry) : geometry_(geometry) {
    xcb_connection_t* c = QX11Info::connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id_ = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root,
                      static_cast<int16_t>(geometry.x()), static_cast<int16_t>(geometry.y()),
                      static_cast<uint16_t>(geometry.width()),
                      static_cast<uint16_t>(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, id_);
    xcb_flush(c);
}

NativeWindow::~NativeWindow() {
    xcb_destroy_window(QX11Info::connection(), id_);
    xcb_flush(QX11Info::connection());
}

void NativeWindow::resize(const QSize& size) {
    const uint32_t values[] = {static_cast<uint32_t>(size.width()),
                               static_cast<uint32_t>(size.height())};
    xcb_configure_window(QX11Info::connection(), id_,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(QX11Info::connection());
    geometry_.setSize(size);
}

Render::Render(const NativeWindow& window)
    : view_(IVideoRenderView::CreateVideoRenderView(
          1, reinterpret_cast<void*>(static_cast<uintptr_t>(window.id())), false, false)) {
    if (view_) {
        handle_ = view_->createRender(0, 0, 2, 0.0f, 0.0f, 1.0f, 1.0f);
        view_->startRender(0);
    }
}

void Render::destroy() {
    if (!view_)
        return;
    view_->stopRender(0);
    view_->clearRender(0);
    IVideoRenderView::DestroyVideoRenderView(view_);
    view_ = nullptr;
}

Call::Call(const ProtocolTimings& timings)
    : publisher(std::make_unique<MediaPublisher>(IceSettings::none(), timings)),
      subscriber(std::make_unique<MediaSubscriber>(IceSettings::none(), timings)) {
    QObject::connect(publisher.get(), &MediaPublisher::offerReady, subscriber.get(),
                     [this](const QString& sdp) { subscriber->setRemoteOffer(sdp); });
    QObject::connect(subscriber.get(), &MediaSubscriber::answerReady, publisher.get(),
                     [this](const QString& sdp) { publisher->setRemoteAnswer(sdp); });
    QObject::connect(publisher.get(), &MediaPublisher::failed,
                     [](const QString& why) { qWarning("publisher failed: %s", qPrintable(why)); });
    QObject::connect(subscriber.get(), &MediaSubscriber::failed, [](const QString& why) {
        qWarning("subscriber failed: %s", qPrintable(why));
    });
}

int coloursIn(const QRect& area) {
    QTemporaryDir dir;
    const QString shot = dir.filePath("shot.png");
    QProcess grab;
    grab.start("import", {"-window", "root", "-crop", cropOf(area), "+repage", shot});
    if (!grab.waitForFinished(kWaitMs) || grab.exitCode() != 0)
        return -1;
    QProcess count;
    count.start("convert", {shot, "-format", "%k", "info:"});
    if (!count.waitForFinished(kWaitMs))
        return -1;
    bool ok = false;
    const int colours = QString::fromLatin1(count.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? colours : -1;
}

bool showsVideo(const QRect& area) {
    return eventually([&area] { return coloursIn(area) > kManyColours; });
}

bool keepsMoving(const QRect& area) {
    return eventually([&area] { return moves(area); });
}

bool showsBlack(const QRect& area) {
    return eventually([&area] { return coloursIn(area) == 1; });
}

bool settles(const std::function<quint64()>& count) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        const quint64 before = count();
        QTest::qWait(1500);
        if (count() == before)
            return true;
    }
    return false;
}
