#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "app/mcuchecker.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"

namespace {

// Sends this process's standard error into a file while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file(dir.filePath(QStringLiteral("stderr"))) {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const int fd = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorCapture() { restore(); }

    QStringList lines() {
        restore();
        QFile captured(file);
        if (!captured.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(captured.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore() {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryDir dir;
    QString file;
    int saved = -1;
};

QTextBlock lastBlock(const WindowProbe& probe) {
    return probe.window()
        .findChild<QPlainTextEdit*>(QStringLiteral("console"))
        ->document()
        ->lastBlock();
}

QColor colorOfBlock(const QTextBlock& block) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    return cursor.charFormat().foreground().color();
}

}  // namespace

// The console's line format, its outcome lines and the copy of every line on standard error.
class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }

    void lineFormat_data() {
        QTest::addColumn<bool>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain") << false << "Server checker started." << 0 << "black"
                               << "Server checker started.";
        QTest::newRow("colour") << false << "creating room" << 0 << "red"
                                << "creating room";
        QTest::newRow("markup is rendered")
            << false << "a <b>bold</b> &amp; <i>x</i>" << 0 << "black"
            << "a bold & x";
        QTest::newRow("placeholder left in") << false << "value %1 and %2" << 0 << "black"
                                             << "value %1 and %2";
        QTest::newRow("success") << true << "Init engine %1." << 0 << "black"
                                 << "Init engine success.";
        QTest::newRow("failure") << true << "Init engine %1." << 7 << "black"
                                 << "Init engine failed error 7.";
        QTest::newRow("first placeholder filled") << true << "User 2 join room %2." << -3 << "black"
                                                  << "User 2 join room failed error -3.";
    }

    void lineFormat() {
        QFETCH(bool, outcome);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, color);
        QFETCH(QString, shown);

        RunFolder folder;
        WindowProbe probe;
        Console* console = &probe.window();
        const bool answered =
            outcome ? console->logResult(text, result, color) : console->log(text, color);
        QVERIFY(answered);

        QCOMPARE(probe.lines(), (QStringList{QStringLiteral("Server checker started."), shown}));
        // The blank the template puts before the text collapses in the rendered line.
        QCOMPARE(lastBlock(probe).text(), shown);
        QCOMPARE(colorOfBlock(lastBlock(probe)), QColor(color));
    }

    void linesAccumulate() {
        RunFolder folder;
        WindowProbe probe;
        for (int i = 0; i < 50; ++i)
            probe.window().log(QStringLiteral("line %1").arg(i), QStringLiteral("black"));
        const QStringList lines = probe.lines();
        QCOMPARE(lines.size(), 51);
        QCOMPARE(lines.first(), QStringLiteral("Server checker started."));
        QCOMPARE(lines.last(), QStringLiteral("line 49"));
    }

    void standardErrorCopy_data() {
        QTest::addColumn<bool>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("plain");

        QTest::newRow("plain") << false << "creating room" << 0 << "creating room";
        QTest::newRow("markup stripped")
            << false << "a <b>bold</b> &lt;tag&gt;" << 0 << "a bold <tag>";
        QTest::newRow("two lines become one") << false << "first<br>second" << 0 << "first second";
        QTest::newRow("outcome") << true << "Init engine %1." << 0 << "Init engine success.";
        QTest::newRow("failure") << true << "Init engine %1." << 12
                                 << "Init engine failed error 12.";
        QTest::newRow("chinese") << false << QStringLiteral("房间：r1") << 0
                                 << QStringLiteral("房间：r1");
    }

    void standardErrorCopy() {
        QFETCH(bool, outcome);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, plain);

        RunFolder folder;
        WindowProbe probe;
        StandardErrorCapture capture;
        if (outcome)
            probe.window().logResult(text, result, QStringLiteral("black"));
        else
            probe.window().log(text, QStringLiteral("black"));
        static const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
        // Only stamped lines are console lines; Qt may write its own warnings there too.
        const QStringList lines = capture.lines().filter(stamped);

        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch match = stamped.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(match.captured(1), plain);
    }

    void startLineGoesToStandardError() {
        RunFolder folder;
        StandardErrorCapture capture;
        WindowProbe probe;
        const QStringList started = capture.lines().filter(QRegularExpression(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Server checker started\\.$")));
        QCOMPARE(started.size(), 1);
    }

    // Whoever read the copy on standard error has gone (a closed pipe): the program goes on and
    // the pane still gets every line.
    void standardErrorReaderGone() {
        RunFolder folder;
        WindowProbe probe;
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        probe.window().log(QStringLiteral("first line nobody reads"), QStringLiteral("black"));
        probe.window().log(QStringLiteral("second line nobody reads"), QStringLiteral("black"));
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::clearerr(stderr);

        QCOMPARE(probe.lines().mid(probe.lines().size() - 2),
                 (QStringList{"first line nobody reads", "second line nobody reads"}));
    }
};

std::unique_ptr<QObject> makeConsoleTest() {
    return std::make_unique<ConsoleTest>();
}

#include "tst_console.moc"
