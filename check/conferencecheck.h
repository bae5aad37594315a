#pragma once

#include "check/checkreport.h"
#include "check/checksteps.h"
#include "check/checkuser.h"
#include "check/leftoversweep.h"
#include "common/credential.h"
#include "duzsdk.h"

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
// clean-up, which also runs when the step deadline passes. The check moves through its phases
// in one place, moveTo(). GUI thread only.
class ConferenceCheck : public QObject, public brix::duz::IVEDOdivir::IListener {
    Q_OBJECT

public:
    // `report` must outlive the check; `clock` runs since the whole check started.
    ConferenceCheck(CheckReport& report, const QElapsedTimer& clock, QObject* parent = nullptr);
    ~ConferenceCheck() override;

    // The STUN and TURN servers of both users' calls (before start()); none: direct calls.
    void useIceServers(const brix::duz::IceServers& servers);
    // Rooms of earlier checks older than this are removed (before start()).
    void setRoomGraceSeconds(qint64 seconds) { leftovers_.setGraceSeconds(seconds); }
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
    enum class Phase {
        Idle,          // not started
        Connecting,    // init accepted, its outcome not yet known
        CreatingRoom,  // connected; the room is requested
        InRoom,        // the users join, publish, subscribe and wait for the first frames
        Sampling,      // media flows both ways and is measured
        SessionLost,   // the engine ended the session by itself (or never opened one)
        CleaningUp,    // the users leave and the engine uninitialises
        Finished,
    };
    using Step = CheckSteps::Step;

    // IVEDOdivir::IListener
    void onInitResult(int result) override;
    void onUninitResult(int reason) override;
    void onConnectionStateNotify(uint32_t, uint32_t, uint32_t) override {}
    void onServerTimeNotify(uint32_t, uint32_t, uint32_t) override {}
    void onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) override;
    void onDestroyRoomResult(uint32_t callId, int result, uint32_t) override;
    void onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void onListRoomsResult(uint32_t callId, int result,
                           const std::vector<brix::duz::RoomInfo>& rooms) override;

    // The one place where the phase changes; what entering a phase starts happens here.
    void moveTo(Phase next);
    // In `phase` the engine has a session that uninit must end.
    static bool engineUp(Phase phase);
    bool steps() const { return phase_ < Phase::SessionLost; }

    void wireUser(CheckUser& user);
    // `tag` is the failure's short name for the reports' reason label; by default the step's.
    void fail(Step which, const QString& reason, const QString& tag = QString());
    // The same for a failure the SDK gave `code` for: a relay's failure keeps its cause.
    void failWithCode(Step which, const QString& reason, int code);
    void onMediaPath(const CheckUser& user, bool sending, const QString& label);
    // The short name of an SDK result code for the reason label (the result-code table's).
    static QString codeTag(int code);
    void createRoom();
    void joinUsers();
    void onJoined(CheckUser& user, int code);
    void onPublished(CheckUser& user, int code);
    void onAnnounced(CheckUser& user);
    void onSubscribed(CheckUser& user, int code);
    // The first-frame step towards `receiver`, started if it was not yet.
    StepResult& startFirstFrame(const CheckUser& receiver);
    void onFirstFrame(CheckUser& user);
    void startSampling();
    void finishSampling();
    void takeFigures(int index, bool atEnd);
    void onFigures(int index, bool atEnd, const ReceiveFigures& figures);
    void onUplinkRtt(int index, double seconds);
    void figuresArrived();
    void onStepsDeadline();
    void cleanUp(Phase from);
    void waitForSessions();
    // The room's removal as the engine knows it; false while it is still unanswered.
    bool roomFateKnown();
    // A room request cut short by a lost connection: the cause follows in onUninitResult.
    void failCreateRoomUnlessLost(int result);

    QString sdkMessage(int code) const;

    CheckReport& report_;
    const QElapsedTimer& clock_;
    CheckSteps steps_;
    Phase phase_ = Phase::Idle;
    QString server_;
    brix::duz::IceServers iceServers_;
    bool iceServersSet_ = false;
    int mediaSeconds_ = 5;
    qint64 cleanupDeadlineMs_ = 0;
    std::array<std::unique_ptr<CheckUser>, 2> users_;
    brix::RoomId roomId_;
    // Rooms of earlier checks left on the server are removed beside the check.
    LeftoverSweep leftovers_;
    QString failure_;
    int framesSeen_ = 0;
    int figuresPending_ = 0;
    std::array<std::unique_ptr<ReceiveFigures>, 2> baseline_;
    std::array<double, 2> uplinkRtt_{{-1, -1}};
    QTimer stepsDeadline_;
    QTimer samplingTimer_;
    QTimer sessionPoll_;
};
