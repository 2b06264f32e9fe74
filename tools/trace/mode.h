// The facts of an image mode that decoding a trace needs, taken from the
// rows of the sensor description's mode table. mode_facts() is the one place
// that looks a mode up: nothing else in vm415k-trace names a row, a timing
// or a margin. A trace tells linear from 2-to-1 line WDR (the short frame's
// registers), not one size of a mode from another: a mode here is the first
// row of its WDR mode.
#ifndef VM415K_TOOLS_TRACE_MODE_H
#define VM415K_TOOLS_TRACE_MODE_H

#include <cstdint>

#include "sensor_ctl/vm415k_sensor.h"

namespace vmtrace {

enum class Mode { Linear, Wdr };

struct ModeFacts {
    const char *name;             // "linear", "wdr"
    double lines_per_sec;         // line rate
    uint32_t frame_lines_min;     // frame length at the top frame rate
    uint32_t frame_lines_max;     // frame length at the lowest frame rate
    uint32_t exposure_margin;     // half-lines the exposure ends before the frame does
    bool short_frame;             // 2-to-1 line WDR: a short frame beside the long one
    const vm415k::sensor::RegWrite *power_on; // the power-on sequence, or nullptr
    uint32_t power_on_count;
    const char *row_name;         // the mode table's name of the row
};

const ModeFacts &mode_facts(Mode mode);

// "linear" or "wdr" to a mode; false for anything else.
bool mode_of_name(const char *name, Mode &mode);

} // namespace vmtrace

#endif
