#pragma once

#include "check/checkreport.h"
#include "check/checkuser.h"
#include "lists/credential.h"
#include "room/duzsdk.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

struct ReceiveFigures;

// The conference part of the check, step by step: connect and authenticate, create a temporary
// room, two users join and publish, each subscribes to the other, first frame each way, media
// sampled for a while, then leave and uninit so that the room is removed on the server. Every
// step is timed into the report; the first failure ends the steps and goes straight to the
// clean-up, which also runs when the step deadline passes. GUI thread only.
class ConferenceCheck : public QObject, public brix::duz::IVEDOdivir::IListener {
    Q_OBJECT

public:
    // `report` must outlive the check; `clock` runs since the whole check started.
    ConferenceCheck(CheckReport& report, const QElapsedTimer& clock, QObject* parent = nullptr);
    ~ConferenceCheck() override;

    // `stepsDeadlineMs` and `cleanupDeadlineMs` are on `clock`.
    void start(const QString& server, const Credential& credential, int mediaSeconds,
               qint64 stepsDeadlineMs, qint64 cleanupDeadlineMs);
    // Ends the steps as a failure and cleans up; finished() follows.
    void abort(const QString& reason);
    bool failed() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }

signals:
    void progress(const QString& line);
    void finished();

private:
    // IVEDOdivir::IListener
    void onInitResult(int result) override;
    void onUninitResult(int reason) override;
    void onConnectionStateNotify(uint32_t, uint32_t, uint32_t) override {}
    void onServerTimeNotify(uint32_t, uint32_t, uint32_t) override {}
    void onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) override;
    void onDestroyRoomResult(uint32_t, int, uint32_t) override {}
    void onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) override {}

    void wireUser(CheckUser& user);
    void beginStep(const QString& name);
    void endStep(const QString& name, int code);
    void fail(const QString& name, const QString& reason);
    void onJoined(CheckUser& user, int code);
    void onPublished(CheckUser& user, int code);
    void onAnnounced(CheckUser& user);
    void onSubscribed(CheckUser& user, int code);
    // The first-frame step of `dir` ("1to2", "2to1"), started if it was not yet.
    StepResult* startFirstFrame(const QString& dir);
    void onFirstFrame(CheckUser& user);
    void startSampling();
    void finishSampling();
    void takeFigures(int index, bool atEnd);
    void onFigures(int index, bool atEnd, const ReceiveFigures& figures);
    void onUplinkRtt(int index, double seconds);
    void figuresArrived();
    void onStepsDeadline();
    void cleanUp();
    void waitForSessions();
    void finish();

    QString direction(const CheckUser& receiver) const;
    QString sdkMessage(int code) const;
    QString runningStep() const;

    CheckReport& report_;
    const QElapsedTimer& clock_;
    QString server_;
    int mediaSeconds_ = 5;
    qint64 cleanupDeadlineMs_ = 0;
    std::array<std::unique_ptr<CheckUser>, 2> users_;
    brix::RoomId roomId_;
    QString failure_;
    bool initialised_ = false;
    bool cleaningUp_ = false;
    bool finished_ = false;
    int framesSeen_ = 0;
    int figuresPending_ = 0;
    std::array<std::unique_ptr<ReceiveFigures>, 2> baseline_;
    std::array<double, 2> uplinkRtt_{{-1, -1}};
    QTimer stepsDeadline_;
    QTimer samplingTimer_;
    QTimer sessionPoll_;
};
