#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread (through a pipe that the
// handler writes to), so that a check stopped by systemd, cron or Ctrl-C still leaves the room
// and removes it before it exits. One object per process.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(const QString& signalName);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
};
