#include "check/portprobe.h"

#include "common/portplan.h"
#include "scanner/portstate.h"

PortProbe::PortProbe(CheckReport& report, QObject* parent) : QObject(parent), report_(report) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &PortProbe::stop);
}

PortProbe::~PortProbe() {
    for (auto& process : processes_) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

QVector<PortTarget> PortProbe::planTargets(int plan, const QString& host,
                                           const QStringList& turnUrls) {
    QVector<PortTarget> targets;
    const QString source = QStringLiteral("plan %1").arg(plan);
    for (const PortPlanRow& row : portPlan(plan)) {
        PortTarget target;
        target.source = source;
        target.host = host;
        target.port = row.port;
        target.udp = row.udp;
        targets.push_back(target);
    }
    // The relay's ports on the relay's own host, as the window's plans probe them.
    for (const RelayPortRow& row : relayPortRows(turnUrls)) {
        PortTarget target;
        target.source = source;
        target.host = row.host;
        target.port = row.port;
        target.udp = row.udp;
        targets.push_back(target);
    }
    return targets;
}

QString PortProbe::stateName(int exitCode) {
    PortState state = PortState::Open;
    if (!probeVerdict(exitCode, state))
        return QStringLiteral("error");
    return QString::fromLatin1(portStateName(state));
}

bool PortProbe::meets(const QString& state, const QString& expected, bool udp) {
    if (state == expected)
        return true;
    // A UDP service that answers nothing to an empty probe looks like this; nmap says the same.
    return udp && expected == QLatin1String("open") && state == QLatin1String("open|filtered");
}

void PortProbe::start(const QString& program, const QVector<PortTarget>& targets, int timeoutMs) {
    clock_.start();
    for (int i = 0; i < targets.size(); ++i) {
        const PortTarget& t = targets[i];
        PortResult result;
        result.source = t.source;
        result.host = t.host;
        result.port = t.port;
        result.protocol = t.udp ? QStringLiteral("udp") : QStringLiteral("tcp");
        result.expected = t.expected;
        result.state = QStringLiteral("error");
        report_.ports.push_back(result);
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        const int index = report_.ports.size() - 1;
        connect(
            process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, index](int code, QProcess::ExitStatus status) { onEnded(index, code, status); });
        connect(process.get(), &QProcess::errorOccurred, this,
                [this, index](QProcess::ProcessError e) {
                    if (e == QProcess::FailedToStart)
                        onEnded(index, -1, QProcess::CrashExit);
                });
        // The host never starts with '-' (checked when parsed).
        process->start(program, probeArguments(t.host, t.port, t.udp));
        processes_.push_back(std::move(process));
        ++running_;
    }
    if (running_ == 0) {
        QTimer::singleShot(0, this, &PortProbe::finished);
        return;
    }
    deadline_.start(timeoutMs);
}

void PortProbe::onEnded(int index, int exitCode, QProcess::ExitStatus status) {
    PortResult& result = report_.ports[index];
    if (result.seconds >= 0)
        return;  // already reported (a start failure also ends the process)
    result.seconds = clock_.elapsed() / 1000.0;
    result.state = status == QProcess::NormalExit ? stateName(exitCode) : QStringLiteral("error");
    result.asExpected = meets(result.state, result.expected, result.protocol == "udp");
    emit progress(QStringLiteral("port %1:%2/%3: %4 (expected %5)")
                      .arg(result.host)
                      .arg(result.port)
                      .arg(result.protocol, result.state, result.expected));
    if (--running_ == 0) {
        deadline_.stop();
        emit finished();
    }
}

void PortProbe::stop() {
    for (size_t i = 0; i < processes_.size(); ++i)
        if (processes_[i]->state() != QProcess::NotRunning)
            processes_[i]->kill();
}
