#include "video/qwinhost.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

#include <xcb/xcb.h>

namespace {

const QString renderClassName = QStringLiteral("VideoRenderClass");

QWinHost* hostOf(NativeWindowId window) {
    const NativeWindowId parent = NativeWindows::parent(window);
    return parent ? qobject_cast<QWinHost*>(QWidget::find(WId(parent))) : nullptr;
}

bool isSystemKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Alt || event->key() == Qt::Key_F10 ||
           (event->modifiers() & Qt::AltModifier);
}

bool isTab(quintptr key) {
    return key == quintptr(Qt::Key_Tab) || key == quintptr(Qt::Key_Backtab);
}

}  // namespace

bool QWinHost::renderClassRegistered = false;

QWinHost::QWinHost(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // Asking a widget for its window id would otherwise turn its siblings up the tree (menu bar,
    // line edits) into native windows too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

QWinHost::~QWinHost() {
    if (previousWindowProc)
        NativeWindows::setProcedure(hosted, previousWindowProc);
    if (hosted && ownsWindow)
        NativeWindows::destroy(hosted);
}

bool QWinHost::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Polish:
            adoptHostedWindow();
            break;
        case QEvent::WindowBlocked:
            if (hosted)
                NativeWindows::enable(hosted, false);
            break;
        case QEvent::WindowUnblocked:
            if (hosted)
                NativeWindows::enable(hosted, true);
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (keyToHostedWindow(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusOut:
            if (hosted && NativeWindows::focus() == hosted)
                NativeWindows::setFocus(0);
            break;
        case QEvent::ParentAboutToChange:
            parkHostedWindow();
            break;
        case QEvent::ParentChange:
        case QEvent::WinIdChange:
            reparentHostedWindow();
            fitHostedWindow(isVisible());
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void QWinHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (hosted)
        NativeWindows::setFocus(hosted);
}

void QWinHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHostedWindow(false);
}

void QWinHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitHostedWindow(true);
}

bool QWinHost::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (hosted && eventType == "xcb_generic_event_t") {
        const auto* generic = static_cast<const xcb_generic_event_t*>(message);
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(generic);
        if ((generic->response_type & 0x7f) == XCB_FOCUS_IN && focus->event == winId()) {
            NativeWindows::setFocus(hosted);
            return true;
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

NativeWindowId QWinHost::createHostedWindow(NativeWindowId) {
    return 0;
}

bool QWinHost::renderWindowMessage(NativeMessage) {
    return true;
}

void QWinHost::reparentHostedWindow() {
    if (!hosted)
        return;
    if (!NativeWindows::isWindow(hosted)) {
        hosted = 0;
        return;
    }
    const NativeWindowId own = NativeWindowId(winId());
    if (NativeWindows::parent(hosted) != own)
        NativeWindows::setParent(hosted, own);
}

qintptr QWinHost::hostWindowProc(NativeWindowId window, NativeMessage message, quintptr wParam,
                                 qintptr lParam) {
    QWinHost* host = hostOf(window);
    if (!host)
        return NativeWindows::defaultProcedure(window, message, wParam, lParam);
    if ((message == NativeMessage::KeyDown && isTab(wParam)) ||
        message == NativeMessage::SysKeyDown || message == NativeMessage::SysKeyUp)
        host->forwardToToolkit(message, wParam, lParam);
    if (message == NativeMessage::LeftButtonDown && NativeWindows::focus() != window &&
        (host->focusPolicy() & Qt::ClickFocus)) {
        // The display does not activate a window for a click that lands in our child.
        if (!host->isActiveWindow())
            host->activateWindow();
        host->setFocus(Qt::MouseFocusReason);
    }
    return NativeWindows::callProcedure(host->previousWindowProc, window, message, wParam, lParam);
}

bool QWinHost::registerRenderWindowClass() {
    if (renderClassRegistered)
        return true;
    if (NativeWindows::registerClass(renderClassName, &QWinHost::renderWindowProc, true))
        renderClassRegistered = true;
    else
        NativeWindows::errorBox(QStringLiteral("Failed to register window class!"),
                                QStringLiteral("Error!"));
    return renderClassRegistered;
}

NativeWindowId QWinHost::createRenderWindow(NativeWindowId parent) {
    if (!NativeWindows::available() || !registerRenderWindowClass())
        return 0;
    return NativeWindows::createChild(renderClassName, QStringLiteral("VideoRenderTest Window"),
                                      NativeChild | NativeClipSiblings | NativeTabStop, 0, 0, 400,
                                      300, parent);
}

qintptr QWinHost::renderWindowProc(NativeWindowId window, NativeMessage message, quintptr wParam,
                                   qintptr lParam) {
    QWinHost* host = hostOf(window);
    if (!host || host->renderWindowMessage(message))
        return 0;
    return NativeWindows::defaultProcedure(window, message, wParam, lParam);
}

void QWinHost::adoptHostedWindow() {
    if (hosted)
        return;
    hosted = createHostedWindow(NativeWindowId(winId()));
    reparentHostedWindow();
    ownsWindow = hosted != 0;
    if (hosted)
        subclassHostedWindow();
}

void QWinHost::subclassHostedWindow() {
    if (previousWindowProc || NativeWindows::parent(hosted) != NativeWindowId(winId()))
        return;
    previousWindowProc = NativeWindows::setProcedure(hosted, &QWinHost::hostWindowProc);
    if (NativeWindows::style(hosted) & NativeTabStop)
        setFocusPolicy(Qt::FocusPolicy(focusPolicy() | Qt::StrongFocus));
}

// The display measures in device pixels; the widget in scaled ones when high-DPI scaling is on.
void QWinHost::fitHostedWindow(bool show) {
    if (!hosted)
        return;
    const qreal ratio = devicePixelRatioF();
    NativeWindows::setGeometry(hosted, 0, 0, qRound(width() * ratio), qRound(height() * ratio),
                               show);
}

// Keyboard focus stays with the toolkit, so the host's keys are what the hosted window would
// have received. Plain key releases have no message and stay with the toolkit.
bool QWinHost::keyToHostedWindow(QKeyEvent* event) {
    if (!hosted || forwarding || !NativeWindows::isEnabled(hosted))
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    const bool system = isSystemKey(event);
    if (!press && !system)
        return false;
    const NativeMessage message =
        press ? (system ? NativeMessage::SysKeyDown : NativeMessage::KeyDown)
              : NativeMessage::SysKeyUp;
    QPointer<QWinHost> alive(this);
    pendingKey = event;
    keyForwarded = false;
    NativeWindows::send(hosted, message, quintptr(event->key()), qintptr(event->modifiers()));
    if (!alive)
        return true;
    pendingKey = nullptr;
    if (keyForwarded)
        return false;
    event->accept();
    return true;
}

// Keeps the hosted window alive while the widget's native window is replaced: the display
// destroys children together with their parent.
void QWinHost::parkHostedWindow() {
    if (!hosted || !NativeWindows::isWindow(hosted))
        return;
    NativeWindows::hide(hosted);
    NativeWindows::setParent(hosted, NativeWindows::root());
}

void QWinHost::forwardToToolkit(NativeMessage message, quintptr wParam, qintptr lParam) {
    if (pendingKey) {
        keyForwarded = true;
        return;
    }
    // A message that did not come from one of our own key events: the toolkit gets its own.
    const QEvent::Type type =
        message == NativeMessage::SysKeyUp ? QEvent::KeyRelease : QEvent::KeyPress;
    QKeyEvent key(type, int(wParam), Qt::KeyboardModifiers(int(lParam)));
    forwarding = true;
    QPointer<QWinHost> alive(this);
    QCoreApplication::sendEvent(this, &key);
    if (alive)
        forwarding = false;
}
