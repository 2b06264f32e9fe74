// What the virtual VM415K makes of each i2c-dev call that reaches its bus:
// the decoding of plain writes and reads, the target address requests,
// I2C_RDWR messages and I2C_FUNCS, with the sensor's registers and the faults
// planned on the bus. Plain data in, an outcome out: no GLib, no umockdev,
// no lock. umockdev_glue.cpp is the glue that hands these the calls umockdev
// serves and completes the callers' system calls with the outcome; the rules
// are described in sim_bus.h.
#ifndef VM415K_SIM_BUS_I2C_MESSAGES_H
#define VM415K_SIM_BUS_I2C_MESSAGES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/bus/sim_bus.h"

namespace sim {

// The kernel's limit on the messages of one I2C_RDWR, and on a message's
// length (i2c-dev refuses a longer one with EINVAL before any transfer).
constexpr uint32_t kRdwrMaxMsgs = 42;
constexpr uint16_t kRdwrMaxMsgLen = 8192;

// A transfer planned to fail.
struct Fault {
    int nth = 0; // >0: countdown to the failing transfer; kEveryTransfer: all
    int err = 0;
};

// Whether the transfer now due is the one planned to fail; counts it.
bool take_fault(Fault &f);

// The sensor behind one bus, and the faults planned on the bus.
struct I2cSensor {
    bool absent = false; // acknowledges no transfer
    int force_err = 0;   // I2C_SLAVE_FORCE refused with it (0: accepted)
    int funcs_err = 0;   // I2C_FUNCS refused with it (0: answered)
    unsigned long funcs = kFuncsPlainI2c; // what I2C_FUNCS answers
    Fault write;         // plain writes and single-message register writes
    Fault read;          // every other I2C_RDWR
    uint64_t hang_ns = 0;     // >0: every transfer fails with hang_err after it
    int hang_err = ENXIO;
    uint64_t transfer_ns = 0; // bus time of every transfer
    std::array<uint8_t, kSensorRegisters> regs{};
};

// One descriptor's target address, as I2C_SLAVE / I2C_SLAVE_FORCE set it.
struct I2cTarget {
    uint16_t addr = 0;
    bool set = false;
};

// What the caller's system call returns, the register a write changed (for
// the write hook), and whether a read message holds a value to hand back.
struct I2cOutcome {
    long result = 0;
    int err = 0; // errno, 0 on success
    bool written = false;
    uint16_t reg = 0;
    uint8_t value = 0;
    bool read_back = false; // the combined read's value is in msgs[1].data[0]
    uint64_t delay_ns = 0;  // how long the bus holds the caller (transfer time, or a hang's timeout)
};

// How the bus serves an ioctl request.
enum class I2cRequest {
    SetTarget, // I2C_SLAVE_FORCE, I2C_SLAVE
    Transfer,  // I2C_RDWR
    Funcs,     // I2C_FUNCS
    Unknown,   // anything else: ENOTTY
};

I2cRequest i2c_request_kind(unsigned long request);

// True when the sensor acknowledges a transfer to this 7-bit address.
bool i2c_acknowledged(const I2cSensor &sensor, uint16_t addr);

// A plain write(): three bytes to the sensor write one register.
I2cOutcome i2c_plain_write(I2cSensor &sensor, const I2cTarget &target, const uint8_t *bytes, size_t len);

// A plain read(): the sensor only answers combined transfers.
I2cOutcome i2c_plain_read(const I2cSensor &sensor, const I2cTarget &target);

// I2C_SLAVE_FORCE or I2C_SLAVE with its address argument.
I2cOutcome i2c_set_target(const I2cSensor &sensor, I2cTarget &target, unsigned long request, unsigned long addr);

// Whether an I2C_RDWR may carry this many messages (EINVAL otherwise).
bool i2c_rdwr_count_valid(uint32_t nmsgs);
// Whether an I2C_RDWR message may be this long (EINVAL otherwise).
bool i2c_rdwr_len_valid(uint16_t len);

// An I2C_RDWR whose messages are read in: addr, flags, len and, for write
// messages, the bytes written. The combined read of one register (a 2-byte
// write of its address, a 1-byte read) puts the value into the read
// message's data; a single 3-byte write message writes one register.
I2cOutcome i2c_transfer(I2cSensor &sensor, std::vector<I2cMsgRecord> &msgs);

// The adapter functions I2C_FUNCS answers unless a fault says otherwise:
// plain I2C, nothing of SMBus.
unsigned long i2c_funcs();

// Any other request.
I2cOutcome i2c_unknown_request();

} // namespace sim

#endif
