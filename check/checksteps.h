#pragma once

#include "check/checkreport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

// The bookkeeping of the conference check's steps in the report: their names and titles, when
// each began and ended and how, and which one is under way. GUI thread only.
class CheckSteps : public QObject {
    Q_OBJECT

public:
    // The report's steps, in the report's order.
    enum class Step {
        Connect,
        CreateRoom,
        JoinUser1,
        JoinUser2,
        PublishUser1,
        PublishUser2,
        Subscribe1to2,
        Subscribe2to1,
        FirstFrame1to2,
        FirstFrame2to1,
        Media,
        Leave,
        RemoveRoom,
    };

    // Fills `steps` with every step, none run; both must outlive this object. `clock` runs since
    // the whole check started.
    CheckSteps(QVector<StepResult>& steps, const QElapsedTimer& clock, QObject* parent = nullptr);

    StepResult& at(Step which) { return steps_[int(which)]; }
    bool running(Step which) const {
        return steps_[int(which)].state == StepResult::State::Running;
    }
    bool ok(Step which) const { return steps_[int(which)].state == StepResult::State::Ok; }
    // Starts a step that has not run yet.
    void begin(Step which);
    // Ends a step that has not ended yet, as ok or failed; progress() tells it.
    void end(Step which, bool ok);
    // The steps still running fail as unfinished.
    void cutShort();
    // The last step running, else the first not run yet.
    Step current() const;

    // The steps of user `user` (1 or 2), or of the user receiving the other's camera.
    static Step join(int user) { return user == 1 ? Step::JoinUser1 : Step::JoinUser2; }
    static Step publish(int user) { return user == 1 ? Step::PublishUser1 : Step::PublishUser2; }
    // User 2 receives user 1's camera ("1to2"), user 1 the other way.
    static Step subscribe(int receiver) {
        return receiver == 2 ? Step::Subscribe1to2 : Step::Subscribe2to1;
    }
    static Step firstFrame(int receiver) {
        return receiver == 2 ? Step::FirstFrame1to2 : Step::FirstFrame2to1;
    }

signals:
    void progress(const QString& line);

private:
    QVector<StepResult>& steps_;
    const QElapsedTimer& clock_;
};
