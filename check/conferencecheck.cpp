#include "check/conferencecheck.h"

#include "check/leftoverrooms.h"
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
const uint32_t kListCallId = 2;
// Removals of earlier checks' rooms count up from here.
const uint32_t kFirstLeftoverCallId = 100;

struct StepTitle {
    const char* name;
    const char* title;
};

// In the order of ConferenceCheck::Step.
const StepTitle kSteps[] = {
    {"connect", "connect and authenticate"},
    {"create_room", "create the test room"},
    {"join_user1", "user 1 joins"},
    {"join_user2", "user 2 joins"},
    {"publish_user1", "user 1 publishes test video and tone"},
    {"publish_user2", "user 2 publishes test video and tone"},
    {"subscribe_1to2", "user 2 subscribes to user 1's video"},
    {"subscribe_2to1", "user 1 subscribes to user 2's video"},
    {"first_frame_1to2", "first frame from user 1 at user 2"},
    {"first_frame_2to1", "first frame from user 2 at user 1"},
    {"media", "media sampling"},
    {"leave", "both users leave"},
    {"remove_room", "remove the room and close the session"},
};

}  // namespace

ConferenceCheck::ConferenceCheck(CheckReport& report, const QElapsedTimer& clock, QObject* parent)
    : QObject(parent), report_(report), clock_(clock) {
    roomGraceSeconds_ = LeftoverRooms::graceSeconds();
    for (const StepTitle& step : kSteps) {
        StepResult result;
        result.name = QString::fromLatin1(step.name);
        result.title = QString::fromLatin1(step.title);
        report_.steps.push_back(result);
    }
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
            endStep(Step::Connect, 0);
            createRoom();
            break;
        case Phase::InRoom:
            endStep(Step::CreateRoom, 0);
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
        const QString from = QString::number(3 - u->number());
        fail(Step::Media, QStringLiteral("video from user %1 to user %2 stopped (no frame for 3 s)")
                              .arg(from)
                              .arg(u->number()));
    });
    connect(u, &CheckUser::kicked, this, [this](const QString& why) { fail(runningStep(), why); });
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
    beginStep(Step::Connect);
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
    fail(runningStep(), reason, QStringLiteral("stopped"));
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
    beginStep(Step::CreateRoom);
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
    const Step during = runningStep();
    moveTo(Phase::SessionLost);
    fail(during,
         QStringLiteral("the server went away during '%1': %2")
             .arg(step(during).title, sdkMessage(reason)),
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
    lookForLeftovers();
    moveTo(Phase::InRoom);
}

void ConferenceCheck::lookForLeftovers() {
    const int code = IVEDOdivir::Instance()->listRooms(kListCallId);
    if (code != 0)
        onListRoomsResult(kListCallId, code, {});
}

void ConferenceCheck::onListRoomsResult(uint32_t callId, int result,
                                        const std::vector<brix::duz::RoomInfo>& rooms) {
    if (callId != kListCallId || !engineUp(phase_))
        return;
    if (result != 0) {
        report_.earlierRooms =
            QStringLiteral("rooms left by earlier checks were not looked for: %1")
                .arg(result == brix::duz::RoomListUnsupported
                         ? QStringLiteral("the engine cannot list rooms")
                         : sdkMessage(result));
        return;
    }
    uint32_t next = kFirstLeftoverCallId;
    for (const brix::duz::RoomInfo& room :
         LeftoverRooms::pick(rooms, roomId_, QDateTime::currentDateTimeUtc(), roomGraceSeconds_)) {
        const uint32_t removal = next++;
        leftoverPending_[removal] = QString::fromStdString(room.text[0]);
        const int code = IVEDOdivir::Instance()->destroyRoom(removal, room);
        if (code != 0)
            settleLeftover(removal, code);
    }
    describeLeftovers();
}

void ConferenceCheck::onDestroyRoomResult(uint32_t callId, int result, uint32_t) {
    if (leftoverPending_.count(callId) == 0)
        return;
    settleLeftover(callId, result);
    describeLeftovers();
}

void ConferenceCheck::settleLeftover(uint32_t callId, int result) {
    const QString room = leftoverPending_[callId];
    leftoverPending_.erase(callId);
    if (result == 0)
        leftoverRemoved_ << room;
    else
        leftoverFailed_ << QStringLiteral("%1 (%2)").arg(room, sdkMessage(result));
}

void ConferenceCheck::describeLeftovers() {
    report_.earlierRooms =
        LeftoverRooms::summary(leftoverRemoved_, leftoverFailed_, int(leftoverPending_.size()));
    if (leftoverPending_.empty() && !report_.earlierRooms.isEmpty())
        emit progress(report_.earlierRooms);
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
        beginStep(joinStep(*user));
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
        failWithCode(joinStep(user),
                     QStringLiteral("user %1 could not join the room: %2")
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    endStep(joinStep(user), 0);
    beginStep(publishStep(user));
    int refused = 0;
    if (!user.publish(refused))
        onPublished(user, refused);
}

void ConferenceCheck::onPublished(CheckUser& user, int code) {
    if (!steps() || !running(publishStep(user)))
        return;
    if (code != 0) {
        failWithCode(publishStep(user),
                     QStringLiteral("user %1 could not publish: %2")
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    endStep(publishStep(user), 0);
}

void ConferenceCheck::onAnnounced(CheckUser& user) {
    if (steps())
        beginStep(subscribeStep(user));
}

void ConferenceCheck::onSubscribed(CheckUser& user, int code) {
    if (!steps())
        return;
    if (code != 0 && !relayReason(code).isEmpty()) {
        failWithCode(subscribeStep(user),
                     QStringLiteral("no media from user %1 reached user %2: %3")
                         .arg(3 - user.number())
                         .arg(user.number())
                         .arg(sdkMessage(code)),
                     code);
        return;
    }
    if (code != 0) {
        const QString from = QString::number(3 - user.number());
        // Relay only, the media's way is this machine to the relay and the relay to the server.
        const QString blocked =
            iceServers_.relayOnly
                ? QStringLiteral("the TURN relay or its ports towards the server may be blocked")
                : QStringLiteral(
                      "UDP between this machine and the server's media ports may be blocked");
        fail(subscribeStep(user),
             QStringLiteral("no media from user %1 reached user %2: %3. Signalling works, so %4")
                 .arg(from)
                 .arg(user.number())
                 .arg(sdkMessage(code), blocked));
        return;
    }
    endStep(subscribeStep(user), 0);
    startFirstFrame(user);
}

StepResult& ConferenceCheck::startFirstFrame(const CheckUser& receiver) {
    StepResult& s = step(firstFrameStep(receiver));
    if (s.state == StepResult::State::NotRun) {
        // The first frame's time counts from the subscribe request, as a viewer waits.
        s.state = StepResult::State::Running;
        s.startMs = step(subscribeStep(receiver)).startMs;
    }
    return s;
}

void ConferenceCheck::onFirstFrame(CheckUser& user) {
    if (!steps())
        return;
    const StepResult& s = startFirstFrame(user);
    if (s.state == StepResult::State::Ok)
        return;
    endStep(firstFrameStep(user), 0);
    report_.media[3 - user.number() - 1].firstFrameSeconds = s.seconds();
    if (++framesSeen_ == 2)
        moveTo(Phase::Sampling);
}

void ConferenceCheck::startSampling() {
    beginStep(Step::Media);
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
    endStep(Step::Media, 0);
    moveTo(Phase::CleaningUp);
}

// Direction 0 is user 1's video at user 2 ("1to2"), direction 1 the other way.
void ConferenceCheck::takeFigures(int index, bool atEnd) {
    CheckUser& receiver = *users_[1 - index];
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
    const ReceiveFigures& b = *baseline_[index];
    DirectionFigures& d = report_.media[index];
    d.sampled = true;
    d.spanSeconds = std::max<qint64>(figures.takenAtMs - b.takenAtMs, 1) / 1000.0;
    d.framesDecoded = figures.videoFrames - b.videoFrames;
    d.framesPerSecond = d.framesDecoded / d.spanSeconds;
    const StreamSpan video = StreamSpan::between(b.video, figures.video);
    d.bitrateKbps = video.kbitPerSecond(d.spanSeconds);
    d.packetsReceived = video.packetsReceived;
    d.packetsLost = video.packetsLost;
    d.lossPercent = video.lossPercent();
    d.jitterMs = figures.video.jitterSeconds >= 0 ? figures.video.jitterSeconds * 1000 : -1;
    d.rttMs = figures.rttSeconds >= 0 ? figures.rttSeconds * 1000 : -1;
    d.audioPackets = figures.audioPackets - b.audioPackets;
    d.audioLossPercent = StreamSpan::between(b.audio, figures.audio).lossPercent();
    d.width = figures.width;
    d.height = figures.height;
    d.frameSamples = figures.frames.samples - b.frames.samples;
    d.blackSamples = figures.frames.black - b.frames.black;
    d.comparedSamples = figures.frames.compared - b.frames.compared;
    d.unchangedSamples = figures.frames.unchanged - b.frames.unchanged;
    d.meanLuma = figures.frames.meanLuma;
    d.black = d.frameSamples > 0 && d.blackSamples * 2 > d.frameSamples;
    // A live picture changes between nearly all samples; decoder hiccups may repeat a few.
    d.frozen = d.comparedSamples > 0 && d.unchangedSamples * 4 > d.comparedSamples * 3;
    figuresArrived();
}

void ConferenceCheck::onStepsDeadline() {
    const Step during = runningStep();
    QString reason =
        QStringLiteral("'%1' did not finish within the time limit").arg(step(during).title);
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
    fail(during, reason, step(during).name + QStringLiteral("_timeout"));
}

StepResult& ConferenceCheck::step(Step which) {
    return report_.steps[int(which)];
}

bool ConferenceCheck::running(Step which) {
    return step(which).state == StepResult::State::Running;
}

void ConferenceCheck::beginStep(Step which) {
    StepResult& s = step(which);
    if (s.state != StepResult::State::NotRun)
        return;
    s.state = StepResult::State::Running;
    s.startMs = clock_.elapsed();
}

void ConferenceCheck::endStep(Step which, int code) {
    StepResult& s = step(which);
    if (s.state == StepResult::State::Ok || s.state == StepResult::State::Failed)
        return;
    if (s.startMs < 0)
        s.startMs = clock_.elapsed();
    s.endMs = clock_.elapsed();
    s.state = code == 0 ? StepResult::State::Ok : StepResult::State::Failed;
    emit progress(QStringLiteral("%1: %2 (%3 s)")
                      .arg(s.title, code == 0 ? QStringLiteral("ok") : QStringLiteral("failed"),
                           QString::number(s.seconds(), 'f', 3)));
}

void ConferenceCheck::fail(Step which, const QString& reason, const QString& tag) {
    if (phase_ >= Phase::CleaningUp || !failure_.isEmpty())
        return;
    failure_ = reason;
    report_.failureReason = tag.isEmpty() ? step(which).name + QStringLiteral("_failed") : tag;
    step(which).detail = reason;
    endStep(which, 1);
    emit progress(QStringLiteral("failed: ") + reason);
    moveTo(Phase::CleaningUp);
}

void ConferenceCheck::failWithCode(Step which, const QString& reason, int code) {
    const QString relay = relayReason(code);
    if (!relay.isEmpty() && phase_ < Phase::CleaningUp && failure_.isEmpty())
        report_.relayReason = relay;
    fail(which, reason, relay.isEmpty() ? QString() : codeTag(code));
}

// Only what was started is undone: a user that never joined does not leave, and without a
// session there is no room to remove; those steps stay "not run".
void ConferenceCheck::cleanUp(Phase from) {
    stepsDeadline_.stop();
    samplingTimer_.stop();
    // Steps cut short by the failure stay visible as unfinished.
    for (StepResult& s : report_.steps)
        if (s.state == StepResult::State::Running) {
            s.state = StepResult::State::Failed;
            s.endMs = clock_.elapsed();
            if (s.detail.isEmpty())
                s.detail = QStringLiteral("not finished when the check ended");
        }
    if (users_[0]->inRoom() || users_[1]->inRoom()) {
        beginStep(Step::Leave);
        for (auto& user : users_)
            user->leave();
        endStep(Step::Leave, 0);
    }
    const bool connected = step(Step::Connect).state == StepResult::State::Ok;
    if (connected)
        beginStep(Step::RemoveRoom);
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
        endStep(Step::RemoveRoom, step(Step::RemoveRoom).detail.isEmpty() ? 0 : 1);
        moveTo(Phase::Finished);
        return;
    }
    if (clock_.elapsed() >= cleanupDeadlineMs_) {
        StepResult& s = step(Step::RemoveRoom);
        if (s.detail.isEmpty())
            s.detail = report_.roomCreated && !report_.roomRemoved
                           ? QStringLiteral(
                                 "the server did not confirm the removal of room %1 "
                                 "in time; it may still be there")
                                 .arg(QString::fromStdString(roomId_))
                           : QStringLiteral(
                                 "the server did not confirm the end of the session "
                                 "in time");
        endStep(Step::RemoveRoom, 1);
        moveTo(Phase::Finished);
    }
}

bool ConferenceCheck::roomFateKnown() {
    if (!report_.roomCreated || report_.roomRemoved || !step(Step::RemoveRoom).detail.isEmpty())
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
    step(Step::RemoveRoom).detail =
        QStringLiteral("room %1 was not removed: %2").arg(QString::fromStdString(roomId_), why);
    return true;
}

ConferenceCheck::Step ConferenceCheck::joinStep(const CheckUser& user) {
    return user.number() == 1 ? Step::JoinUser1 : Step::JoinUser2;
}

ConferenceCheck::Step ConferenceCheck::publishStep(const CheckUser& user) {
    return user.number() == 1 ? Step::PublishUser1 : Step::PublishUser2;
}

// User 2 receives user 1's camera ("1to2"), user 1 the other way.
ConferenceCheck::Step ConferenceCheck::subscribeStep(const CheckUser& receiver) {
    return receiver.number() == 2 ? Step::Subscribe1to2 : Step::Subscribe2to1;
}

ConferenceCheck::Step ConferenceCheck::firstFrameStep(const CheckUser& receiver) {
    return receiver.number() == 2 ? Step::FirstFrame1to2 : Step::FirstFrame2to1;
}

QString ConferenceCheck::codeTag(int code) {
    switch (code) {
        case ErrorCodes::AddressEmpty:
        case ErrorCodes::AddressScheme:
        case ErrorCodes::AddressInvalid:
        case ErrorCodes::AddressPort:
            return QStringLiteral("bad_address");
        case ErrorCodes::HostNotFound:
            return QStringLiteral("host_not_found");
        case ErrorCodes::NothingListening:
            return QStringLiteral("nothing_listening");
        case ErrorCodes::CredentialRefused:
            return QStringLiteral("credential_refused");
        case ErrorCodes::NotJanus:
            return QStringLiteral("not_janus");
        case ErrorCodes::TlsUntrusted:
        case ErrorCodes::TlsHostMismatch:
        case ErrorCodes::TlsExpired:
        case ErrorCodes::TlsFailed:
            return QStringLiteral("tls");
        case ErrorCodes::Timeout:
        case ErrorCodes::NoFinalAnswer:
            return QStringLiteral("no_answer");
        case ErrorCodes::ConnectionLost:
            return QStringLiteral("connection_lost");
        case ErrorCodes::SessionExpired:
            return QStringLiteral("session_expired");
        case ErrorCodes::ServerStalled:
            return QStringLiteral("server_stalled");
        case ErrorCodes::MessageTooLarge:
        case ErrorCodes::ProtocolError:
            return QStringLiteral("protocol_error");
        case ErrorCodes::NoRelayCandidate:
            return QStringLiteral("relay_no_candidate");
        case ErrorCodes::TurnLoginRefused:
            return QStringLiteral("relay_credentials");
        case ErrorCodes::TurnUnreachable:
            return QStringLiteral("relay_unreachable");
        case ErrorCodes::RelayNoMedia:
            return QStringLiteral("relay_ports_blocked");
        default:
            break;
    }
    return QStringLiteral("error_%1").arg(code);
}

QString ConferenceCheck::relayReason(int code) {
    switch (code) {
        case ErrorCodes::NoRelayCandidate:
            return QStringLiteral("no relay candidate");
        case ErrorCodes::TurnLoginRefused:
            return QStringLiteral("credentials");
        case ErrorCodes::TurnUnreachable:
            return QStringLiteral("unreachable");
        case ErrorCodes::RelayNoMedia:
            return QStringLiteral("relay ports blocked");
        default:
            break;
    }
    return QString();
}

QString ConferenceCheck::sdkMessage(int code) const {
    if (code < 0)
        return QStringLiteral("the SDK gave no room object");
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}

ConferenceCheck::Step ConferenceCheck::runningStep() const {
    int last = -1;
    for (int i = 0; i < report_.steps.size(); ++i)
        if (report_.steps[i].state == StepResult::State::Running)
            last = i;
    if (last >= 0)
        return Step(last);
    for (int i = 0; i < report_.steps.size(); ++i)
        if (report_.steps[i].state == StepResult::State::NotRun)
            return Step(i);
    return Step::RemoveRoom;
}
