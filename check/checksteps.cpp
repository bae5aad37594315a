#include "check/checksteps.h"

namespace {

struct StepTitle {
    const char* name;
    const char* title;
};

// In the order of CheckSteps::Step.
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

CheckSteps::CheckSteps(QVector<StepResult>& steps, const QElapsedTimer& clock, QObject* parent)
    : QObject(parent), steps_(steps), clock_(clock) {
    for (const StepTitle& step : kSteps) {
        StepResult result;
        result.name = QString::fromLatin1(step.name);
        result.title = QString::fromLatin1(step.title);
        steps_.push_back(result);
    }
}

void CheckSteps::begin(Step which) {
    StepResult& s = at(which);
    if (s.state != StepResult::State::NotRun)
        return;
    s.state = StepResult::State::Running;
    s.startMs = clock_.elapsed();
}

void CheckSteps::end(Step which, bool ok) {
    StepResult& s = at(which);
    if (s.state == StepResult::State::Ok || s.state == StepResult::State::Failed)
        return;
    if (s.startMs < 0)
        s.startMs = clock_.elapsed();
    s.endMs = clock_.elapsed();
    s.state = ok ? StepResult::State::Ok : StepResult::State::Failed;
    emit progress(QStringLiteral("%1: %2 (%3 s)")
                      .arg(s.title, ok ? QStringLiteral("ok") : QStringLiteral("failed"),
                           QString::number(s.seconds(), 'f', 3)));
}

void CheckSteps::cutShort() {
    for (StepResult& s : steps_)
        if (s.state == StepResult::State::Running) {
            s.state = StepResult::State::Failed;
            s.endMs = clock_.elapsed();
            if (s.detail.isEmpty())
                s.detail = QStringLiteral("not finished when the check ended");
        }
}

CheckSteps::Step CheckSteps::current() const {
    int last = -1;
    for (int i = 0; i < steps_.size(); ++i)
        if (steps_[i].state == StepResult::State::Running)
            last = i;
    if (last >= 0)
        return Step(last);
    for (int i = 0; i < steps_.size(); ++i)
        if (steps_[i].state == StepResult::State::NotRun)
            return Step(i);
    return Step::RemoveRoom;
}
