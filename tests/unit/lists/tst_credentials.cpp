#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "lists/listfile.h"
#include "tests/unit/lists/filebytes.h"
#include "tests/unit/lists/testsuites.h"

using Credentials = std::vector<Credential>;
Q_DECLARE_METATYPE(Credentials)

namespace {

const Credential demo{"demo", "5B0E93C2A7F14D68B1C3E0A9D4F27B86",
                      "A3D19F5C0B7E4826C9E1F04B3A6D58E2"};

const QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions modeBits(const QString& path) {
    const QFileDevice::Permissions all =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & all;
}

// Runs a scope in another working folder, since "data/kh" is resolved against it.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& path) : saved(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(saved); }

private:
    QString saved;
};

class Umask {
public:
    explicit Umask(mode_t mask) : saved(umask(mask)) {}
    ~Umask() { umask(saved); }

private:
    mode_t saved;
};

}  // namespace

class CredentialsTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void unpack_data();
    void unpack();
    void roundTrip_data();
    void roundTrip();
    void loadSkipsWhatDoesNotUnpack_data();
    void loadSkipsWhatDoesNotUnpack();
    void loadOfMissingFileLeavesOutputsUntouched();
    void keyFileIsPrivateAfterEveryWrite_data();
    void keyFileIsPrivateAfterEveryWrite();
    void defaultFileIsDataKhInTheWorkingFolder();
    void storableCredentials_data();
    void storableCredentials();
    void displayTextMasksTheSecret_data();
    void displayTextMasksTheSecret();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void CredentialsTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void CredentialsTest::unpack_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessKey");
    QTest::addColumn<QString>("secretKey");

    QTest::newRow("plain") << "demo.AK.SK" << true << "demo"
                           << "AK"
                           << "SK";
    QTest::newRow("name with full stops") << "my.team.v2.AK.SK" << true << "my.team.v2"
                                          << "AK"
                                          << "SK";
    QTest::newRow("name ending in a full stop") << "team..AK.SK" << true << "team."
                                                << "AK"
                                                << "SK";
    QTest::newRow("name with spaces") << " a b .AK.SK" << true << " a b "
                                      << "AK"
                                      << "SK";
    QTest::newRow("empty fields") << ".." << true << ""
                                  << ""
                                  << "";
    QTest::newRow("two parts") << "name.AK" << false << "-"
                               << "-"
                               << "-";
    QTest::newRow("one part") << "name" << false << "-"
                              << "-"
                              << "-";
    QTest::newRow("empty") << "" << false << "-"
                           << "-"
                           << "-";
}

void CredentialsTest::unpack() {
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(QString, accessKey);
    QFETCH(QString, secretKey);

    Credential credential{"-", "-", "-"};
    QCOMPARE(unpackCredential(value, credential), ok);
    QCOMPARE(credential.name, name);
    QCOMPARE(credential.accessKey, accessKey);
    QCOMPARE(credential.secretKey, secretKey);
    if (ok) {
        QCOMPARE(packCredential(credential), value);
    }
}

void CredentialsTest::roundTrip_data() {
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("selectedRead");

    QTest::newRow("demo")
        << Credentials{demo} << 0
        << QByteArray("1 demo.5B0E93C2A7F14D68B1C3E0A9D4F27B86.A3D19F5C0B7E4826C9E1F04B3A6D58E2\n")
        << 0;
    QTest::newRow("none") << Credentials{} << 0 << QByteArray() << untouched;
    const Credentials three{{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}};
    QTest::newRow("middle marked") << three << 1 << QByteArray("0 a.1.x\n1 b.2.y\n0 c.3.z\n") << 1;
    QTest::newRow("no mark") << three << -1 << QByteArray("0 a.1.x\n0 b.2.y\n0 c.3.z\n")
                             << untouched;
    QTest::newRow("mark at the size")
        << three << 3 << QByteArray("0 a.1.x\n0 b.2.y\n0 c.3.z\n") << untouched;
    QTest::newRow("names with full stops and spaces")
        << Credentials{{"my.team v2", "AK", "SK"}, {"ends.", "K", "S"}, {" .x. ", "A", "B"}} << 2
        << QByteArray("0 my.team v2.AK.SK\n0 ends..K.S\n1  .x. .A.B\n") << 2;
    QTest::newRow("keys with spaces, non-ASCII name")
        << Credentials{{QStringLiteral("测试"), "A K", " S "}} << 0
        << QByteArray("1 \xE6\xB5\x8B\xE8\xAF\x95.A K. S \n") << 0;
}

void CredentialsTest::roundTrip() {
    QFETCH(Credentials, credentials);
    QFETCH(int, selected);
    QFETCH(QByteArray, bytes);
    QFETCH(int, selectedRead);

    const QString file = dir->filePath("kh");
    QCOMPARE(addCredentials(file, credentials, selected), 0);
    QCOMPARE(readBytes(file), bytes);

    Credentials loaded;
    int loadedSelected = untouched;
    QCOMPARE(loadCredentials(file, loaded, loadedSelected), 0);
    QCOMPARE(loaded, credentials);
    QCOMPARE(loadedSelected, selectedRead);
}

void CredentialsTest::loadSkipsWhatDoesNotUnpack_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<int>("selected");

    const Credential a{"A", "a", "s"};
    const Credential b{"B", "b", "t"};
    QTest::newRow("mark follows the delivered records")
        << QByteArray("0 bad\n0 A.a.s\n0 x.y\n1 B.b.t\n") << Credentials{a, b} << 1;
    QTest::newRow("mark on an unpackable value selects nothing")
        << QByteArray("0 A.a.s\n1 two.parts\n0 B.b.t\n") << Credentials{a, b} << untouched;
    QTest::newRow("mark on an empty value selects nothing")
        << QByteArray("1 \n0 A.a.s\n") << Credentials{a} << untouched;
    QTest::newRow("empty fields are delivered")
        << QByteArray("0 A.a.s\n1 B..\n") << Credentials{a, {"B", "", ""}} << 1;
    QTest::newRow("duplicates are delivered")
        << QByteArray("0 A.a.s\n1 A.a.s\n") << Credentials{a, a} << 1;
}

void CredentialsTest::loadSkipsWhatDoesNotUnpack() {
    QFETCH(QByteArray, bytes);
    QFETCH(Credentials, credentials);
    QFETCH(int, selected);

    const QString file = dir->filePath("kh");
    writeBytes(file, bytes);
    Credentials loaded;
    int loadedSelected = untouched;
    QCOMPARE(loadCredentials(file, loaded, loadedSelected), 0);
    QCOMPARE(loaded, credentials);
    QCOMPARE(loadedSelected, selected);
}

void CredentialsTest::loadOfMissingFileLeavesOutputsUntouched() {
    Credentials loaded{demo};
    int selected = 3;
    QCOMPARE(loadCredentials(dir->filePath("missing"), loaded, selected), -1);
    QCOMPARE(loaded, Credentials{demo});
    QCOMPARE(selected, 3);
}

void CredentialsTest::keyFileIsPrivateAfterEveryWrite_data() {
    QTest::addColumn<bool>("existed");
    QTest::addColumn<int>("oldMode");
    QTest::addColumn<int>("mask");

    QTest::newRow("new file, umask 022") << false << 0 << 022;
    QTest::newRow("new file, umask 0") << false << 0 << 0;
    QTest::newRow("existing 0644") << true << 0644 << 022;
    QTest::newRow("existing 0666, umask 0") << true << 0666 << 0;
    QTest::newRow("existing 0600") << true << 0600 << 022;
    QTest::newRow("existing read-only 0400") << true << 0400 << 022;
}

void CredentialsTest::keyFileIsPrivateAfterEveryWrite() {
    QFETCH(bool, existed);
    QFETCH(int, oldMode);
    QFETCH(int, mask);

    const QString file = dir->filePath("kh");
    if (existed) {
        writeBytes(file, "1 old.k.s\n");
        QCOMPARE(chmod(QFile::encodeName(file).constData(), static_cast<mode_t>(oldMode)), 0);
    }
    const Umask umaskScope(static_cast<mode_t>(mask));
    QCOMPARE(addCredentials(file, Credentials{demo}, 0), 0);
    QCOMPARE(modeBits(file), ownerReadWrite);

    Credentials loaded;
    int selected = untouched;
    QCOMPARE(loadCredentials(file, loaded, selected), 0);
    // The old record stays: a save adds to what the file holds.
    const Credentials expected =
        existed ? Credentials{Credential{"old", "k", "s"}, demo} : Credentials{demo};
    QCOMPARE(loaded, expected);
}

void CredentialsTest::defaultFileIsDataKhInTheWorkingFolder() {
    const WorkingFolder folder(dir->path());
    Credentials loaded;
    int selected = untouched;
    // The data folder is never created: without it nothing can be read or written.
    QCOMPARE(addCredentials(Credentials{demo}, 0), -1);
    QVERIFY(!QDir(dir->filePath("data")).exists());
    QCOMPARE(loadCredentials(loaded, selected), -1);

    QVERIFY(QDir(dir->path()).mkdir("data"));
    const Credentials two{demo, {"x.y", "A", "B"}};
    QCOMPARE(addCredentials(two, 1), 0);
    QCOMPARE(modeBits(dir->filePath("data/kh")), ownerReadWrite);
    QCOMPARE(loadCredentials(loaded, selected), 0);
    QCOMPARE(loaded, two);
    QCOMPARE(selected, 1);
}

void CredentialsTest::storableCredentials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessKey");
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<bool>("storable");

    QTest::newRow("plain") << "n"
                           << "A"
                           << "S" << true;
    QTest::newRow("full stops and spaces in the name") << "my.team v2."
                                                       << "A"
                                                       << "S" << true;
    QTest::newRow("empty fields") << ""
                                  << ""
                                  << "" << true;
    QTest::newRow("full stop in the access key") << "n"
                                                 << "A.B"
                                                 << "S" << false;
    QTest::newRow("full stop in the secret key") << "n"
                                                 << "A"
                                                 << ".S" << false;
    QTest::newRow("line feed in the name") << "a\nb"
                                           << "A"
                                           << "S" << false;
    QTest::newRow("carriage return in a key") << "n"
                                              << "A\r"
                                              << "S" << false;
}

void CredentialsTest::storableCredentials() {
    QFETCH(QString, name);
    QFETCH(QString, accessKey);
    QFETCH(QString, secretKey);
    QFETCH(bool, storable);

    const Credential credential{name, accessKey, secretKey};
    QCOMPARE(isStorableCredential(credential), storable);
    if (!storable) {
        return;
    }
    // What is called storable must come back unchanged through the file.
    const QString file = dir->filePath("kh");
    QCOMPARE(addCredentials(file, Credentials{credential}, 0), 0);
    Credentials loaded;
    int selected = untouched;
    QCOMPARE(loadCredentials(file, loaded, selected), 0);
    QCOMPARE(loaded, Credentials{credential});
    QCOMPARE(selected, 0);
}

void CredentialsTest::displayTextMasksTheSecret_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessKey");
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<QString>("text");

    QTest::newRow("demo") << demo.name << demo.accessKey << demo.secretKey
                          << QStringLiteral(
                                 "name=demo accessKey=5B0E93C2A7F14D68B1C3E0A9D4F27B86 "
                                 "secretKey=A3D1\u202658E2");
    QTest::newRow("nine characters")
        << "n"
        << "a"
        << "123456789" << QStringLiteral("name=n accessKey=a secretKey=12\u202689");
    QTest::newRow("eight characters") << "n"
                                      << "a"
                                      << "12345678"
                                      << QStringLiteral(
                                             "name=n accessKey=a secretKey=\u2022\u2022"
                                             "\u2022\u2022");
    QTest::newRow("one character") << "n"
                                   << "a"
                                   << "x"
                                   << QStringLiteral(
                                          "name=n accessKey=a secretKey=\u2022\u2022"
                                          "\u2022\u2022");
    QTest::newRow("spaces and full stops shown as they are")
        << "my.team x"
        << "A K"
        << "s p a c e s" << QStringLiteral("name=my.team x accessKey=A K secretKey=s \u2026 s");
}

void CredentialsTest::displayTextMasksTheSecret() {
    QFETCH(QString, name);
    QFETCH(QString, accessKey);
    QFETCH(QString, secretKey);
    QFETCH(QString, text);

    const QString shown = credentialDisplayText(Credential{name, accessKey, secretKey});
    QCOMPARE(shown, text);
    QVERIFY(!shown.contains(secretKey) || secretKey.size() <= 1);
}

std::unique_ptr<QObject> makeCredentialsTest() {
    return std::make_unique<CredentialsTest>();
}

#include "tst_credentials.moc"
