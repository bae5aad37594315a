#pragma once

#include <QString>

#include "common/credential.h"
#include "common/relaysettings.h"

// Values that ship with the program in its settings file "duz-checker.ini": the default server
// host, the demo credential and the relay settings of the local relay server. The file is looked
// for in the working folder, then next to the executable, then in the installed configuration
// folder.
class AppSettings {
public:
    static QString filePath();
    static QString defaultServerHost();
    static QString defaultServerAddress();
    // False when the settings file holds no complete demo credential.
    static bool demoCredential(Credential& credential);
    // The [relay] section: turnUrls (comma-separated), and sharedSecret or username and
    // password, relayOnly (true/false). Empty settings when the file has none.
    static RelaySettings relaySettings();
    // Whether the local relay of the [relay] section runs beside this program: the script that
    // starts the local server and relay says so in the environment (DUZ_LOCAL_RELAY=1) once the
    // relay answers. Only then is that section meant for the calls; a real deployment has a
    // relay of its own.
    static bool localRelayRuns();
};
