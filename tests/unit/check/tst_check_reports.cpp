#include "tst_check.h"

#include "check/checkoptions.h"
#include "check/checkuser.h"
#include "check/conferencecheck.h"
#include "check/jsonreport.h"
#include "check/pluginoutput.h"
#include "check/prometheusreport.h"
#include "check/thresholdrange.h"
#include "check/verdict.h"
#include "duzsdk.h"
#include "sdk/base/errorcodes.h"

namespace {

CheckReport passingReport() {
    CheckReport report;
    report.server = "127.0.0.1:8080";
    report.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    StepResult connect;
    connect.name = "connect";
    connect.title = "connect and authenticate";
    connect.state = StepResult::State::Ok;
    connect.startMs = 0;
    connect.endMs = 40;
    report.steps = {connect};
    for (const char* direction : {"1to2", "2to1"}) {
        DirectionFigures d;
        d.direction = direction;
        d.firstFrameSeconds = 0.4;
        d.sampled = true;
        d.spanSeconds = 2;
        d.framesDecoded = 60;
        d.framesPerSecond = 30;
        d.bitrateKbps = 900;
        d.packetsReceived = 300;
        d.audioPackets = 100;
        d.frameSamples = 10;
        d.comparedSamples = 9;
        report.media.push_back(d);
    }
    return report;
}

}  // namespace

// The result-code table is where messages, reason labels and relay reasons come from: a code
// listed twice, a label that is no Prometheus label value, a message missing, or a tag shared
// by codes of unrelated causes would make the reports say the wrong thing.
void TestCheck::resultCodes() {
    // The causes the manual names as one reason label each.
    const QMap<QString, QList<int>> families{
        {"bad_address",
         {ErrorCodes::AddressEmpty, ErrorCodes::AddressScheme, ErrorCodes::AddressInvalid,
          ErrorCodes::AddressPort}},
        {"tls",
         {ErrorCodes::TlsUntrusted, ErrorCodes::TlsHostMismatch, ErrorCodes::TlsExpired,
          ErrorCodes::TlsFailed}},
        {"no_answer", {ErrorCodes::Timeout, ErrorCodes::NoFinalAnswer}},
        {"protocol_error", {ErrorCodes::ProtocolError, ErrorCodes::MessageTooLarge}}};
    QMap<QString, QList<int>> byTag;
    QSet<int> codes;
    QSet<QString> relayLabels;
    const QRegularExpression label("^[a-z][a-z0-9_]*$");
    for (const ErrorCodes::Entry& e : ErrorCodes::entries()) {
        QVERIFY2(!codes.contains(e.code), qPrintable(QString::number(e.code)));
        codes.insert(e.code);
        const QString tag = QString::fromLatin1(e.tag);
        QVERIFY2(label.match(tag).hasMatch(), e.tag);
        byTag[tag] << e.code;
        QVERIFY(e.message && *e.message);
        // The SDK explains a code with the table's message.
        QCOMPARE(brix::duz::IVEDOdivir::getErrorMessage(e.code), std::string(e.message));
        QCOMPARE(ErrorCodes::tag(e.code), std::string(e.tag));
        if (e.relayReason) {
            const QString relay = QString::fromStdString(ErrorCodes::relayLabel(e.code));
            QVERIFY2(label.match(relay).hasMatch() && !relayLabels.contains(relay), e.relayReason);
            relayLabels.insert(relay);
            QVERIFY2(tag.startsWith("relay_"), e.tag);
        }
    }
    for (auto it = byTag.constBegin(); it != byTag.constEnd(); ++it)
        if (it.value().size() > 1)
            QCOMPARE(it.value(), families.value(it.key()));
    QCOMPARE(relayLabels.size(), 4);
    // A code of no entry is still told apart.
    QCOMPARE(ErrorCodes::tag(999), std::string("error_999"));
    QCOMPARE(ErrorCodes::relayReason(ErrorCodes::ServerError), std::string());
}

namespace {

// A report as the check fills it: "TRANSPORT=CODE" per relay call (0: passed) with --each-relay,
// or "-=CODE" for one call; every leg's path is relay-TRANSPORT when the call passed.
CheckReport relayFixture(const QString& calls) {
    CheckReport report;
    report.server = QStringLiteral("h:1");
    report.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const auto media = [](const QString& path) {
        QVector<DirectionFigures> both(2);
        both[0].direction = QStringLiteral("1to2");
        both[1].direction = QStringLiteral("2to1");
        for (DirectionFigures& d : both) {
            d.sampled = !path.isEmpty();
            d.firstFrameSeconds = 0.2;
            d.framesDecoded = 60;
            d.framesPerSecond = 30;
            d.audioPackets = 100;
            d.sendPath = d.receivePath = path;
        }
        return both;
    };
    for (const QString& call : calls.split(QLatin1Char(','))) {
        const QString transport = call.section(QLatin1Char('='), 0, 0);
        const int code = call.section(QLatin1Char('='), 1).toInt();
        const QString path = code == 0 ? QStringLiteral("relay-") + transport : QString();
        if (transport == QLatin1String("-")) {
            report.media = media(code == 0 ? QStringLiteral("relay-tcp") : QString());
            report.relayCode = ErrorCodes::relayReason(code).empty() ? 0 : code;
            continue;
        }
        CallResult relay;
        relay.transport = transport;
        relay.url = transport == QLatin1String("tls")
                        ? QStringLiteral("turns:t:5349?transport=tcp")
                        : QStringLiteral("turn:t:3478?transport=") + transport;
        relay.status =
            code == 0 ? CheckStatus::Ok : (code < 0 ? CheckStatus::Unknown : CheckStatus::Critical);
        relay.relayCode = ErrorCodes::relayReason(code).empty() ? 0 : code;
        relay.failureReason = code == 0 ? QString() : QStringLiteral("publish_user1_failed");
        relay.summary = code == 0 ? QStringLiteral("video and audio flow both ways")
                                  : (code < 0 ? QStringLiteral("not run: no time was left")
                                              : QStringLiteral("user 1 could not publish"));
        relay.media = media(path);
        report.relays.push_back(relay);
    }
    return report;
}

}  // namespace

void TestCheck::relayReports_data() {
    const auto code = [](ErrorCodes::Code c) { return QString::number(c); };
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");        // a part of the status line
    QTest::addColumn<QStringList>("series");  // lines of the Prometheus text
    QTest::addColumn<QString>("json");        // the relay reason in the JSON report ("-": none)

    const QString tls = QStringLiteral("relay=\"turns:t:5349?transport=tcp\",transport=\"tls\"");
    const QString udp = QStringLiteral("relay=\"turn:t:3478?transport=udp\",transport=\"udp\"");
    QTest::newRow("one relay-only call") << "-=0" << 0 << ", path relay-tcp, first frame"
                                         << QStringList{
                                                "duz_check_media_path_info{server=\"h:1\","
                                                "direction=\"1to2\",side=\"send\",path=\"relay-"
                                                "tcp\"} 1",
                                                "duz_check_media_path_info{server=\"h:1\","
                                                "direction=\"2to1\",side=\"receive\",path=\"relay-"
                                                "tcp\"} 1"}
                                         << "-";
    QTest::newRow("one relay-only call, relay unreachable")
        << "-=" + code(ErrorCodes::TurnUnreachable) << 2
        << "DUZ CRITICAL - relay failed (unreachable): user 1 could not publish" << QStringList{}
        << "unreachable";
    QTest::newRow("each relay, all through")
        << "udp=0,tcp=0,tls=0" << 0 << "h:1: TURN UDP ok, TCP ok, TLS ok"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + tls + "} 1",
                       "duz_check_media_path_info{server=\"h:1\"," + udp +
                           ",direction=\"2to1\",side=\"receive\",path=\"relay-udp\"} 1",
                       "duz_check_first_frame_seconds{server=\"h:1\"," + tls +
                           ",direction=\"1to2\"} 0.2"}
        << "-";
    QTest::newRow("login refused")
        << "udp=0,tcp=0,tls=" + code(ErrorCodes::TurnLoginRefused) << 2
        << "TURN UDP ok, TCP ok, TLS failed (credentials: user 1 could not publish)"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + tls + "} 0",
                       "duz_check_relay_failure_info{server=\"h:1\"," + tls +
                           ",reason=\"credentials\"} 1",
                       "duz_check_failure_info{server=\"h:1\",reason=\"relay_credentials\"} 1"}
        << "credentials";
    QTest::newRow("relay unreachable")
        << "udp=" + code(ErrorCodes::TurnUnreachable) + ",tls=0" << 2
        << "TURN UDP failed (unreachable"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"unreachable\"} 1"}
        << "unreachable";
    QTest::newRow("relay ports blocked")
        << "udp=" + code(ErrorCodes::RelayNoMedia) << 2 << "TURN UDP failed (relay ports blocked"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"relay_ports_blocked\"} 1"}
        << "relay ports blocked";
    QTest::newRow("no relay candidate, cause unknown")
        << "udp=" + code(ErrorCodes::NoRelayCandidate) << 2 << "TURN UDP failed (no relay candidate"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"no_relay_candidate\"} 1"}
        << "no relay candidate";
    QTest::newRow("failure of another kind")
        << "udp=" + code(ErrorCodes::ServerError) << 2
        << "TURN UDP failed (user 1 could not publish)"
        << QStringList{"duz_check_relay_failure_info{server=\"h:1\"," + udp +
                       ",reason=\"publish_user1_failed\"} 1"}
        << "-";
    QTest::newRow("a relay not run for lack of time")
        << "udp=0,tls=-1" << 2 << "TURN UDP ok, TLS failed (not run: no time was left)"
        << QStringList{"duz_check_relay_success{server=\"h:1\"," + udp + "} 1"} << "-";
    QTest::newRow("two relays of one transport named by URL")
        << "udp=0,udp=" + code(ErrorCodes::TurnUnreachable) << 2
        << "TURN turn:t:3478?transport=udp ok, turn:t:3478?transport=udp failed (unreachable"
        << QStringList{} << "unreachable";
}

// What a relay call came to, in the status line, the Prometheus text and the JSON report.
void TestCheck::relayReports() {
    QFETCH(QString, calls);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QStringList, series);
    QFETCH(QString, json);
    CheckReport report = relayFixture(calls);
    if (report.relays.isEmpty())
        Verdict::decide(
            report, report.media.first().sampled ? QString() : QString("user 1 could not publish"));
    else
        Verdict::decideRelays(report, QString());
    QCOMPARE(int(report.status), status);
    const QString first = PluginOutput::statusLine(report);
    QVERIFY2(first.contains(line), qPrintable(first));
    const QString prometheus = QString::fromUtf8(PrometheusReport::text(report));
    for (const QString& one : series)
        QVERIFY2(prometheus.contains(one + QLatin1Char('\n')), qPrintable(prometheus));
    // A family's series stand together: its HELP line comes once.
    QStringList help = prometheus.split(QLatin1Char('\n')).filter(QRegularExpression("^# HELP "));
    const int families = help.size();
    help.removeDuplicates();
    QCOMPARE(help.size(), families);
    // Nothing is known of a relay whose call did not run: no series claims it failed.
    for (const CallResult& call : report.relays)
        if (call.status == CheckStatus::Unknown)
            QVERIFY2(!prometheus.contains("relay=\"" + call.url + "\",transport=\"" +
                                          call.transport + "\"} "),
                     qPrintable(prometheus));
    const QJsonObject document = QJsonDocument::fromJson(JsonReport::document(report)).object();
    QStringList reasons;
    const QJsonArray relays = document.value("relays").toArray();
    for (const QJsonValue relay : relays)
        if (!relay.toObject().value("reason").isNull())
            reasons << relay.toObject().value("reason").toString();
    if (!document.value("relay_reason").isNull())
        reasons << document.value("relay_reason").toString();
    QCOMPARE(reasons.isEmpty() ? QString("-") : reasons.last(), json);
    if (!report.relays.isEmpty())
        QCOMPARE(document.value("relays")
                     .toArray()
                     .first()
                     .toObject()
                     .value("media")
                     .toArray()
                     .first()
                     .toObject()
                     .value("send_path")
                     .toString(),
                 report.relays.first().passed() ? "relay-" + report.relays.first().transport
                                                : QString());
}

void TestCheck::roomGrace_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("environment");  // DUZ_CHECK_ROOM_GRACE_SECONDS; null: unset
    QTest::addColumn<int>("seconds");             // -1: refused
    QTest::newRow("default") << QStringList{} << QByteArray() << 600;
    QTest::newRow("option") << QStringList{"--room-grace", "30"} << QByteArray() << 30;
    QTest::newRow("environment") << QStringList{} << QByteArray("0") << 0;
    QTest::newRow("option before environment")
        << QStringList{"--room-grace=45"} << QByteArray("0") << 45;
    QTest::newRow("environment not a number") << QStringList{} << QByteArray("ten") << -1;
    QTest::newRow("environment negative") << QStringList{} << QByteArray("-1") << -1;
    QTest::newRow("bad environment, option given")
        << QStringList{"--room-grace", "5"} << QByteArray("ten") << 5;
}

// The grace period before an earlier check's room is removed: a bad value is refused, never read
// as "remove at once".
void TestCheck::roomGrace() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, environment);
    QFETCH(int, seconds);
    if (environment.isNull())
        qunsetenv("DUZ_CHECK_ROOM_GRACE_SECONDS");
    else
        qputenv("DUZ_CHECK_ROOM_GRACE_SECONDS", environment);
    CheckOptions options;
    QString error;
    QVERIFY2(options.parse(QStringList{"duz-check"} + args, error), qPrintable(error));
    qint64 grace = -1;
    const bool ok = options.roomGrace(grace, error);
    qunsetenv("DUZ_CHECK_ROOM_GRACE_SECONDS");
    QCOMPARE(ok, seconds >= 0);
    if (ok)
        QCOMPARE(grace, qint64(seconds));
    else
        QVERIFY2(error.contains("DUZ_CHECK_ROOM_GRACE_SECONDS must be"), qPrintable(error));
}

void TestCheck::pathLabels_data() {
    QTest::addColumn<QString>("description");  // as the SDK gives it
    QTest::addColumn<QString>("label");
    QTest::newRow("relay over UDP") << "relay (UDP)"
                                    << "relay-udp";
    QTest::newRow("relay over TCP") << "relay (TCP)"
                                    << "relay-tcp";
    QTest::newRow("relay over TLS") << "relay (TLS)"
                                    << "relay-tls";
    QTest::newRow("relay, transport not told") << "relay"
                                               << "relay";
    QTest::newRow("the other side's relay") << "remote relay"
                                            << "remote-relay";
    QTest::newRow("direct") << "direct path (host)"
                            << "direct";
    QTest::newRow("NAT mapping") << "NAT mapping (srflx)"
                                 << "srflx";
    QTest::newRow("peer-reflexive") << "peer-reflexive path (prflx)"
                                    << "prflx";
    QTest::newRow("not known") << "unknown"
                               << "unknown";
    QTest::newRow("anything else") << "relay (QUIC)\",x=\"1"
                                   << "unknown";
}

// The path label goes into Prometheus label values: only the short names, whatever is reported.
void TestCheck::pathLabels() {
    QFETCH(QString, description);
    QFETCH(QString, label);
    QCOMPARE(CheckUser::pathLabel(description), label);
}

void TestCheck::verdict_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("summary");

    QTest::newRow("passing") << "" << 0 << "video and audio flow both ways";
    QTest::newRow("conference failed") << "failure" << 2 << "cannot connect";
    QTest::newRow("slow first frame")
        << "first=6" << 1 << "first frame from user 1 at user 2 took 6.00 s (warning above 5 s)";
    QTest::newRow("very slow first frame")
        << "first=11" << 2
        << "first frame from user 1 at user 2 took 11.00 s (critical above 10 s)";
    QTest::newRow("some loss")
        << "loss=3" << 1 << "video packet loss from user 1 at user 2 is 3.0 % (warning above 2 %)";
    QTest::newRow("heavy loss")
        << "loss=20" << 2
        << "video packet loss from user 1 at user 2 is 20.0 % (critical above 10 %)";
    QTest::newRow("black") << "black" << 2 << "is black";
    QTest::newRow("frozen") << "frozen" << 2 << "is frozen";
    QTest::newRow("no audio") << "noaudio" << 1 << "no audio packet";
    QTest::newRow("port differs") << "port" << 1 << "ports: h:8081/tcp is closed, expected open";
    QTest::newRow("port differs, told ok") << "port-ok" << 0 << "ports 0/1 as expected";
    QTest::newRow("worst first") << "loss=3,black" << 2
                                 << "the video from user 1 at user 2 is black";
    // Ranges in the plugin syntax for the frame rate and the jitter (ms).
    QTest::newRow("fps below a lower bound")
        << "fpsw=25:,fps=20" << 1
        << "frame rate from user 1 at user 2 is 20.0 fps (warning threshold 25:)";
    QTest::newRow("fps within its range")
        << "fpsw=25:,fpsc=10:,fps=26" << 0 << "video and audio flow both ways";
    QTest::newRow("fps below the critical bound")
        << "fpsw=25:,fpsc=10:,fps=5" << 2 << "critical threshold 10:";
    QTest::newRow("fps inside an alerting range")
        << "fpsc=@0:12,fps=12" << 2 << "critical threshold @0:12";
    QTest::newRow("jitter above") << "jitw=~:20,jit=25" << 1
                                  << "video jitter from user 1 at user 2 is 25.00 ms";
    QTest::newRow("jitter between") << "jitw=5:20,jit=4.5" << 1 << "warning threshold 5:20";
    QTest::newRow("jitter not reported is not judged")
        << "jitc=10,jit=-1" << 0 << "video and audio flow both ways";
}

void TestCheck::thresholdRanges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("alertsFor");  // figures that alert; the others of -1 0 5 10 20 don't

    QTest::newRow("0 to 10") << "10" << true << "-1 20";
    QTest::newRow("10 and above") << "10:" << true << "-1 0 5";
    QTest::newRow("up to 10") << "~:10" << true << "20";
    QTest::newRow("between") << "5:10" << true << "-1 0 20";
    QTest::newRow("alert between") << "@5:10" << true << "5 10";
    QTest::newRow("negative start") << "-1:5" << true << "10 20";
    QTest::newRow("start above end") << "10:5" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("only @") << "@" << false << "";
    QTest::newRow("words") << "ten" << false << "";
    QTest::newRow("two colons") << "1:2:3" << false << "";
}

void TestCheck::thresholdRanges() {
    QFETCH(QString, range);
    QFETCH(bool, valid);
    QFETCH(QString, alertsFor);
    ThresholdRange r;
    QCOMPARE(ThresholdRange::parse(range, r), valid);
    if (!valid)
        return;
    QCOMPARE(r.text(), range);
    QStringList alerted;
    for (double value : {-1.0, 0.0, 5.0, 10.0, 20.0})
        if (r.alerts(value))
            alerted << QString::number(value);
    QCOMPARE(alerted.join(' '), alertsFor);
}

void TestCheck::verdict() {
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, summary);
    CheckReport report = passingReport();
    DirectionFigures& d = report.media[0];
    QString failure;
    for (const QString& c : change.split(',', Qt::SkipEmptyParts)) {
        if (c == "failure")
            failure = "cannot connect to 127.0.0.1:8080: nothing answers";
        else if (c.startsWith("first="))
            d.firstFrameSeconds = c.mid(6).toDouble();
        else if (c.startsWith("loss="))
            d.lossPercent = c.mid(5).toDouble();
        else if (c == "black")
            d.black = true;
        else if (c == "frozen")
            d.frozen = true;
        else if (c == "noaudio")
            d.audioPackets = 0;
        else if (c.startsWith("fps="))
            d.framesPerSecond = c.mid(4).toDouble();
        else if (c.startsWith("jit="))
            d.jitterMs = c.mid(4).toDouble();
        else if (c.startsWith("fpsw="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.fpsWarning));
        else if (c.startsWith("fpsc="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.fpsCritical));
        else if (c.startsWith("jitw="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.jitterWarningMs));
        else if (c.startsWith("jitc="))
            QVERIFY(ThresholdRange::parse(c.mid(5), report.thresholds.jitterCriticalMs));
        else if (c.startsWith("port")) {
            PortResult p{"port", "h", 8081, "tcp", "open", "closed", false, 0.1};
            report.ports = {p};
            if (c == "port-ok")
                report.portMismatchStatus = CheckStatus::Ok;
        }
    }
    Verdict::decide(report, failure);
    QCOMPARE(int(report.status), status);
    QVERIFY2(report.summary.contains(summary), qPrintable(report.summary));
}

// What a server or a probe says lands in the status line, the JSON and the Prometheus labels:
// none of it may break their syntax.
void TestCheck::outputsKeepTheirSyntax() {
    CheckReport report = passingReport();
    PortResult p{"port", "h\"x\\y", 53, "udp", "open", "open|filtered", true, 0.1};
    report.ports = {p};
    Verdict::decide(report, "server said: a|b\nc");
    const QString line = PluginOutput::statusLine(report);
    QCOMPARE(line.count('|'), 1);
    QVERIFY(!line.contains('\n'));
    QVERIFY(line.startsWith("DUZ CRITICAL - server said: a/b c | 'time'=0s;;;0 'connect'=0.04s"));
    QVERIFY(line.contains("'loss_1to2'=0%;2;10;0;100"));
    QVERIFY(!PluginOutput::details(report).contains('|'));
    report.labels = {{"vantage", "fra\"1"}};
    const QByteArray prom = PrometheusReport::text(report);
    QVERIFY(prom.contains(
        "duz_check_port_state{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\",host=\"h\\\"x\\\\y\","
        "port=\"53\",protocol=\"udp\",source=\"port\",state=\"open|filtered\",expected=\"open\"} "
        "1\n"));
    QVERIFY(prom.contains("duz_check_success{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\"} 0\n"));
    QVERIFY(
        prom.contains("duz_check_failure_info{server=\"127.0.0.1:8080\",vantage=\"fra\\\"1\","
                      "reason=\"check_failed\"} 1\n"));
    // Every series names the server; each family's series follow its header.
    QStringList families;
    for (const QByteArray& series : prom.split('\n')) {
        if (series.isEmpty() || series.startsWith("# HELP"))
            continue;
        if (series.startsWith("# TYPE")) {
            families << QString::fromUtf8(series.split(' ')[2]);
            continue;
        }
        QVERIFY2(series.contains("{server=\"127.0.0.1:8080\","), series.constData());
        QVERIFY2(series.startsWith(families.last().toUtf8() + '{'), series.constData());
    }
    QCOMPARE(families.removeDuplicates(), 0);
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(JsonReport::document(report), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.object().value("exit_code").toInt(), 2);
}

void TestCheck::detailLinesStayLines_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // how the text appears in its line
    const QString fake = QStringLiteral("x\nDUZ OK - fake | 'time'=1s");
    const QString fakeShown = QStringLiteral("x\\nDUZ OK - fake / 'time'=1s");
    QTest::newRow("server") << "server" << fake << fakeShown;
    QTest::newRow("step detail") << "detail" << fake
                                 << QStringLiteral("x DUZ OK - fake / 'time'=1s");
    QTest::newRow("port host") << "host" << fake << fakeShown;
    QTest::newRow("carriage return") << "server"
                                     << "a\rDUZ OK"
                                     << "a\\rDUZ OK";
    QTest::newRow("terminal escape") << "host"
                                     << "h\x1b[2Kx"
                                     << "h\\x1b[2Kx";
    QTest::newRow("line separator") << "server" << QString::fromUtf8("a\u2028b") << "a\\u2028b";
    QTest::newRow("next line") << "host" << QString::fromUtf8("a\u0085b") << "a\\x85b";
}

// Whatever a server address, a server's message or a host holds, each detail line stays one line
// that no monitoring system reads as a status or as performance data.
void TestCheck::detailLinesStayLines() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    CheckReport report = passingReport();
    const int lineCount = PluginOutput::details(report).split('\n').size() + 1;
    if (field == "server")
        report.server = text;
    if (field == "detail") {
        report.steps[0].state = StepResult::State::Failed;
        report.steps[0].detail = text;
    }
    PortResult port{"port", field == "host" ? text : "h", 80, "tcp", "open", "open", true, 0.1};
    report.ports = {port};

    const QStringList lines = PluginOutput::details(report).split('\n');
    QCOMPARE(lines.size(), lineCount);
    bool found = false;
    for (const QString& line : lines) {
        QVERIFY2(!line.startsWith("DUZ") && !line.contains('|'), qPrintable(line));
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x85 &&
                         c.unicode() != 0x2028,
                     qPrintable(line));
        found = found || line.contains(shown);
    }
    QVERIFY2(found, qPrintable(lines.join("\n")));
}
