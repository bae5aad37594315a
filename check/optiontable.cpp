#include "check/optiontable.h"

#include "check/checkoptions.h"
#include "check/thresholdrange.h"

#include <QFileInfo>

namespace {

using Kind = CheckOption::Kind;
using Scope = CheckOption::Scope;

// The help text's names column; longer names push their text after two spaces.
const int kHelpColumn = 28;

QString absolute(const QString& path) {
    return path == QLatin1String("-") ? path : QFileInfo(path).absoluteFilePath();
}

QString verdict(bool ok) {
    return ok ? QString() : OptionTable::kInvalid;
}

// A file the check reads or writes: never standard input or output.
QString takeFile(QString& field, const QString& value) {
    field = absolute(value);
    return verdict(!value.isEmpty() && value != QLatin1String("-"));
}

QString takeNumber(int& field, const QString& value, int low, int high) {
    return verdict(CheckOptions::takeInteger(value, low, high, field));
}

QString takeRange(ThresholdRange& field, const QString& value) {
    return verdict(ThresholdRange::parse(value, field));
}

QString takeIceServer(const QString& value, IceServer& server) {
    QString why;
    return IceServer::parse(value.trimmed(), server, why) ? QString() : why;
}

QStringList given(const QString& value) {
    return value.isEmpty() ? QStringList() : QStringList{value};
}

QStringList number(int value) {
    return {QString::number(value)};
}

// The first-frame and loss pair of WARNING or (`critical`) CRITICAL.
QString takeThreshold(Thresholds& t, const QString& value, bool critical) {
    return verdict(critical ? CheckOptions::parseThreshold(value, t.firstFrameCriticalSeconds,
                                                           t.lossCriticalPercent)
                            : CheckOptions::parseThreshold(value, t.firstFrameWarningSeconds,
                                                           t.lossWarningPercent));
}

QStringList giveThreshold(const Thresholds& t, bool critical) {
    const auto text = [critical](const Thresholds& of) {
        return critical ? QStringLiteral("%1,%2%")
                              .arg(of.firstFrameCriticalSeconds)
                              .arg(of.lossCriticalPercent)
                        : QStringLiteral("%1,%2%")
                              .arg(of.firstFrameWarningSeconds)
                              .arg(of.lossWarningPercent);
    };
    static const Thresholds defaults;
    return text(t) == text(defaults) ? QStringList() : QStringList{text(t)};
}

QStringList set(bool on) {
    return on ? QStringList{QString()} : QStringList();
}

QString severity(CheckStatus status) {
    return status == CheckStatus::Ok
               ? QStringLiteral("ok")
               : (status == CheckStatus::Critical ? QStringLiteral("critical")
                                                  : QStringLiteral("warning"));
}

QString takeSeverity(CheckStatus& status, const QString& text) {
    for (CheckStatus s : {CheckStatus::Ok, CheckStatus::Warning, CheckStatus::Critical})
        if (text == severity(s)) {
            status = s;
            return QString();
        }
    return OptionTable::kInvalid;
}

// clang-format off
const std::vector<CheckOption> kOptions = {
    {"server", "H", nullptr, Kind::Value, Scope::Check, "ADDRESS",
     "host:port, ws://... or wss://... (default: the marked\n"
     "entry of RUN/data/sh, else the settings' default server)", false, false,
     [](CheckOptions& o, const QString& v) { o.server = v.trimmed(); return verdict(!o.server.isEmpty()); },
     [](const CheckOptions& o) { return given(o.server); }, nullptr},
    {"credential-file", nullptr, "credential_file", Kind::Value, Scope::Check, "FILE",
     "one line name.accessKey.secretKey, readable by its owner\n"
     "only (default: the marked entry of RUN/data/kh)", true, false,
     [](CheckOptions& o, const QString& v) { return takeFile(o.credentialFile, v); },
     [](const CheckOptions& o) { return given(o.credentialFile); }, nullptr},
    {"run-folder", nullptr, nullptr, Kind::Value, Scope::Check, "DIR",
     "the checker's run folder (default: next to the program in\n"
     "a build tree, else ~/.local/share/duz-checker)", true, false,
     [](CheckOptions& o, const QString& v) { return takeFile(o.runFolder, v); },
     [](const CheckOptions& o) { return given(o.runFolder); }, nullptr},
    {"media-seconds", nullptr, "media_seconds", Kind::Value, Scope::Check, "N",
     "media sampling once video flows both ways (default 5)", false, false,
     [](CheckOptions& o, const QString& v) { return takeNumber(o.mediaSeconds, v, 1, CheckOptions::kMaxSeconds); },
     [](const CheckOptions& o) { return number(o.mediaSeconds); }, nullptr},
    {"timeout", "t", "timeout", Kind::Value, Scope::Check, "S",
     "limit of the whole check (default 30); it must leave\n"
     "the media seconds plus 3 s for the steps, and keeps a\n"
     "fifth of itself (1 to 5 s) for removing the room", false, false,
     [](CheckOptions& o, const QString& v) { return takeNumber(o.timeoutSeconds, v, 1, CheckOptions::kMaxSeconds); },
     [](const CheckOptions& o) { return number(o.timeoutSeconds); }, nullptr},
    {"warning", "w", "warning", Kind::Value, Scope::Check, "T,L%",
     "first-frame time in s and packet loss in % (default 5,2%)", false, false,
     [](CheckOptions& o, const QString& v) { return takeThreshold(o.thresholds, v, false); },
     [](const CheckOptions& o) { return giveThreshold(o.thresholds, false); }, nullptr},
    {"critical", "c", "critical", Kind::Value, Scope::Check, "T,L%",
     "the same for CRITICAL (default 10,10%)", false, false,
     [](CheckOptions& o, const QString& v) { return takeThreshold(o.thresholds, v, true); },
     [](const CheckOptions& o) { return giveThreshold(o.thresholds, true); }, nullptr},
    {"fps-warning", nullptr, "fps_warning", Kind::Value, Scope::Check, "R",
     "frame rate range in the plugin syntax, e.g. 15: (alert\n"
     "below 15 fps); not judged by default", false, false,
     [](CheckOptions& o, const QString& v) { return takeRange(o.thresholds.fpsWarning, v); },
     [](const CheckOptions& o) { return given(o.thresholds.fpsWarning.text()); }, nullptr},
    {"fps-critical", nullptr, "fps_critical", Kind::Value, Scope::Check, "R",
     "the same for CRITICAL", false, false,
     [](CheckOptions& o, const QString& v) { return takeRange(o.thresholds.fpsCritical, v); },
     [](const CheckOptions& o) { return given(o.thresholds.fpsCritical.text()); }, nullptr},
    {"jitter-warning", nullptr, "jitter_warning", Kind::Value, Scope::Check, "R",
     "video jitter range in ms, e.g. 30", false, false,
     [](CheckOptions& o, const QString& v) { return takeRange(o.thresholds.jitterWarningMs, v); },
     [](const CheckOptions& o) { return given(o.thresholds.jitterWarningMs.text()); }, nullptr},
    {"jitter-critical", nullptr, "jitter_critical", Kind::Value, Scope::Check, "R",
     "the same for CRITICAL", false, false,
     [](CheckOptions& o, const QString& v) { return takeRange(o.thresholds.jitterCriticalMs, v); },
     [](const CheckOptions& o) { return given(o.thresholds.jitterCriticalMs.text()); }, nullptr},
    {"ports", nullptr, "ports", Kind::Value, Scope::Check, "1|2",
     "probe the ports of built-in plan 1 or 2 on the server's host", false, false,
     [](CheckOptions& o, const QString& v) { return takeNumber(o.plan, v, 1, 2); },
     [](const CheckOptions& o) { return o.plan == 0 ? QStringList() : number(o.plan); }, nullptr},
    {"port", nullptr, "ports", Kind::Repeated, Scope::Check, "HOST:PORT/PROTO[=STATE]",
     "probe one more port (tcp or udp; expected state\n"
     "open, closed or filtered; default open); repeatable", false, false,
     [](CheckOptions& o, const QString& v) {
         PortTarget target;
         if (!CheckOptions::parsePort(v, target))
             return OptionTable::kInvalid;
         o.ports.push_back(target);
         return QString();
     },
     [](const CheckOptions& o) {
         QStringList values;
         for (const PortTarget& t : o.ports)
             values << QStringLiteral("%1:%2/%3=%4")
                           .arg(t.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + t.host + QLatin1Char(']') : t.host)
                           .arg(t.port)
                           .arg(t.udp ? QStringLiteral("udp") : QStringLiteral("tcp"), t.expected);
         return values;
     }, nullptr},
    {"no-ports", nullptr, nullptr, Kind::Switch, Scope::Check, nullptr,
     "probe no ports at all", false, false,
     [](CheckOptions& o, const QString&) { o.noPorts = true; return QString(); },
     [](const CheckOptions& o) { return set(o.noPorts); }, nullptr},
    {"port-mismatch", nullptr, nullptr, Kind::Value, Scope::Check, "ok|warning|critical",
     "status of a port that differs from its\n"
     "expectation (default warning)", false, false,
     [](CheckOptions& o, const QString& v) { return takeSeverity(o.portMismatch, v); },
     [](const CheckOptions& o) {
         return o.portMismatch == CheckStatus::Warning ? QStringList() : QStringList{severity(o.portMismatch)};
     }, nullptr},
    {"turn", nullptr, "turn", Kind::Repeated, Scope::Check, "URL",
     "a TURN server for both users' calls: turn:HOST[:PORT]\n"
     "[?transport=udp|tcp] or turns:HOST[:PORT]; repeatable", false, true,
     [](CheckOptions& o, const QString& v) {
         IceServer server;
         QString why = takeIceServer(v, server);
         if (why.isEmpty())
             o.turnServers.push_back(server);
         return why;
     },
     [](const CheckOptions& o) { return o.turnUrls(); }, nullptr},
    {"turn-credential-file", nullptr, "turn_credential_file", Kind::Value, Scope::Check, "FILE",
     "the TURN login: lines username=... and password=...,\n"
     "or static-auth-secret=... (coturn's shared secret);\n"
     "readable by its owner only", true, false,
     [](CheckOptions& o, const QString& v) { return takeFile(o.turnCredentialFile, v); },
     [](const CheckOptions& o) { return given(o.turnCredentialFile); }, nullptr},
    {"stun", nullptr, "stun", Kind::Value, Scope::Check, "URL",
     "a STUN server, stun:HOST[:PORT]", false, true,
     [](CheckOptions& o, const QString& v) {
         IceServer server;
         QString why = takeIceServer(v, server);
         if (why.isEmpty())
             o.stun = server;
         return why;
     },
     [](const CheckOptions& o) { return o.stun ? QStringList{o.stun->toString()} : QStringList(); }, nullptr},
    {"relay-only", nullptr, "relay_only", Kind::Switch, Scope::Check, nullptr,
     "media only through a TURN relay, as for a user behind a\n"
     "firewall; the path taken is reported", false, false,
     [](CheckOptions& o, const QString&) { o.relayOnly = true; return QString(); },
     [](const CheckOptions& o) { return set(o.relayOnly); }, nullptr},
    {"each-relay", nullptr, "each_relay", Kind::Switch, Scope::Check, nullptr,
     "one relay-only call per --turn URL, one after the other,\n"
     "each with its own room and an equal share of the time\n"
     "left; CRITICAL when any relay fails", false, false,
     [](CheckOptions& o, const QString&) { o.eachRelay = true; return QString(); },
     [](const CheckOptions& o) { return set(o.eachRelay); }, nullptr},
    {"room-grace", nullptr, "room_grace_seconds", Kind::Value, Scope::Check, "S",
     "remove rooms that earlier checks left on the server once\n"
     "they are S seconds old (default 600, or\n"
     "DUZ_CHECK_ROOM_GRACE_SECONDS)", false, false,
     [](CheckOptions& o, const QString& v) { return takeNumber(o.roomGraceSeconds, v, 0, CheckOptions::kMaxRoomGraceSeconds); },
     [](const CheckOptions& o) { return o.roomGraceSeconds < 0 ? QStringList() : number(o.roomGraceSeconds); }, nullptr},
    {"label", nullptr, "labels", Kind::Repeated, Scope::Check, "NAME=VALUE",
     "add this label to every Prometheus series, e.g.\n"
     "vantage=fra1 (repeatable; not server, step, ...)", false, false,
     [](CheckOptions& o, const QString& v) {
         QPair<QString, QString> label;
         if (!CheckOptions::parseLabel(v, label))
             return OptionTable::kInvalid;
         o.labels.push_back(label);
         return QString();
     },
     [](const CheckOptions& o) {
         QStringList values;
         for (const auto& label : o.labels)
             values << label.first + QLatin1Char('=') + label.second;
         return values;
     }, nullptr},
    {"json", nullptr, nullptr, Kind::Value, Scope::Check, "FILE|-",
     "write the full report as JSON ('-': standard output)", true, false,
     [](CheckOptions& o, const QString& v) { o.jsonPath = absolute(v); return verdict(!v.isEmpty()); },
     [](const CheckOptions& o) { return given(o.jsonPath); }, nullptr},
    {"prometheus", nullptr, nullptr, Kind::Value, Scope::Check, "FILE",
     "write the figures in Prometheus text format (atomically)", true, false,
     [](CheckOptions& o, const QString& v) { return takeFile(o.prometheusPath, v); },
     [](const CheckOptions& o) { return given(o.prometheusPath); }, nullptr},
    {"quiet", "q", nullptr, Kind::Switch, Scope::Any, nullptr,
     "no progress on standard error", false, false,
     [](CheckOptions& o, const QString&) { o.quiet = true; return QString(); },
     [](const CheckOptions& o) { return set(o.quiet); }, nullptr},
    {"web.listen-address", nullptr, nullptr, Kind::Value, Scope::Exporter, "[HOST]:PORT",
     "serve /probe, /metrics and / (host default\n"
     "127.0.0.1)", false, false,
     [](CheckOptions& o, const QString& v) { o.listenAddress = v.trimmed(); return verdict(!o.listenAddress.isEmpty()); },
     nullptr,
     "\nExporter mode (Prometheus scrapes /probe?target=SERVER&module=MODULE):"},
    {"config.file", nullptr, nullptr, Kind::Value, Scope::Exporter, "FILE",
     "the modules (YAML): credential, media seconds, timeout,\n"
     "ports, thresholds, labels, relay settings and the\n"
     "targets allowed", true, false,
     [](CheckOptions& o, const QString& v) { return takeFile(o.configFile, v); },
     nullptr, nullptr},
    {"help", "h", nullptr, Kind::Switch, Scope::Any, nullptr,
     "this text", false, false,
     [](CheckOptions& o, const QString&) { o.showHelp = true; return QString(); },
     nullptr, nullptr},
    {"version", "V", nullptr, Kind::Switch, Scope::Any, nullptr,
     "the program's version", false, false,
     [](CheckOptions& o, const QString&) { o.showVersion = true; return QString(); },
     nullptr, nullptr},
};
// clang-format on

QString names(const CheckOption& option) {
    QString text = QStringLiteral("  ");
    if (option.shortName)
        text += OptionTable::dashed(QLatin1String(option.shortName)) + QStringLiteral(", ");
    text += OptionTable::dashed(QLatin1String(option.name));
    if (option.valueName)
        text += QLatin1Char(' ') + QLatin1String(option.valueName);
    return text;
}

}  // namespace

const QString OptionTable::kInvalid = QStringLiteral("invalid");

const std::vector<CheckOption>& OptionTable::all() {
    return kOptions;
}

const CheckOption* OptionTable::find(const QString& name) {
    for (const CheckOption& option : kOptions)
        if (name == QLatin1String(option.name) ||
            (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    return nullptr;
}

std::vector<const CheckOption*> OptionTable::byYamlKey(const QString& key) {
    std::vector<const CheckOption*> found;
    for (const CheckOption& option : kOptions)
        if (option.yamlKey && key == QLatin1String(option.yamlKey))
            found.push_back(&option);
    return found;
}

QString OptionTable::dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString OptionTable::spelled(const char* name, bool configFile) {
    const CheckOption* option = find(QLatin1String(name));
    if (configFile && option && option->yamlKey)
        return QLatin1String(option->yamlKey);
    return dashed(QLatin1String(name));
}

QString OptionTable::helpText() {
    QString text = QStringLiteral(
        "Usage: duz-check [OPTION]...\n"
        "Checks a Janus VideoRoom deployment end to end as a monitoring plugin: two test users\n"
        "join a temporary room, exchange test-pattern video and a tone, and the media is\n"
        "measured. Prints one status line (DUZ OK/WARNING/CRITICAL/UNKNOWN) with performance\n"
        "data and exits 0, 1, 2 or 3. Progress goes to standard error.\n\n");
    const QString indent(kHelpColumn, QLatin1Char(' '));
    for (const CheckOption& option : kOptions) {
        if (option.heading)
            text += QLatin1String(option.heading) + QLatin1Char('\n');
        const QString left = names(option);
        const QStringList lines = QString::fromLatin1(option.help).split(QLatin1Char('\n'));
        text += left.size() + 2 > kHelpColumn ? left + QStringLiteral("  ")
                                              : left.leftJustified(kHelpColumn);
        text += lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return text;
}

QStringList OptionTable::arguments(const CheckOptions& options) {
    QStringList args;
    for (const CheckOption& option : kOptions) {
        if (!option.give)
            continue;
        for (const QString& value : option.give(options))
            args << (option.kind == Kind::Switch
                         ? dashed(QLatin1String(option.name))
                         : dashed(QLatin1String(option.name)) + QLatin1Char('=') + value);
    }
    return args;
}
