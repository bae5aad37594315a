#pragma once

#include <QWidget>

// Placeholder until the native video frames are written: a video frame with its render handle.
class CVideoView : public QWidget {
    Q_OBJECT

public:
    explicit CVideoView(QWidget* parent = nullptr);
    int renderHandle() const { return handle; }

signals:
    void doubleClick();
    void click();

private:
    int handle = 0;
};
