#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/mcuchecker.h"
#include "lists/listfile.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"

namespace {

// Presses OK on every message box while it lives and keeps the texts the boxes showed.
class MessageBoxCatcher {
public:
    MessageBoxCatcher() {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                texts << box->text();
                box->accept();
            }
        });
        poll.start();
    }
    QStringList texts;

private:
    QTimer poll;
};

void addServer(WindowProbe& probe, const QString& address) {
    whenModalShows([address](QWidget* dialog) {
        typeInto(dialog, "serverAddressEdit", address);
        pressOk(dialog);
    });
    probe.click("addServerAddressBtn");
}

void addKey(WindowProbe& probe, const QString& name) {
    whenModalShows([name](QWidget* dialog) {
        typeInto(dialog, "nameLe", name);
        typeInto(dialog, "accessKeyLe", QStringLiteral("AK"));
        typeInto(dialog, "secretKeyLe", QStringLiteral("SECRET123"));
        pressOk(dialog);
    });
    probe.click("addKeyBtn");
}

// What a test can see of a path without opening it: type, device numbers, permissions, link
// target, and the bytes of a regular file.
QByteArray fingerprint(const QString& path, bool follow) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? stat(name.constData(), &status) : lstat(name.constData(), &status)) != 0)
        return "missing";
    QByteArray print = QByteArray::number(status.st_mode, 8) + " " +
                       QByteArray::number(static_cast<qulonglong>(status.st_rdev)) + " ";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t size = readlink(name.constData(), target, sizeof target);
        print += QByteArray(target, size > 0 ? static_cast<int>(size) : 0);
    } else if (S_ISREG(status.st_mode)) {
        QFile file(path);
        print += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    return print;
}

// A node standing for a device the test owns: a character device like /dev/zero where this
// process may make one, otherwise a FIFO. Either would hang or be destroyed if opened or replaced.
bool makeDeviceNode(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0 ||
           mkfifo(name.constData(), 0600) == 0;
}

// data/ made read-only for this process, root included: a read-only bind mount in a private
// mount namespace of this thread (the GUI thread, which does all list file work).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : name(QFile::encodeName(path)) {
        if (geteuid() != 0) {
            active = chmod(name.constData(), 0555) == 0;
            return;
        }
        active = unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) == 0;
        bound = active;
        active = active && mount(nullptr, name.constData(), nullptr,
                                 MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        if (bound)
            umount2(name.constData(), MNT_DETACH);
        if (geteuid() != 0)
            chmod(name.constData(), 0755);
    }
    bool isActive() const { return active; }

private:
    QByteArray name;
    bool active = false;
    bool bound = false;
};

}  // namespace

// The list files against what a hostile or careless hand leaves in data/: nothing read is
// lost, nothing but a regular file is written, and a save that fails is told.
class ListFileSafetyTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }

    void hostileFilesSurviveAStart_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");  // "bytes", "write-only", "link", "device", "fifo"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("add");
        QTest::addColumn<int>("shown");  // entries the chooser shows from the file, -1: unchecked

        const QByteArray longLine(4 * 1024 * 1024, 'x');
        QTest::newRow("lone CR") << "sh"
                                 << "bytes" << QByteArray("0 a:1\r0 b:2\r") << true << 2;
        QTest::newRow("lone CR, credentials")
            << "kh"
            << "bytes" << QByteArray("0 a.b.c\r0 d.e.f\r") << true << 2;
        QTest::newRow("invalid UTF-8")
            << "sh"
            << "bytes" << QByteArray("0 a:1\n0 \xff\xfe:2\n") << true << 1;
        QTest::newRow("no space") << "sh"
                                  << "bytes" << QByteArray("0 a:1\nnospace\n") << true << 1;
        QTest::newRow("two-part credential")
            << "kh"
            << "bytes" << QByteArray("0 two.parts\n0 a.b.c\n") << true << 1;
        QTest::newRow("CR in a value") << "kh"
                                       << "bytes" << QByteArray("0 a.b.c\rd\n") << true << 1;
        QTest::newRow("long line") << "sh"
                                   << "bytes"
                                   << "0 " + longLine + "\n0 a:1\n"
                                   << true << 1;
        QTest::newRow("write-only file") << "kh"
                                         << "write-only" << QByteArray("0 a.b.c\n") << false << -1;
        QTest::newRow("symlink to a file outside")
            << "kh"
            << "link" << QByteArray("0 a.b.c\n") << true << 1;
        QTest::newRow("symlink to a device") << "sh"
                                             << "device" << QByteArray() << true << 0;
        QTest::newRow("FIFO") << "sh"
                              << "fifo" << QByteArray() << true << 0;
    }

    void hostileFilesSurviveAStart() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, add);
        QFETCH(int, shown);

        RunFolder folder;
        QTemporaryDir outside;  // where link targets live, away from the run folder
        const QString path = folder.path(QStringLiteral("data/") + file);
        const QString target = outside.filePath(QStringLiteral("target"));
        const QByteArray name = QFile::encodeName(path);
        if (kind == "bytes" || kind == "write-only")
            folder.write(QStringLiteral("data/") + file, content);
        if (kind == "write-only")
            QCOMPARE(chmod(name.constData(), 0200), 0);
        if (kind == "link") {
            QFile linked(target);
            QVERIFY(linked.open(QIODevice::WriteOnly) && linked.write(content) == content.size());
        }
        if (kind == "device")
            QVERIFY(makeDeviceNode(target));
        if (kind == "link" || kind == "device")
            QCOMPARE(symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        if (kind == "fifo")
            QCOMPARE(mkfifo(name.constData(), 0600), 0);
        QVERIFY(folder.isValid());
        const bool regular = kind == "bytes" || kind == "write-only";
        const QByteArray before = fingerprint(path, false);
        const QByteArray targetBefore = fingerprint(target, false);

        MessageBoxCatcher boxes;
        auto probe = std::make_unique<WindowProbe>();
        QComboBox* chooser = probe->combo(file == "sh" ? "svrAddrComboBox" : "keyComboBox");
        if (shown >= 0 && regular)
            QCOMPARE(chooser->count(), shown);
        for (int i = 0; i < chooser->count(); ++i)
            QVERIFY(chooser->itemText(i).size() < ListFile::maxLineBytes + 100);
        if (add && file == "sh")
            addServer(*probe, QStringLiteral("new:9"));
        if (add && file == "kh")
            addKey(*probe, QStringLiteral("n"));
        probe.reset();

        QCOMPARE(fingerprint(target, false), targetBefore);
        if (!add || !regular) {
            QCOMPARE(fingerprint(path, false), before);
            // An addition that cannot be stored is told once; the console has every attempt.
            QCOMPARE(boxes.texts.size(), add ? 1 : 0);
            return;
        }
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(folder.read(QStringLiteral("data/") + file),
                 file == "sh" ? "1 new:9\n" + content : content + "1 n.AK.SECRET123\n");
    }

    void failedSaveIsTold() {
        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), "1 a:1\n");
        QVERIFY(folder.isValid());
        const ReadOnlyFolder readOnly(folder.path(QStringLiteral("data")));
        if (!readOnly.isActive())
            QSKIP("cannot make a read-only folder here (no private mount namespace)");

        MessageBoxCatcher boxes;
        auto probe = std::make_unique<WindowProbe>();
        addServer(*probe, QStringLiteral("new:9"));
        addKey(*probe, QStringLiteral("n"));
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts.at(0).startsWith(QStringLiteral("Saving data/sh failed: ")),
                 qPrintable(boxes.texts.at(0)));
        QVERIFY2(boxes.texts.at(1).startsWith(QStringLiteral("Saving data/kh failed: ")),
                 qPrintable(boxes.texts.at(1)));
        QVERIFY(boxes.texts.at(0).contains(QString::fromLocal8Bit(strerror(EROFS))) ||
                boxes.texts.at(0).contains(QString::fromLocal8Bit(strerror(EACCES))));
        QVERIFY(probe->lines().contains(boxes.texts.at(0)));
        probe.reset();
        QCOMPARE(boxes.texts.size(), 2);  // not told again when the window closes
        QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 a:1\n"));
        QVERIFY(!folder.exists(QStringLiteral("data/kh")));
    }

    // A list file too large to use is left alone, and the console says why.
    void unusableListsAreTold_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");  // 0: more entries than any list holds
        QTest::addColumn<QString>("line");

        const qint64 overLimit = qint64{64} * 1024 * 1024 + 1;
        QTest::newRow("server list over 64 MB")
            << "sh" << overLimit
            << "Cannot use data/sh: it is too large to use (over 64 MB). It is left as it is.";
        QTest::newRow("credentials of too many entries")
            << "kh" << qint64{0}
            << "Cannot use data/kh: it is too large to use (over 200000 entries). It is left as it "
               "is.";
    }

    void unusableListsAreTold() {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(QString, line);

        RunFolder folder;
        const QString relative = QStringLiteral("data/") + file;
        folder.write(relative, size > 0
                                   ? QByteArray("1 a:1\n")
                                   : QByteArray("0 a.b.c\n").repeated(ListFile::maxEntries + 1));
        if (size > 0)
            QVERIFY(QFile::resize(folder.path(relative), size));
        QVERIFY(folder.isValid());
        const QByteArray before = fingerprint(folder.path(relative), false);
        auto probe = std::make_unique<WindowProbe>();
        QVERIFY2(probe->lines().contains(line), qPrintable(probe->lines().join('\n')));
        probe.reset();
        QVERIFY(fingerprint(folder.path(relative), false) == before);
    }

    // A credential list others may read is used, with a warning in the console.
    void openCredentialsAreWarnedOf_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warned");
        QTest::newRow("private") << 0600 << false;
        QTest::newRow("others may read") << 0644 << true;
        QTest::newRow("the group may write") << 0620 << true;
    }

    void openCredentialsAreWarnedOf() {
        QFETCH(int, mode);
        QFETCH(bool, warned);

        RunFolder folder;
        folder.write(QStringLiteral("data/kh"), "1 ops.AK.SECRET123\n");
        QVERIFY(folder.isValid());
        QCOMPARE(chmod(QFile::encodeName(folder.path(QStringLiteral("data/kh"))).constData(),
                       static_cast<mode_t>(mode)),
                 0);
        auto probe = std::make_unique<WindowProbe>();
        const QString warning =
            QStringLiteral(
                "Warning: data/kh holds secret keys but other users may read or change "
                "it (permissions %1); make it private with: chmod 600 data/kh")
                .arg(QString::number(mode, 8).rightJustified(4, '0'));
        QCOMPARE(probe->lines().contains(warning), warned);
        QCOMPARE(probe->combo("keyComboBox")->count(), 1);
    }

    // Another checker's save holds the folder's lock: the window saves once it is free, and
    // keeps serving its events meanwhile.
    void saveWaitsForAnotherCheckerFromTheEventLoop() {
        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), "1 a:1\n");
        QVERIFY(folder.isValid());
        auto probe = std::make_unique<WindowProbe>();
        const int other = open(QFile::encodeName(folder.path(QStringLiteral("data"))).constData(),
                               O_RDONLY | O_DIRECTORY);
        QVERIFY(other >= 0);
        QCOMPARE(flock(other, LOCK_EX), 0);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks]() { ++ticks; });
        tick.start(10);
        QTimer::singleShot(300, [other]() { close(other); });
        MessageBoxCatcher boxes;
        addServer(*probe, QStringLiteral("new:9"));
        QTRY_COMPARE_WITH_TIMEOUT(folder.read(QStringLiteral("data/sh")),
                                  QByteArray("1 new:9\n0 a:1\n"), 5000);
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // The window goes while its save still waits for another checker's lock: the entry added is
    // not lost. Closed, the window waits for the lock (without running events) and says so when
    // the lock stays taken; destroyed without a close, it still waits before it goes.
    void pendingSaveAtTheEnd_data() {
        QTest::addColumn<bool>("closed");          // closed first, as the operator closes it
        QTest::addColumn<bool>("lockFreedLater");  // the other checker ends its save meanwhile

        QTest::newRow("destroyed, lock freed meanwhile") << false << true;
        QTest::newRow("closed, lock freed meanwhile") << true << true;
        QTest::newRow("closed, lock kept") << true << false;
    }

    void pendingSaveAtTheEnd() {
        QFETCH(bool, closed);
        QFETCH(bool, lockFreedLater);

        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), "1 a:1\n");
        QVERIFY(folder.isValid());
        auto probe = std::make_unique<WindowProbe>();
        const int other = open(QFile::encodeName(folder.path(QStringLiteral("data"))).constData(),
                               O_RDONLY | O_DIRECTORY);
        QVERIFY(other >= 0);
        QCOMPARE(flock(other, LOCK_EX), 0);
        MessageBoxCatcher boxes;
        addServer(*probe, QStringLiteral("new:9"));
        QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 a:1\n"));

        // The window blocks its thread while it waits: the other checker runs on one of its own.
        std::thread otherChecker([other, lockFreedLater]() {
            if (!lockFreedLater)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            close(other);
        });
        if (closed) {
            // What closing the window sends it, without ending the test's application.
            QCloseEvent closing;
            QApplication::sendEvent(&probe->window(), &closing);
        } else {
            probe.reset();
        }
        otherChecker.join();
        const QString failed = QStringLiteral(
            "Saving data/sh failed: another checker kept its folder locked. The file is "
            "unchanged; what was added or chosen in this window is not saved.");
        if (probe) {
            QCOMPARE(probe->lines().contains(failed), !lockFreedLater);
            QCOMPARE(boxes.texts, lockFreedLater ? QStringList() : QStringList{failed});
        }
        if (!lockFreedLater) {
            QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 a:1\n"));
            close(other);
        }
        probe.reset();
        QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 new:9\n0 a:1\n"));
        QCOMPARE(boxes.texts.size(), lockFreedLater ? 0 : 1);
    }

    // Two checkers on one run folder: neither loses what the other added.
    void twoWindowsKeepEachOthersEntries() {
        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), "0 a:1\n");
        QVERIFY(folder.isValid());
        auto first = std::make_unique<WindowProbe>();
        auto second = std::make_unique<WindowProbe>();
        addServer(*first, QStringLiteral("x:1"));
        addKey(*first, QStringLiteral("first"));
        addServer(*second, QStringLiteral("y:2"));
        addKey(*second, QStringLiteral("second"));
        first.reset();
        second.reset();
        QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 y:2\n0 x:1\n0 a:1\n"));
        QCOMPARE(folder.read(QStringLiteral("data/kh")),
                 QByteArray("0 demo.") + RunFolder::demoAccessKey + "." + RunFolder::demoSecretKey +
                     "\n0 first.AK.SECRET123\n1 second.AK.SECRET123\n");
    }
};

std::unique_ptr<QObject> makeListFileSafetyTest() {
    return std::make_unique<ListFileSafetyTest>();
}

#include "tst_listfilesafety.moc"
