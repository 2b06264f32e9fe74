// What bring-up leaves in the sensor's registers, and how a read-back of one
// register is judged.
#ifndef VM415K_TOOLS_BOARD_CHECK_REGISTERS_H
#define VM415K_TOOLS_BOARD_CHECK_REGISTERS_H

#include <stddef.h>
#include <stdint.h>

#include "sensor_ctl/vm415k_sensor.h"
#include "vm415k/sns_types.h"

namespace bc {

// One register and the last value bring-up wrote to it.
struct ExpectedReg {
    uint16_t addr;
    uint8_t value;
};

// The power-on sequence's 175 writes touch fewer registers; the
// register-sync slots add at most 15.
constexpr size_t kMaxExpected = 256;

// The registers a sequence of writes followed by the record's first
// reg_count slots leaves behind, each once, in the order first written, with
// the last value written (0x0100 is written twice, first 0 then 1). Returns
// how many; writes beyond 'capacity' are not kept.
size_t expected_registers(const vm415k::sensor::RegWrite *seq, size_t seq_len, const SnsRegsInfo *record,
                          ExpectedReg *out, size_t capacity);

enum class RegVerdict : uint8_t {
    Holds,       // reads what was written
    SelfChanged, // differs, but the sensor changes this register by itself
    Differs,     // reads something else: a fault
    ReadFailed,  // the read itself failed (read < 0)
};

// 'read' is the library's read result: 0 to 255, or -1.
RegVerdict judge_register(uint16_t addr, uint8_t written, int32_t read);

// Why the sensor changes addr by itself, or null when it does not.
const char *self_changing_reason(uint16_t addr);

// How bring-up left the streaming register. The sensor streams because of
// the library only where the library itself wrote the start: a sensor that
// was streaming before (an earlier run, a camera process) reads the same
// afterwards whatever the library did, so the reading alone proves nothing.
enum class StartVerdict : uint8_t {
    Streams,    // the library wrote the start, acknowledged, and the sensor streams
    ReadFailed, // the streaming register could not be read after bring-up
    NotStarted, // the library wrote no start (or its start was refused), whatever the register reads
    Standby,    // started, but the sensor reads standby
    Neither,    // started, but the register reads neither standby nor streaming
};

// start_written: the library's last write to the streaming register was the
// start and was acknowledged; after: the register read after bring-up (0 to
// 255, or -1).
StartVerdict judge_start(bool start_written, int32_t after);

} // namespace bc

#endif
