#include "check/conferencecheck.h"

#include "check/leftoverrooms.h"
#include "check/mediafigures.h"
#include "room/testroominfo.h"
#include "sdk/base/errorcodes.h"
#include "sdk/media/receivefigures.h"
#include "sdk/signalling/headlessmedia.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

using brix::duz::IVEDOdivir;

namespace {

const int kSessionPollMs = 20;
const uint32_t kRoomCallId = 1;

}  // namespace

ConferenceCheck::ConferenceCheck(CheckReport& report, const QElapsedTimer& clock, QObject* parent)
    : QObject(parent), report_(report), clock_(clock), steps_(report.steps, clock) {
    leftovers_.setGraceSeconds(LeftoverRooms::kDefaultGraceSeconds);
    connect(&leftovers_, &LeftoverSweep::described, this,
            [this](const QString& detail, bool settled) {
                report_.earlierRooms = detail;
                if (settled && !detail.isEmpty())
                    emit progress(detail);
            });
    connect(&steps_, &CheckSteps::progress, this, &ConferenceCheck::progress);
    report_.media = {DirectionFigures(), DirectionFigures()};
    report_.media[0].direction = QStringLiteral("1to2");
    report_.media[1].direction = QStringLiteral("2to1");
    for (int i = 0; i < 2; ++i) {
        users_[i] = std::make_unique<CheckUser>(i + 1);
        wireUser(*users_[i]);
    }
    stepsDeadline_.setSingleShot(true);
    connect(&stepsDeadline_, &QTimer::timeout, this, &ConferenceCheck::onStepsDeadline);
    samplingTimer_.setSingleShot(true);
    connect(&samplingTimer_, &QTimer::timeout, this, &ConferenceCheck::finishSampling);
    sessionPoll_.setInterval(kSessionPollMs);
    connect(&sessionPoll_, &QTimer::timeout, this, &ConferenceCheck::waitForSessions);
}

ConferenceCheck::~ConferenceCheck() {
    // Nothing of the SDK may call into this object once it is gone.
    for (auto& user : users_)
        user->leave();
    if (engineUp(phase_))
        IVEDOdivir::Instance()->uninit();
}

bool ConferenceCheck::engineUp(Phase phase) {
    return phase == Phase::Connecting || phase == Phase::CreatingRoom || phase == Phase::InRoom ||
           phase == Phase::Sampling;
}

void ConferenceCheck::moveTo(Phase next) {
    const Phase from = phase_;
    if (from == next || from == Phase::Finished)
        return;
    phase_ = next;
    switch (next) {
        case Phase::CreatingRoom:
            steps_.end(Step::Connect, true);
            createRoom();
            break;
        case Phase::InRoom:
            steps_.end(Step::CreateRoom, true);
            joinUsers();
            break;
        case Phase::Sampling:
            startSampling();
            break;
        case Phase::CleaningUp:
            cleanUp(from);
            break;
        case Phase::Finished:
            sessionPoll_.stop();
            emit finished();
            break;
        case Phase::Idle:
        case Phase::Connecting:
        case Phase::SessionLost:
            break;
    }
}

void ConferenceCheck::wireUser(CheckUser& user) {
    CheckUser* const u = &user;
    connect(u, &CheckUser::joined, this, [this, u](int code) { onJoined(*u, code); });
    connect(u, &CheckUser::published, this, [this, u](int code) { onPublished(*u, code); });
    connect(u, &CheckUser::remoteCameraAnnounced, this, [this, u] { onAnnounced(*u); });
    connect(u, &CheckUser::subscribed, this, [this, u](int code) { onSubscribed(*u, code); });
    connect(u, &CheckUser::firstFrame, this, [this, u] { onFirstFrame(*u); });
    connect(u, &CheckUser::framesStopped, this, [this, u] {
        const QString from = QString::number(MediaFigures::peerOf(u->number()));
        fail(Step::Media, QStringLiteral("video from user %1 to user %2 stopped (no frame for 3 s)")
                              .arg(from)
                              .arg(u->number()));
    });
    connect(u, &CheckUser::kicked, this,
            [this](const QString& why) { fail(steps_.current(), why); });
    connect(u, &CheckUser::mediaPath, this,
            [this, u](bool sending, const QString& label) { onMediaPath(*u, sending, label); });
}

void ConferenceCheck::useIceServers(const brix::duz::IceServers& servers) {
    iceServers_ = servers;
    iceServersSet_ = true;
}

// User 1's camera is direction "1to2": user 1 sends it, user 2 receives it.
void ConferenceCheck::onMediaPath(const CheckUser& user, bool sending, const QString& label) {
    const int direction = (user.number() == 1) == sending ? 0 : 1;
    (sending ? report_.media[direction].sendPath : report_.media[direction].receivePath) = label;
}

void ConferenceCheck::start(const QString& server, const Credential& credential, int mediaSeconds,
                            qint64 stepsDeadlineMs, qint64 cleanupDeadlineMs) {
    server_ = server;
    mediaSeconds_ = mediaSeconds;
    cleanupDeadlineMs_ = cleanupDeadlineMs;
    stepsDeadline_.start(int(std::max<qint64>(stepsDeadlineMs - clock_.elapsed(), 0)));
    HeadlessMedia::useGeneratedOnly();
    steps_.begin(Step::Connect);
    if (iceServersSet_) {
        const int refused = IVEDOdivir::Instance()->setIceServers(iceServers_);
        if (refused != 0) {
            fail(Step::Connect,
                 QStringLiteral("the STUN and TURN settings cannot be used: %1")
                     .arg(sdkMessage(refused)),
                 QStringLiteral("relay_settings"));
            return;
        }
    }
    const int code =
        IVEDOdivir::Instance()->init(this, server.toStdString(), credential.accessKey.toStdString(),
                                     credential.secretKey.toStdString());
    if (code != 0) {
        fail(Step::Connect,
             QStringLiteral("cannot use the server address %1: %2").arg(server, sdkMessage(code)),
             codeTag(code));
        return;
    }
    moveTo(Phase::Connecting);
}

void ConferenceCheck::abort(const QString& reason) {
    fail(steps_.current(), reason, QStringLiteral("stopped"));
}

void ConferenceCheck::onInitResult(int result) {
    if (phase_ != Phase::Connecting)
        return;
    if (result != 0) {
        moveTo(Phase::SessionLost);
        fail(Step::Connect,
             QStringLiteral("cannot connect to %1: %2").arg(server_, sdkMessage(result)),
             codeTag(result));
        return;
    }
    moveTo(Phase::CreatingRoom);
}

void ConferenceCheck::createRoom() {
    steps_.begin(Step::CreateRoom);
    brix::duz::RoomInfo info = TestRoomInfo::make(
        "duz-check", LeftoverRooms::description(QDateTime::currentDateTimeUtc()));
    uint32_t callId = kRoomCallId;
    const int code = IVEDOdivir::Instance()->createRoom(callId, info);
    if (code != 0)
        onCreateRoomResult(callId, code, {});
}

void ConferenceCheck::onUninitResult(int reason) {
    // Only a session that ends by itself reports here: the connection is gone.
    if (!steps())
        return;
    const Step during = steps_.current();
    moveTo(Phase::SessionLost);
    fail(during,
         QStringLiteral("the server went away during '%1': %2")
             .arg(steps_.at(during).title, sdkMessage(reason)),
         codeTag(reason));
}

void ConferenceCheck::onCreateRoomResult(uint32_t, int result, const brix::RoomId& roomId) {
    if (phase_ != Phase::CreatingRoom)
        return;
    if (result != 0 || roomId.empty()) {
        // When the connection went, the engine tells why next; that cause is the one to report.
        QPointer<ConferenceCheck> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, result] {
                if (self)
                    self->failCreateRoomUnlessLost(result);
            },
            Qt::QueuedConnection);
        return;
    }
    roomId_ = roomId;
    report_.roomCreated = true;
    report_.roomId = QString::fromStdString(roomId);
    leftovers_.start(roomId);
    moveTo(Phase::InRoom);
}

void ConferenceCheck::onListRoomsResult(uint32_t callId, int result,
                                        const std::vector<brix::duz::RoomInfo>& rooms) {
    if (engineUp(phase_))
        leftovers_.onListRoomsResult(callId, result, rooms);
}

void ConferenceCheck::onDestroyRoomResult(uint32_t callId, int result, uint32_t) {
    leftovers_.onDestroyRoomResult(callId, result);
}

void ConferenceCheck::failCreateRoomUnlessLost(int result) {
    if (phase_ != Phase::CreatingRoom)
        return;
    fail(Step::CreateRoom,
         QStringLiteral("the server did not create the test room: %1").arg(sdkMessage(result)),
         QStringLiteral("create_room_") + codeTag(result));
}

void ConferenceCheck::joinUsers() {
    // Unique per run, so that two checks of the same server never collide.
    const std::string run = std::to_string(QDateTime::currentMSecsSinceEpoch());
    for (auto& user : users_) {
        steps_.begin(CheckSteps::join(user->number()));
        int code = 0;
        if (!user->join(roomId_, "duz-check-" + run + "-" + std::to_string(user->number()), code)) {
            onJoined(*user, code);
            return;
        }
    }
}

void ConferenceCheck::onJoined(CheckUser& user, int code) {
    if (!steps())
        return;
    if (code != 0) {
        failWithCode(CheckSteps::join(user.number()),
                     QStringLiteral("user %1 could not join the room: %2")
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    steps_.end(CheckSteps::join(user.number()), true);
    steps_.begin(CheckSteps::publish(user.number()));
    int refused = 0;
    if (!user.publish(refused))
        onPublished(user, refused);
}

void ConferenceCheck::onPublished(CheckUser& user, int code) {
    if (!steps() || !steps_.running(CheckSteps::publish(user.number())))
        return;
    if (code != 0) {
        failWithCode(CheckSteps::publish(user.number()),
                     QStringLiteral("user %1 could not publish: %2")
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    steps_.end(CheckSteps::publish(user.number()), true);
}

void ConferenceCheck::onAnnounced(CheckUser& user) {
    if (steps())
        steps_.begin(CheckSteps::subscribe(user.number()));
}

void ConferenceCheck::onSubscribed(CheckUser& user, int code) {
    if (!steps())
        return;
    if (code != 0 && !ErrorCodes::relayReason(code).empty()) {
        failWithCode(CheckSteps::subscribe(user.number()),
                     QStringLiteral("no media from user %1 reached user %2: %3")
                         .arg(MediaFigures::peerOf(user.number()))
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    if (code != 0) {
        const QString from = QString::number(MediaFigures::peerOf(user.number()));
        // Relay only, the media's way is this machine to the relay and the relay to the server.
        const QString blocked =
            iceServers_.relayOnly
                ? QStringLiteral("the TURN relay or its ports towards the server may be blocked")
                : QStringLiteral(
                      "UDP between this machine and the server's media ports may be blocked");
        fail(CheckSteps::subscribe(user.number()),
             QStringLiteral("no media from user %1 reached user %2: %3. Signalling works, so %4")
                 .arg(from)
                 .arg(user.number())
                 .arg(sdkMessage(code), blocked));
        return;
    }
    steps_.end(CheckSteps::subscribe(user.number()), true);
    startFirstFrame(user);
}

StepResult& ConferenceCheck::startFirstFrame(const CheckUser& receiver) {
    StepResult& s = steps_.at(CheckSteps::firstFrame(receiver.number()));
    if (s.state == StepResult::State::NotRun) {
        // The first frame's time counts from the subscribe request, as a viewer waits.
        s.state = StepResult::State::Running;
        s.startMs = steps_.at(CheckSteps::subscribe(receiver.number())).startMs;
    }
    return s;
}

void ConferenceCheck::onFirstFrame(CheckUser& user) {
    if (!steps())
        return;
    const StepResult& s = startFirstFrame(user);
    if (s.state == StepResult::State::Ok)
        return;
    steps_.end(CheckSteps::firstFrame(user.number()), true);
    report_.media[MediaFigures::receivedBy(user.number())].firstFrameSeconds = s.seconds();
    if (++framesSeen_ == 2)
        moveTo(Phase::Sampling);
}

void ConferenceCheck::startSampling() {
    steps_.begin(Step::Media);
    figuresPending_ = 2;
    takeFigures(0, false);
    takeFigures(1, false);
}

void ConferenceCheck::finishSampling() {
    figuresPending_ = 4;
    takeFigures(0, true);
    takeFigures(1, true);
    // The receiving side gets no round-trip time; the sender learns one from the server.
    for (int index = 0; index < 2; ++index) {
        QPointer<ConferenceCheck> self(this);
        HeadlessMedia::requestUplinkRtt(users_[index]->room(), [self, index](double seconds) {
            if (self)
                self->onUplinkRtt(index, seconds);
        });
    }
}

void ConferenceCheck::onUplinkRtt(int index, double seconds) {
    if (!steps())
        return;
    uplinkRtt_[index] = seconds;
    figuresArrived();
}

void ConferenceCheck::figuresArrived() {
    if (--figuresPending_ != 0)
        return;
    for (int index = 0; index < 2; ++index) {
        DirectionFigures& d = report_.media[index];
        if (d.rttMs < 0 && uplinkRtt_[index] >= 0)
            d.rttMs = uplinkRtt_[index] * 1000;
    }
    steps_.end(Step::Media, true);
    moveTo(Phase::CleaningUp);
}

// Direction 0 is user 1's video at user 2 ("1to2"), direction 1 the other way.
void ConferenceCheck::takeFigures(int index, bool atEnd) {
    CheckUser& receiver = *users_[MediaFigures::receiverOf(index) - 1];
    QPointer<ConferenceCheck> self(this);
    const bool requested = HeadlessMedia::requestFigures(
        receiver.video(), receiver.remoteCamera(), [self, index, atEnd](const ReceiveFigures& f) {
            if (self)
                self->onFigures(index, atEnd, f);
        });
    if (!requested)
        fail(Step::Media,
             QStringLiteral("the subscription of user %1 is gone").arg(receiver.number()));
}

void ConferenceCheck::onFigures(int index, bool atEnd, const ReceiveFigures& figures) {
    if (!steps())
        return;
    if (!atEnd) {
        baseline_[index] = std::make_unique<ReceiveFigures>(figures);
        if (--figuresPending_ == 0)
            samplingTimer_.start(mediaSeconds_ * 1000);
        return;
    }
    MediaFigures::between(*baseline_[index], figures, report_.media[index]);
    figuresArrived();
}

void ConferenceCheck::onStepsDeadline() {
    const Step during = steps_.current();
    QString reason =
        QStringLiteral("'%1' did not finish within the time limit").arg(steps_.at(during).title);
    if (during == Step::Connect)
        reason = QStringLiteral(
                     "%1 did not answer within the time limit: something accepts "
                     "connections there but does not answer as a Janus server")
                     .arg(server_);
    if (during == Step::Subscribe1to2 || during == Step::Subscribe2to1 ||
        during == Step::FirstFrame1to2 || during == Step::FirstFrame2to1) {
        const bool oneToTwo = during == Step::Subscribe1to2 || during == Step::FirstFrame1to2;
        const DirectionFigures& d = report_.media[oneToTwo ? 0 : 1];
        reason = iceServers_.relayOnly
                     ? QStringLiteral(
                           "no video from user %1 reached user %2 in time through the TURN "
                           "relay: signalling works, so the relay or its ports towards the "
                           "server may be blocked")
                           .arg(d.fromUser())
                           .arg(d.toUser())
                     : QStringLiteral(
                           "no video from user %1 reached user %2 in time: signalling "
                           "works, so media (UDP) between this machine and the server may "
                           "be blocked")
                           .arg(d.fromUser())
                           .arg(d.toUser());
    }
    fail(during, reason, steps_.at(during).name + QStringLiteral("_timeout"));
}

void ConferenceCheck::fail(Step which, const QString& reason, const QString& tag) {
    if (phase_ >= Phase::CleaningUp || !failure_.isEmpty())
        return;
    failure_ = reason;
    report_.failureReason = tag.isEmpty() ? steps_.at(which).name + QStringLiteral("_failed") : tag;
    steps_.at(which).detail = reason;
    steps_.end(which, false);
    emit progress(QStringLiteral("failed: ") + reason);
    moveTo(Phase::CleaningUp);
}

void ConferenceCheck::failWithCode(Step which, const QString& reason, int code) {
    const bool relay = !ErrorCodes::relayReason(code).empty();
    if (relay && phase_ < Phase::CleaningUp && failure_.isEmpty())
        report_.relayCode = code;
    fail(which, reason, relay ? codeTag(code) : QString());
}

// Only what was started is undone: a user that never joined does not leave, and without a
// session there is no room to remove; those steps stay "not run".
void ConferenceCheck::cleanUp(Phase from) {
    stepsDeadline_.stop();
    samplingTimer_.stop();
    // Steps cut short by the failure stay visible as unfinished.
    steps_.cutShort();
    if (users_[0]->inRoom() || users_[1]->inRoom()) {
        steps_.begin(Step::Leave);
        for (auto& user : users_)
            user->leave();
        steps_.end(Step::Leave, true);
    }
    const bool connected = steps_.ok(Step::Connect);
    if (connected)
        steps_.begin(Step::RemoveRoom);
    if (engineUp(from))
        IVEDOdivir::Instance()->uninit();
    if (!connected) {
        moveTo(Phase::Finished);
        return;
    }
    waitForSessions();
    if (phase_ != Phase::Finished)
        sessionPoll_.start();
}

void ConferenceCheck::waitForSessions() {
    if (HeadlessMedia::sessionsClosed() && roomFateKnown()) {
        steps_.end(Step::RemoveRoom, steps_.at(Step::RemoveRoom).detail.isEmpty());
        moveTo(Phase::Finished);
        return;
    }
    if (clock_.elapsed() >= cleanupDeadlineMs_) {
        StepResult& s = steps_.at(Step::RemoveRoom);
        if (s.detail.isEmpty())
            s.detail = report_.roomCreated && !report_.roomRemoved
                           ? QStringLiteral(
                                 "the server did not confirm the removal of room %1 "
                                 "in time; it may still be there")
                                 .arg(QString::fromStdString(roomId_))
                           : QStringLiteral(
                                 "the server did not confirm the end of the session "
                                 "in time");
        steps_.end(Step::RemoveRoom, false);
        moveTo(Phase::Finished);
    }
}

bool ConferenceCheck::roomFateKnown() {
    if (!report_.roomCreated || report_.roomRemoved ||
        !steps_.at(Step::RemoveRoom).detail.isEmpty())
        return true;
    const int fate = IVEDOdivir::Instance()->roomRemovalResult(roomId_);
    if (fate == brix::duz::RoomRemovalPending)
        return false;
    if (fate == 0) {
        report_.roomRemoved = true;
        return true;
    }
    const QString why = fate == brix::duz::RoomRemovalUnknown
                            ? QStringLiteral("the engine does not know the room")
                            : sdkMessage(fate);
    steps_.at(Step::RemoveRoom).detail =
        QStringLiteral("room %1 was not removed: %2").arg(QString::fromStdString(roomId_), why);
    return true;
}

QString ConferenceCheck::codeTag(int code) {
    return QString::fromStdString(ErrorCodes::tag(code));
}

QString ConferenceCheck::sdkMessage(int code) const {
    if (code < 0)
        return QStringLiteral("the SDK gave no room object");
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}
