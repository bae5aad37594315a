#include <QtTest>

#include "check/reportfile.h"
#include "common/credentialfile.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <netinet/in.h>

// The files duz-check reads and writes, against what a careless or hostile hand leaves at their
// paths: the reports and the run's inputs through the real program, run against a loopback port
// where nothing answers, so that every run ends quickly with a report to write.
class TestCheckFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reportPathsThatAreRefused_data();
    void reportPathsThatAreRefused();
    void reportReplacesARegularFile();
    void failedWriteKeepsTheOldReport_data();
    void failedWriteKeepsTheOldReport();
    void serverAndCredentialSayWhereFrom_data();
    void serverAndCredentialSayWhereFrom();
    void unusableListsStopTheCheck_data();
    void unusableListsStopTheCheck();
    void credentialFileThatIsNoFileIsNeverOpened_data();
    void credentialFileThatIsNoFileIsNeverOpened();

private:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run check(const QStringList& arguments, const QString& program = QString());
    QString path(const QString& name) const { return dir->filePath(name); }
    void write(const QString& name, const QByteArray& bytes, int mode = 0600);

    std::unique_ptr<QTemporaryDir> dir;
    QString deadServer;
};

namespace {

// What a test can see of a path without opening it: type, device, link target, and the bytes
// of a regular file.
QByteArray fingerprint(const QString& path) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (lstat(name.constData(), &status) != 0)
        return "missing";
    QByteArray print = QByteArray::number(status.st_mode, 8) + " " +
                       QByteArray::number(qulonglong(status.st_rdev)) + " ";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t size = readlink(name.constData(), target, sizeof target);
        print += QByteArray(target, size > 0 ? int(size) : 0);
    } else if (S_ISREG(status.st_mode)) {
        QFile file(path);
        print += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    return print;
}

// A node standing for a device, made in the test's own folder: a character device like
// /dev/zero where this process may make one, otherwise a FIFO.
bool makeDeviceNode(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0 ||
           mkfifo(name.constData(), 0600) == 0;
}

// A loopback port that nothing listens on: connecting is refused at once.
QString closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!bound)
        return QString();
    return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
}

}  // namespace

void TestCheckFiles::initTestCase() {
    QVERIFY(QFileInfo(QStringLiteral(DUZ_CHECK_PROGRAM)).isExecutable());
    deadServer = closedLoopbackPort();
    QVERIFY(!deadServer.isEmpty());
}

void TestCheckFiles::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("run/data")));
    write(QStringLiteral("key"), "ops.AK1.SECRETKEY\n");
}

void TestCheckFiles::write(const QString& name, const QByteArray& bytes, int mode) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QCOMPARE(chmod(QFile::encodeName(path(name)).constData(), mode_t(mode)), 0);
}

// Runs duz-check with the test's run folder, or `program` (a shell command line that ends by
// running "$@") with duz-check and the arguments after it.
TestCheckFiles::Run TestCheckFiles::check(const QStringList& arguments, const QString& program) {
    QStringList all{QStringLiteral("--run-folder"), path(QStringLiteral("run")),
                    QStringLiteral("--timeout"), QStringLiteral("10")};
    all += arguments;
    QProcess process;
    process.setWorkingDirectory(dir->path());
    // In a sanitizer build, what the SDK's libraries keep until exit is no concern of these runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    if (program.isEmpty()) {
        process.start(QStringLiteral(DUZ_CHECK_PROGRAM), all);
    } else {
        process.start(QStringLiteral("sh"),
                      QStringList{QStringLiteral("-c"), program, QStringLiteral("sh"),
                                  QStringLiteral(DUZ_CHECK_PROGRAM)} +
                          all);
    }
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestCheckFiles::reportPathsThatAreRefused_data() {
    QTest::addColumn<QString>("kind");  // what stands at the report path
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a link to a file outside") << "link"
                                              << "--json" << false << "it is a symbolic link";
    QTest::newRow("a link to a FIFO, quiet") << "link to fifo"
                                             << "--prometheus" << true << "it is a symbolic link";
    QTest::newRow("a FIFO") << "fifo"
                            << "--json" << true << "it is not a regular file";
    QTest::newRow("a device node") << "device"
                                   << "--prometheus" << false << "it is not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "--json" << true << "it is a folder";
    QTest::newRow("the credential file")
        << "key"
        << "--json" << true << "it is the credential file of this run";
    QTest::newRow("a hard link to the credential file")
        << "hard link"
        << "--prometheus" << false << "it is the credential file of this run";
    QTest::newRow("the run's credential list")
        << "run/data/kh"
        << "--prometheus" << true << "it is the credential list of this run";
    QTest::newRow("the run's settings file")
        << "run/duz-checker.ini"
        << "--json" << false << "it is the settings file of this run";
    QTest::newRow("both reports on one path")
        << "both"
        << "--json" << true << "--json and --prometheus name the same file";
}

void TestCheckFiles::reportPathsThatAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(bool, quiet);
    QFETCH(QString, reason);

    QString report = path(QStringLiteral("report"));
    const QString outside = path(QStringLiteral("outside"));
    const QByteArray reportName = QFile::encodeName(report);
    write(QStringLiteral("outside"), "keep me\n");
    QStringList arguments{QStringLiteral("--server"), deadServer};
    if (kind == "link")
        QCOMPARE(symlink(QFile::encodeName(outside).constData(), reportName.constData()), 0);
    if (kind == "link to fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
        QCOMPARE(symlink("fifo", reportName.constData()), 0);
    }
    if (kind == "fifo")
        QCOMPARE(mkfifo(reportName.constData(), 0600), 0);
    if (kind == "device")
        QVERIFY(makeDeviceNode(report));
    if (kind == "folder")
        QVERIFY(QDir().mkdir(report));
    if (kind.startsWith(QStringLiteral("run/")))
        write(kind, "[server]\n");
    if (kind == "key" || kind.startsWith(QStringLiteral("run/")))
        report = path(kind);
    if (kind == "hard link")
        QCOMPARE(link(QFile::encodeName(path("key")).constData(), reportName.constData()), 0);
    if (kind == "both")
        arguments << QStringLiteral("--prometheus") << report;
    arguments << QStringLiteral("--credential-file") << path(QStringLiteral("key")) << option
              << report;
    if (quiet)
        arguments << QStringLiteral("-q");
    const QByteArray before = fingerprint(report);
    const QByteArray outsideBefore = fingerprint(outside);
    const QByteArray keyBefore = fingerprint(path("key"));

    const Run run = check(arguments);
    QCOMPARE(run.exitCode, 3);
    const QString first = run.out.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(first.startsWith(QStringLiteral("DUZ UNKNOWN - ")) && first.contains(reason),
             qPrintable(run.out + run.err));
    QCOMPARE(fingerprint(report), before);
    QCOMPARE(fingerprint(outside), outsideBefore);
    QCOMPARE(fingerprint(path("key")), keyBefore);
    QCOMPARE(QDir(dir->path())
                 .entryList(QStringList{QStringLiteral(".report*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestCheckFiles::reportReplacesARegularFile() {
    write(QStringLiteral("report.prom"), "old\n", 0640);
    const Run run = check({QStringLiteral("--server"), deadServer,
                           QStringLiteral("--credential-file"), path(QStringLiteral("key")),
                           QStringLiteral("--prometheus"), path(QStringLiteral("report.prom")),
                           QStringLiteral("--json"), path(QStringLiteral("report.json"))});
    QCOMPARE(run.exitCode, 2);  // nothing answers: CRITICAL, and the reports say so
    QFile prometheus(path(QStringLiteral("report.prom")));
    QVERIFY(prometheus.open(QIODevice::ReadOnly));
    // Every series names the server it checked.
    QVERIFY(QString::fromUtf8(prometheus.readAll())
                .contains(QRegularExpression(
                    QStringLiteral("^duz_check_success\\{server=\"[^\"]+\"\\} 0$"),
                    QRegularExpression::MultilineOption)));
    struct stat status {};
    QCOMPARE(stat(QFile::encodeName(prometheus.fileName()).constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0640);  // the old file's permissions stay
    QVERIFY(QFile::exists(path(QStringLiteral("report.json"))));
}

void TestCheckFiles::failedWriteKeepsTheOldReport_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full") << "full" << QString::fromLocal8Bit(strerror(ENOSPC));
    QTest::newRow("read-only") << "read-only" << QString::fromLocal8Bit(strerror(EROFS));
}

void TestCheckFiles::failedWriteKeepsTheOldReport() {
    QFETCH(QString, how);
    QFETCH(QString, reason);

    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
        QSKIP("cannot make a private mount namespace here (unshare -rm fails)");
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("small")));
    // A small tmpfs of the test's own, in a private mount namespace, with an old report on it;
    // then full or read-only. What it holds afterwards is printed, since it goes with the
    // namespace.
    const QByteArray fill = how == "full" ? "dd if=/dev/zero of=small/fill bs=4k 2>/dev/null\n"
                                          : "mount -o remount,ro small || exit 99\n";
    write(QStringLiteral("inside.sh"),
          "mount -t tmpfs -o size=64k tmpfs small || exit 99\n"
          "printf 'duz_check_success 1\\n' > small/r.prom\n" +
              fill +
              "\"$@\"\n"
              "echo \"exit=$?\"\n"
              "echo \"after=$(cat small/r.prom)\"\n"
              "ls -A small | tr '\\n' ' '\n");
    const QString program = QStringLiteral("exec unshare -rm sh inside.sh \"$@\"");
    const Run run =
        check({QStringLiteral("--server"), deadServer, QStringLiteral("--credential-file"),
               path(QStringLiteral("key")), QStringLiteral("--prometheus"),
               QStringLiteral("small/r.prom"), QStringLiteral("-q")},
              program);
    QVERIFY2(run.out.startsWith(QStringLiteral("DUZ UNKNOWN - cannot write ")) &&
                 run.out.section(QLatin1Char('\n'), 0, 0).contains(reason),
             qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("\nexit=3\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("\nafter=duz_check_success 1\n")),
             qPrintable(run.out));
    // No temporary file is left behind.
    QVERIFY2(run.out.endsWith(how == "full" ? QStringLiteral("fill r.prom ")
                                            : QStringLiteral("r.prom ")),
             qPrintable(run.out));
}

void TestCheckFiles::serverAndCredentialSayWhereFrom_data() {
    QTest::addColumn<QByteArray>("serverList");  // "-": no file
    QTest::addColumn<QByteArray>("credentialList");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QStringList>("lines");

    const QString sh = QStringLiteral("/run/data/sh");
    const QString kh = QStringLiteral("/run/data/kh");
    QTest::newRow("given on the command line")
        << QByteArray("1 127.0.0.1:9\n") << QByteArray("1 a.b.c\n") << true
        << QStringList{"server %server, given with --server",
                       "credential 'ops', from --credential-file %dir/key"};
    QTest::newRow("marked in the lists")
        << QByteArray("0 x:1\n1 %server\n") << QByteArray("1 a.b.c\n0 d.e.f\n") << false
        << QStringList{"server %server, marked in %dir" + sh,
                       "credential 'a', marked in %dir" + kh};
    QTest::newRow("no lists: the settings' defaults")
        << QByteArray("-") << QByteArray("-") << false
        << QStringList{
               "server localhost:8080, the settings' default: %dir" + sh + " does not exist",
               "credential 'demo', the settings' default: %dir" + kh + " does not exist"};
}

void TestCheckFiles::serverAndCredentialSayWhereFrom() {
    QFETCH(QByteArray, serverList);
    QFETCH(QByteArray, credentialList);
    QFETCH(bool, given);
    QFETCH(QStringList, lines);

    if (serverList != "-")
        write(QStringLiteral("run/data/sh"), serverList.replace("%server", deadServer.toUtf8()));
    if (credentialList != "-")
        write(QStringLiteral("run/data/kh"), credentialList);
    const QStringList arguments =
        given ? QStringList{QStringLiteral("--server"), deadServer,
                            QStringLiteral("--credential-file"), path(QStringLiteral("key"))}
              : QStringList();
    const Run run = check(arguments);
    for (QString line : lines) {
        line.replace(QStringLiteral("%server"), deadServer)
            .replace(QStringLiteral("%dir"), dir->path());
        QVERIFY2(run.err.contains(line), qPrintable(line + "\n" + run.err));
    }
    QVERIFY(!run.err.contains(QStringLiteral("warning")));
}

void TestCheckFiles::unusableListsStopTheCheck_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("server list is a FIFO") << "sh"
                                           << "fifo"
                                           << "it is not a regular file";
    QTest::newRow("server list is a folder") << "sh"
                                             << "folder"
                                             << "it is a folder";
    QTest::newRow("server list too large") << "sh"
                                           << "large"
                                           << "it is too large to use";
    QTest::newRow("credential list is a link to a device") << "kh"
                                                           << "device"
                                                           << "it is not a regular file";
    QTest::newRow("credential list of too many entries") << "kh"
                                                         << "many"
                                                         << "it is too large to use";
    QTest::newRow("credential list others may read is used, with a warning") << "kh"
                                                                             << "open" << QString();
}

void TestCheckFiles::unusableListsStopTheCheck() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    write(QStringLiteral("run/data/sh"), "1 " + deadServer.toUtf8() + "\n");
    write(QStringLiteral("run/data/kh"), "1 a.b.c\n");
    const QString list = path(QStringLiteral("run/data/") + file);
    const QByteArray name = QFile::encodeName(list);
    QFile::remove(list);
    if (kind == "fifo")
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    if (kind == "folder")
        QVERIFY(QDir().mkdir(list));
    if (kind == "large") {
        write(QStringLiteral("run/data/") + file, "1 x:1\n");
        QVERIFY(QFile::resize(list, qint64{64} * 1024 * 1024 + 1));
    }
    if (kind == "device") {
        QVERIFY(makeDeviceNode(path(QStringLiteral("node"))));
        QCOMPARE(
            symlink(QFile::encodeName(path(QStringLiteral("node"))).constData(), name.constData()),
            0);
    }
    if (kind == "many")
        write(QStringLiteral("run/data/") + file, QByteArray("0 a.b.c\n").repeated(200001));
    if (kind == "open")
        write(QStringLiteral("run/data/") + file, "1 a.b.c\n", 0644);

    const Run run = check({QStringLiteral("-q")});
    const QString first = run.out.section(QLatin1Char('\n'), 0, 0);
    if (reason.isEmpty()) {
        QCOMPARE(run.exitCode, 2);  // the check ran against the marked server
        QVERIFY2(run.err.contains(QStringLiteral("duz-check: warning: %1 holds secret keys but "
                                                 "other users may read or change it "
                                                 "(permissions 0644)")
                                      .arg(list)),
                 qPrintable(run.err));
        return;
    }
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(first.startsWith(QStringLiteral("DUZ UNKNOWN - cannot use %1: %2").arg(list, reason)),
             qPrintable(run.out));
}

void TestCheckFiles::credentialFileThatIsNoFileIsNeverOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device node") << "device";
    QTest::newRow("link to a device node") << "link";
}

void TestCheckFiles::credentialFileThatIsNoFileIsNeverOpened() {
    QFETCH(QString, kind);

    const QString node = path(QStringLiteral("node"));
    const QByteArray nodeName = QFile::encodeName(node);
    if (kind == "fifo")
        QCOMPARE(mkfifo(nodeName.constData(), 0600), 0);
    else
        QVERIFY(makeDeviceNode(node));
    const QString key = kind == "link" ? path(QStringLiteral("link")) : node;
    if (kind == "link")
        QCOMPARE(symlink(nodeName.constData(), QFile::encodeName(key).constData()), 0);
    // Every open of the node shows as an event of its folder.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(dir->path()).constData(), IN_OPEN) >= 0);

    Credential credential;
    QString error;
    QVERIFY(!CredentialFile::read(key, credential, error));
    QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);
    QCOMPARE(got, ssize_t(-1));
}

QTEST_GUILESS_MAIN(TestCheckFiles)
#include "tst_checkfiles.moc"
