#pragma once

#include <QUrl>

#include <string>

// Turns the operator's server text into a WebSocket URL: "host:port" means ws://host:port/,
// ws:// and wss:// URLs are taken as they are. Anything else is refused with a result code.
class ServerAddress {
public:
    // Returns 0 and fills url, or an error code.
    static int parse(const std::string& raw, QUrl& url);
};
