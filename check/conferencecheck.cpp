#include "check/conferencecheck.h"

#include "sdk/headlessmedia.h"
#include "sdk/receivefigures.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

using brix::duz::IVEDOdivir;

namespace {

const int kSessionPollMs = 20;
// Bit 31 of the room flags: the engine removes the room when it uninitialises.
const uint32_t kTemporaryRoom = 1u << 31;
const uint32_t kRoomCallId = 1;

struct StepTitle {
    const char* name;
    const char* title;
};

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
    if (initialised_ && !cleaningUp_)
        IVEDOdivir::Instance()->uninit();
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
        fail(QStringLiteral("media"),
             QStringLiteral("video from user %1 to user %2 stopped (no frame for 3 s)")
                 .arg(from)
                 .arg(u->number()));
    });
    connect(u, &CheckUser::kicked, this, [this](const QString& why) { fail(runningStep(), why); });
}

void ConferenceCheck::start(const QString& server, const Credential& credential, int mediaSeconds,
                            qint64 stepsDeadlineMs, qint64 cleanupDeadlineMs) {
    server_ = server;
    mediaSeconds_ = mediaSeconds;
    cleanupDeadlineMs_ = cleanupDeadlineMs;
    stepsDeadline_.start(int(std::max<qint64>(stepsDeadlineMs - clock_.elapsed(), 0)));
    HeadlessMedia::useGeneratedOnly();
    beginStep(QStringLiteral("connect"));
    const int code =
        IVEDOdivir::Instance()->init(this, server.toStdString(), credential.accessKey.toStdString(),
                                     credential.secretKey.toStdString());
    if (code != 0) {
        fail(QStringLiteral("connect"),
             QStringLiteral("cannot use the server address %1: %2").arg(server, sdkMessage(code)));
        return;
    }
    initialised_ = true;
}

void ConferenceCheck::abort(const QString& reason) {
    fail(runningStep(), reason);
}

void ConferenceCheck::onInitResult(int result) {
    if (cleaningUp_)
        return;
    if (result != 0) {
        initialised_ = false;
        fail(QStringLiteral("connect"),
             QStringLiteral("cannot connect to %1: %2").arg(server_, sdkMessage(result)));
        return;
    }
    endStep(QStringLiteral("connect"), 0);
    beginStep(QStringLiteral("create_room"));
    brix::duz::RoomInfo info;
    info.text[1] = "duz-check monitoring room";
    info.text[2] = "duz-check";
    info.word[3] = 2;
    info.word[4] = 1;
    info.word[5] = 1;
    info.word[6] = kTemporaryRoom;
    uint32_t callId = kRoomCallId;
    const int code = IVEDOdivir::Instance()->createRoom(callId, info);
    if (code != 0)
        onCreateRoomResult(callId, code, {});
}

void ConferenceCheck::onUninitResult(int reason) {
    // Only a session that ends by itself reports here: the connection is gone.
    initialised_ = false;
    if (!cleaningUp_)
        fail(runningStep(), QStringLiteral("the server went away during '%1': %2")
                                .arg(report_.step(runningStep())->title, sdkMessage(reason)));
}

void ConferenceCheck::onCreateRoomResult(uint32_t, int result, const brix::RoomId& roomId) {
    if (cleaningUp_)
        return;
    if (result != 0 || roomId.empty()) {
        fail(QStringLiteral("create_room"),
             QStringLiteral("the server did not create the test room: %1").arg(sdkMessage(result)));
        return;
    }
    roomId_ = roomId;
    endStep(QStringLiteral("create_room"), 0);
    // Unique per run, so that two checks of the same server never collide.
    const std::string run = std::to_string(QDateTime::currentMSecsSinceEpoch());
    for (auto& user : users_) {
        const QString step = QStringLiteral("join_user%1").arg(user->number());
        beginStep(step);
        int code = 0;
        if (!user->join(roomId_, "duz-check-" + run + "-" + std::to_string(user->number()), code)) {
            onJoined(*user, code);
            return;
        }
    }
}

void ConferenceCheck::onJoined(CheckUser& user, int code) {
    const QString step = QStringLiteral("join_user%1").arg(user.number());
    if (cleaningUp_)
        return;
    if (code != 0) {
        fail(step, QStringLiteral("user %1 could not join the room: %2")
                       .arg(user.number())
                       .arg(sdkMessage(code)));
        return;
    }
    endStep(step, 0);
    const QString publish = QStringLiteral("publish_user%1").arg(user.number());
    beginStep(publish);
    int refused = 0;
    if (!user.publish(refused))
        onPublished(user, refused);
}

void ConferenceCheck::onPublished(CheckUser& user, int code) {
    const QString step = QStringLiteral("publish_user%1").arg(user.number());
    if (cleaningUp_)
        return;
    if (code != 0) {
        fail(step, QStringLiteral("user %1 could not publish: %2")
                       .arg(user.number())
                       .arg(sdkMessage(code)));
        return;
    }
    endStep(step, 0);
}

void ConferenceCheck::onAnnounced(CheckUser& user) {
    if (!cleaningUp_)
        beginStep(QStringLiteral("subscribe_") + direction(user));
}

void ConferenceCheck::onSubscribed(CheckUser& user, int code) {
    const QString dir = direction(user);
    if (cleaningUp_)
        return;
    if (code != 0) {
        const QString from = QString::number(3 - user.number());
        fail(QStringLiteral("subscribe_") + dir,
             QStringLiteral("no media from user %1 reached user %2: %3. Signalling works, so "
                            "UDP between this machine and the server's media ports may be "
                            "blocked")
                 .arg(from)
                 .arg(user.number())
                 .arg(sdkMessage(code)));
        return;
    }
    endStep(QStringLiteral("subscribe_") + dir, 0);
    startFirstFrame(dir);
}

StepResult* ConferenceCheck::startFirstFrame(const QString& dir) {
    StepResult* s = report_.step(QStringLiteral("first_frame_") + dir);
    if (s->state == StepResult::State::NotRun) {
        // The first frame's time counts from the subscribe request, as a viewer waits.
        s->state = StepResult::State::Running;
        s->startMs = report_.step(QStringLiteral("subscribe_") + dir)->startMs;
    }
    return s;
}

void ConferenceCheck::onFirstFrame(CheckUser& user) {
    if (cleaningUp_)
        return;
    StepResult* s = startFirstFrame(direction(user));
    if (s->state == StepResult::State::Ok)
        return;
    endStep(s->name, 0);
    report_.media[3 - user.number() - 1].firstFrameSeconds = s->seconds();
    if (++framesSeen_ == 2)
        startSampling();
}

void ConferenceCheck::startSampling() {
    beginStep(QStringLiteral("media"));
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
    if (cleaningUp_)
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
    endStep(QStringLiteral("media"), 0);
    cleanUp();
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
        fail(QStringLiteral("media"),
             QStringLiteral("the subscription of user %1 is gone").arg(receiver.number()));
}

void ConferenceCheck::onFigures(int index, bool atEnd, const ReceiveFigures& figures) {
    if (cleaningUp_)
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
    d.bitrateKbps =
        figures.video.bytesReceived >= b.video.bytesReceived
            ? (figures.video.bytesReceived - b.video.bytesReceived) * 8 / 1000.0 / d.spanSeconds
            : 0;
    d.packetsReceived =
        std::max<qint64>(figures.video.packetsReceived - b.video.packetsReceived, 0);
    d.packetsLost = std::max<qint64>(figures.video.packetsLost - b.video.packetsLost, 0);
    const qint64 sent = d.packetsReceived + d.packetsLost;
    d.lossPercent = sent > 0 ? 100.0 * d.packetsLost / sent : 0;
    d.jitterMs = figures.video.jitterSeconds >= 0 ? figures.video.jitterSeconds * 1000 : -1;
    d.rttMs = figures.rttSeconds >= 0 ? figures.rttSeconds * 1000 : -1;
    d.audioPackets = figures.audioPackets - b.audioPackets;
    const qint64 audioReceived =
        std::max<qint64>(figures.audio.packetsReceived - b.audio.packetsReceived, 0);
    const qint64 audioLost = std::max<qint64>(figures.audio.packetsLost - b.audio.packetsLost, 0);
    d.audioLossPercent =
        audioReceived + audioLost > 0 ? 100.0 * audioLost / (audioReceived + audioLost) : 0;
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
    const QString step = runningStep();
    const StepResult* s = report_.step(step);
    QString reason = QStringLiteral("'%1' did not finish within the time limit").arg(s->title);
    if (step == QLatin1String("connect"))
        reason = QStringLiteral(
                     "%1 did not answer within the time limit: something accepts "
                     "connections there but does not answer as a Janus server")
                     .arg(server_);
    if (step.startsWith(QLatin1String("first_frame_")) ||
        step.startsWith(QLatin1String("subscribe_"))) {
        const QString dir = step.section(QLatin1Char('_'), -1);
        for (const DirectionFigures& d : report_.media)
            if (d.direction == dir)
                reason = QStringLiteral(
                             "no video from user %1 reached user %2 in time: signalling "
                             "works, so media (UDP) between this machine and the server may "
                             "be blocked")
                             .arg(d.fromUser())
                             .arg(d.toUser());
    }
    fail(step, reason);
}

void ConferenceCheck::beginStep(const QString& name) {
    StepResult* s = report_.step(name);
    if (!s || s->state != StepResult::State::NotRun)
        return;
    s->state = StepResult::State::Running;
    s->startMs = clock_.elapsed();
}

void ConferenceCheck::endStep(const QString& name, int code) {
    StepResult* s = report_.step(name);
    if (!s || s->state == StepResult::State::Ok || s->state == StepResult::State::Failed)
        return;
    if (s->startMs < 0)
        s->startMs = clock_.elapsed();
    s->endMs = clock_.elapsed();
    s->state = code == 0 ? StepResult::State::Ok : StepResult::State::Failed;
    emit progress(QStringLiteral("%1: %2 (%3 s)")
                      .arg(s->title, code == 0 ? QStringLiteral("ok") : QStringLiteral("failed"),
                           QString::number(s->seconds(), 'f', 3)));
}

void ConferenceCheck::fail(const QString& name, const QString& reason) {
    if (cleaningUp_ || !failure_.isEmpty())
        return;
    failure_ = reason;
    StepResult* s = report_.step(name);
    if (s) {
        s->detail = reason;
        endStep(name, 1);
    }
    emit progress(QStringLiteral("failed: ") + reason);
    cleanUp();
}

void ConferenceCheck::cleanUp() {
    if (cleaningUp_)
        return;
    cleaningUp_ = true;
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
    beginStep(QStringLiteral("leave"));
    for (auto& user : users_)
        user->leave();
    endStep(QStringLiteral("leave"), 0);
    beginStep(QStringLiteral("remove_room"));
    if (initialised_) {
        initialised_ = false;
        IVEDOdivir::Instance()->uninit();
    }
    waitForSessions();
    if (!finished_)
        sessionPoll_.start();
}

void ConferenceCheck::waitForSessions() {
    if (HeadlessMedia::sessionsClosed()) {
        report_.roomRemoved = true;
        endStep(QStringLiteral("remove_room"), 0);
        finish();
        return;
    }
    if (clock_.elapsed() >= cleanupDeadlineMs_) {
        StepResult* s = report_.step(QStringLiteral("remove_room"));
        s->detail = QStringLiteral("the server did not confirm the end of the session in time");
        endStep(QStringLiteral("remove_room"), 1);
        finish();
    }
}

void ConferenceCheck::finish() {
    if (finished_)
        return;
    finished_ = true;
    sessionPoll_.stop();
    emit finished();
}

QString ConferenceCheck::direction(const CheckUser& receiver) const {
    return receiver.number() == 2 ? QStringLiteral("1to2") : QStringLiteral("2to1");
}

QString ConferenceCheck::sdkMessage(int code) const {
    if (code < 0)
        return QStringLiteral("the SDK gave no room object");
    return QString::fromStdString(IVEDOdivir::getErrorMessage(code));
}

QString ConferenceCheck::runningStep() const {
    QString last;
    for (const StepResult& s : report_.steps)
        if (s.state == StepResult::State::Running)
            last = s.name;
    if (!last.isEmpty())
        return last;
    for (const StepResult& s : report_.steps)
        if (s.state == StepResult::State::NotRun)
            return s.name;
    return report_.steps.last().name;
}
