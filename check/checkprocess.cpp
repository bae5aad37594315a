#include "check/checkprocess.h"

#include "check/optiontable.h"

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
    CheckOptions options = module.options;
    options.quiet = true;
    options.server = target;
    options.timeoutSeconds = timeoutSeconds;
    options.prometheusPath = prometheusPath;
    return OptionTable::arguments(options);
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
