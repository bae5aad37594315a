#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include "lists/listfile.h"
#include "tests/unit/lists/filebytes.h"
#include "tests/unit/lists/testsuites.h"

// The list file format: what is written, what is read back, and what a save keeps.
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
    void valuesWithLineBreaksAreLeftOut();
    void localeCodecDoesNotMatter();
    void changesKeepEveryOtherByte_data();
    void changesKeepEveryOtherByte();
    void additionsMeanwhileStay();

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

std::unique_ptr<QObject> makeListFileTest() {
    return std::make_unique<ListFileTest>();
}

#include "tst_listfile.moc"
