#pragma once

#include <chrono>

// Every limit and period of the client's protocols, in one place. Default-constructed it holds
// the values the program runs with; the engine is made with it and hands it to each connection,
// publication and subscription. Tests make the engine with short ones, so that a 30 s limit is
// proven in a fraction of a second.
struct ProtocolTimings {
    using Ms = std::chrono::milliseconds;

    // Janus session: the WebSocket opened and the session created.
    Ms connectLimit{10000};
    // A request's first answer (or ack), and again its final answer after each ack.
    Ms answerLimit{10000};
    // An ack only says the request arrived: however often the server acks, the request fails
    // here, so that none holds the window's init or room for ever.
    Ms requestLimit{30000};
    // Janus ends a session silent for 60 s; WebSocket pings do not count.
    Ms keepaliveInterval{25000};
    // A stopped server still holds the TCP connection open: its silence to the keepalive is the
    // only sign, so a stall is noticed within keepaliveInterval + keepaliveAnswerLimit.
    Ms keepaliveAnswerLimit{10000};
    // An ended session lives this long to remove the rooms it made, then closes regardless.
    Ms shutdownGrace{3000};

    // Publication: the local offer made; the old peer connection gone before a new offer.
    Ms offerLimit{10000};
    Ms hangupWait{2000};
    // Subscription: from the request to the media connected.
    Ms subscribeLimit{15000};

    // Peer connection. Gathering on a few local interfaces takes well under a second; past this
    // the description goes out with the candidates found so far.
    Ms gatheringLimit{5000};
    // A relay-only peer whose gathering ended without a relay looks again this often.
    Ms relayPoll{100};
    // TURN servers asked why no relay came answer within this, or count as unreachable.
    Ms relayDiagnosisLimit{3000};
    // A relayed connection on a working relay is up within a second or two.
    Ms relayMediaLimit{8000};
    // The selected pair shows in the statistics a little after the connection is up.
    Ms pathPoll{250};
    int pathTries = 20;

    // Received video: how often frames are looked at, how long without one is a stall, and how
    // often the statistics are reported.
    Ms frameWatch{250};
    Ms framesStopped{3000};
    Ms statsInterval{5000};
};
