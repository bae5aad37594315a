#include "app/mcuchecker.h"

#include <QCloseEvent>
#include <QTimerEvent>

#include "common/appsettings.h"
#include "lists/addkey.h"
#include "lists/addserveraddress.h"
#include "portcheck/serverportchecker.h"

using brix::duz::IVEDOdivir;

namespace {

const int kRefreshIntervalMs = 200;

std::optional<Credential> demoCredential() {
    Credential demo;
    if (!AppSettings::demoCredential(demo))
        return std::nullopt;
    return demo;
}

// Janus picks room ids of 16 digits, and a server may use longer names: a label too narrow for
// the whole text keeps both ends of it, and its tooltip holds all of it.
void showRoom(QLabel* label, const QString& text) {
    const int width = label->contentsRect().width();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
}

void refreshView(QWidget* view) {
    view->hide();
    view->show();
}

}  // namespace

McuChecker::McuChecker(QWidget* parent)
    : QMainWindow(parent),
      engine(*IVEDOdivir::Instance()),
      console(setUpForm()),
      user1Room(1, this, &console),
      user2Room(2, this, &console),
      serverAddresses(ui.svrAddrComboBox, console, this),
      credentials(ui.keyComboBox, console, this),
      relay(AppSettings::relaySettings(), AppSettings::localRelayRuns(), console),
      removalWatch(engine, console),
      session(engine, *this, console, removalWatch) {
    // Room ids come from the server: never let them be read as markup.
    ui.usr1_room_lbl->setTextFormat(Qt::PlainText);
    ui.usr2_room_lbl->setTextFormat(Qt::PlainText);
    disableUserButtons();
    connectSignals();
    serverAddresses.restore(AppSettings::defaultServerAddress());
    credentials.restore(demoCredential());
    relay.restore();
    log(QStringLiteral("Server checker started."), QStringLiteral("black"));
}

// Saved before the engine is asked to end anything. Normally closeEvent() saved already; what
// is left (a window destroyed without being closed) waits for the lock without an event loop,
// and a failure can only be told in the console.
McuChecker::~McuChecker() {
    serverAddresses.flush(ListSaver::Telling::ConsoleOnly);
    credentials.flush(ListSaver::Telling::ConsoleOnly);
    session.end();
}

void McuChecker::closeEvent(QCloseEvent* event) {
    serverAddresses.flush(ListSaver::Telling::WithBox);
    credentials.flush(ListSaver::Telling::WithBox);
    QMainWindow::closeEvent(event);
}

QPlainTextEdit* McuChecker::setUpForm() {
    ui.setupUi(this);
    return ui.console;
}

void McuChecker::disableUserButtons() {
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        user.audio->setEnabled(false);
        user.video->setEnabled(false);
        user.join->setEnabled(false);
    }
}

void McuChecker::connectSignals() {
    connect(ui.addServerAddressBtn, &QPushButton::clicked, this, &McuChecker::onInputServerAddress);
    connect(ui.addKeyBtn, &QPushButton::clicked, this, &McuChecker::onInputKey);
    connect(ui.usr1_join_btn, &QPushButton::clicked, this, &McuChecker::joinLeaveUser1);
    connect(ui.usr2_join_btn, &QPushButton::clicked, this, &McuChecker::joinLeaveUser2);
    connect(ui.usr1_video_btn, &QPushButton::clicked, this, &McuChecker::pubIfUser1);
    connect(ui.usr2_video_btn, &QPushButton::clicked, this, &McuChecker::pubIfUser2);
    connect(ui.usr1_audio_btn, &QPushButton::clicked, this, &McuChecker::openAudioIfUser1);
    connect(ui.usr2_audio_btn, &QPushButton::clicked, this, &McuChecker::openAudioIfUser2);
    connect(ui.keyComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &McuChecker::onKeyChanged);
    connect(ui.init_btn, &QPushButton::clicked, this, &McuChecker::onInitClicked);
    connect(ui.action, &QAction::triggered, this, &McuChecker::openServerPortChecker);
    connect(ui.relayAction, &QAction::triggered, this, &McuChecker::openRelaySettings);
}

bool McuChecker::log(const QString& text, const QString& color) {
    return console.log(text, color);
}

bool McuChecker::logResult(const QString& text, int result, const QString& color) {
    return console.logResult(text, result, color);
}

// ---- the lists

void McuChecker::onInputServerAddress() {
    AddServerAddress dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    serverAddresses.add(dialog.serverAddress().trimmed());
}

bool McuChecker::addCredential(const QString& name, const QString& accessKey,
                               const QString& secretKey, bool save) {
    return credentials.add(Credential{name, accessKey, secretKey}, save);
}

void McuChecker::onInputKey() {
    AddKey dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    addCredential(dialog.name().trimmed(), dialog.accessKey().trimmed(),
                  dialog.secretKey().trimmed(), true);
}

void McuChecker::onKeyChanged(int index) {
    credentials.choose(index);
}

// ---- the engine

void McuChecker::onInitClicked(bool checked) {
    if (checked) {
        if (!initEngine())
            return;
        ui.init_btn->setText(tr("反初始化"));
        return;
    }
    session.release([this]() { endUsers(); });
    ui.init_btn->setText(tr("初始化"));
}

bool McuChecker::initEngine() {
    if (!session.canStart())
        return false;
    const Credential* credential = credentials.selected();
    if (!credential) {
        log(QStringLiteral("Init engine failed: no credential selected."), QStringLiteral("black"));
        return false;
    }
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        user.room.setRenderHandles(user.local->renderHandle(), user.remote->renderHandle());
    }
    if (!relay.handTo(engine))
        return false;
    return session.start(ui.svrAddrComboBox->currentText(), *credential);
}

// The rooms leave while the engine still runs, and the users' buttons go back to the start.
void McuChecker::endUsers() {
    user1Room.close();
    user2Room.close();
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        resetUserControls(user);
        user.join->setEnabled(false);
        showRoom(user.roomLabel, QString());
    }
}

void McuChecker::onInitResult(int result) {
    if (!session.initAnswered(result) || result == 0)
        return;
    ui.init_btn->setChecked(false);
    ui.init_btn->setText(tr("初始化"));
}

void McuChecker::onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) {
    if (!session.roomCreated(callId, result, roomId))
        return;
    const QString label = tr("房间：%1").arg(QString::fromUtf8(roomId.c_str()));
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        showRoom(user.roomLabel, label);
        user.join->setEnabled(true);
    }
}

// The engine ended the session by itself (server gone, session expired, a message refused):
// say so in words and go back to where releasing init leads, so one press starts again.
void McuChecker::onUninitResult(int reason) {
    log(QStringLiteral("Uninit reason %1.").arg(reason), QStringLiteral("black"));
    const QString cause =
        QString::fromUtf8(IVEDOdivir::getErrorMessage(reason).c_str()).toHtmlEscaped();
    log(QStringLiteral("The engine stopped: %1. Check that the server is running and can be "
                       "reached, then press %2 to start again.")
            .arg(cause, tr("初始化")),
        QStringLiteral("black"));
    if (session.state() == EngineSession::State::Idle)
        return;
    ui.init_btn->setChecked(false);
    onInitClicked(false);
}

// Without TLS the access key and the signed tokens can be read on the way.
void McuChecker::onConnectionStateNotify(uint32_t state, uint32_t detail, uint32_t) {
    if (state != brix::duz::ConnectionOpen ||
        (detail & (brix::duz::ConnectionEncrypted | brix::duz::ConnectionLoopback)) != 0)
        return;
    log(QStringLiteral("Warning: the connection to the server is not encrypted; the access key "
                       "and the short-lived tokens can be read on the network. Use a wss:// "
                       "address for a server on another machine."),
        QStringLiteral("black"));
}

void McuChecker::onDestroyRoomResult(uint32_t callId, int result, uint32_t) {
    session.roomLost(callId, result);
}

// ---- test users

McuChecker::UserControls McuChecker::userControls(int user) {
    if (user == 1) {
        return UserControls{1,
                            user1Room,
                            ui.usr1_join_btn,
                            ui.usr1_video_btn,
                            ui.usr1_audio_btn,
                            ui.user1_video_local,
                            ui.user1_video_remote,
                            ui.usr1_room_lbl};
    }
    return UserControls{2,
                        user2Room,
                        ui.usr2_join_btn,
                        ui.usr2_video_btn,
                        ui.usr2_audio_btn,
                        ui.user2_video_local,
                        ui.user2_video_remote,
                        ui.usr2_room_lbl};
}

void McuChecker::resetUserControls(const UserControls& user) {
    user.audio->setChecked(false);
    user.video->setChecked(false);
    user.join->setChecked(false);
    user.audio->setEnabled(false);
    user.video->setEnabled(false);
    user.join->setText(tr("加入"));
    refreshView(user.local);
    refreshView(user.remote);
}

bool McuChecker::engineReadyOrUncheck(QAbstractButton* button) {
    if (session.state() == EngineSession::State::Ready)
        return true;
    button->setChecked(false);
    return false;
}

void McuChecker::joinLeave(const UserControls& user, bool isJoin) {
    if (!engineReadyOrUncheck(user.join))
        return;
    if (isJoin) {
        if (user.room.join(session.roomId()))
            user.join->setText(tr("离开"));
        return;
    }
    user.room.leave();
    resetUserControls(user);
}

// User 1's local frame comes back after a pause, with a console line; user 2's at once.
void McuChecker::pubIf(const UserControls& user, bool isPub) {
    if (!engineReadyOrUncheck(user.video))
        return;
    if (isPub) {
        user.room.pub();
        return;
    }
    user.room.unpub();
    if (user.number != 1) {
        refreshView(user.local);
        return;
    }
    user.local->close();
    // Only one refresh may be pending: a new unpublish restarts it.
    if (refreshTimerId != -1)
        killTimer(refreshTimerId);
    refreshTimerId = startTimer(kRefreshIntervalMs, Qt::CoarseTimer);
}

void McuChecker::openAudioIf(const UserControls& user, bool open) {
    if (!engineReadyOrUncheck(user.audio))
        return;
    if (open)
        user.room.openAudio();
    else
        user.room.closeAudio();
}

void McuChecker::timerEvent(QTimerEvent* event) {
    if (refreshTimerId == -1 || event->timerId() != refreshTimerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    log(QStringLiteral("time out."), QStringLiteral("black"));
    killTimer(refreshTimerId);
    refreshTimerId = -1;
    ui.user1_video_local->show();
}

void McuChecker::onUserJoined(Room* room) {
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        if (&user.room != room)
            continue;
        user.audio->setEnabled(true);
        user.video->setEnabled(true);
    }
}

void McuChecker::onPublishResult(Room* room, int result) {
    if (result != 0 && room)
        logResult(QStringLiteral("User %1 publish video %2.")
                      .arg(QString::number(room->number()), QStringLiteral("%1")),
                  result, QStringLiteral("black"));
}

void McuChecker::onSubscribeResult(Room* room, int result, const std::string&) {
    if (result != 0 && room)
        logResult(QStringLiteral("User %1 receive video %2.")
                      .arg(QString::number(room->number()), QStringLiteral("%1")),
                  result, QStringLiteral("black"));
}

void McuChecker::refreshRemoteView(Room* room) {
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        if (&user.room == room)
            refreshView(user.remote);
    }
}

void McuChecker::openServerPortChecker() {
    ServerPortChecker checker(AppSettings::defaultServerHost(), relay.settings().urls, this);
    checker.exec();
}

void McuChecker::openRelaySettings() {
    relay.edit(this, session.state() == EngineSession::State::Idle);
}
