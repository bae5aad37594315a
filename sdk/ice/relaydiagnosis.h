#pragma once

#include "common/iceserver.h"
#include "sdk/ice/turncredentials.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TurnAllocationProbe;

// Why a relay-only peer gathered no relay candidate: each TURN server of the call is asked for
// an allocation with the call's own login, all at once, and their answers give one result code:
// ErrorCodes::TurnLoginRefused when any server refused the login, TurnUnreachable when none
// answered, and NoRelayCandidate when the cause stays unknown. finished() comes once, within
// the time limit given to start().
class RelayDiagnosis : public QObject {
    Q_OBJECT

public:
    RelayDiagnosis(const std::vector<IceServer>& servers, const TurnCredentials::Login& login,
                   QObject* parent = nullptr);
    ~RelayDiagnosis() override;

    void start(int limitMs);
    bool isFinished() const { return done_; }
    int code() const;
    // One clause per TURN server, e.g. "turn:127.0.0.2:3478?transport=udp (UDP): did not
    // answer"; no secret in it.
    QString summary() const;

signals:
    void finished();

private:
    void onProbeFinished();

    std::vector<std::unique_ptr<TurnAllocationProbe>> probes_;
    bool done_ = false;
};
