#pragma once

// The verdicts of one port check. The values are the exit codes of the program: the port-check
// dialog decides its result text by them alone.
enum class PortState { Open = 0, Closed = 1, Filtered = 2, OpenFiltered = 3 };

// The state as nmap prints it ("open", "closed", "filtered", "open|filtered").
const char* portStateName(PortState state);
