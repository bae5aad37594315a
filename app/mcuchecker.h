#pragma once

#include <QMainWindow>

#include "app/consolepane.h"
#include "app/credentialchooser.h"
#include "app/enginesession.h"
#include "app/relaysetup.h"
#include "app/roomremovalwatch.h"
#include "app/serveraddresslist.h"
#include "room/console.h"
#include "room/iroomhost.h"
#include "room/room.h"
#include "ui_mcuchecker.h"

class QCloseEvent;
class QTimerEvent;

// The main window: its form, and the wiring of the parts that do the work (the console, the two
// lists, the relay settings, the engine's session and the watch of its room's removal) to the
// form's widgets and the two test users.
class McuChecker : public QMainWindow,
                   public brix::duz::IVEDOdivir::IListener,
                   public Console,
                   public IRoomHost {
    Q_OBJECT

public:
    explicit McuChecker(QWidget* parent = nullptr);
    ~McuChecker() override;

    bool logResult(const QString& text, int result, const QString& color) override;
    bool log(const QString& text, const QString& color) override;

    void onInitResult(int result) override;
    void onUninitResult(int reason) override;
    void onConnectionStateNotify(uint32_t state, uint32_t detail, uint32_t reserved) override;
    void onServerTimeNotify(uint32_t, uint32_t, uint32_t) override {}
    void onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) override;
    void onDestroyRoomResult(uint32_t callId, int result, uint32_t reserved) override;
    void onNetworkQualityNotify(uint32_t, uint32_t, uint32_t, uint32_t) override {}

    // Called by a room of this window; a room that is not one of the two is ignored.
    void onUserJoined(Room* room) override;
    void refreshRemoteView(Room* room) override;
    // The console lines of the rooms and the buttons say all the window shows of these.
    void onJoinFailed(Room*, int) override {}
    // A failure gets a line in words (a relay-only call without a relay candidate, for one).
    void onPublishResult(Room* room, int result) override;
    void onSubscribing(Room*, const std::string&) override {}
    void onSubscribeResult(Room* room, int result, const std::string&) override;
    void onCameraStatus(Room*, int, const std::string&) override {}
    void onRemovedByServer(Room*, bool, uint32_t) override {}

    // Puts a complete, new credential on top of the chooser and selects it.
    bool addCredential(const QString& name, const QString& accessKey, const QString& secretKey,
                       bool save);

public slots:
    void onInitClicked(bool checked);
    void onInputServerAddress();
    void onInputKey();
    // One slot per test user and button; both users are served by the same code.
    void joinLeaveUser1(bool isJoin) { joinLeave(userControls(1), isJoin); }
    void joinLeaveUser2(bool isJoin) { joinLeave(userControls(2), isJoin); }
    void pubIfUser1(bool isPub) { pubIf(userControls(1), isPub); }
    void pubIfUser2(bool isPub) { pubIf(userControls(2), isPub); }
    void openAudioIfUser1(bool open) { openAudioIf(userControls(1), open); }
    void openAudioIfUser2(bool open) { openAudioIf(userControls(2), open); }
    void onKeyChanged(int index);
    void openServerPortChecker();
    // The relay dialog; what it accepts is saved and handed to the engine at the next init.
    void openRelaySettings();

protected:
    // The lists are saved while the window can still say that a save failed.
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Sets up the form; the console pane is the first part made from it.
    QPlainTextEdit* setUpForm();
    void disableUserButtons();
    void connectSignals();
    bool initEngine();
    void endUsers();

    // What the slots of one test user act on; both users are handled by the same code.
    struct UserControls {
        int number;
        Room& room;
        QPushButton* join;
        QPushButton* video;
        QPushButton* audio;
        CVideoView* local;
        CVideoView* remote;
        QLabel* roomLabel;
    };
    UserControls userControls(int user);
    void resetUserControls(const UserControls& user);
    bool engineReadyOrUncheck(QAbstractButton* button);
    void joinLeave(const UserControls& user, bool isJoin);
    void pubIf(const UserControls& user, bool isPub);
    void openAudioIf(const UserControls& user, bool open);

    brix::duz::IVEDOdivir& engine;
    Ui::McuCheckerClass ui;
    ConsolePane console;
    Room user1Room;
    Room user2Room;
    ServerAddressList serverAddresses;
    CredentialChooser credentials;
    RelaySetup relay;
    RoomRemovalWatch removalWatch;
    EngineSession session;
    int refreshTimerId = -1;
};
