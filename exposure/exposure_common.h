// Helpers shared by the exposure callbacks (not installed).
#ifndef VM415K_EXPOSURE_COMMON_H
#define VM415K_EXPOSURE_COMMON_H

#include <stdint.h>

#include "sensor_object/sns_internal.h"

namespace vm415k {

// Largest frame length the AE library may ask for, in half-lines.
constexpr uint32_t kFullLinesMax = 0x7fffe;

// Margins between the frame length and the longest exposure, half-lines: in
// linear mode, and in 2-to-1 line WDR once the short frame's share is off.
constexpr uint32_t kLinearExpMargin = sensor::kExposureMarginLinear;
constexpr uint32_t kWdrExpMargin = sensor::kExposureMarginWdr;

/*
 * The longest long-frame exposure a 2-to-1 line WDR frame of `full`
 * half-lines allows: what the short frame's limit and the margin leave over.
 * A frame too short for both allows none; the difference must not wrap round
 * to a huge exposure the AE library would take for real.
 */
constexpr uint32_t wdr_int_time_max(uint32_t full, uint32_t short_max_lines)
{
    const uint64_t taken = uint64_t{short_max_lines} + kWdrExpMargin;
    return full > taken ? static_cast<uint32_t>(full - taken) : 0;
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
