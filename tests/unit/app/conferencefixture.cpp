#include "tests/unit/app/conferencefixture.h"

#include <QByteArray>
#include <QPushButton>
#include <QTest>

void ConferenceFixture::setUp() {
    fakesdk::reset();
    folder = std::make_unique<RunFolder>();
    QVERIFY(folder->isValid());
    probe = std::make_unique<WindowProbe>();
}

void ConferenceFixture::tearDown() {
    probe.reset();
    folder.reset();
}

brix::duz::IVEDOdivir::IListener* ConferenceFixture::engineListener() {
    return fakesdk::engineListener();
}

void ConferenceFixture::roomReady(const std::string& roomId) {
    probe->click("init_btn");
    engineListener()->onInitResult(0);
    engineListener()->onCreateRoomResult(1, 0, roomId);
}

void ConferenceFixture::joined(const char* joinButton, const std::string& userId) {
    probe->click(joinButton);
    fakesdk::roomListener(userId)->onJoinResult(0);
}

void ConferenceFixture::verifyUserReset(int user, bool joinEnabled) {
    const QByteArray u = QByteArray::number(user);
    for (const char* kind : {"_join_btn", "_video_btn", "_audio_btn"}) {
        QPushButton* button = probe->button(QByteArray("usr" + u + kind).constData());
        QVERIFY2(!button->isChecked(), kind);
    }
    QPushButton* join = probe->button(QByteArray("usr" + u + "_join_btn").constData());
    QCOMPARE(join->isEnabled(), joinEnabled);
    QCOMPARE(join->text(), QStringLiteral("加入"));
    QVERIFY(!probe->button(QByteArray("usr" + u + "_video_btn").constData())->isEnabled());
    QVERIFY(!probe->button(QByteArray("usr" + u + "_audio_btn").constData())->isEnabled());
}
