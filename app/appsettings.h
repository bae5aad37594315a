#pragma once

#include <QString>

#include "lists/credential.h"

// Values that ship with the program in its settings file "duz-checker.ini": the default server
// host and the demo credential. The file is looked for in the working folder, then next to the
// executable, then in the installed configuration folder.
class AppSettings {
public:
    static QString filePath();
    static QString defaultServerHost();
    static QString defaultServerAddress();
    // False when the settings file holds no complete demo credential.
    static bool demoCredential(Credential& credential);
};
