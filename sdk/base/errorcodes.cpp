#include "sdk/base/errorcodes.h"

#include <map>

namespace ErrorCodes {

std::string errorMessage(int code) {
    static const std::map<int, std::string> messages = {
        {Ok, "no error"},
        {NotInitialised, "the engine is not initialised (or its connection was lost)"},
        {AlreadyInitialised, "the engine is already initialised; uninitialise it first"},
        {AddressEmpty, "the server address is empty"},
        {AddressScheme, "the server address must be host:port, ws://... or wss://..."},
        {AddressInvalid, "the server address is not a valid host name or URL"},
        {AddressPort, "the server address needs a port between 1 and 65535"},
        {HostNotFound, "the server host name does not resolve"},
        {NothingListening, "nothing answers at the server address (connection refused)"},
        {CredentialRefused,
         "the server refused the credential (wrong or missing access key or secret key, or the "
         "clocks of this computer and the server differ by more than two minutes)"},
        {NotJanus, "the server at this address is not a Janus conferencing server"},
        {TlsUntrusted,
         "secure connection refused: the server certificate is not trusted (self-signed or "
         "unknown issuer)"},
        {TlsHostMismatch,
         "secure connection refused: the server certificate is for another host name"},
        {TlsExpired, "secure connection refused: the server certificate has expired"},
        {TlsFailed, "the secure (TLS) connection to the server failed"},
        {Timeout, "the server did not answer within 10 seconds"},
        {ConnectionLost, "the connection to the server was lost"},
        {SessionExpired, "the server ended the session (keepalive timed out)"},
        {PluginMissing, "the server has no VideoRoom plugin or does not allow its use"},
        {ServerError, "the server refused the request"},
        {NoSuchRoom, "the room does not exist on the server"},
        {NoSuchFeed, "the camera is not published (no such feed on the server)"},
        {RoomFull, "the room has reached its publisher limit"},
        {UserIdTaken, "this user is already in the room"},
        {NotJoined, "the user has not joined the room"},
        {AlreadyJoined, "the user has already joined or is joining the room"},
        {BadArgument, "an argument is empty or not valid"},
        {NotPublished, "the local camera is not published"},
        {MediaFailed, "the media connection failed"},
        {Busy, "another request of this kind is still running"},
        {Cancelled, "the request was cancelled"},
        {MediaUnavailable, "the media (camera, microphone or WebRTC) could not be started"},
        {RenderFailed, "the render handle is not known"},
        {ProtocolError, "the server sent an answer that could not be understood"},
        {MessageTooLarge,
         "the server sent a message larger than 4 MB, far more than a Janus server sends; the "
         "connection was closed"},
        {ServerStalled,
         "the server stopped answering (no answer to the session keepalive within 10 seconds); "
         "the connection was closed"},
        {NoFinalAnswer, "the server acknowledged the request but gave no answer within 30 seconds"},
        {RemovalUnconfirmed, "the server did not confirm that the room was removed"},
        {IceServerInvalid,
         "an ICE server URL is not valid (use stun:host:port, turn:host:port?transport=udp or "
         "tcp, or turns:host:port)"},
        {TurnLoginMissing,
         "a TURN server needs a login: a user name and a password, or a shared secret"},
        {TurnLoginAmbiguous,
         "give the TURN server either a user name and password or a shared secret, not both"},
        {RelayOnlyWithoutTurn, "relay only needs at least one TURN server"},
        {NoRelayCandidate,
         "no relay candidate was gathered, and the TURN server's answer does not tell why (it "
         "answered but gave no relay, or its TLS certificate is not trusted here)"},
        {TurnLoginRefused,
         "the TURN server refused the login (wrong user name or password, wrong shared secret, "
         "or clocks too far apart)"},
        {TurnUnreachable, "the TURN server did not answer (not running, or its port is blocked)"},
        {RelayNoMedia,
         "the relay was allocated but no media passed through it (its relay ports are blocked "
         "between the TURN server and the media server)"},
        {IceServersUnsupported, "this engine does not support ICE server settings"},
        {RemovalPending, "the room's removal is not finished yet"},
        {RoomNotCreatedHere, "this engine did not create that room (or has forgotten it)"},
    };
    const auto it = messages.find(code);
    return it != messages.end() ? it->second : "unknown error " + std::to_string(code);
}

}  // namespace ErrorCodes
