#pragma once

#include "check/exporterconfig.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <mutex>

struct MHD_Connection;
struct MHD_Daemon;

// duz-check as a Prometheus exporter in the way of blackbox_exporter: Prometheus scrapes
// /probe?target=T&module=M, and the exporter runs one whole check of T with module M during the
// scrape (a child process, CheckProcess) and answers probe_success, probe_duration_seconds and
// the check's own series. /metrics tells the exporter's own figures, / links both. HTTP is
// libmicrohttpd's, one thread per connection; at most max_concurrent_checks checks run at once,
// the others wait within their scrape's deadline.
class Exporter {
public:
    struct Response {
        unsigned status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    // `program` is this program, run once per check; `folder` a private folder for the checks'
    // Prometheus files.
    Exporter(ExporterConfig config, QString program, QString folder);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // "[HOST]:PORT"; without a host 127.0.0.1. False with the reason in `error`.
    bool listen(const QString& address, QString& error);
    // Answers one request; `scrapeTimeout` is X-Prometheus-Scrape-Timeout-Seconds as sent.
    Response answer(const QString& path, const QString& target, const QString& module,
                    const QString& scrapeTimeout);

private:
    struct ModuleCounters {
        quint64 checks = 0;
        quint64 failed = 0;
        double seconds = 0;
    };

    Response probe(const QString& target, const QString& moduleName, const QString& scrapeTimeout);
    // Waits for a free check slot until `deadlineMs` (steady clock); false when none came.
    bool acquireSlot(qint64 deadlineMs);
    void releaseSlot();
    void count(const QString& module, bool failed, double seconds);
    Response metrics();
    static Response index();

    ExporterConfig config_;
    QString program_;
    QString folder_;
    MHD_Daemon* daemon_ = nullptr;
    std::mutex mutex_;
    std::condition_variable slotFreed_;
    int running_ = 0;
    int queued_ = 0;
    QMap<QString, ModuleCounters> counters_;
};
