#pragma once

#include "check/checkreport.h"

struct ReceiveFigures;

// The arithmetic of the media figures: what one direction measured between two snapshots of
// the receiver's counters, and which direction a user's camera or view belongs to.
class MediaFigures {
public:
    // Fills `d` from the receiver's counters at the start (`before`) and the end (`figures`) of
    // the sampling span.
    static void between(const ReceiveFigures& before, const ReceiveFigures& figures,
                        DirectionFigures& d);
    // The index in the report's media of the direction user `receiver` (1 or 2) receives:
    // 0 is user 1's camera at user 2 ("1to2"), 1 the other way.
    static int receivedBy(int receiver) { return receiver == 2 ? 0 : 1; }
    // The user (1 or 2) who receives direction `index`.
    static int receiverOf(int index) { return index == 0 ? 2 : 1; }
    // The other user of the two.
    static int peerOf(int user) { return 3 - user; }
};
