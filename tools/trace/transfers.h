// The kernel's i2c events paired into transfers: an i2c_write or i2c_read
// opens one on its bus (or adds a message to the one open there), i2c_reply
// fills a read's bytes, i2c_result ends it. A transfer ends without its
// result where the next one on its bus begins, where the tracer lost events,
// at the end of the trace, or where more buses are busy at once than
// tracked. The pairing knows buses, messages and times, nothing of the
// sensor's registers or of rows: each finished transfer goes to `out`.
#ifndef VM415K_TOOLS_TRACE_TRANSFERS_H
#define VM415K_TOOLS_TRACE_TRANSFERS_H

#include <cstdint>

#include "tools/trace/parse.h"

namespace vmtrace {

constexpr unsigned kMaxBuses = 16; // buses tracked for pairing and choice

// What the pairing saw of the trace itself (part of the decoder's Summary).
struct PairingCounts {
    // Time going backwards: how often, the first line where it did and by
    // how much (ns, or ticks of an integer clock). Later times carry on from
    // the latest, so no duration is negative.
    unsigned long backwards = 0;
    long backwards_line = 0;
    bool backwards_ticks = false;
    uint64_t backwards_by = 0;
    unsigned long odd_replies = 0;   // i2c_reply events that matched no read message of their length
    unsigned long early_flushes = 0; // transfers without a result yet, ended early: more buses busy than tracked
};

struct Pending {
    bool used = false;
    Transfer x;
};

struct Pairing {
    // Where finished transfers go, and the sensor's bus as chosen so far
    // (-1: none yet), whose transfers are never ended early.
    void (*out)(void *ctx, const Transfer &x) = nullptr;
    void *ctx = nullptr;
    const int *sensor_bus = nullptr;
    PairingCounts *counts = nullptr;

    int pending_bus[kMaxBuses] = {};
    unsigned last_pending = 0;
    unsigned npending = 0; // slots in use
    Pending pending[kMaxBuses];

    // Times of the events kept going forwards: the last time given to a
    // line and what was added to the trace's own since it stepped back.
    bool mono_set = false;
    int64_t mono_last = 0;
    int64_t mono_offset = 0;
    bool tick_set = false;
    uint64_t tick_last = 0;
};

// One i2c event line (line_no counts from 1).
void pairing_event(Pairing *pr, const Line &line, long line_no);
// The tracer lost events: the transfers under way end here, marked so.
void pairing_lost(Pairing *pr);
// The end of the trace: every transfer under way ends.
void pairing_flush_all(Pairing *pr);

} // namespace vmtrace

#endif
