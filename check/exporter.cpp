#include "check/exporter.h"

#include "check/checkoptions.h"
#include "check/checkprocess.h"
#include "check/prometheusreport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Kept from the scrape's timeout for the answer's way back, as blackbox_exporter does.
const double kScrapeMarginSeconds = 0.5;
const double kDefaultScrapeSeconds = 120;
const qint64 kStartedAt = QDateTime::currentSecsSinceEpoch();

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray gauge(const char* name, const char* help, const char* type, double value) {
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n%1 %4\n")
        .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type),
             QString::number(value, 'g', 12))
        .toUtf8();
}

// The least --timeout that leaves the module's media seconds their time.
int leastTimeout(const ExporterModule& module) {
    int seconds = 1;
    const CheckOptions& o = module.options;
    while (seconds < CheckOptions::kMaxSeconds &&
           !CheckOptions::timeoutProblem(seconds, o.mediaSeconds, o.calls()).isEmpty())
        ++seconds;
    return seconds;
}

Exporter::Response text(unsigned status, const QString& body) {
    return {status, "text/plain; charset=utf-8", body.toUtf8() + '\n'};
}

QString argument(MHD_Connection* connection, enum MHD_ValueKind kind, const char* key) {
    const char* value = MHD_lookup_connection_value(connection, kind, key);
    return value ? QString::fromUtf8(value) : QString();
}

MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t*, void**) {
    auto* exporter = static_cast<Exporter*>(cls);
    Exporter::Response response;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        response = text(405, QStringLiteral("only GET"));
    } else {
        response = exporter->answer(
            QString::fromUtf8(url), argument(connection, MHD_GET_ARGUMENT_KIND, "target"),
            argument(connection, MHD_GET_ARGUMENT_KIND, "module"),
            argument(connection, MHD_HEADER_KIND, "X-Prometheus-Scrape-Timeout-Seconds"));
    }
    MHD_Response* reply = MHD_create_response_from_buffer(
        size_t(response.body.size()), response.body.data(), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.constData());
    const MHD_Result queued = MHD_queue_response(connection, response.status, reply);
    MHD_destroy_response(reply);
    return queued;
}

bool resolve(const QString& address, sockaddr_storage& socketAddress, socklen_t& length,
             QString& error) {
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([^\\]]+)\\]|([^:\\[\\]]*)):(\\d{1,5})$"));
    const QRegularExpressionMatch match = form.match(address);
    const int port = match.captured(3).toInt();
    if (!match.hasMatch() || port < 1 || port > 65535) {
        error = QStringLiteral("--web.listen-address must be [HOST]:PORT, not %1").arg(address);
        return false;
    }
    QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                               &hints, &found);
    if (rc != 0 || !found) {
        error = QStringLiteral("cannot listen on %1: %2")
                    .arg(address, QString::fromUtf8(gai_strerror(rc)));
        return false;
    }
    length = socklen_t(found->ai_addrlen);
    std::memcpy(&socketAddress, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return true;
}

}  // namespace

Exporter::Exporter(ExporterConfig config, QString program, QString folder)
    : config_(std::move(config)), program_(std::move(program)), folder_(std::move(folder)) {}

Exporter::~Exporter() {
    if (daemon_)
        MHD_stop_daemon(daemon_);
}

bool Exporter::listen(const QString& address, QString& error) {
    sockaddr_storage socketAddress{};
    socklen_t length = 0;
    if (!resolve(address, socketAddress, length, error))
        return false;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (socketAddress.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &handle, this, MHD_OPTION_SOCK_ADDR,
                               reinterpret_cast<sockaddr*>(&socketAddress),
                               MHD_OPTION_CONNECTION_LIMIT, 256u, MHD_OPTION_END);
    if (!daemon_) {
        error = QStringLiteral("cannot listen on %1 (in use, or not an address of this machine)")
                    .arg(address);
        return false;
    }
    return true;
}

Exporter::Response Exporter::answer(const QString& path, const QString& target,
                                    const QString& module, const QString& scrapeTimeout) {
    if (path == QLatin1String("/probe"))
        return probe(target, module, scrapeTimeout);
    if (path == QLatin1String("/metrics"))
        return metrics();
    if (path == QLatin1String("/"))
        return index();
    return text(404, QStringLiteral("not found; see /"));
}

Exporter::Response Exporter::probe(const QString& target, const QString& moduleName,
                                   const QString& scrapeTimeout) {
    const qint64 startMs = nowMs();
    if (!config_.modules.contains(moduleName))
        return text(400, QStringLiteral("unknown module '%1'").arg(moduleName));
    const ExporterModule& module = config_.modules[moduleName];
    // The check signs tokens with the module's secret: only the servers listed may get one.
    if (target.isEmpty() || !module.targets.contains(target))
        return text(
            400,
            QStringLiteral("target '%1' is not allowed for module '%2'").arg(target, moduleName));
    bool ok = false;
    double budget = scrapeTimeout.toDouble(&ok);
    if (!ok || !std::isfinite(budget) || budget <= 0)
        budget = kDefaultScrapeSeconds;
    budget = qMin(budget - kScrapeMarginSeconds, double(module.options.timeoutSeconds));
    const qint64 deadlineMs = startMs + qint64(budget * 1000);
    const int least = leastTimeout(module);

    QString reason;
    CheckProcess::Result result;
    if (!acquireSlot(deadlineMs - qint64(least) * 1000)) {
        reason =
            budget < least ? QStringLiteral("deadline_too_short") : QStringLiteral("queue_timeout");
    } else {
        const int timeout = int((deadlineMs - nowMs()) / 1000);
        if (timeout < least)
            reason = QStringLiteral("deadline_too_short");
        else
            result = CheckProcess::run(program_, module, target, timeout, folder_);
        releaseSlot();
        if (reason.isEmpty() && !result.ran)
            reason = QStringLiteral("check_did_not_run");
    }
    const bool success = result.ran && (result.exitCode == 0 || result.exitCode == 1);
    const double seconds = (nowMs() - startMs) / 1000.0;
    count(moduleName, !success, seconds);

    QByteArray body = gauge("probe_success", "Whether the check passed (OK or WARNING).", "gauge",
                            success ? 1 : 0);
    body += gauge("probe_duration_seconds", "How long the probe took, waiting included.", "gauge",
                  seconds);
    // The check's own series hold its reason; the exporter's is told only when there are none.
    if (!reason.isEmpty() && result.metrics.isEmpty()) {
        QString labels = QStringLiteral("server=\"%1\"").arg(PrometheusReport::labelValue(target));
        for (const auto& label : module.options.labels)
            labels += QStringLiteral(",%1=\"%2\"")
                          .arg(label.first, PrometheusReport::labelValue(label.second));
        body += QStringLiteral(
                    "# HELP duz_check_failure_info Present when the check did not pass; the reason "
                    "label tells why.\n# TYPE duz_check_failure_info gauge\n"
                    "duz_check_failure_info{%1,reason=\"%2\"} 1\n")
                    .arg(labels, reason)
                    .toUtf8();
    }
    body += result.metrics;
    return {200, "text/plain; version=0.0.4; charset=utf-8", body};
}

bool Exporter::acquireSlot(qint64 deadlineMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++queued_;
    const auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
    const bool got = slotFreed_.wait_until(
        lock, until, [this] { return running_ < config_.maxConcurrentChecks; });
    --queued_;
    if (got)
        ++running_;
    return got;
}

void Exporter::releaseSlot() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    slotFreed_.notify_one();
}

void Exporter::count(const QString& module, bool failed, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ModuleCounters& c = counters_[module];
    ++c.checks;
    c.failed += failed ? 1 : 0;
    c.seconds += seconds;
}

Exporter::Response Exporter::metrics() {
    QStringList out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const struct {
            const char* name;
            const char* help;
            double (*value)(const ModuleCounters&);
        } families[] = {
            {"duz_check_exporter_checks_total", "Checks run per module.",
             [](const ModuleCounters& c) { return double(c.checks); }},
            {"duz_check_exporter_checks_failed_total", "Checks that did not pass, per module.",
             [](const ModuleCounters& c) { return double(c.failed); }},
            {"duz_check_exporter_check_seconds_total", "Time spent in probes, per module.",
             [](const ModuleCounters& c) { return c.seconds; }},
        };
        for (const auto& family : families) {
            out << QStringLiteral("# HELP %1 %2")
                       .arg(QLatin1String(family.name), QLatin1String(family.help));
            out << QStringLiteral("# TYPE %1 counter").arg(QLatin1String(family.name));
            for (auto it = config_.modules.constBegin(); it != config_.modules.constEnd(); ++it)
                out << QStringLiteral("%1{module=\"%2\"} %3")
                           .arg(QLatin1String(family.name), PrometheusReport::labelValue(it.key()))
                           .arg(family.value(counters_.value(it.key())), 0, 'g', 12);
        }
        out << QString::fromUtf8(gauge("duz_check_exporter_checks_in_flight", "Checks running now.",
                                       "gauge", running_))
                   .trimmed();
        out << QString::fromUtf8(gauge("duz_check_exporter_checks_queued",
                                       "Probes waiting for a check slot.", "gauge", queued_))
                   .trimmed();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QByteArray body = (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    body += gauge("process_cpu_seconds_total", "CPU time of the exporter.", "counter", cpu);
    body += gauge("process_max_resident_memory_bytes", "Peak resident memory of the exporter.",
                  "gauge", double(usage.ru_maxrss) * 1024);
    body += gauge("process_start_time_seconds", "When the exporter started (Unix time).", "gauge",
                  double(kStartedAt));
    return {200, "text/plain; version=0.0.4; charset=utf-8", body};
}

Exporter::Response Exporter::index() {
    return {200, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><title>duz-check exporter</title></head><body>"
            "<h1>duz-check exporter</h1>"
            "<p><a href=\"/metrics\">Metrics</a> of the exporter itself.</p>"
            "<p>Probe: <code>/probe?target=SERVER&amp;module=MODULE</code>; the target must be "
            "listed for the module in the configuration file.</p></body></html>\n"};
}
