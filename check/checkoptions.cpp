#include "check/checkoptions.h"

#include "check/leftoverrooms.h"
#include "check/optiontable.h"
#include "common/portplan.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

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

// The parser knows the table's names; the help text is the table's own.
void describeOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const CheckOption& option : OptionTable::all()) {
        QStringList names{QLatin1String(option.name)};
        if (option.shortName)
            names.prepend(QLatin1String(option.shortName));
        parser.addOption(option.kind == CheckOption::Kind::Switch
                             ? QCommandLineOption(names)
                             : QCommandLineOption(names, QString(), QStringLiteral("value")));
    }
}

// The parser's complaint in our words. Only an option's name is repeated: whatever follows '='
// may be something that must not be echoed.
QString parseError(const QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown option %1 (see --help)")
            .arg(OptionTable::dashed(parser.unknownOptionNames().first()));
    // The parser's other complaints are a value missing after the last argument, or one given
    // to a switch ("--quiet=1").
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    for (const CheckOption& option : OptionTable::all()) {
        QStringList names{OptionTable::dashed(QLatin1String(option.name))};
        if (option.shortName)
            names << OptionTable::dashed(QLatin1String(option.shortName));
        for (const QString& name : names) {
            if (option.kind != CheckOption::Kind::Switch && last == name)
                return QStringLiteral("%1 needs a value (see --help)").arg(last);
            if (option.kind == CheckOption::Kind::Switch)
                for (const QString& argument : arguments)
                    if (argument.startsWith(name + QLatin1Char('=')))
                        return QStringLiteral("%1 takes no value (see --help)").arg(name);
        }
    }
    return parser.errorText();
}

QString refusal(const CheckOption& option, const QString& value, const QString& why) {
    const QString name = OptionTable::dashed(QLatin1String(option.name));
    if (why != OptionTable::kInvalid)
        return QStringLiteral("%1: %2").arg(name, why);
    return option.secret
               ? QStringLiteral("invalid value for %1 (see --help)").arg(name)
               : QStringLiteral("invalid value for %1: '%2' (see --help)").arg(name, value);
}

}  // namespace

bool CheckOptions::takeInteger(const QString& text, int low, int high, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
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
    // Every option in the order given, each value in turn; of a value given twice the last one
    // counts.
    QStringList taken;
    for (const QString& used : parser.optionNames()) {
        const CheckOption* option = OptionTable::find(used);
        if (!option || taken.contains(QLatin1String(option->name)))
            continue;
        taken << QLatin1String(option->name);
        const QStringList values = option->kind == CheckOption::Kind::Switch
                                       ? QStringList{QString()}
                                       : parser.values(QLatin1String(option->name));
        for (const QString& value : values) {
            const QString why = option->take(*this, value);
            if (!why.isEmpty()) {
                error = refusal(*option, value, why);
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
    if (!checkExporterMode(taken, error) || !checkLabels(error))
        return false;
    error = relayProblem(false);
    return error.isEmpty() && checkTimeout(error);
}

bool CheckOptions::checkModule(QString& error) const {
    if (credentialFile.isEmpty()) {
        error = QStringLiteral("needs credential_file and targets");
        return false;
    }
    if (!timeoutProblem(timeoutSeconds, mediaSeconds, calls()).isEmpty()) {
        error =
            QStringLiteral("timeout %1 is too short for media_seconds %2%3")
                .arg(timeoutSeconds)
                .arg(mediaSeconds)
                .arg(calls() > 1 ? QStringLiteral(" with %1 relay calls").arg(calls()) : QString());
        return false;
    }
    if (thresholds.firstFrameWarningSeconds > thresholds.firstFrameCriticalSeconds ||
        thresholds.lossWarningPercent > thresholds.lossCriticalPercent) {
        error = QStringLiteral("warning must not be above critical");
        return false;
    }
    if (!checkLabels(error))
        return false;
    error = relayProblem(true);
    return error.isEmpty();
}

QStringList CheckOptions::turnUrls() const {
    QStringList urls;
    for (const IceServer& relay : turnServers)
        urls << relay.toString();
    return urls;
}

QString CheckOptions::relayProblem(bool inFile) const {
    const auto name = [inFile](const char* option) { return OptionTable::spelled(option, inFile); };
    for (const IceServer& relay : turnServers)
        if (!relay.isTurn())
            return QStringLiteral("%1 takes turn: or turns: URLs; give a STUN server with %2")
                .arg(name("turn"), name("stun"));
    if (stun && stun->isTurn())
        return QStringLiteral("%1 takes a stun: URL; give TURN servers with %2")
            .arg(name("stun"), name("turn"));
    if (turnServers.empty() && (relayOnly || eachRelay))
        return QStringLiteral("%1 needs a TURN server (%2)")
            .arg(name(relayOnly ? "relay-only" : "each-relay"), name("turn"));
    if (!turnServers.empty() && turnCredentialFile.isEmpty())
        return QStringLiteral(
                   "a TURN server needs a login: give %1%2 (username=… and password=…, or "
                   "static-auth-secret=…)")
            .arg(name("turn-credential-file"), inFile ? QString() : QStringLiteral(" FILE"));
    if (turnServers.empty() && !turnCredentialFile.isEmpty())
        return QStringLiteral("%1 is given but no TURN server (%2)")
            .arg(name("turn-credential-file"), name("turn"));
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
        if (OptionTable::find(name)->scope == CheckOption::Scope::Check) {
            error = QStringLiteral(
                        "--%1 does not apply to the exporter: its checks are set in --config.file")
                        .arg(name);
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
