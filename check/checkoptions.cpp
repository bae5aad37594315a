#include "check/checkoptions.h"

#include "portcheck/portplan.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const int kMaxSeconds = 3600;
const QStringList kValueOptions{QStringLiteral("--server"),     QStringLiteral("--credential-file"),
                                QStringLiteral("--run-folder"), QStringLiteral("--media-seconds"),
                                QStringLiteral("--timeout"),    QStringLiteral("--warning"),
                                QStringLiteral("--critical"),   QStringLiteral("--json"),
                                QStringLiteral("--prometheus"), QStringLiteral("--ports"),
                                QStringLiteral("--port"),       QStringLiteral("--port-mismatch")};

bool takeInteger(const QString& text, int low, int high, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

QString absolute(const QString& path) {
    return path == QLatin1String("-") ? path : QFileInfo(path).absoluteFilePath();
}

bool takeSeverity(const QString& text, CheckStatus& status) {
    if (text == QLatin1String("ok"))
        status = CheckStatus::Ok;
    else if (text == QLatin1String("warning"))
        status = CheckStatus::Warning;
    else if (text == QLatin1String("critical"))
        status = CheckStatus::Critical;
    else
        return false;
    return true;
}

}  // namespace

QString CheckOptions::helpText() {
    return QStringLiteral(
        "Usage: duz-check [OPTION]...\n"
        "Checks a Janus VideoRoom deployment end to end as a monitoring plugin: two test users\n"
        "join a temporary room, exchange test-pattern video and a tone, and the media is\n"
        "measured. Prints one status line (DUZ OK/WARNING/CRITICAL/UNKNOWN) with performance\n"
        "data and exits 0, 1, 2 or 3. Progress goes to standard error.\n"
        "\n"
        "  --server ADDRESS          host:port, ws://... or wss://... (default: the marked\n"
        "                            entry of RUN/data/sh, else the settings' default server)\n"
        "  --credential-file FILE    one line name.accessKey.secretKey, readable by its owner\n"
        "                            only (default: the marked entry of RUN/data/kh)\n"
        "  --run-folder DIR          the checker's run folder (default: next to the program in\n"
        "                            a build tree, else ~/.local/share/duz-checker)\n"
        "  --media-seconds N         media sampling once video flows both ways (default 5)\n"
        "  --timeout S               limit of the whole check (default 30)\n"
        "  --warning T,L%            first-frame time in s and packet loss in % (default 5,2%)\n"
        "  --critical T,L%           the same for CRITICAL (default 10,10%)\n"
        "  --ports 1|2               probe the ports of built-in plan 1 or 2 on the server's host\n"
        "  --port HOST:PORT/PROTO[=STATE]  probe one more port (tcp or udp; expected state\n"
        "                            open, closed or filtered; default open); repeatable\n"
        "  --no-ports                probe no ports at all\n"
        "  --port-mismatch ok|warning|critical  status of a port that differs from its\n"
        "                            expectation (default warning)\n"
        "  --json FILE|-             write the full report as JSON ('-': standard output)\n"
        "  --prometheus FILE         write the figures in Prometheus text format (atomically)\n"
        "  -q, --quiet               no progress on standard error\n"
        "  -h, --help                this text\n"
        "  -V, --version             the program's version\n");
}

bool CheckOptions::parseThreshold(const QString& text, double& seconds, double& lossPercent) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*,\\s*(\\d+(?:\\.\\d+)?)\\s*%?\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    const double s = match.captured(1).toDouble();
    const double l = match.captured(2).toDouble();
    if (s <= 0 || s > kMaxSeconds || l > 100)
        return false;
    seconds = s;
    lossPercent = l;
    return true;
}

bool CheckOptions::parsePort(const QString& text, PortTarget& target) {
    static const QRegularExpression form(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9_.-]+):(\\d{1,5})/"
                       "(tcp|udp)(?:=(open|closed|filtered))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    QString host = match.captured(1);
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.size() - 2);
    }
    int port = 0;
    if (!isProbeHost(host) || !takeInteger(match.captured(2), 1, 65535, port))
        return false;
    target.source = QStringLiteral("port");
    target.host = host;
    target.port = port;
    target.udp = match.captured(3) == QLatin1String("udp");
    target.expected = match.captured(4).isEmpty() ? QStringLiteral("open") : match.captured(4);
    return true;
}

bool CheckOptions::parse(const QStringList& arguments, QString& error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            showHelp = true;
            continue;
        }
        if (option == QLatin1String("-V") || option == QLatin1String("--version")) {
            showVersion = true;
            continue;
        }
        if (option == QLatin1String("-q") || option == QLatin1String("--quiet")) {
            quiet = true;
            continue;
        }
        if (option == QLatin1String("--no-ports")) {
            noPorts = true;
            continue;
        }
        QString name = option;
        QString value;
        const int equals = option.indexOf(QLatin1Char('='));
        if (equals > 0)
            name = option.left(equals);
        if (!kValueOptions.contains(name)) {
            // Only the name: whatever follows '=' may be something that must not be echoed.
            error = QStringLiteral("unknown option %1 (see --help)").arg(name);
            return false;
        }
        if (name != option) {
            value = option.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = QStringLiteral("%1 needs a value (see --help)").arg(option);
            return false;
        }
        bool ok = true;
        if (name == QLatin1String("--server")) {
            server = value.trimmed();
            ok = !server.isEmpty();
        } else if (name == QLatin1String("--credential-file")) {
            credentialFile = absolute(value);
            ok = !value.isEmpty() && value != QLatin1String("-");
        } else if (name == QLatin1String("--run-folder")) {
            runFolder = absolute(value);
            ok = !value.isEmpty() && value != QLatin1String("-");
        } else if (name == QLatin1String("--media-seconds")) {
            ok = takeInteger(value, 1, kMaxSeconds, mediaSeconds);
        } else if (name == QLatin1String("--timeout")) {
            ok = takeInteger(value, 1, kMaxSeconds, timeoutSeconds);
        } else if (name == QLatin1String("--warning")) {
            ok = parseThreshold(value, thresholds.firstFrameWarningSeconds,
                                thresholds.lossWarningPercent);
        } else if (name == QLatin1String("--critical")) {
            ok = parseThreshold(value, thresholds.firstFrameCriticalSeconds,
                                thresholds.lossCriticalPercent);
        } else if (name == QLatin1String("--json")) {
            jsonPath = absolute(value);
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--prometheus")) {
            prometheusPath = absolute(value);
            ok = !value.isEmpty() && value != QLatin1String("-");
        } else if (name == QLatin1String("--ports")) {
            ok = takeInteger(value, 1, 2, plan);
        } else if (name == QLatin1String("--port")) {
            PortTarget target;
            ok = parsePort(value, target);
            if (ok)
                ports.push_back(target);
        } else if (name == QLatin1String("--port-mismatch")) {
            ok = takeSeverity(value, portMismatch);
        }
        if (!ok) {
            error = QStringLiteral("invalid value for %1: '%2' (see --help)").arg(name, value);
            return false;
        }
    }
    if (noPorts && (plan != 0 || !ports.isEmpty())) {
        error = QStringLiteral("--no-ports cannot be combined with --ports or --port");
        return false;
    }
    if (thresholds.firstFrameWarningSeconds > thresholds.firstFrameCriticalSeconds ||
        thresholds.lossWarningPercent > thresholds.lossCriticalPercent) {
        error = QStringLiteral("--warning must not be above --critical");
        return false;
    }
    return true;
}
