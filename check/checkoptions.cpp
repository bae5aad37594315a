#include "check/checkoptions.h"

#include "check/leftoverrooms.h"
#include "common/portplan.h"
#include "sdk/ice/iceserver.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace {

const int kMaxSeconds = 3600;
const QStringList kValueOptions{QStringLiteral("server"),
                                QStringLiteral("credential-file"),
                                QStringLiteral("run-folder"),
                                QStringLiteral("media-seconds"),
                                QStringLiteral("timeout"),
                                QStringLiteral("warning"),
                                QStringLiteral("critical"),
                                QStringLiteral("json"),
                                QStringLiteral("prometheus"),
                                QStringLiteral("ports"),
                                QStringLiteral("port"),
                                QStringLiteral("port-mismatch"),
                                QStringLiteral("label"),
                                QStringLiteral("web.listen-address"),
                                QStringLiteral("config.file"),
                                QStringLiteral("fps-warning"),
                                QStringLiteral("fps-critical"),
                                QStringLiteral("jitter-warning"),
                                QStringLiteral("jitter-critical"),
                                QStringLiteral("turn"),
                                QStringLiteral("turn-credential-file"),
                                QStringLiteral("stun"),
                                QStringLiteral("room-grace")};
// Values that are not repeated in an error: a URL may hold what the user did not mean to show.
const QStringList kQuietValues{QStringLiteral("turn"), QStringLiteral("stun")};
const qint64 kCleanupReserveMaxMs = 5000;
const qint64 kCleanupReserveMinMs = 1000;
// Labels the check's own series use; an operator's label must not collide with them.
const QStringList kReservedLabels{
    QStringLiteral("server"),   QStringLiteral("step"),     QStringLiteral("direction"),
    QStringLiteral("host"),     QStringLiteral("port"),     QStringLiteral("protocol"),
    QStringLiteral("source"),   QStringLiteral("state"),    QStringLiteral("expected"),
    QStringLiteral("reason"),   QStringLiteral("instance"), QStringLiteral("job"),
    QStringLiteral("path"),     QStringLiteral("side"),     QStringLiteral("relay"),
    QStringLiteral("transport")};
const QStringList kFlags{QStringLiteral("quiet"),      QStringLiteral("no-ports"),
                         QStringLiteral("relay-only"), QStringLiteral("each-relay"),
                         QStringLiteral("help"),       QStringLiteral("version")};

// The monitoring-plugin guidelines' short options, beside the long ones.
const QMap<QString, QString> kShortNames{{QStringLiteral("H"), QStringLiteral("server")},
                                         {QStringLiteral("t"), QStringLiteral("timeout")},
                                         {QStringLiteral("w"), QStringLiteral("warning")},
                                         {QStringLiteral("c"), QStringLiteral("critical")}};

// The help text is our own (helpText()); the parser only knows the names.
void describeOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const QString& name : kValueOptions) {
        QStringList names{name};
        const QString shortName = kShortNames.key(name);
        if (!shortName.isEmpty())
            names.prepend(shortName);
        parser.addOption(QCommandLineOption(names, QString(), QStringLiteral("value")));
    }
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")}));
    parser.addOption(QCommandLineOption(QStringLiteral("no-ports")));
    parser.addOption(QCommandLineOption(QStringLiteral("relay-only")));
    parser.addOption(QCommandLineOption(QStringLiteral("each-relay")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));
}

QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The parser's complaint in our words. Only an option's name is repeated: whatever follows '='
// may be something that must not be echoed.
QString parseError(const QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown option %1 (see --help)")
            .arg(dashed(parser.unknownOptionNames().first()));
    // The parser's other complaints are a value missing after the last argument, or one given
    // to a switch ("--quiet=1").
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    for (const QString& name : kValueOptions + kShortNames.keys())
        if (last == dashed(name))
            return QStringLiteral("%1 needs a value (see --help)").arg(last);
    for (const QString& name : kFlags)
        for (const QString& argument : arguments)
            if (argument.startsWith(dashed(name) + QLatin1Char('=')))
                return QStringLiteral("%1 takes no value (see --help)").arg(dashed(name));
    return parser.errorText();
}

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

bool CheckOptions::take(const QString& name, const QString& value) {
    if (name == QLatin1String("server")) {
        server = value.trimmed();
        return !server.isEmpty();
    }
    if (name == QLatin1String("credential-file")) {
        credentialFile = absolute(value);
        return !value.isEmpty() && value != QLatin1String("-");
    }
    if (name == QLatin1String("run-folder")) {
        runFolder = absolute(value);
        return !value.isEmpty() && value != QLatin1String("-");
    }
    if (name == QLatin1String("media-seconds"))
        return takeInteger(value, 1, kMaxSeconds, mediaSeconds);
    if (name == QLatin1String("timeout"))
        return takeInteger(value, 1, kMaxSeconds, timeoutSeconds);
    if (name == QLatin1String("warning"))
        return parseThreshold(value, thresholds.firstFrameWarningSeconds,
                              thresholds.lossWarningPercent);
    if (name == QLatin1String("critical"))
        return parseThreshold(value, thresholds.firstFrameCriticalSeconds,
                              thresholds.lossCriticalPercent);
    if (name == QLatin1String("fps-warning"))
        return ThresholdRange::parse(value, thresholds.fpsWarning);
    if (name == QLatin1String("fps-critical"))
        return ThresholdRange::parse(value, thresholds.fpsCritical);
    if (name == QLatin1String("jitter-warning"))
        return ThresholdRange::parse(value, thresholds.jitterWarningMs);
    if (name == QLatin1String("jitter-critical"))
        return ThresholdRange::parse(value, thresholds.jitterCriticalMs);
    if (name == QLatin1String("json")) {
        jsonPath = absolute(value);
        return !value.isEmpty();
    }
    if (name == QLatin1String("prometheus")) {
        prometheusPath = absolute(value);
        return !value.isEmpty() && value != QLatin1String("-");
    }
    if (name == QLatin1String("ports"))
        return takeInteger(value, 1, 2, plan);
    if (name == QLatin1String("port")) {
        PortTarget target;
        if (!parsePort(value, target))
            return false;
        ports.push_back(target);
        return true;
    }
    if (name == QLatin1String("web.listen-address")) {
        listenAddress = value.trimmed();
        return !listenAddress.isEmpty();
    }
    if (name == QLatin1String("config.file")) {
        configFile = absolute(value);
        return !value.isEmpty() && value != QLatin1String("-");
    }
    if (name == QLatin1String("label")) {
        QPair<QString, QString> label;
        if (!parseLabel(value, label))
            return false;
        labels.push_back(label);
        return true;
    }
    if (name == QLatin1String("turn")) {
        turnUrls << value.trimmed();
        return true;  // checked with the other relay settings
    }
    if (name == QLatin1String("stun")) {
        stunUrl = value.trimmed();
        return true;
    }
    if (name == QLatin1String("turn-credential-file")) {
        turnCredentialFile = absolute(value);
        return !value.isEmpty() && value != QLatin1String("-");
    }
    if (name == QLatin1String("room-grace"))
        return takeInteger(value, 0, kMaxRoomGraceSeconds, roomGraceSeconds);
    return name == QLatin1String("port-mismatch") && takeSeverity(value, portMismatch);
}

bool CheckOptions::parseLabel(const QString& text, QPair<QString, QString>& label) {
    static const QRegularExpression form(QStringLiteral("^([a-zA-Z_][a-zA-Z0-9_]*)=(.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch() || match.captured(1).startsWith(QLatin1String("__")) ||
        kReservedLabels.contains(match.captured(1)))
        return false;
    label = {match.captured(1), match.captured(2)};
    return true;
}

qint64 CheckOptions::stepsDeadlineMs(int timeoutSeconds) {
    return stepsShareMs(qint64(timeoutSeconds) * 1000);
}

qint64 CheckOptions::stepsShareMs(qint64 limit) {
    const qint64 reserve = qBound(kCleanupReserveMinMs, limit / 5, kCleanupReserveMaxMs);
    return qMax<qint64>(limit - reserve, limit / 2);
}

QString CheckOptions::helpText() {
    return QStringLiteral(
        "Usage: duz-check [OPTION]...\n"
        "Checks a Janus VideoRoom deployment end to end as a monitoring plugin: two test users\n"
        "join a temporary room, exchange test-pattern video and a tone, and the media is\n"
        "measured. Prints one status line (DUZ OK/WARNING/CRITICAL/UNKNOWN) with performance\n"
        "data and exits 0, 1, 2 or 3. Progress goes to standard error.\n"
        "\n"
        "  -H, --server ADDRESS      host:port, ws://... or wss://... (default: the marked\n"
        "                            entry of RUN/data/sh, else the settings' default server)\n"
        "  --credential-file FILE    one line name.accessKey.secretKey, readable by its owner\n"
        "                            only (default: the marked entry of RUN/data/kh)\n"
        "  --run-folder DIR          the checker's run folder (default: next to the program in\n"
        "                            a build tree, else ~/.local/share/duz-checker)\n"
        "  --media-seconds N         media sampling once video flows both ways (default 5)\n"
        "  -t, --timeout S           limit of the whole check (default 30); it must leave\n"
        "                            the media seconds plus 3 s for the steps, and keeps a\n"
        "                            fifth of itself (1 to 5 s) for removing the room\n"
        "  -w, --warning T,L%        first-frame time in s and packet loss in % (default 5,2%)\n"
        "  -c, --critical T,L%       the same for CRITICAL (default 10,10%)\n"
        "  --fps-warning R, --fps-critical R  frame rate ranges in the plugin syntax, e.g.\n"
        "                            15: (alert below 15 fps); not judged by default\n"
        "  --jitter-warning R, --jitter-critical R  video jitter ranges in ms, e.g. 30\n"
        "  --ports 1|2               probe the ports of built-in plan 1 or 2 on the server's host\n"
        "  --port HOST:PORT/PROTO[=STATE]  probe one more port (tcp or udp; expected state\n"
        "                            open, closed or filtered; default open); repeatable\n"
        "  --no-ports                probe no ports at all\n"
        "  --port-mismatch ok|warning|critical  status of a port that differs from its\n"
        "                            expectation (default warning)\n"
        "  --turn URL                a TURN server for both users' calls: turn:HOST[:PORT]\n"
        "                            [?transport=udp|tcp] or turns:HOST[:PORT]; repeatable\n"
        "  --turn-credential-file FILE  the TURN login: lines username=... and password=...,\n"
        "                            or static-auth-secret=... (coturn's shared secret);\n"
        "                            readable by its owner only\n"
        "  --stun URL                a STUN server, stun:HOST[:PORT]\n"
        "  --relay-only              media only through a TURN relay, as for a user behind a\n"
        "                            firewall; the path taken is reported\n"
        "  --each-relay              one relay-only call per --turn URL, one after the other,\n"
        "                            each with its own room and an equal share of the time\n"
        "                            left; CRITICAL when any relay fails\n"
        "  --room-grace S            remove rooms that earlier checks left on the server once\n"
        "                            they are S seconds old (default 600, or\n"
        "                            DUZ_CHECK_ROOM_GRACE_SECONDS)\n"
        "  --label NAME=VALUE        add this label to every Prometheus series, e.g.\n"
        "                            vantage=fra1 (repeatable; not server, step, ...)\n"
        "  --json FILE|-             write the full report as JSON ('-': standard output)\n"
        "  --prometheus FILE         write the figures in Prometheus text format (atomically)\n"
        "  -q, --quiet               no progress on standard error\n"
        "\n"
        "Exporter mode (Prometheus scrapes /probe?target=SERVER&module=MODULE):\n"
        "  --web.listen-address=[HOST]:PORT  serve /probe, /metrics and / (host default\n"
        "                            127.0.0.1)\n"
        "  --config.file=FILE        the modules (YAML): credential, media seconds, timeout,\n"
        "                            ports, thresholds, labels, relay settings and the\n"
        "                            targets allowed\n"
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
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments)) {
        error = parseError(parser, arguments);
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unknown option %1 (see --help)")
                    .arg(parser.positionalArguments().first());
        return false;
    }
    showHelp = parser.isSet(QStringLiteral("help"));
    showVersion = parser.isSet(QStringLiteral("version"));
    quiet = parser.isSet(QStringLiteral("quiet"));
    noPorts = parser.isSet(QStringLiteral("no-ports"));
    relayOnly = parser.isSet(QStringLiteral("relay-only"));
    eachRelay = parser.isSet(QStringLiteral("each-relay"));
    // Every value in the order given; of an option given twice the last one counts.
    QStringList taken;
    for (const QString& used : parser.optionNames()) {
        const QString name = kShortNames.value(used, used);
        if (!kValueOptions.contains(name) || taken.contains(name))
            continue;
        taken << name;
        const QStringList values = parser.values(name);
        for (const QString& value : values) {
            if (!take(name, value)) {
                error = kQuietValues.contains(name)
                            ? QStringLiteral("invalid value for --%1 (see --help)").arg(name)
                            : QStringLiteral("invalid value for --%1: '%2' (see --help)")
                                  .arg(name, value);
                return false;
            }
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
    return checkExporterMode(taken, error) && checkLabels(error) && checkRelay(error) &&
           checkTimeout(error);
}

bool CheckOptions::checkRelay(QString& error) const {
    error = relayProblem(turnUrls, stunUrl, !turnCredentialFile.isEmpty(), relayOnly, eachRelay);
    return error.isEmpty();
}

QString CheckOptions::relayProblem(const QStringList& turnUrls, const QString& stunUrl,
                                   bool hasCredentialFile, bool relayOnly, bool eachRelay,
                                   bool configFile) {
    const auto name = [configFile](const char* option, const char* key) {
        return QLatin1String(configFile ? key : option);
    };
    const QLatin1String turn = name("--turn", "turn");
    const QLatin1String stunName = name("--stun", "stun");
    const QLatin1String file = name("--turn-credential-file FILE", "turn_credential_file");
    QString why;
    for (const QString& url : turnUrls) {
        IceServer server;
        if (!IceServer::parse(url, server, why))
            return QStringLiteral("%1: %2").arg(turn, why);
        if (!server.isTurn())
            return QStringLiteral("%1 takes turn: or turns: URLs; give a STUN server with %2")
                .arg(turn, stunName);
    }
    IceServer stun;
    if (!stunUrl.isEmpty() && !IceServer::parse(stunUrl, stun, why))
        return QStringLiteral("%1: %2").arg(stunName, why);
    if (!stunUrl.isEmpty() && stun.isTurn())
        return QStringLiteral("%1 takes a stun: URL; give TURN servers with %2")
            .arg(stunName, turn);
    if (turnUrls.isEmpty() && (relayOnly || eachRelay))
        return QStringLiteral("%1 needs a TURN server (%2)")
            .arg(
                relayOnly ? name("--relay-only", "relay_only") : name("--each-relay", "each_relay"),
                turn);
    if (!turnUrls.isEmpty() && !hasCredentialFile)
        return QStringLiteral(
                   "a TURN server needs a login: give %1 (username=… and password=…, or "
                   "static-auth-secret=…)")
            .arg(file);
    if (turnUrls.isEmpty() && hasCredentialFile)
        return QStringLiteral("%1 is given but no TURN server (%2)")
            .arg(name("--turn-credential-file", "turn_credential_file"), turn);
    return QString();
}

bool CheckOptions::roomGrace(qint64& seconds, QString& error) const {
    if (roomGraceSeconds >= 0) {
        seconds = roomGraceSeconds;
        return true;
    }
    const QString given = qEnvironmentVariable("DUZ_CHECK_ROOM_GRACE_SECONDS");
    if (given.isNull()) {
        seconds = LeftoverRooms::kDefaultGraceSeconds;
        return true;
    }
    int parsed = 0;
    if (!takeInteger(given.trimmed(), 0, kMaxRoomGraceSeconds, parsed)) {
        error =
            QStringLiteral("DUZ_CHECK_ROOM_GRACE_SECONDS must be a number of seconds from 0 to %1")
                .arg(kMaxRoomGraceSeconds);
        return false;
    }
    seconds = parsed;
    return true;
}

// The exporter's checks come from its configuration file; options of one check would be ignored.
bool CheckOptions::checkExporterMode(const QStringList& given, QString& error) const {
    if (listenAddress.isEmpty() != configFile.isEmpty()) {
        error = QStringLiteral("--web.listen-address and --config.file go together");
        return false;
    }
    if (listenAddress.isEmpty())
        return true;
    for (const QString& name : given)
        if (name != QLatin1String("web.listen-address") && name != QLatin1String("config.file")) {
            error = QStringLiteral(
                        "--%1 does not apply to the exporter: its checks are set in --config.file")
                        .arg(name);
            return false;
        }
    if (noPorts || relayOnly || eachRelay) {
        error = QStringLiteral(
                    "--%1 does not apply to the exporter: its checks are set in "
                    "--config.file")
                    .arg(noPorts ? QStringLiteral("no-ports")
                                 : (relayOnly ? QStringLiteral("relay-only")
                                              : QStringLiteral("each-relay")));
        return false;
    }
    return true;
}

bool CheckOptions::checkLabels(QString& error) const {
    for (int i = 0; i < labels.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (labels[i].first == labels[j].first) {
                error = QStringLiteral("--label %1 is given twice").arg(labels[i].first);
                return false;
            }
    return true;
}

// A limit that cannot hold the sampling would only ever report a broken service.
bool CheckOptions::checkTimeout(QString& error) const {
    error = timeoutProblem(timeoutSeconds, mediaSeconds, calls());
    return error.isEmpty();
}

// With several calls, each gets an equal share of the limit.
QString CheckOptions::timeoutProblem(int timeoutSeconds, int mediaSeconds, int calls) {
    const qint64 needed = qint64(mediaSeconds + kMinSetupSeconds) * 1000;
    const auto enoughFor = [calls, needed](int seconds) {
        return stepsShareMs(qint64(seconds) * 1000 / calls) >= needed;
    };
    if (enoughFor(timeoutSeconds))
        return QString();
    int enough = timeoutSeconds;
    while (enough < kMaxSeconds && !enoughFor(enough))
        ++enough;
    const QString each =
        calls > 1 ? QStringLiteral(" for each of %1 relay calls").arg(calls) : QString();
    return QStringLiteral(
               "--timeout %1 is too short for --media-seconds %2%3: the steps need the media "
               "seconds plus at least %4 s to set up the call; use --timeout %5 or more")
        .arg(timeoutSeconds)
        .arg(mediaSeconds)
        .arg(each)
        .arg(kMinSetupSeconds)
        .arg(enough);
}
