#include "sdk/ice/relaydiagnosis.h"

#include "sdk/base/errorcodes.h"
#include "sdk/ice/turnallocationprobe.h"

#include <QStringList>
#include <QTimer>

RelayDiagnosis::RelayDiagnosis(const std::vector<IceServer>& servers,
                               const TurnCredentials::Login& login, QObject* parent)
    : QObject(parent) {
    for (const IceServer& server : servers) {
        if (!server.isTurn())
            continue;
        probes_.push_back(std::make_unique<TurnAllocationProbe>(server, login));
        connect(probes_.back().get(), &TurnAllocationProbe::finished, this,
                &RelayDiagnosis::onProbeFinished, Qt::QueuedConnection);
    }
}

RelayDiagnosis::~RelayDiagnosis() = default;

void RelayDiagnosis::start(int limitMs) {
    if (probes_.empty()) {
        // Nothing to ask; still answered from the event loop, as every outcome is.
        QTimer::singleShot(0, this, &RelayDiagnosis::onProbeFinished);
        return;
    }
    for (const auto& probe : probes_)
        probe->start(limitMs);
}

int RelayDiagnosis::code() const {
    bool allUnreachable = !probes_.empty();
    for (const auto& probe : probes_) {
        if (probe->outcome() == TurnAllocationProbe::Outcome::Refused)
            return ErrorCodes::TurnLoginRefused;
        if (probe->outcome() != TurnAllocationProbe::Outcome::Unreachable)
            allUnreachable = false;
    }
    return allUnreachable ? int(ErrorCodes::TurnUnreachable) : int(ErrorCodes::NoRelayCandidate);
}

QString RelayDiagnosis::summary() const {
    QStringList clauses;
    for (const auto& probe : probes_)
        clauses << probe->describe();
    return clauses.join(QLatin1String("; "));
}

void RelayDiagnosis::onProbeFinished() {
    if (done_)
        return;
    for (const auto& probe : probes_) {
        if (probe->outcome() == TurnAllocationProbe::Outcome::Pending)
            return;
    }
    done_ = true;
    emit finished();
}
