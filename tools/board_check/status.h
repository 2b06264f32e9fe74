// vm415k-check --status: the sensor's present state in its own terms,
// read from its registers and never written. Each register is read by one
// combined I2C_RDWR transfer (its address written, its byte read back with a
// repeated start) on a descriptor of the status's own, with no
// I2C_SLAVE_FORCE: the camera process's descriptors and the sensor's state
// stay as they are, so it is safe beside a running camera.
#ifndef VM415K_TOOLS_BOARD_CHECK_STATUS_H
#define VM415K_TOOLS_BOARD_CHECK_STATUS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "sensor_ctl/vm415k_sensor.h"
#include "tools/board_check/board_check.h"

namespace bc {

// The registers read, and what they say: the value of each quantity of the
// sensor description that the mode has (register units: half-lines, lines,
// codes).
struct SensorState {
    const vm415k::sensor::SensorMode *mode = &vm415k::sensor::kModeDefault;
    double lines_per_sec = 0.0;
    uint32_t value[vm415k::sensor::kQuantityCount] = {};
};

// Decodes the register bytes into the state (addr -> byte; every register
// of the mode's quantities must have been read).
using RegByte = uint8_t (*)(void *ctx, uint16_t addr);
SensorState decode_state(const vm415k::sensor::SensorMode &mode, RegByte byte, void *ctx);

// Reads the state and writes it (text, or one JSON object with opt.json).
// Exit status: 0 read, 1 the node or the sensor did not answer.
int run_status(const Options &opt, FILE *report);

} // namespace bc

#endif
