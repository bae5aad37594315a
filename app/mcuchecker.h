#pragma once

#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "app/relaystore.h"
#include "common/credential.h"
#include "common/relaysettings.h"
#include "duzsdk.h"
#include "lists/listfile.h"
#include "room/console.h"
#include "room/iroomhost.h"
#include "room/room.h"
#include "ui_mcuchecker.h"

class QTimerEvent;

// The main window: chooses server and credential, drives the engine and the two test users,
// and shows every step in its console.
class McuChecker : public QMainWindow,
                   public brix::duz::IVEDOdivir::IListener,
                   public Console,
                   public IRoomHost {
    Q_OBJECT

public:
    enum EngineState { EngineIdle = 0, EngineInitializing = 1, EngineReady = 2 };

    explicit McuChecker(QWidget* parent = nullptr);
    ~McuChecker() override;

    bool logResult(const QString& text, int result, const QString& color) override;
    bool log(const QString& text, const QString& color) override;

    void onInitResult(int result) override;
    void onUninitResult(int reason) override;
    void onConnectionStateNotify(uint32_t state, uint32_t detail, uint32_t reserved) override;
    void onServerTimeNotify(uint32_t seconds, uint32_t millis, uint32_t reserved) override;
    void onCreateRoomResult(uint32_t callId, int result, const brix::RoomId& roomId) override;
    void onDestroyRoomResult(uint32_t callId, int result, uint32_t reserved) override;
    void onNetworkQualityNotify(uint32_t up, uint32_t down, uint32_t rttMs,
                                uint32_t reserved) override;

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
    void timerEvent(QTimerEvent* event) override;

private:
    void disableUserButtons();
    void connectSignals();
    void restoreServerAddresses();
    void restoreCredentials();
    void warnIfCredentialsAreOpen();
    // Reads a list file; false when the defaults must stand in.
    bool loadList(ListFile& list);
    // Saves a list's changes; a failure is told in the console and, when the user's own entries
    // are lost, once in a message box.
    bool saveList(ListFile& list, bool& lossTold);
    void saveServerAddresses();
    void saveCredentialList();
    // The records the chooser shows, oldest first: complete ones, each only the first time.
    std::vector<int> usableCredentialRecords() const;
    void insertCredentialItem(int record);
    int findCredentialItem(const Credential& credential) const;
    bool hasSelectedCredential() const;

    // A room whose removal is being watched after uninit, with the polls it has left.
    struct WatchedRoom {
        brix::RoomId id;
        int pollsLeft;
    };

    void restoreRelaySettings();
    // Hands the relay settings to the engine; false (and a console line) when it refuses them.
    bool handRelaySettings();
    bool initEngine();
    int createTestRoom();
    bool uninitEngine();
    // After a normal uninit the room's removal is answered later: ask the engine a few times.
    void watchRoomRemoval();
    void pollRoomRemovals();
    // False while the room's removal is still unanswered and may be asked again.
    bool tellRoomRemoval(WatchedRoom& room);
    void logRoomNotRemoved(const QString& roomId, const QString& why);
    bool engineReadyOrUncheck(QAbstractButton* button);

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
    void joinLeave(const UserControls& user, bool isJoin);
    void pubIf(const UserControls& user, bool isPub);
    void openAudioIf(const UserControls& user, bool open);

    Ui::McuCheckerClass ui;
    uint32_t createRoomCallId = 0;
    brix::duz::RoomInfo roomInfo;
    Room user1Room;
    Room user2Room;
    std::vector<Credential> credentials;
    int selectedCredential = 0;
    int engineState = EngineIdle;
    QStringList serverAddresses;
    ListFile serverList;
    ListFile credentialList;
    bool serverLossTold = false;
    bool credentialLossTold = false;
    RelayStore relayStore;
    RelaySettings relaySettings;
    // The settings file names a relay that is left out, since no local server runs beside.
    bool localRelayLeftOut = false;
    int refreshTimerId = -1;
    // The test room the current session created, until its fate has been told.
    brix::RoomId createdRoom;
    // Rooms whose removal is being watched after uninit.
    std::vector<WatchedRoom> watchedRooms;
    int removalTimerId = -1;
};

// A reader of standard error that goes away (the end of a pipe, a log collector) must not end the
// check: a write would otherwise kill the program with SIGPIPE; it now fails quietly instead.
void ignoreBrokenPipes();
