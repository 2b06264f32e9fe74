// A virtual sensor's whole register file, and what differs between two.
#ifndef VM415K_TESTS_CAMERA_REGISTER_FILE_H
#define VM415K_TESTS_CAMERA_REGISTER_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"

namespace vt {

using Regs = std::vector<uint8_t>;

inline Regs sensor_regs(unsigned bus)
{
    Regs regs(sim::kSensorRegisters);
    for (size_t a = 0; a < regs.size(); ++a) {
        regs[a] = sim::sensor_reg(bus, static_cast<uint16_t>(a));
    }
    return regs;
}

// "0x3e01: 0x8c, expected 0x00" for the first 20 registers that differ.
inline std::string differences(const Regs &actual, const Regs &expected)
{
    std::string text;
    int shown = 0;
    for (size_t a = 0; a < expected.size(); ++a) {
        if (actual[a] != expected[a] && shown++ < 20) {
            char line[64];
            std::snprintf(line, sizeof line, "0x%04zx: 0x%02x, expected 0x%02x\n", a, actual[a], expected[a]);
            text += line;
        }
    }
    return text;
}

} // namespace vt

#endif
