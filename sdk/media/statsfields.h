#pragma once

#include <QtGlobal>

typedef struct _GstStructure GstStructure;

// Readers of single fields of webrtcbin's "get-stats" reply, shared by everything that scans it.
namespace StatsFields {

// Whether an entry of the reply describes a received RTP stream.
bool isInboundRtp(const GstStructure* entry);

// The entry's "round-trip-time" in seconds where it holds a positive one; -1 otherwise.
double roundTripTime(const GstStructure* entry);

// An integer counter, whatever integer type this GStreamer version gives it; 0 when absent.
qint64 integer(const GstStructure* s, const char* name);

// The jitter buffer's estimate from retransmissions of an inbound stream, where there were any;
// in seconds, -1 when there is none.
double retransmissionRtt(const GstStructure* inbound);

}  // namespace StatsFields
