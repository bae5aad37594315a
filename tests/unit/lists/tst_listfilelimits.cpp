#include <fcntl.h>
#include <linux/fs.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "lists/listfile.h"
#include "tests/unit/lists/filebytes.h"
#include "tests/unit/lists/testsuites.h"

namespace {

// Lowers the largest file this process may write, as a full disk would, for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// Root writes into folders without write permission; the immutable attribute stops root too.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& path)
        : fd(open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            applied = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ImmutableFolder() {
        int flags = 0;
        if (applied && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    bool active() const { return applied; }

private:
    int fd;
    bool applied = false;
};

// The peak memory (VmHWM) of this process in KiB, or -1.
qint64 peakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// What one read of a list file did in a child process of its own, so that its peak memory is
// the read's alone.
struct ChildRead {
    int state = -1;
    qint64 peakGrowthKib = -1;
    char problem[200] = {};
};

ChildRead readInChild(const QString& path) {
    int channel[2];
    ChildRead result;
    if (pipe(channel) != 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Memory the parent freed would otherwise be reused unseen.
        malloc_trim(0);
        // Resets the peak to what the child holds now (proc(5), clear_refs).
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        const bool cleared = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        const qint64 before = peakKib();
        ListFile file(path, ListFile::NewEntries::Last);
        ChildRead read;
        read.state = static_cast<int>(file.read());
        read.peakGrowthKib = cleared && before >= 0 ? peakKib() - before : -1;
        qstrncpy(read.problem, file.problem().toUtf8().constData(), sizeof read.problem);
        const ssize_t written = write(channel[1], &read, sizeof read);
        _exit(written == sizeof read ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0 && read(channel[0], &result, sizeof result) != sizeof result) {
        result = ChildRead();
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return result;
}

// Writes `count` copies of line, a megabyte at a time, so that the test itself stays small.
void writeRepeated(const QString& path, const QByteArray& line, qint64 count) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const qint64 perChunk = 1024 * 1024 / line.size();
    const QByteArray chunk = line.repeated(static_cast<int>(perChunk));
    for (qint64 done = 0; done < count; done += perChunk) {
        const QByteArray part = count - done >= perChunk ? chunk : line.repeated(count - done);
        QCOMPARE(file.write(part), qint64(part.size()));
    }
}

}  // namespace
// The list files under strain: hostile content, failing writes, large files and a busy folder.
class ListFileLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void survivesHostileContent_data();
    void survivesHostileContent();
    void binaryFileKeepsTheEntryAfterIt();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void largeFilesTakeMemoryOfTheirSize_data();
    void largeFilesTakeMemoryOfTheirSize();
    void saveNeverWaitsForTheLock();

private:
    QString path(const QString& name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir;
};

void ListFileLimitsTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void ListFileLimitsTest::survivesHostileContent_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("selected");

    // Random garbage between well-formed lines: every well-formed line must come through.
    QRandomGenerator random(20261212);
    QByteArray mixed;
    QStringList mixedList;
    for (int i = 0; i < 200; ++i) {
        QByteArray garbage(1 + random.bounded(4000), Qt::Uninitialized);
        for (char& c : garbage) {
            c = static_cast<char>(random.bounded(256));
            if (c == '\n') {
                c = '\xFF';
            }
        }
        garbage[0] = '\xFF';  // never valid UTF-8, so the line is certainly unreadable
        mixed += garbage + '\n';
        mixed += "0 entry " + QByteArray::number(i) + '\n';
        mixedList << QStringLiteral("entry %1").arg(i);
    }
    mixed += "1 last";
    mixedList << "last";
    QTest::newRow("binary garbage between lines") << mixed << mixedList << 200;

    const QString megabyte(1024 * 1024, QLatin1Char('m'));
    // No address or credential is that long; such a line stays on disk but is not shown.
    QTest::newRow("a line of a megabyte is skipped") << "0 " + megabyte.toLatin1() + "\n1 tail\n"
                                                     << QStringList{"tail"} << 0;
    const QString longest(ListFile::maxLineBytes - 2, QLatin1Char('l'));
    QTest::newRow("the longest line read") << "1 " + longest.toLatin1() + "\n"
                                           << QStringList{longest} << 0;

    QByteArray huge(20 * 1024 * 1024, 'h');
    QTest::newRow("a line too long to keep is skipped") << "0 A\n1 " + huge + "\n1 B\n"
                                                        << QStringList{"A", "B"} << 1;
    QTest::newRow("no line feed at all") << huge << QStringList() << untouched;

    QByteArray many;
    QStringList manyList;
    for (int i = 0; i < 100000; ++i) {
        many += (i == 99999 ? "1 " : "0 ") + QByteArray::number(i) + '\n';
        manyList << QString::number(i);
    }
    QTest::newRow("a hundred thousand lines") << many << manyList << 99999;
}

void ListFileLimitsTest::survivesHostileContent() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, list);
    QFETCH(int, selected);

    const QString file = path("sh");
    writeBytes(file, bytes);
    QStringList read;
    int readSelected = untouched;
    QCOMPARE(readListFile(file, read, readSelected), 0);
    QCOMPARE(read.size(), list.size());
    QCOMPARE(read, list);
    QCOMPARE(readSelected, selected);
}

void ListFileLimitsTest::binaryFileKeepsTheEntryAfterIt() {
    QRandomGenerator random(4711);
    QByteArray binary(256 * 1024, Qt::Uninitialized);
    for (char& c : binary) {
        c = static_cast<char>(random.bounded(256));
    }
    // Whatever of the noise happens to read is fine; the well-formed line after it must be read
    // and carry the mark.
    const QString file = path("sh");
    writeBytes(file, binary + "\n1 after");
    QStringList read;
    int selected = untouched;
    QCOMPARE(readListFile(file, read, selected), 0);
    QVERIFY(!read.isEmpty());
    QCOMPARE(read.last(), QStringLiteral("after"));
    QCOMPARE(selected, read.size() - 1);
}

void ListFileLimitsTest::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("target is a folder") << "target is a folder";
    QTest::newRow("disk full mid-write") << "disk full";
}

void ListFileLimitsTest::failedWriteKeepsTheOldFile() {
    QFETCH(QString, how);

    const QByteArray old("1 old\n");
    const QString folder = path("data");
    QVERIFY(QDir().mkpath(folder));
    QString file = folder + "/sh";
    const QStringList list{"new entry", QString(4096, QLatin1Char('x'))};

    if (how == "missing folder") {
        file = path("nodir/sh");
        QCOMPARE(addToListFile(file, list, 0), -1);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QDir(path("nodir")).exists());
        return;
    }
    if (how == "target is a folder") {
        QVERIFY(QDir().mkpath(file));
        QCOMPARE(addToListFile(file, list, 0), -1);
        QVERIFY(QFileInfo(file).isDir());
        return;
    }

    writeBytes(file, old);
    int result = 0;
    if (how == "read-only folder") {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            const ImmutableFolder immutable(folder);
            if (geteuid() == 0 && !immutable.active()) {
                QSKIP("running as root on a file system without the immutable attribute");
            }
            result = addToListFile(file, list, 0);
        }
        QVERIFY(QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    } else {
        const FileSizeLimit limit(1024);
        result = addToListFile(file, list, 0);
    }
    QCOMPARE(result, -1);
    QCOMPARE(readBytes(file), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"sh"});
}

void ListFileLimitsTest::largeFilesTakeMemoryOfTheirSize_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("lines");  // -1: a sparse file just over the limit
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("problem");

    const qint64 size = qint64{63} * 1024 * 1024;
    QTest::newRow("63 MB of tiny entries")
        << QByteArray("0 a\n") << size / 4 << int(ListFile::State::Unusable)
        << "it is too large to use (over 200000 entries)";
    QTest::newRow("63 MB of tiny lines that are no entry")
        << QByteArray("x\n") << size / 2 << int(ListFile::State::Read) << QString();
    QTest::newRow("the most entries") << QByteArray("0 a\n") << qint64{ListFile::maxEntries}
                                      << int(ListFile::State::Read) << QString();
    QTest::newRow("over 64 MB") << QByteArray() << qint64{-1} << int(ListFile::State::Unusable)
                                << "it is too large to use (over 64 MB)";
}

void ListFileLimitsTest::largeFilesTakeMemoryOfTheirSize() {
    QFETCH(QByteArray, line);
    QFETCH(qint64, lines);
    QFETCH(int, state);
    QFETCH(QString, problem);

    const QString file = path("sh");
    if (lines < 0) {
        writeBytes(file, "0 a\n");
        QVERIFY(QFile::resize(file, qint64{64} * 1024 * 1024 + 1));
    } else {
        writeRepeated(file, line, lines);
    }
    const ChildRead read = readInChild(file);
    QCOMPARE(read.state, state);
    QCOMPARE(QString::fromUtf8(read.problem), problem);
    if (read.peakGrowthKib < 0) {
        QSKIP("this kernel cannot reset the peak memory of a process");
    }
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer keeps freed memory in quarantine: the peak says nothing here");
#endif
    const qint64 fileKib = lines < 0 ? 0 : line.size() * lines / 1024;
    qInfo("peak memory grew by %lld KiB reading %lld KiB", read.peakGrowthKib, fileKib);
    // The bytes themselves and at most maxEntries entries, never a copy of every line.
    QVERIFY2(read.peakGrowthKib < 2 * fileKib + qint64{32} * 1024,
             qPrintable(QStringLiteral("peak grew by %1 KiB reading %2 KiB")
                            .arg(read.peakGrowthKib)
                            .arg(fileKib)));
}

void ListFileLimitsTest::saveNeverWaitsForTheLock() {
    const QString file = path("sh");
    writeBytes(file, "1 a\n");
    ListFile list(file, ListFile::NewEntries::First);
    QCOMPARE(list.read(), ListFile::State::Read);
    list.add("n");
    list.select(QStringList{"n", "a"}, 0);

    // Another checker saving into the same folder.
    const int other = open(QFile::encodeName(dir->path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(other >= 0);
    QCOMPARE(flock(other, LOCK_EX), 0);
    QString error;
    QCOMPARE(list.save(error), ListFile::Saved::Busy);
    QCOMPARE(readBytes(file), QByteArray("1 a\n"));
    QVERIFY(list.hasChanges());
    close(other);
    QCOMPARE(list.save(error), ListFile::Saved::Done);
    QCOMPARE(readBytes(file), QByteArray("1 n\n0 a\n"));
}

std::unique_ptr<QObject> makeListFileLimitsTest() {
    return std::make_unique<ListFileLimitsTest>();
}

#include "tst_listfilelimits.moc"
