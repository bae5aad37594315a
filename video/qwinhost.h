#pragma once

#include <QWidget>

#include "video/nativewindows.h"

class QKeyEvent;

// Hosts one native window inside the widget tree: the window comes from createHostedWindow()
// when the widget is polished, becomes a child of the widget's own native window and is kept
// exactly as large as the widget. Keyboard focus stays with the toolkit; the host hands its focus
// and keys to the window as messages, and Tab and Alt keys also go on to the toolkit.
class QWinHost : public QWidget {
    Q_OBJECT

public:
    explicit QWinHost(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QWinHost() override;

    NativeWindowId hostedWindow() const { return hosted; }

    // The window class "VideoRenderClass", registered once per process.
    static bool registerRenderWindowClass();
    // A render window under `parent`; 0 without a display or when the class is not ours.
    static NativeWindowId createRenderWindow(NativeWindowId parent);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

    // The window to host, made as a child of `parent`; 0 for none.
    virtual NativeWindowId createHostedWindow(NativeWindowId parent);
    // A message of a render window lying in this host, from the render window procedure: its
    // focus, pointer and left button (without event details: the toolkit never saw them). True
    // when the host took it; the procedure then answers 0 without default processing. The host's
    // own version takes every message and does nothing with it.
    virtual bool renderWindowMessage(NativeMessage message);

    void reparentHostedWindow();
    static qintptr hostWindowProc(NativeWindowId window, NativeMessage message, quintptr wParam,
                                  qintptr lParam);
    static qintptr renderWindowProc(NativeWindowId window, NativeMessage message, quintptr wParam,
                                    qintptr lParam);

private:
    void adoptHostedWindow();
    void subclassHostedWindow();
    void fitHostedWindow(bool show);
    bool keyToHostedWindow(QKeyEvent* event);
    bool focusToHostedWindow(QEvent* event);
    void parkHostedWindow();
    void forwardToToolkit(NativeMessage message, quintptr wParam, qintptr lParam);

    NativeWindowProcedure previousWindowProc = nullptr;
    bool ownsWindow = false;
    NativeWindowId hosted = 0;
    // The key event being handed to the hosted window, and whether its procedure passed it on.
    QKeyEvent* pendingKey = nullptr;
    bool keyForwarded = false;
    bool forwarding = false;

    static bool renderClassRegistered;
};
