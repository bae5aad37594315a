#include "app/mcuchecker.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <tuple>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTimerEvent>

#include "app/relaydialog.h"
#include "common/appsettings.h"
#include "lists/addkey.h"
#include "lists/addserveraddress.h"
#include "lists/listfile.h"
#include "portcheck/serverportchecker.h"
#include "room/testroominfo.h"

using brix::duz::IVEDOdivir;

void ignoreBrokenPipes() {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(ignored)
}

namespace {

const char kTestRoomName[] = "rcoqrhqste";
const int kRefreshIntervalMs = 200;
// The engine gives up on an unanswered removal after 30 s at most; a little beyond that the
// window stops asking.
const int kRemovalPollMs = 250;
const int kRemovalPolls = 140;
// How long a list save waits for another checker's save into the same folder, and how often it
// looks again meanwhile.
const int kListLockPatienceMs = 2000;
const int kListLockRetryMs = 20;

IVEDOdivir* engine() {
    return IVEDOdivir::Instance();
}

// Every console line also goes to standard error as plain text, so a run can be followed from
// outside the window.
void echoToStandardError(const QString& html) {
    ignoreBrokenPipes();  // also where the window is built without main()
    QString text = QTextDocumentFragment::fromHtml(html).toPlainText().trimmed();
    for (const QChar breakChar : {QChar(QLatin1Char('\n')), QChar(QLatin1Char('\r')),
                                  QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        text.replace(breakChar, QLatin1Char(' '));
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    std::fprintf(stderr, "%s %s\n", stamp.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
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
      user1Room(1, this, this),
      user2Room(2, this, this),
      serverList(QString::fromLatin1(serverListPath), ListFile::NewEntries::First),
      credentialList(QString::fromLatin1(credentialsPath), ListFile::NewEntries::Last,
                     isUsableCredentialValue, credentialsMode) {
    ui.setupUi(this);
    // Room ids come from the server: never let them be read as markup.
    ui.usr1_room_lbl->setTextFormat(Qt::PlainText);
    ui.usr2_room_lbl->setTextFormat(Qt::PlainText);
    disableUserButtons();
    connectSignals();
    restoreServerAddresses();
    restoreCredentials();
    restoreRelaySettings();
    log(QStringLiteral("Server checker started."), QStringLiteral("black"));
}

McuChecker::~McuChecker() {
    saveServerAddresses();
    saveCredentialList();
    engine()->uninit();
    engine()->release();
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

// ---- console

bool McuChecker::log(const QString& text, const QString& color) {
    const QString html = QStringLiteral("<font color = \"%1\"> %2</font>").arg(color).arg(text);
    ui.console->appendHtml(html);
    echoToStandardError(html);
    return true;
}

bool McuChecker::logResult(const QString& text, int result, const QString& color) {
    if (result == 0)
        return log(text.arg(QStringLiteral("success")), color);
    const QString message =
        QString::fromUtf8(IVEDOdivir::getErrorMessage(result).c_str()).toHtmlEscaped();
    return log(text.arg(QStringLiteral("failed %1")).arg(message), color);
}

// ---- server addresses

void McuChecker::restoreServerAddresses() {
    QStringList list;
    int selected = -1;
    if (loadList(serverList)) {
        list = serverList.entries();
        selected = serverList.selected();
    } else {
        list = QStringList{AppSettings::defaultServerAddress()};
        selected = 0;
        serverList.add(list.first());
    }
    serverAddresses = list;
    ui.svrAddrComboBox->addItems(list);
    ui.svrAddrComboBox->setCurrentIndex(selected < list.size() ? selected : -1);
    serverList.select(serverAddresses, ui.svrAddrComboBox->currentIndex());
    serverList.markShown();
}

// ---- list files
//
// A list file is written only with what changed in this window, applied to what the file holds
// then; lines this program cannot read stay as they are. A file that is there but cannot be used
// (no regular file, unreadable, too large) is left alone, and the window says so.

bool McuChecker::loadList(ListFile& list) {
    const ListFile::State state = list.read();
    if (state == ListFile::State::Unusable)
        log(QStringLiteral("Cannot use %1: %2. It is left as it is.")
                .arg(list.filePath(), list.problem().toHtmlEscaped()),
            QStringLiteral("black"));
    return state == ListFile::State::Read;
}

bool McuChecker::saveList(ListFile& list, bool& lossTold) {
    QString error;
    ListFile::Saved saved = list.save(error);
    // Another checker saving into the same folder holds its lock for milliseconds: try again
    // from the event loop rather than blocking the window on the lock.
    QElapsedTimer waited;
    waited.start();
    while (saved == ListFile::Saved::Busy && waited.elapsed() < kListLockPatienceMs) {
        QEventLoop pause;
        QTimer::singleShot(kListLockRetryMs, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        saved = list.save(error);
    }
    if (saved == ListFile::Saved::Done) {
        lossTold = false;
        return true;
    }
    if (saved == ListFile::Saved::Busy)
        error = QStringLiteral("another checker kept its folder locked");
    const QString text = QStringLiteral(
                             "Saving %1 failed: %2. The file is unchanged; what was "
                             "added or chosen in this window is not saved.")
                             .arg(list.filePath(), error);
    log(text.toHtmlEscaped(), QStringLiteral("black"));
    // Built-in defaults that could not be stored are no loss; the user's own entries are, and
    // one box says so: the console holds every later attempt.
    if (list.changedSinceShown() && !lossTold) {
        lossTold = true;
        QMessageBox::warning(this, windowTitle(), text);
    }
    return false;
}

void McuChecker::saveServerAddresses() {
    serverList.select(serverAddresses, ui.svrAddrComboBox->currentIndex());
    saveList(serverList, serverLossTold);
}

void McuChecker::saveCredentialList() {
    credentialList.select(packCredentials(credentials), selectedCredential);
    saveList(credentialList, credentialLossTold);
}

void McuChecker::onInputServerAddress() {
    AddServerAddress dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString address = dialog.serverAddress().trimmed();
    if (!address.isEmpty() &&
        ui.svrAddrComboBox->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        ui.svrAddrComboBox->insertItem(0, address);
        ui.svrAddrComboBox->setCurrentIndex(0);
        serverAddresses.prepend(address);
        serverList.add(address);
    }
    saveServerAddresses();
}

// ---- credentials
//
// The chooser shows the records newest first. Each item carries the index of the record it
// shows, because records the chooser cannot show (incomplete or repeated ones from a hand-edited
// file) are still kept and written back.

void McuChecker::restoreCredentials() {
    std::vector<Credential> loaded;
    int selected = -1;
    if (loadList(credentialList)) {
        selected = credentialList.selected();
        loaded = unpackCredentials(credentialList.entries());
        warnIfCredentialsAreOpen();
    } else {
        Credential demo;
        if (AppSettings::demoCredential(demo)) {
            loaded.push_back(demo);
            selected = 0;
            credentialList.add(packCredential(demo));
        }
    }
    credentials = loaded;
    // Newest on top: the records that get an item, appended in reverse. Looking repeats up in a
    // set and appending keep a long hand-edited file from taking minutes to show.
    const std::vector<int> shown = usableCredentialRecords();
    for (auto record = shown.rbegin(); record != shown.rend(); ++record)
        ui.keyComboBox->addItem(credentialDisplayText(credentials[*record]), *record);
    const int item = ui.keyComboBox->findData(selected);
    ui.keyComboBox->setCurrentIndex(item);
    onKeyChanged(ui.keyComboBox->currentIndex());
    credentialList.select(packCredentials(credentials), selectedCredential);
    credentialList.markShown();
}

void McuChecker::warnIfCredentialsAreOpen() {
    const int mode = credentialList.permissions();
    if (mode < 0 || (mode & 077) == 0)
        return;
    log(QStringLiteral("Warning: %1 holds secret keys but other users may read or change it "
                       "(permissions %2); make it private with: chmod 600 %1")
            .arg(credentialList.filePath(), QString::number(mode, 8).rightJustified(4, '0')),
        QStringLiteral("black"));
}

std::vector<int> McuChecker::usableCredentialRecords() const {
    std::vector<int> usable;
    std::set<std::tuple<QString, QString, QString>> seen;
    for (int record = 0; record < static_cast<int>(credentials.size()); ++record) {
        const Credential& credential = credentials[record];
        if (credential.name.isEmpty() || credential.accessKey.isEmpty() ||
            credential.secretKey.isEmpty())
            continue;
        if (seen.emplace(credential.name, credential.accessKey, credential.secretKey).second)
            usable.push_back(record);
    }
    return usable;
}

void McuChecker::insertCredentialItem(int record) {
    ui.keyComboBox->insertItem(0, credentialDisplayText(credentials[record]), record);
}

int McuChecker::findCredentialItem(const Credential& credential) const {
    for (int item = 0; item < ui.keyComboBox->count(); ++item) {
        bool ok = false;
        const int record = ui.keyComboBox->itemData(item).toInt(&ok);
        if (ok && record >= 0 && record < static_cast<int>(credentials.size()) &&
            credentials[record] == credential)
            return item;
    }
    return -1;
}

bool McuChecker::addCredential(const QString& name, const QString& accessKey,
                               const QString& secretKey, bool save) {
    const Credential credential{name, accessKey, secretKey};
    if (name.isEmpty() || accessKey.isEmpty() || secretKey.isEmpty())
        return false;
    if (findCredentialItem(credential) >= 0)
        return false;
    credentials.push_back(credential);
    credentialList.add(packCredential(credential));
    const int record = static_cast<int>(credentials.size()) - 1;
    insertCredentialItem(record);
    ui.keyComboBox->setCurrentIndex(0);
    selectedCredential = record;
    if (save)
        saveCredentialList();
    return true;
}

void McuChecker::onInputKey() {
    AddKey dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    addCredential(dialog.name().trimmed(), dialog.accessKey().trimmed(),
                  dialog.secretKey().trimmed(), true);
}

void McuChecker::onKeyChanged(int index) {
    if (credentials.empty()) {
        selectedCredential = -1;
        return;
    }
    bool ok = false;
    const int record = ui.keyComboBox->itemData(index).toInt(&ok);
    selectedCredential = ok ? record : static_cast<int>(credentials.size());
}

bool McuChecker::hasSelectedCredential() const {
    return selectedCredential >= 0 && selectedCredential < static_cast<int>(credentials.size());
}

// ---- engine lifecycle

void McuChecker::onInitClicked(bool checked) {
    if (checked) {
        if (!initEngine())
            return;
        ui.init_btn->setText(tr("反初始化"));
        return;
    }
    uninitEngine();
    ui.init_btn->setText(tr("初始化"));
}

bool McuChecker::initEngine() {
    if (engineState != EngineIdle)
        return false;
    if (!hasSelectedCredential()) {
        log(QStringLiteral("Init engine failed: no credential selected."), QStringLiteral("black"));
        return false;
    }
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        user.room.setRenderHandles(user.local->renderHandle(), user.remote->renderHandle());
    }
    if (!handRelaySettings())
        return false;
    const Credential& credential = credentials[selectedCredential];
    const int rv = engine()->init(this, ui.svrAddrComboBox->currentText().toUtf8().toStdString(),
                                  credential.accessKey.toUtf8().toStdString(),
                                  credential.secretKey.toUtf8().toStdString());
    if (rv != 0) {
        log(QStringLiteral("Init engine failed, rv=%1.").arg(rv), QStringLiteral("black"));
        return false;
    }
    engineState = EngineInitializing;
    return true;
}

void McuChecker::onInitResult(int result) {
    logResult(QStringLiteral("Init engine %1."), result, QStringLiteral("black"));
    if (result == 0) {
        engineState = EngineReady;
        createTestRoom();
        return;
    }
    engineState = EngineIdle;
    ui.init_btn->setChecked(false);
    ui.init_btn->setText(tr("初始化"));
}

int McuChecker::createTestRoom() {
    ++createRoomCallId;
    roomInfo = TestRoomInfo::make(kTestRoomName, kTestRoomName);
    engine()->createRoom(createRoomCallId, roomInfo);
    log(QStringLiteral("creating room"), QStringLiteral("black"));
    return 0;
}

void McuChecker::onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) {
    const QString id = QString::fromUtf8(roomId.c_str());
    log(QStringLiteral("create room result %1 %2 %3")
            .arg(QString::number(callId), QString::number(result), id.toHtmlEscaped()),
        QStringLiteral("black"));
    if (callId != createRoomCallId)
        return;
    if (result != 0) {
        logResult(QStringLiteral("create room %1"), result, QStringLiteral("black"));
        return;
    }
    roomInfo.text[0] = roomId;
    createdRoom = roomId;
    const QString label = tr("房间：%1").arg(id);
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
    if (engineState == EngineIdle)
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
void McuChecker::onServerTimeNotify(uint32_t, uint32_t, uint32_t) {}

// The session ended by itself with the room still on the server.
void McuChecker::onDestroyRoomResult(uint32_t callId, int result, uint32_t) {
    if (callId != createRoomCallId || result == 0 || createdRoom.empty())
        return;
    const QString roomId = QString::fromStdString(createdRoom);
    createdRoom.clear();
    logRoomNotRemoved(roomId, QString::fromStdString(IVEDOdivir::getErrorMessage(result)));
}

void McuChecker::logRoomNotRemoved(const QString& roomId, const QString& why) {
    log(QStringLiteral("The test room %1 could not be removed from the server: %2. It may stay "
                       "there until the server removes it.")
            .arg(roomId, why)
            .toHtmlEscaped(),
        QStringLiteral("black"));
}

void McuChecker::watchRoomRemoval() {
    if (createdRoom.empty())
        return;
    watchedRooms.push_back({createdRoom, kRemovalPolls});
    createdRoom.clear();
    if (removalTimerId == -1)
        removalTimerId = startTimer(kRemovalPollMs);
    pollRoomRemovals();
}

void McuChecker::pollRoomRemovals() {
    watchedRooms.erase(std::remove_if(watchedRooms.begin(), watchedRooms.end(),
                                      [this](WatchedRoom& room) { return tellRoomRemoval(room); }),
                       watchedRooms.end());
    if (watchedRooms.empty() && removalTimerId != -1) {
        killTimer(removalTimerId);
        removalTimerId = -1;
    }
}

bool McuChecker::tellRoomRemoval(WatchedRoom& room) {
    const int fate = engine()->roomRemovalResult(room.id);
    const QString roomId = QString::fromStdString(room.id);
    if (fate == brix::duz::RoomRemovalPending && --room.pollsLeft > 0)
        return false;
    if (fate == brix::duz::RoomRemovalPending)
        logRoomNotRemoved(roomId, QStringLiteral("the server did not confirm the removal"));
    else if (fate != 0 && fate != brix::duz::RoomRemovalUnknown)
        logRoomNotRemoved(roomId, QString::fromStdString(IVEDOdivir::getErrorMessage(fate)));
    return true;
}

void McuChecker::onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) {}

bool McuChecker::uninitEngine() {
    log(QStringLiteral("Uninit engine."), QStringLiteral("black"));
    if (engineState == EngineIdle)
        return false;
    engineState = EngineIdle;
    user1Room.close();
    user2Room.close();
    for (int number : {1, 2}) {
        const UserControls user = userControls(number);
        resetUserControls(user);
        user.join->setEnabled(false);
        showRoom(user.roomLabel, QString());
    }
    const bool done = engine()->uninit() == 0;
    watchRoomRemoval();
    return done;
}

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

// ---- test users

bool McuChecker::engineReadyOrUncheck(QAbstractButton* button) {
    if (engineState == EngineReady)
        return true;
    button->setChecked(false);
    return false;
}

void McuChecker::joinLeave(const UserControls& user, bool isJoin) {
    if (!engineReadyOrUncheck(user.join))
        return;
    if (isJoin) {
        if (user.room.join(roomInfo.text[0]))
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
    if (removalTimerId != -1 && event->timerId() == removalTimerId) {
        pollRoomRemovals();
        return;
    }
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
    ServerPortChecker checker(AppSettings::defaultServerHost(), relaySettings.urls, this);
    checker.exec();
}

// ---- relay settings

// The operator's data/relay comes first. The settings file's [relay] section names the local
// relay: it stands in only beside the local server, since against a real deployment its
// unreachable address would only cost each call its wait for relay candidates.
void McuChecker::restoreRelaySettings() {
    const RelaySettings shipped = AppSettings::relaySettings();
    const bool local = AppSettings::localRelayRuns();
    relaySettings = local ? shipped : RelaySettings();
    const RelayStore::State state = relayStore.load(relaySettings);
    localRelayLeftOut = !local && !shipped.urls.isEmpty() && state != RelayStore::State::Read;
    if (state == RelayStore::State::Unusable)
        log(QStringLiteral("Reading %1 failed: %2. %3")
                .arg(relayStore.filePath(), relayStore.problem(),
                     local ? QStringLiteral("The relay settings of the settings file are used "
                                            "instead.")
                           : QStringLiteral("No relay is used."))
                .toHtmlEscaped(),
            QStringLiteral("black"));
}

bool McuChecker::handRelaySettings() {
    const int rv = engine()->setIceServers(relaySettings.toIceServers());
    if (rv == brix::duz::IceServersUnsupported && relaySettings.urls.isEmpty())
        return true;
    if (rv != 0) {
        const QString why = QString::fromUtf8(IVEDOdivir::getErrorMessage(rv).c_str());
        log(QStringLiteral("Init engine failed: the relay settings were refused: %1. Correct them "
                           "under %2.")
                .arg(why, tr("中继设置"))
                .toHtmlEscaped(),
            QStringLiteral("black"));
        return false;
    }
    if (!relaySettings.urls.isEmpty())
        log(QStringLiteral("Relay: %1.").arg(relaySettings.summary()).toHtmlEscaped(),
            QStringLiteral("black"));
    else if (localRelayLeftOut)
        log(QStringLiteral("Relay: none. The relay of the settings file is the local one, used "
                           "only beside the local server; set this deployment's relay under %1.")
                .arg(tr("中继设置"))
                .toHtmlEscaped(),
            QStringLiteral("black"));
    return true;
}

void McuChecker::openRelaySettings() {
    RelayDialog dialog(relaySettings, this);
    if (dialog.exec() != QDialog::Accepted || dialog.settings() == relaySettings)
        return;
    relaySettings = dialog.settings();
    localRelayLeftOut = false;
    const QString applies = engineState == EngineIdle
                                ? QStringLiteral("they apply from the next init")
                                : QStringLiteral("they apply from the next init (uninit first)");
    QString error;
    if (!relayStore.save(relaySettings, error)) {
        const QString text = QStringLiteral(
                                 "Saving %1 failed: %2. The file is unchanged; the new "
                                 "relay settings hold until the window closes, and %3.")
                                 .arg(relayStore.filePath(), error, applies);
        log(text.toHtmlEscaped(), QStringLiteral("black"));
        QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    log(QStringLiteral("Relay settings saved: %1; %2.")
            .arg(relaySettings.summary(), applies)
            .toHtmlEscaped(),
        QStringLiteral("black"));
}
