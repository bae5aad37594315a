#include "scanner/portstate.h"

const char* portStateName(PortState state) {
    switch (state) {
        case PortState::Open:
            return "open";
        case PortState::Closed:
            return "closed";
        case PortState::Filtered:
            return "filtered";
        case PortState::OpenFiltered:
            return "open|filtered";
    }
    return "unknown";
}
