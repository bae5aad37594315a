#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "app/mcuchecker.h"
#include "lists/listfile.h"
#include "tests/fakesdk/fakesdk.h"
#include "tests/unit/app/runfolder.h"
#include "tests/unit/app/testsuites.h"
#include "tests/unit/app/windowprobe.h"

namespace {

const QByteArray recordA = "a.akA.secretAAAA1";
const QByteArray recordB = "b.akB.secretBBBB2";
const QByteArray recordC = "c.akC.secretCCCC3";

QStringList itemTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QString shown(const char* name, const char* accessKey, const char* secretKey) {
    return credentialDisplayText(Credential{QString::fromUtf8(name), QString::fromUtf8(accessKey),
                                            QString::fromUtf8(secretKey)});
}

// The keys the engine is started with, "" when the window refused to start it.
QString keysOfEngineStart(WindowProbe& probe) {
    fakesdk::clearCalls();
    probe.click("init_btn");
    const QStringList inits = fakesdk::callsOf(QStringLiteral("engine.init("));
    if (inits.isEmpty())
        return QString();
    const QStringList args = inits.first().section(QLatin1Char('('), 1).chopped(1).split(',');
    return args.mid(1).join(QLatin1Char(','));
}

}  // namespace

// Both lists: restored at start, extended through their "+" dialogs, saved.
class ListsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { fakesdk::reset(); }

    void serverRestore_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");

        QTest::newRow("no file") << false << QByteArray() << QStringList{RunFolder::defaultAddress}
                                 << 0;
        QTest::newRow("marked entry")
            << true << QByteArray("0 a:1\n1 b:2\n0 c:3\n") << QStringList{"a:1", "b:2", "c:3"} << 1;
        QTest::newRow("no mark") << true << QByteArray("0 a:1\n0 b:2\n")
                                 << QStringList{"a:1", "b:2"} << -1;
        QTest::newRow("repeated entries")
            << true << QByteArray("0 a:1\n1 a:1\n") << QStringList{"a:1", "a:1"} << 1;
        QTest::newRow("empty file") << true << QByteArray() << QStringList() << -1;
    }

    void serverRestore() {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, items);
        QFETCH(int, current);

        RunFolder folder;
        if (fileExists)
            folder.write(QStringLiteral("data/sh"), file);
        QVERIFY(folder.isValid());
        WindowProbe probe;
        QComboBox* servers = probe.combo("svrAddrComboBox");
        QCOMPARE(itemTexts(servers), items);
        QCOMPARE(servers->currentIndex(), current);

        // The engine starts against the current item, or an empty address when there is none.
        probe.click("init_btn");
        const QString expected = current < 0 ? QString() : items.at(current);
        QCOMPARE(fakesdk::callsOf(QStringLiteral("engine.init(")).value(0).section(',', 0, 0),
                 QStringLiteral("engine.init(") + expected);
    }

    void credentialRestore_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("keys");

        const QString a = shown("a", "akA", "secretAAAA1");
        const QString b = shown("b", "akB", "secretBBBB2");
        const QString c = shown("c", "akC", "secretCCCC3");
        QTest::newRow("no file")
            << false << QByteArray()
            << QStringList{shown("demo", RunFolder::demoAccessKey, RunFolder::demoSecretKey)} << 0
            << QStringLiteral("%1,%2").arg(RunFolder::demoAccessKey, RunFolder::demoSecretKey);
        QTest::newRow("middle marked")
            << true << "0 " + recordA + "\n1 " + recordB + "\n0 " + recordC + "\n"
            << QStringList{c, b, a} << 1 << "akB,secretBBBB2";
        QTest::newRow("oldest marked")
            << true << "1 " + recordA + "\n0 " + recordB + "\n0 " + recordC + "\n"
            << QStringList{c, b, a} << 2 << "akA,secretAAAA1";
        QTest::newRow("no mark") << true
                                 << "0 " + recordA + "\n0 " + recordB + "\n0 " + recordC + "\n"
                                 << QStringList{c, b, a} << -1 << QString();
        QTest::newRow("empty file") << true << QByteArray() << QStringList() << -1 << QString();
    }

    void credentialRestore() {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        QFETCH(QString, keys);

        RunFolder folder;
        if (fileExists)
            folder.write(QStringLiteral("data/kh"), file);
        QVERIFY(folder.isValid());
        WindowProbe probe;
        QComboBox* chooser = probe.combo("keyComboBox");
        QCOMPARE(itemTexts(chooser), items);
        QCOMPARE(chooser->currentIndex(), current);
        QCOMPARE(keysOfEngineStart(probe), keys);
        if (keys.isEmpty())
            QCOMPARE(probe.lastLine(),
                     QStringLiteral("Init engine failed: no credential selected."));
    }

    void choosingACredentialSelectsIt() {
        RunFolder folder;
        folder.write(QStringLiteral("data/kh"),
                     "0 " + recordA + "\n1 " + recordB + "\n0 " + recordC + "\n");
        WindowProbe probe;
        probe.combo("keyComboBox")->setCurrentIndex(2);
        QCOMPARE(keysOfEngineStart(probe), QStringLiteral("akA,secretAAAA1"));
        probe.close();
        // The choice is written at exit.
        QCOMPARE(folder.read(QStringLiteral("data/kh")),
                 "1 " + recordA + "\n0 " + recordB + "\n0 " + recordC + "\n");
    }

    // Records the chooser cannot show stay in the list, and every item still starts the
    // engine with the record it shows.
    void unusableRecordsKeepItemsTrue() {
        RunFolder folder;
        const QByteArray unusable = "x..secretXXXX9";
        folder.write(QStringLiteral("data/kh"), "0 " + recordA + "\n1 " + recordB + "\n0 " +
                                                    unusable + "\n0 " + recordA + "\n");
        WindowProbe probe;
        QComboBox* chooser = probe.combo("keyComboBox");
        QCOMPARE(itemTexts(chooser),
                 (QStringList{shown("b", "akB", "secretBBBB2"), shown("a", "akA", "secretAAAA1")}));
        QCOMPARE(chooser->currentIndex(), 0);
        chooser->setCurrentIndex(1);
        chooser->setCurrentIndex(0);
        QCOMPARE(keysOfEngineStart(probe), QStringLiteral("akB,secretBBBB2"));
        probe.click("init_btn");
        chooser->setCurrentIndex(1);
        QCOMPARE(keysOfEngineStart(probe), QStringLiteral("akA,secretAAAA1"));
        probe.close();
        QCOMPARE(folder.read(QStringLiteral("data/kh")),
                 "1 " + recordA + "\n0 " + recordB + "\n0 " + unusable + "\n0 " + recordA + "\n");
    }

    // Long hand-edited lists start the window as they are, and every entry survives the exit;
    // repeated credentials in them still get one item each.
    void longListsStartAndSurvive() {
        const int entries = 100000;
        QByteArray servers;
        QByteArray credentials;
        for (int i = 0; i < entries; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray flag = i == entries / 2 ? "1 " : "0 ";
            servers += flag + "host" + n + ":8080\n";
            credentials += flag + "n" + n + ".ak" + n + ".secret" + n + "\n";
        }
        credentials += "0 n7.ak7.secret7\n";
        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), servers);
        folder.write(QStringLiteral("data/kh"), credentials);
        QVERIFY(folder.isValid());

        WindowProbe probe;
        QCOMPARE(probe.combo("svrAddrComboBox")->count(), entries);
        QCOMPARE(probe.combo("svrAddrComboBox")->currentIndex(), entries / 2);
        QComboBox* chooser = probe.combo("keyComboBox");
        QCOMPARE(chooser->count(), entries);
        QCOMPARE(chooser->currentIndex(), entries - 1 - entries / 2);
        QCOMPARE(chooser->itemText(0), shown("n99999", "ak99999", "secret99999"));
        QCOMPARE(keysOfEngineStart(probe), QStringLiteral("ak50000,secret50000"));
        probe.close();
        QCOMPARE(folder.read(QStringLiteral("data/sh")), servers);
        QCOMPARE(folder.read(QStringLiteral("data/kh")), credentials);
    }

    void addServerAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");
        QTest::addColumn<QByteArray>("file");

        QTest::newRow("new, blanks trimmed") << "  c:3  " << QStringList{"c:3", "a:1", "b:2"} << 0
                                             << QByteArray("1 c:3\n0 a:1\n0 b:2\nunreadable\n");
        QTest::newRow("listed, not current")
            << "b:2" << QStringList{"a:1", "b:2"} << 0 << QByteArray("1 a:1\n0 b:2\nunreadable\n");
        QTest::newRow("blanks only")
            << "   " << QStringList{"a:1", "b:2"} << 0 << QByteArray("1 a:1\n0 b:2\nunreadable\n");
        QTest::newRow("other letter case") << "A:1" << QStringList{"A:1", "a:1", "b:2"} << 0
                                           << QByteArray("1 A:1\n0 a:1\n0 b:2\nunreadable\n");
    }

    void addServerAddress() {
        QFETCH(QString, typed);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        QFETCH(QByteArray, file);

        RunFolder folder;
        // A line the reader cannot use stays where it is, whatever is written around it.
        folder.write(QStringLiteral("data/sh"), "1 a:1\n0 b:2\nunreadable\n");
        WindowProbe probe;
        whenModalShows([typed](QWidget* dialog) {
            typeInto(dialog, "serverAddressEdit", typed);
            pressOk(dialog);
        });
        probe.click("addServerAddressBtn");

        QComboBox* servers = probe.combo("svrAddrComboBox");
        QCOMPARE(itemTexts(servers), items);
        QCOMPARE(servers->currentIndex(), current);
        QCOMPARE(folder.read(QStringLiteral("data/sh")), file);
    }

    void cancelledServerAddressChangesNothing() {
        RunFolder folder;
        folder.write(QStringLiteral("data/sh"), "1 a:1\nunreadable\n");
        WindowProbe probe;
        whenModalShows([](QWidget* dialog) {
            typeInto(dialog, "serverAddressEdit", QStringLiteral("c:3"));
            pressCancel(dialog);
        });
        probe.click("addServerAddressBtn");
        QCOMPARE(itemTexts(probe.combo("svrAddrComboBox")), QStringList{"a:1"});
        QCOMPARE(folder.read(QStringLiteral("data/sh")), QByteArray("1 a:1\nunreadable\n"));
    }

    void addCredential_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessKey");
        QTest::addColumn<QString>("secretKey");
        QTest::addColumn<QString>("item");  // the new top item, empty when nothing is added
        QTest::addColumn<QByteArray>("line");

        const QString demoAk = QString::fromLatin1(RunFolder::demoAccessKey);
        const QString demoSk = QString::fromLatin1(RunFolder::demoSecretKey);
        QTest::newRow("new") << "n1"
                             << "AK1"
                             << "SECRET123456"
                             << QStringLiteral("name=n1 accessKey=AK1 secretKey=SEC\u2026456")
                             << QByteArray("1 n1.AK1.SECRET123456\n");
        QTest::newRow("blanks trimmed")
            << "  n1 "
            << " AK1"
            << "SECRET123456  " << QStringLiteral("name=n1 accessKey=AK1 secretKey=SEC\u2026456")
            << QByteArray("1 n1.AK1.SECRET123456\n");
        QTest::newRow("short secret masked")
            << "n2"
            << "AK2"
            << "abcdefgh"
            << QStringLiteral("name=n2 accessKey=AK2 secretKey=\u2022\u2022\u2022\u2022")
            << QByteArray("1 n2.AK2.abcdefgh\n");
        QTest::newRow("demo keys, other name")
            << "other" << demoAk << demoSk
            << shown("other", RunFolder::demoAccessKey, RunFolder::demoSecretKey)
            << "1 other." + demoAk.toLatin1() + "." + demoSk.toLatin1() + "\n";
        QTest::newRow("demo name, other keys")
            << "demo"
            << "AK3"
            << "SECRET333333" << shown("demo", "AK3", "SECRET333333")
            << QByteArray("1 demo.AK3.SECRET333333\n");
        QTest::newRow("name missing") << ""
                                      << "AK1"
                                      << "SECRET123456" << QString() << QByteArray();
        QTest::newRow("access key blank") << "n1"
                                          << "   "
                                          << "SECRET123456" << QString() << QByteArray();
        QTest::newRow("secret key missing") << "n1"
                                            << "AK1"
                                            << "" << QString() << QByteArray();
        QTest::newRow("same as demo") << "demo" << demoAk << demoSk << QString() << QByteArray();
    }

    void addCredential() {
        QFETCH(QString, name);
        QFETCH(QString, accessKey);
        QFETCH(QString, secretKey);
        QFETCH(QString, item);
        QFETCH(QByteArray, line);

        RunFolder folder;
        WindowProbe probe;
        whenModalShows([=](QWidget* dialog) {
            typeInto(dialog, "nameLe", name);
            typeInto(dialog, "accessKeyLe", accessKey);
            typeInto(dialog, "secretKeyLe", secretKey);
            pressOk(dialog);
        });
        probe.click("addKeyBtn");

        QComboBox* chooser = probe.combo("keyComboBox");
        const QByteArray demoLine =
            QByteArray("demo.") + RunFolder::demoAccessKey + "." + RunFolder::demoSecretKey + "\n";
        if (item.isEmpty()) {
            QCOMPARE(chooser->count(), 1);
            QCOMPARE(chooser->currentIndex(), 0);
            QVERIFY(!folder.exists(QStringLiteral("data/kh")));
            QCOMPARE(
                keysOfEngineStart(probe),
                QStringLiteral("%1,%2").arg(RunFolder::demoAccessKey, RunFolder::demoSecretKey));
            return;
        }
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->currentIndex(), 0);
        QCOMPARE(chooser->itemText(0), item);
        QCOMPARE(folder.read(QStringLiteral("data/kh")), "0 " + demoLine + line);
        QCOMPARE(keysOfEngineStart(probe),
                 accessKey.trimmed() + QLatin1Char(',') + secretKey.trimmed());
    }

    // The window's own add path checks only for empty fields; what it hands the list file must
    // still come out one line per entry.
    void addCredentialWithLineBreak_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessKey");
        QTest::addColumn<QString>("secretKey");

        QTest::newRow("LF in the name") << "n\n1"
                                        << "AK1"
                                        << "SECRET123456";
        QTest::newRow("CR in the access key") << "n1"
                                              << "AK\r1"
                                              << "SECRET123456";
        QTest::newRow("CR LF in the secret key") << "n1"
                                                 << "AK1"
                                                 << "SECRET\r\n123456";
    }

    void addCredentialWithLineBreak() {
        QFETCH(QString, name);
        QFETCH(QString, accessKey);
        QFETCH(QString, secretKey);

        RunFolder folder;
        WindowProbe probe;
        QVERIFY(probe.window().addCredential(name, accessKey, secretKey, true));
        QVERIFY(probe.window().addCredential(QStringLiteral("n2"), QStringLiteral("AK2"),
                                             QStringLiteral("SECRET222222"), true));

        // Kept in the window for this run, left out of the file.
        QCOMPARE(probe.combo("keyComboBox")->count(), 3);
        const QByteArray demoLine =
            QByteArray("demo.") + RunFolder::demoAccessKey + "." + RunFolder::demoSecretKey + "\n";
        QCOMPARE(folder.read(QStringLiteral("data/kh")),
                 "0 " + demoLine + "1 n2.AK2.SECRET222222\n");
    }

    void cancelledCredentialChangesNothing() {
        RunFolder folder;
        WindowProbe probe;
        whenModalShows([](QWidget* dialog) {
            typeInto(dialog, "nameLe", QStringLiteral("n1"));
            typeInto(dialog, "accessKeyLe", QStringLiteral("AK1"));
            typeInto(dialog, "secretKeyLe", QStringLiteral("SECRET123456"));
            pressCancel(dialog);
        });
        probe.click("addKeyBtn");
        QCOMPARE(probe.combo("keyComboBox")->count(), 1);
        QVERIFY(!folder.exists(QStringLiteral("data/kh")));
    }
};

std::unique_ptr<QObject> makeListsTest() {
    return std::make_unique<ListsTest>();
}

#include "tst_lists.moc"
