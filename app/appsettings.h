#pragma once

#include <QString>

#include "app/relaysettings.h"
#include "lists/credential.h"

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
};
