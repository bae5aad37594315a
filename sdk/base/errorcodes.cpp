#include "sdk/base/errorcodes.h"

#include <algorithm>

namespace ErrorCodes {

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {Ok, "ok", "no error", nullptr},
        {NotInitialised, "not_initialised",
         "the engine is not initialised (or its connection was lost)", nullptr},
        {AlreadyInitialised, "already_initialised",
         "the engine is already initialised; uninitialise it first", nullptr},
        {AddressEmpty, "bad_address", "the server address is empty", nullptr},
        {AddressScheme, "bad_address",
         "the server address must be host:port, ws://... or wss://...", nullptr},
        {AddressInvalid, "bad_address", "the server address is not a valid host name or URL",
         nullptr},
        {AddressPort, "bad_address", "the server address needs a port between 1 and 65535",
         nullptr},
        {HostNotFound, "host_not_found", "the server host name does not resolve", nullptr},
        {NothingListening, "nothing_listening",
         "nothing answers at the server address (connection refused)", nullptr},
        {CredentialRefused, "credential_refused",
         "the server refused the credential (wrong or missing access key or secret key, or the "
         "clocks of this computer and the server differ by more than two minutes)",
         nullptr},
        {NotJanus, "not_janus", "the server at this address is not a Janus conferencing server",
         nullptr},
        {TlsUntrusted, "tls",
         "secure connection refused: the server certificate is not trusted (self-signed or unknown "
         "issuer)",
         nullptr},
        {TlsHostMismatch, "tls",
         "secure connection refused: the server certificate is for another host name", nullptr},
        {TlsExpired, "tls", "secure connection refused: the server certificate has expired",
         nullptr},
        {TlsFailed, "tls", "the secure (TLS) connection to the server failed", nullptr},
        {Timeout, "no_answer", "the server did not answer within 10 seconds", nullptr},
        {ConnectionLost, "connection_lost", "the connection to the server was lost", nullptr},
        {SessionExpired, "session_expired", "the server ended the session (keepalive timed out)",
         nullptr},
        {PluginMissing, "plugin_missing",
         "the server has no VideoRoom plugin or does not allow its use", nullptr},
        {ServerError, "server_error", "the server refused the request", nullptr},
        {NoSuchRoom, "no_such_room", "the room does not exist on the server", nullptr},
        {NoSuchFeed, "no_such_feed", "the camera is not published (no such feed on the server)",
         nullptr},
        {RoomFull, "room_full", "the room has reached its publisher limit", nullptr},
        {UserIdTaken, "user_id_taken", "this user is already in the room", nullptr},
        {NotJoined, "not_joined", "the user has not joined the room", nullptr},
        {AlreadyJoined, "already_joined", "the user has already joined or is joining the room",
         nullptr},
        {BadArgument, "bad_argument", "an argument is empty or not valid", nullptr},
        {NotPublished, "not_published", "the local camera is not published", nullptr},
        {MediaFailed, "media_failed", "the media connection failed", nullptr},
        {Busy, "busy", "another request of this kind is still running", nullptr},
        {Cancelled, "cancelled", "the request was cancelled", nullptr},
        {MediaUnavailable, "media_unavailable",
         "the media (camera, microphone or WebRTC) could not be started", nullptr},
        {RenderFailed, "render_failed", "the render handle is not known", nullptr},
        {ProtocolError, "protocol_error", "the server sent an answer that could not be understood",
         nullptr},
        {MessageTooLarge, "protocol_error",
         "the server sent a message larger than 4 MB, far more than a Janus server sends; the "
         "connection was closed",
         nullptr},
        {ServerStalled, "server_stalled",
         "the server stopped answering (no answer to the session keepalive within 10 seconds); the "
         "connection was closed",
         nullptr},
        {NoFinalAnswer, "no_answer",
         "the server acknowledged the request but gave no answer within 30 seconds", nullptr},
        {RemovalUnconfirmed, "removal_unconfirmed",
         "the server did not confirm that the room was removed", nullptr},
        {IceServerInvalid, "ice_server_invalid",
         "an ICE server URL is not valid (use stun:host:port, turn:host:port?transport=udp or tcp, "
         "or turns:host:port)",
         nullptr},
        {TurnLoginMissing, "turn_login_missing",
         "a TURN server needs a login: a user name and a password, or a shared secret", nullptr},
        {TurnLoginAmbiguous, "turn_login_ambiguous",
         "give the TURN server either a user name and password or a shared secret, not both",
         nullptr},
        {RelayOnlyWithoutTurn, "relay_only_without_turn",
         "relay only needs at least one TURN server", nullptr},
        {NoRelayCandidate, "relay_no_candidate",
         "no relay candidate was gathered, and the TURN server's answer does not tell why (it "
         "answered but gave no relay, or its TLS certificate is not trusted here)",
         "no relay candidate"},
        {TurnLoginRefused, "relay_credentials",
         "the TURN server refused the login (wrong user name or password, wrong shared secret, or "
         "clocks too far apart)",
         "credentials"},
        {TurnUnreachable, "relay_unreachable",
         "the TURN server did not answer (not running, or its port is blocked)", "unreachable"},
        {RelayNoMedia, "relay_ports_blocked",
         "the relay was allocated but no media passed through it (its relay ports are blocked "
         "between the TURN server and the media server)",
         "relay ports blocked"},
        {IceServersUnsupported, "ice_servers_unsupported",
         "this engine does not support ICE server settings", nullptr},
        {RemovalPending, "removal_pending", "the room's removal is not finished yet", nullptr},
        {RoomNotCreatedHere, "room_not_created_here",
         "this engine did not create that room (or has forgotten it)", nullptr},
    };
    return table;
}

const Entry* find(int code) {
    const std::vector<Entry>& all = entries();
    const auto it =
        std::find_if(all.begin(), all.end(), [code](const Entry& e) { return e.code == code; });
    return it != all.end() ? &*it : nullptr;
}

std::string errorMessage(int code) {
    const Entry* entry = find(code);
    return entry ? entry->message : "unknown error " + std::to_string(code);
}

std::string tag(int code) {
    const Entry* entry = find(code);
    return entry ? entry->tag : "error_" + std::to_string(code);
}

std::string relayReason(int code) {
    const Entry* entry = find(code);
    return entry && entry->relayReason ? entry->relayReason : std::string();
}

std::string relayLabel(int code) {
    std::string label = relayReason(code);
    std::replace(label.begin(), label.end(), ' ', '_');
    return label;
}

}  // namespace ErrorCodes
