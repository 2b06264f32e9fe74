// A logic analyzer's decoded bus: start, address, data, ACK/NACK and stop,
// as sigrok-cli's i2c annotations and the Logic 2 I2C export give them,
// put together into the same transfers as the kernel's events give.
//  - A start, an address and its bytes up to a repeated start or the stop
//    is one message; messages up to the stop are one transfer (a register
//    address written, then read after a repeated start, as I2C_RDWR sends).
//  - A NACK on the address: no device answered; the transfer fails (-ENXIO).
//  - A NACK on a written byte: the transfer fails there (-EIO). The NACK on
//    a read's last byte is the master's own and ends the read normally.
#ifndef VM415K_TOOLS_TRACE_CAPTURE_H
#define VM415K_TOOLS_TRACE_CAPTURE_H

#include <cstdint>

#include "tools/trace/parse.h"

namespace vmtrace {

// A sample count and a rate as sigrok prints them: "24M", "500k", "1.5M",
// "2G" or plain Hz; up to 100 GHz, at least 1 Hz.
bool parse_samplerate(const char *text, uint64_t &hz);

struct Capture {
    void (*out)(void *ctx, const Transfer &x) = nullptr;
    void *ctx = nullptr;
    bool open = false;      // a start seen, no stop yet
    bool in_msg = false;    // an address seen for the message under way
    bool failed = false;
    enum class Await : uint8_t { None, Addr, Data } await = Await::None;
    Transfer x;
};

// One event of the bus (a Line of kind Bus), line_no counting from 1.
void capture_event(Capture &c, const Line &line, long line_no);
// The end of the capture: a transfer without its stop ends here.
void capture_flush(Capture &c);

} // namespace vmtrace

#endif
