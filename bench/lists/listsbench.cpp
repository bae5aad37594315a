// Reads list files of 63 MB with ListFile and, as the reference, reads the same bytes whole
// with QFile; prints per file the median wall time and the peak memory of each and the ratios.
//   lists-bench [REPEATS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lists/listfile.h"

namespace {

struct Sample {
    double seconds = 0;
    long peakKb = 0;
};

void writeRepeated(const QString& path, const QByteArray& line, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::perror("write");
        std::exit(2);
    }
    const QByteArray chunk = line.repeated(1024 * 1024 / line.size());
    for (qint64 done = 0; done + chunk.size() <= bytes; done += chunk.size()) {
        file.write(chunk);
    }
}

// One read in a child process: its wall time, and its peak memory from the kernel.
Sample measure(const QString& path, bool reference) {
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        if (reference) {
            QFile file(path);
            _exit(file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty() ? 0 : 1);
        }
        ListFile list(path, ListFile::NewEntries::Last);
        _exit(list.read() == ListFile::State::Missing ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return Sample{clock.nsecsElapsed() / 1e9, usage.ru_maxrss};
}

Sample median(const QString& path, bool reference, int repeats) {
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>(repeats));
    for (int i = 0; i < repeats; ++i) {
        samples.push_back(measure(path, reference));
    }
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    Sample middle = samples[samples.size() / 2];
    for (const Sample& sample : samples) {
        middle.peakKb = std::max(middle.peakKb, sample.peakKb);
    }
    return middle;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const qint64 size = qint64{63} * 1024 * 1024;
    const struct {
        const char* name;
        QByteArray line;
    } files[] = {{"tiny entries", "0 a\n"},
                 {"tiny unreadable lines", "x\n"},
                 {"entries of 100 bytes", "0 " + QByteArray(97, 'h') + "\n"},
                 {"lines of 64 KiB", "0 " + QByteArray(64 * 1024 - 3, 'l') + "\n"}};
    std::printf("%-22s %10s %10s %8s %10s %10s %8s\n", "file (63 MB)", "read s", "bytes s", "ratio",
                "read KiB", "bytes KiB", "ratio");
    for (const auto& file : files) {
        const QString path = dir.filePath(QStringLiteral("list"));
        writeRepeated(path, file.line, size);
        const Sample read = median(path, false, repeats);
        const Sample bytes = median(path, true, repeats);
        std::printf("%-22s %10.3f %10.3f %8.2f %10ld %10ld %8.2f\n", file.name, read.seconds,
                    bytes.seconds, read.seconds / bytes.seconds, read.peakKb, bytes.peakKb,
                    double(read.peakKb) / double(bytes.peakKb));
    }
    return 0;
}
