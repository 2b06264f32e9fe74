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

#include "tools/board_check/board_check.h"

namespace bc {

// The registers read, and what they say.
struct SensorState {
    bool wdr = false;
    double lines_per_sec = 0.0;
    uint8_t streaming = 0;          // 0x0100
    uint32_t exposure = 0;          // half-lines
    uint32_t again_code = 0;
    uint32_t dgain_code = 0;
    uint32_t frame_lines = 0;
    // WDR only.
    uint32_t short_exposure = 0;    // half-lines
    uint32_t short_again_code = 0;
    uint32_t short_dgain_code = 0;
    uint32_t short_max = 0;         // lines
};

// Decodes the register bytes into the state (addr -> byte; every register
// of the mode must have been read).
using RegByte = uint8_t (*)(void *ctx, uint16_t addr);
SensorState decode_state(bool wdr, RegByte byte, void *ctx);

// Reads the state and writes it (text, or one JSON object with opt.json).
// Exit status: 0 read, 1 the node or the sensor did not answer.
int run_status(const Options &opt, FILE *report);

} // namespace bc

#endif
