// The sensor's registers as the trace has written them: a mirror of the
// whole 16-bit register space, what the sensor description knows of each
// address (its quantity, its place in the firmware's slot order, whether
// the power-on sequence writes it), and the quantities read back from it.
// Fixed tables: memory stays the same however long the trace.
#ifndef VM415K_TOOLS_TRACE_REGISTERS_H
#define VM415K_TOOLS_TRACE_REGISTERS_H

#include <cstdint>

#include "sensor_ctl/vm415k_sensor.h"

namespace vmtrace {

namespace sns = vm415k::sensor;


// The registers' values after a row, where the trace has shown them, by
// the description's quantities (kQuantities).
struct Values {
    bool known[sns::kQuantityCount] = {};
    uint32_t value[sns::kQuantityCount] = {}; // register units: half-lines, lines, codes
};

constexpr unsigned kRegSpace = 0x10000;

// What the description says of an address (Mirror::described).
enum RegFacts : uint8_t {
    kRegDescribed = 1, // a register of its quantities, its power-on sequence or one the sensor changes itself
    kRegPowerOn = 2,   // written by a power-on sequence of one of its modes
};

struct Mirror {
    uint8_t regs[kRegSpace] = {};
    uint8_t known[kRegSpace] = {};       // written since the trace began
    uint8_t described[kRegSpace] = {};   // RegFacts
    uint8_t quantity[kRegSpace] = {};    // the quantity of every address, or sns::kQuantityCount
    // The place of every address in a burst of slot writes, 0 for one no
    // slot holds: [0] the library's order (bring-up), [1] the firmware's.
    uint8_t slot_order[2][kRegSpace] = {};
    uint32_t unknown_writes[kRegSpace] = {}; // writes to registers the description does not know
    // The generation of the last write of every address: generations count
    // rows (and the re-write after a power-on sequence), so a row can tell
    // whether it writes a register the row before wrote.
    uint32_t written_gen[kRegSpace] = {};
    uint32_t gen = 1;
};

void mirror_init(Mirror &m);

inline bool mirror_is(const Mirror &m, uint16_t addr, RegFacts f)
{
    return (m.described[addr] & f) != 0;
}

inline void mirror_write(Mirror &m, uint16_t addr, uint8_t value)
{
    m.regs[addr] = value;
    m.known[addr] = 1;
    m.written_gen[addr] = m.gen;
}

inline uint32_t mirror_value(const Mirror &m, sns::QuantityId q)
{
    const sns::Reg &r = sns::kQuantities[q].reg;
    return sns::reg_value(r, &m.regs[r.addr]);
}

// Every register of the quantity written.
inline bool mirror_known(const Mirror &m, sns::QuantityId q)
{
    const sns::Reg &r = sns::kQuantities[q].reg;
    for (unsigned i = 0; i < r.width; ++i) {
        if (!m.known[r.addr + i]) {
            return false;
        }
    }
    return true;
}

Values mirror_values(const Mirror &m);

} // namespace vmtrace

#endif
