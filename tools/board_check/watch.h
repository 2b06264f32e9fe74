// What the library does on the way, seen from the host: its output lines
// (standard output and standard error are taken while it runs) and the
// register writes it issues (the program's own write() sits in front of the C
// library's, so that each refused write is known by its register).
#ifndef VM415K_TOOLS_BOARD_CHECK_WATCH_H
#define VM415K_TOOLS_BOARD_CHECK_WATCH_H

#include <stddef.h>
#include <stdint.h>

#include "host/capture.h"

namespace bc {

// One 3-byte register write as issued on the bus descriptor.
struct WatchedWrite {
    uint16_t reg;
    uint8_t value;
    bool ok;  // all three bytes went out
    int err;  // errno of a refused write
};

// Writes a bring-up can issue: the power-on sequence and the register-sync slots.
constexpr size_t kMaxWatchedWrites = 256;

struct Watch {
    host::Capture capture; // standard output and error together, in order
    // The library's output while watched, as far as it fits, and its lines
    // counted over all of it: all, and those holding the needle.
    const char *needle = nullptr;
    char text[8192] = {};
    size_t text_len = 0;
    unsigned lines = 0;
    unsigned needle_lines = 0;
    WatchedWrite writes[kMaxWatchedWrites] = {};
    size_t write_count = 0;  // every write seen, also those beyond the array
    // The last write to the streaming register, however many came before
    // it: whether the library itself started the sensor.
    bool streaming_written = false;
    WatchedWrite streaming_write = {};
};

// Starts taking the library's output and writes on the calling thread;
// lines holding needle (if not null) are counted. False (errno set) when the
// output cannot be redirected.
bool watch_begin(Watch &w, const char *needle);
// Stops and puts standard output and standard error back.
void watch_end(Watch &w);

// The n-th line (from 0) of the taken output as far as it was kept, without
// its newline, into out.
bool watch_line(const Watch &w, unsigned n, char *out, size_t out_size);

} // namespace bc

#endif
