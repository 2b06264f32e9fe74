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
constexpr uint32_t kLinearExpMargin = 8;
constexpr uint32_t kWdrExpMargin = 13;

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

// Data of one slot of the pipe's current register-sync record.
inline void set_slot_data(SnsCtx *ctx, RegSlot slot, uint32_t value)
{
    ctx->regs[0].slots[slot].data = value;
}

} // namespace vm415k

#endif // VM415K_EXPOSURE_COMMON_H
