#pragma once

#include "duzsdk.h"

#include <string>
#include <vector>

// Result codes of the conferencing client. 0 is success; every other value names one cause.
// One table (errorcodes.cpp) gives each code its plain-English message, the short tag that
// reports use as a reason label, and, for the codes that say why a TURN relay failed, that
// reason in a word or two.
namespace ErrorCodes {

enum Code : int {
    Ok = 0,
    NotInitialised = 1,
    AlreadyInitialised = 2,
    AddressEmpty = 3,
    AddressScheme = 4,
    AddressInvalid = 5,
    AddressPort = 6,
    HostNotFound = 7,
    NothingListening = 8,
    CredentialRefused = 9,
    NotJanus = 10,
    TlsUntrusted = 11,
    TlsHostMismatch = 12,
    TlsExpired = 13,
    TlsFailed = 14,
    Timeout = 15,
    ConnectionLost = 16,
    SessionExpired = 17,
    PluginMissing = 18,
    ServerError = 19,
    NoSuchRoom = 20,
    NoSuchFeed = 21,
    RoomFull = 22,
    UserIdTaken = 23,
    NotJoined = 24,
    AlreadyJoined = 25,
    BadArgument = 26,
    NotPublished = 27,
    MediaFailed = 28,
    Busy = 29,
    Cancelled = 30,
    MediaUnavailable = 31,
    RenderFailed = 32,
    ProtocolError = 33,
    MessageTooLarge = 34,
    ServerStalled = 35,
    NoFinalAnswer = 36,
    RemovalUnconfirmed = 37,
    // The ICE server settings (a range of their own, clear of the codes above).
    IceServerInvalid = 60,
    TurnLoginMissing = 61,
    TurnLoginAmbiguous = 62,
    RelayOnlyWithoutTurn = 63,
    NoRelayCandidate = 64,
    // Why a relay failed, where the engine can tell the causes apart.
    TurnLoginRefused = 65,
    TurnUnreachable = 66,
    RelayNoMedia = 67,
    IceServersUnsupported = brix::duz::IceServersUnsupported,
    // Answers of IVEDOdivir::roomRemovalResult that are not errors of their own.
    RemovalPending = brix::duz::RoomRemovalPending,
    RoomNotCreatedHere = brix::duz::RoomRemovalUnknown,
};

struct Entry {
    int code;
    const char* tag;          // the reports' reason label; a family of causes may share one
    const char* message;      // for a person
    const char* relayReason;  // why a relay failed ("credentials", ...); nullptr: not a relay cause
};

// Every code, in the order of the enum.
const std::vector<Entry>& entries();
// The code's entry; nullptr for a code of no entry.
const Entry* find(int code);
// "unknown error N" for a code of no entry.
std::string errorMessage(int code);
// "error_N" for a code of no entry.
std::string tag(int code);
// Empty unless the code says why a relay failed.
std::string relayReason(int code);
// The relay reason as a label value ("relay ports blocked" -> "relay_ports_blocked").
std::string relayLabel(int code);

}  // namespace ErrorCodes
