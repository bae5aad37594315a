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
#include <QTextCodec>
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

class ListFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void roundTripWritesExactLinesAndReadsThemBack_data();
    void roundTripWritesExactLinesAndReadsThemBack();
    void readsHandEditedFiles_data();
    void readsHandEditedFiles();
    void readAppendsToTheGivenList();
    void unopenableFileLeavesOutputsUntouched_data();
    void unopenableFileLeavesOutputsUntouched();
    void survivesHostileContent_data();
    void survivesHostileContent();
    void binaryFileKeepsTheEntryAfterIt();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void valuesWithLineBreaksAreLeftOut();
    void localeCodecDoesNotMatter();
    void changesKeepEveryOtherByte_data();
    void changesKeepEveryOtherByte();
    void additionsMeanwhileStay();
    void largeFilesTakeMemoryOfTheirSize_data();
    void largeFilesTakeMemoryOfTheirSize();
    void saveNeverWaitsForTheLock();

private:
    QString path(const QString& name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir;
};

void ListFileTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void ListFileTest::roundTripWritesExactLinesAndReadsThemBack_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("selectedRead");

    const QStringList abc{"A", "B", "C"};
    QTest::newRow("middle marked") << abc << 1 << QByteArray("0 A\n1 B\n0 C\n") << 1;
    QTest::newRow("first marked") << abc << 0 << QByteArray("1 A\n0 B\n0 C\n") << 0;
    QTest::newRow("last marked") << abc << 2 << QByteArray("0 A\n0 B\n1 C\n") << 2;
    QTest::newRow("no mark") << abc << -1 << QByteArray("0 A\n0 B\n0 C\n") << untouched;
    QTest::newRow("mark past the end") << abc << 3 << QByteArray("0 A\n0 B\n0 C\n") << untouched;
    QTest::newRow("empty list") << QStringList() << 0 << QByteArray() << untouched;
    QTest::newRow("addresses with spaces")
        << QStringList{"my host:8080", " lead:1", "trail:2 ", "two  inner", "   "} << 4
        << QByteArray("0 my host:8080\n0  lead:1\n0 trail:2 \n0 two  inner\n1    \n") << 4;
    QTest::newRow("mark after a value with spaces")
        << QStringList{"a b", "c", "d"} << 1 << QByteArray("0 a b\n1 c\n0 d\n") << 1;
    QTest::newRow("empty values") << QStringList{"", "x", ""} << 2 << QByteArray("0 \n0 x\n1 \n")
                                  << 2;
    QTest::newRow("values that look like lines")
        << QStringList{"1 x", "0", "1"} << 1 << QByteArray("0 1 x\n1 0\n0 1\n") << 1;
    QTest::newRow("packed credentials with full stops")
        << QStringList{"my.team.demo.AK.SK", "x.y.z"} << 0
        << QByteArray("1 my.team.demo.AK.SK\n0 x.y.z\n") << 0;
    QTest::newRow("non-ASCII is UTF-8")
        << QStringList{QStringLiteral("服务器:8080"), QStringLiteral("ключ")} << 0
        << QByteArray(
               "1 \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8:8080\n0 \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\n")
        << 0;
    QTest::newRow("value starting with U+FEFF")
        << QStringList{QStringLiteral("\uFEFFx")} << 0 << QByteArray("1 \xEF\xBB\xBFx\n") << 0;
    QTest::newRow("tab and NUL inside")
        << QStringList{QString::fromLatin1("a\tb\0c", 5)} << 0 << QByteArray("1 a\tb\0c\n", 8) << 0;
}

void ListFileTest::roundTripWritesExactLinesAndReadsThemBack() {
    QFETCH(QStringList, list);
    QFETCH(int, selected);
    QFETCH(QByteArray, bytes);
    QFETCH(int, selectedRead);

    const QString file = path("sh");
    QCOMPARE(addToListFile(file, list, selected), 0);
    QCOMPARE(readBytes(file), bytes);

    QStringList read;
    int readSelected = untouched;
    QCOMPARE(readListFile(file, read, readSelected), 0);
    QCOMPARE(read, list);
    QCOMPARE(readSelected, selectedRead);
}

void ListFileTest::readsHandEditedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("selected");

    const QStringList ab{"A", "B"};
    QTest::newRow("empty file") << QByteArray() << QStringList() << untouched;
    QTest::newRow("CRLF endings") << QByteArray("0 A\r\n1 B\r\n") << ab << 1;
    QTest::newRow("last line without LF") << QByteArray("0 A\n1 B") << ab << 1;
    QTest::newRow("CRLF, last line without terminator") << QByteArray("1 A\r\n0 B") << ab << 0;
    QTest::newRow("blank and malformed lines do not shift the mark")
        << QByteArray("0 A\n\nnospace\n\r\n1 B\n") << ab << 1;
    QTest::newRow("flag alone is skipped") << QByteArray("1\n0 A\n0 B\n") << ab << untouched;
    QTest::newRow("later mark wins") << QByteArray("1 A\n1 B\n") << ab << 1;
    QTest::newRow("any non-zero flag marks") << QByteArray("0 A\n2 B\n") << ab << 1;
    QTest::newRow("negative flag marks") << QByteArray("-1 A\n0 B\n") << ab << 0;
    QTest::newRow("non-numeric flag counts as 0") << QByteArray("x A\n0 B\n") << ab << untouched;
    QTest::newRow("flag and space only give an empty entry")
        << QByteArray("1 \n0 B\n") << QStringList{"", "B"} << 0;
    QTest::newRow("two spaces keep the second in the value")
        << QByteArray("0  A\n1 B\n") << QStringList{" A", "B"} << 1;
    QTest::newRow("byte-order mark ignored") << QByteArray(
                                                    "\xEF\xBB\xBF"
                                                    "1 A\n0 B\n")
                                             << ab << 0;
    QTest::newRow("byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << QStringList() << untouched;
    QTest::newRow("U+FEFF inside a value is kept")
        << QByteArray(
               "0 A\n1 \xEF\xBB\xBF"
               "B\n")
        << QStringList{"A", QStringLiteral("\uFEFFB")} << 1;
    QTest::newRow("invalid byte skipped, mark kept on its entry")
        << QByteArray("0 A\n1 \xFF\xFE\n1 B\n0 C\n") << QStringList{"A", "B", "C"} << 1;
    QTest::newRow("truncated sequence skipped") << QByteArray("0 \xE6\x9C\n1 A\n0 B\n") << ab << 0;
    QTest::newRow("overlong encoding skipped") << QByteArray("0 A\n0 \xC0\xAF\n1 B\n") << ab << 1;
    QTest::newRow("encoded surrogate skipped")
        << QByteArray("0 \xED\xA0\x80\n0 A\n1 B\n") << ab << 1;
}

void ListFileTest::readsHandEditedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, list);
    QFETCH(int, selected);

    const QString file = path("sh");
    writeBytes(file, bytes);
    QStringList read;
    int readSelected = untouched;
    QCOMPARE(readListFile(file, read, readSelected), 0);
    QCOMPARE(read, list);
    QCOMPARE(readSelected, selected);
}

void ListFileTest::readAppendsToTheGivenList() {
    const QString file = path("sh");
    writeBytes(file, "0 A\n1 B\n");
    QStringList list{"old"};
    int selected = untouched;
    QCOMPARE(readListFile(file, list, selected), 0);
    QCOMPARE(list, (QStringList{"old", "A", "B"}));
    QCOMPARE(selected, 1);  // counted over what this file gave
}

void ListFileTest::unopenableFileLeavesOutputsUntouched_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("missing folder") << "nodir/sh";
    QTest::newRow("a folder") << ".";
}

void ListFileTest::unopenableFileLeavesOutputsUntouched() {
    QFETCH(QString, name);
    QStringList list{"kept"};
    int selected = 5;
    QCOMPARE(readListFile(path(name), list, selected), -1);
    QCOMPARE(list, QStringList{"kept"});
    QCOMPARE(selected, 5);
}

void ListFileTest::survivesHostileContent_data() {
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

void ListFileTest::survivesHostileContent() {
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

void ListFileTest::binaryFileKeepsTheEntryAfterIt() {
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

void ListFileTest::failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("target is a folder") << "target is a folder";
    QTest::newRow("disk full mid-write") << "disk full";
}

void ListFileTest::failedWriteKeepsTheOldFile() {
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

void ListFileTest::valuesWithLineBreaksAreLeftOut() {
    // A line break cannot be stored in a line; the rest of the list and its mark must survive.
    const QString file = path("sh");
    const QStringList list{"A", "bad\nvalue", "C", "also\rbad"};
    QCOMPARE(addToListFile(file, list, 2), 0);
    QCOMPARE(readBytes(file), QByteArray("0 A\n1 C\n"));
    QCOMPARE(addToListFile(file, list, 1), 0);
    QCOMPARE(readBytes(file), QByteArray("0 A\n0 C\n"));
}

void ListFileTest::localeCodecDoesNotMatter() {
    // Under LANG=C or a Latin-1 locale the files must still be the UTF-8 of the last run.
    QTextCodec* saved = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString file = path("sh");
    const QStringList list{QStringLiteral("服务器:8080"), QStringLiteral("caf\u00e9")};
    const int written = addToListFile(file, list, 1);
    const QByteArray bytes = readBytes(file);
    QStringList read;
    int selected = untouched;
    const int readResult = readListFile(file, read, selected);
    QTextCodec::setCodecForLocale(saved);

    QCOMPARE(written, 0);
    QCOMPARE(bytes, QByteArray("0 \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8:8080\n1 caf\xC3\xA9\n"));
    QCOMPARE(readResult, 0);
    QCOMPARE(read, list);
    QCOMPARE(selected, 1);
}

void ListFileTest::changesKeepEveryOtherByte_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("first");  // new entries go first (else last)
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");  // the entries as the window shows them
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("after");

    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("CRLF file, added first")
        << QByteArray("0 a\r\n1 b\r\n") << true << QStringList{"n"} << QStringList{"n", "a", "b"}
        << 0 << QByteArray("1 n\n0 a\r\n0 b\r\n");
    QTest::newRow("lone CRs and no last line end, added last")
        << QByteArray("0 a\r1 b") << false << QStringList{"n", "m"}
        << QStringList{"a", "b", "n", "m"} << 2 << QByteArray("0 a\r0 b\n1 n\n0 m\n");
    QTest::newRow("two added first: the newest on top")
        << QByteArray("1 a\n") << true << QStringList{"n", "m"} << QStringList{"m", "n", "a"} << 2
        << QByteArray("0 m\n0 n\n1 a\n");
    QTest::newRow("unreadable lines kept, mark moved")
        << QByteArray("0 a\n1 \xFF\nnospace\n\n-12 b\n") << true << QStringList()
        << QStringList{"a", "b"} << 0 << QByteArray("1 a\n1 \xFF\nnospace\n\n0 b\n");
    QTest::newRow("the byte order mark stays first")
        << bom + "1 a\n"
        << true << QStringList{"n"} << QStringList{"n", "a"} << 0 << bom + "1 n\n0 a\n";
    QTest::newRow("the mark on the second of two equal entries")
        << QByteArray("1 a\n0 a\n") << false << QStringList() << QStringList{"a", "a"} << 1
        << QByteArray("0 a\n1 a\n");
    QTest::newRow("no mark") << QByteArray("1 a\n0 b") << false << QStringList()
                             << QStringList{"a", "b"} << -1 << QByteArray("0 a\n0 b");
}

void ListFileTest::changesKeepEveryOtherByte() {
    QFETCH(QByteArray, before);
    QFETCH(bool, first);
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    QFETCH(int, selected);
    QFETCH(QByteArray, after);

    const QString path = this->path("sh");
    writeBytes(path, before);
    ListFile file(path, first ? ListFile::NewEntries::First : ListFile::NewEntries::Last);
    QCOMPARE(file.read(), ListFile::State::Read);
    for (const QString& value : added) {
        file.add(value);
    }
    file.select(shown, selected);
    QString error;
    QCOMPARE(file.save(error), ListFile::Saved::Done);
    QCOMPARE(readBytes(path), after);
    QVERIFY(!file.hasChanges());
}

void ListFileTest::additionsMeanwhileStay() {
    // Another checker added "x" and "n" after this one read the file.
    const QString path = this->path("sh");
    writeBytes(path, "1 a\n");
    ListFile file(path, ListFile::NewEntries::First);
    QCOMPARE(file.read(), ListFile::State::Read);
    writeBytes(path, "0 n\n0 x\n1 a\n");
    file.add("n");
    file.select(QStringList{"n", "a"}, 0);
    QString error;
    QCOMPARE(file.save(error), ListFile::Saved::Done);
    QCOMPARE(readBytes(path), QByteArray("1 n\n0 x\n0 a\n"));
}

void ListFileTest::largeFilesTakeMemoryOfTheirSize_data() {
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

void ListFileTest::largeFilesTakeMemoryOfTheirSize() {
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

void ListFileTest::saveNeverWaitsForTheLock() {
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

std::unique_ptr<QObject> makeListFileTest() {
    return std::make_unique<ListFileTest>();
}

#include "tst_listfile.moc"
