#include "scanner/quoted.h"

#include <cstdio>

namespace {

// Longer than any host name worth showing whole (253 bytes would bury the message).
constexpr std::size_t kShownBytes = 64;

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
        return;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

}  // namespace

std::string quoted(const std::string& argument) {
    std::string out = "\"";
    const std::size_t shown = argument.size() < kShownBytes ? argument.size() : kShownBytes;
    for (std::size_t i = 0; i < shown; ++i)
        appendEscaped(out, static_cast<unsigned char>(argument[i]));
    out += '"';
    if (shown < argument.size())
        out += " (" + std::to_string(argument.size()) + " bytes, cut)";
    return out;
}
