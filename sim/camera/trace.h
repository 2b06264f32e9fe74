// Bus transactions as i2c-tools' i2ctransfer commands, so that a bring-up and
// the frames after it can be replayed on a board:
//   i2ctransfer -y 0 w3@0x30 0x3e 0x01 0x8c      one register write
//   i2ctransfer -y 0 w2@0x30 0x3e 0x01 r1        one register read
//   sleep 0.01                                    the library's pause
// (vm415k-trace reads such lines back: tools/trace/parse.h).
#ifndef VM415K_SIM_CAMERA_TRACE_H
#define VM415K_SIM_CAMERA_TRACE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"

namespace simcam {

// Turns the bus log into trace lines. A plain write goes to the address the
// descriptor was given before (I2C_SLAVE_FORCE), so the formatter follows the
// descriptors through the log.
struct TraceFormatter {
    std::map<unsigned, int> target; // descriptor -> 7-bit address, -1 unset

    // The line of one event: the i2ctransfer command of a transaction that
    // went through; "sleep SECONDS" where the library paused; a comment
    // ("# ...") for an open, an address ioctl and a transfer that failed
    // (which a replay must not repeat).
    std::string line(const sim::BusEvent &e);
};

// True for an event that is a bus transaction (a write or a combined transfer).
bool is_transaction(const sim::BusEvent &e);

} // namespace simcam

#endif
