#include "app/videoplatform.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QThread>

#include "room/console.h"

namespace {

const int kConnectAttempts = 4;
const int kConnectRetryMs = 50;

// Whether the X server at `display` takes a connection and answers a request on it.
bool answers(const QByteArray& display) {
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    bool answered = false;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        answered = reply != nullptr;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return answered;
}

}  // namespace

bool VideoPlatform::chooseBeforeStart(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (userChosePlatform(arguments, qgetenv("QT_QPA_PLATFORM")))
        return false;
    // Qt 5.15 takes its Wayland platform by itself on most Wayland sessions, where the frames
    // would stay empty; XWayland, when it runs, draws them as on X11.
    if (!xDisplayReachable(nullptr))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool VideoPlatform::userChosePlatform(const QStringList& arguments, const QByteArray& environment) {
    if (!environment.isEmpty())
        return true;
    // Qt reads "-platform name" and its double-dash spelling; the first item is the program.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return true;
    }
    return false;
}

bool VideoPlatform::xDisplayReachable(const char* display) {
    // An empty DISPLAY is no display, though xcb would read it as the default one.
    const QByteArray name = display ? QByteArray(display) : qgetenv("DISPLAY");
    if (name.isEmpty())
        return false;
    // An X server now and then hangs up on a connection made just after another client left
    // (seen with Xvfb, some times in a hundred): only a few refusals in a row mean no display.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kConnectRetryMs);
        if (answers(name))
            return true;
    }
    return false;
}

QString VideoPlatform::notice(const QString& platformName, const QByteArray& display) {
    if (platformName == QLatin1String("xcb"))
        return QString();
    const QString why = display.isEmpty() ? QStringLiteral("no X display is set (DISPLAY is empty)")
                                          : QStringLiteral("the X display %1 cannot be opened")
                                                .arg(QString::fromLocal8Bit(display));
    const QString reason =
        xDisplayReachable(display.constData())
            ? QStringLiteral(
                  "Qt runs on its %1 platform here; start the checker without "
                  "QT_QPA_PLATFORM or -platform, or with QT_QPA_PLATFORM=xcb")
                  .arg(platformName)
            : QStringLiteral("%1; on a Wayland desktop, turn XWayland on").arg(why);
    return QStringLiteral(
               "Video frames need X11 or XWayland: %1. The frames stay empty; signalling, the "
               "port check and calls still work.")
        .arg(reason);
}

bool VideoPlatform::tell(QMainWindow& window, Console& console) {
    const QString text = notice(QGuiApplication::platformName(), qgetenv("DISPLAY"));
    if (text.isEmpty())
        return false;
    console.log(text.toHtmlEscaped(), QStringLiteral("red"));
    // A permanent widget: menu status tips would wipe a plain status message.
    auto* label = new QLabel(tr("视频画面需要X11或XWayland，这里的画面保持空白，其余检测照常进行；"
                                "原因见控制台。"),
                             window.statusBar());
    label->setObjectName(QStringLiteral("videoPlatformNotice"));
    label->setToolTip(text);
    label->setStyleSheet(QStringLiteral("color: red"));
    window.statusBar()->addPermanentWidget(label, 1);
    return true;
}
