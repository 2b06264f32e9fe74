// Helpers shared by the exposure callbacks (not installed).
#ifndef VM415K_EXPOSURE_COMMON_H
#define VM415K_EXPOSURE_COMMON_H

#include <stdint.h>

#include "sensor_object/sns_internal.h"

namespace vm415k {

// Largest frame length the AE library may ask for, in half-lines.
constexpr uint32_t kFullLinesMax = 0x7fffe;
static_assert(sensor::kModeLinear1080p30.frame_lines_max == kFullLinesMax / 2,
              "a linear frame rate gives at most half the longest frame, in lines");

// a - b, or 0 where b is larger: a limit with no room left is 0, never a
// difference wrapped round to a huge value the AE library would take for real.
constexpr uint32_t saturating_sub(uint32_t a, uint64_t b)
{
    return a > b ? static_cast<uint32_t>(a - b) : 0;
}

/*
 * The longest exposure a frame of `full` half-lines allows the AE library:
 * the frame less the mode's margin, and in a frame with a short exposure the
 * long frame's share, which also gives up the short frame's limit. A frame
 * too short for that allows none.
 */
inline uint32_t int_time_max_for(const sensor::SensorMode &frame, uint32_t full)
{
    uint64_t taken = frame.exposure_margin;
    if (sensor::has_short_frame(frame)) {
        taken += g_u32ShortMaxLines;
    }
    return saturating_sub(full, taken);
}

/*
 * Single-precision value truncated toward zero into an unsigned 32-bit count.
 * A plain cast is undefined for a negative value, a NaN or anything from 2^32
 * up; those give 0 (negative, NaN) and the largest count instead, and every
 * other value gives exactly what the cast would.
 */
constexpr uint32_t trunc_to_u32(float value)
{
    if (!(value >= 0.0f)) {
        return 0;
    }
    if (value >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

} // namespace vm415k

#endif // VM415K_EXPOSURE_COMMON_H
