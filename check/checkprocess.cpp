#include "check/checkprocess.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kPollMs = 20;
// Past its own limit a check gets this long to end before it is asked to stop, and as long
// again to remove its room before it is killed.
const int kGraceMs = 5000;

bool waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

pid_t spawn(const QString& program, const QStringList& arguments) {
    std::vector<std::string> strings{program.toStdString()};
    for (const QString& argument : arguments)
        strings.push_back(argument.toStdString());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The status line is in the Prometheus text too; nothing of the child reaches the exporter's
    // own output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

QStringList CheckProcess::arguments(const ExporterModule& module, const QString& target,
                                    int timeoutSeconds, const QString& prometheusPath) {
    QStringList args{QStringLiteral("--quiet"),
                     QStringLiteral("--server=") + target,
                     QStringLiteral("--credential-file=") + module.credentialFile,
                     QStringLiteral("--media-seconds=") + QString::number(module.mediaSeconds),
                     QStringLiteral("--timeout=") + QString::number(timeoutSeconds),
                     QStringLiteral("--prometheus=") + prometheusPath};
    if (module.plan != 0)
        args << QStringLiteral("--ports=") + QString::number(module.plan);
    for (const QString& port : module.ports)
        args << QStringLiteral("--port=") + port;
    if (!module.warning.isEmpty())
        args << QStringLiteral("--warning=") + module.warning;
    if (!module.critical.isEmpty())
        args << QStringLiteral("--critical=") + module.critical;
    for (auto it = module.ranges.constBegin(); it != module.ranges.constEnd(); ++it)
        args << QStringLiteral("--%1=%2").arg(it.key(), it.value());
    for (const auto& label : module.labels)
        args << QStringLiteral("--label=%1=%2").arg(label.first, label.second);
    for (const QString& url : module.turn)
        args << QStringLiteral("--turn=") + url;
    if (!module.turnCredentialFile.isEmpty())
        args << QStringLiteral("--turn-credential-file=") + module.turnCredentialFile;
    if (!module.stun.isEmpty())
        args << QStringLiteral("--stun=") + module.stun;
    if (module.relayOnly)
        args << QStringLiteral("--relay-only");
    if (module.eachRelay)
        args << QStringLiteral("--each-relay");
    if (module.roomGraceSeconds >= 0)
        args << QStringLiteral("--room-grace=") + QString::number(module.roomGraceSeconds);
    return args;
}

CheckProcess::Result CheckProcess::run(const QString& program, const ExporterModule& module,
                                       const QString& target, int timeoutSeconds,
                                       const QString& folder) {
    Result result;
    const QString prom =
        QStringLiteral("%1/probe-%2.prom").arg(folder, QUuid::createUuid().toString(QUuid::Id128));
    const pid_t pid = spawn(program, arguments(module, target, timeoutSeconds, prom));
    if (pid < 0) {
        result.error = QStringLiteral("cannot start %1").arg(program);
        return result;
    }
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(qint64(timeoutSeconds) * 1000 + kGraceMs);
    int status = 0;
    if (!waitUntil(pid, limit, status)) {
        kill(pid, SIGTERM);
        if (!waitUntil(pid, limit + std::chrono::milliseconds(kGraceMs), status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        result.error = QStringLiteral("the check did not end within its time limit");
    } else if (WIFEXITED(status)) {
        result.ran = true;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.error = QStringLiteral("the check ended abnormally");
    }
    QFile file(prom);
    if (file.open(QIODevice::ReadOnly))
        result.metrics = file.read(4 << 20);
    file.close();
    QFile::remove(prom);
    // A check that wrote its whole report and then ended abnormally has its result all the same;
    // the report's status is the one that counts (and its series are not told twice).
    static const QRegularExpression statusLine(
        QStringLiteral("^duz_check_status\\{[^}]*\\} ([0-3])$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch written = statusLine.match(QString::fromUtf8(result.metrics));
    if (!result.ran && written.hasMatch()) {
        result.ran = true;
        result.exitCode = written.captured(1).toInt();
        result.error.clear();
    }
    if (result.ran && result.metrics.isEmpty()) {
        result.ran = false;
        result.error = QStringLiteral("the check wrote no metrics");
    }
    return result;
}
