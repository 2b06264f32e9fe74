/*
 * What register access and bring-up need of a pipe: its state record and the
 * mode rows its mode numbers name, its bus descriptor, and the refusal of a
 * pipe index out of range. The state lives in the module data
 * (sensor_object/module_data.cpp, its one owner); this header declares only
 * the part the lowest floor reads, so that the floors above hand it down
 * instead of the ground floor reaching up for it.
 */
#ifndef VM415K_PIPE_STATE_H
#define VM415K_PIPE_STATE_H

#include <stdint.h>

#include "sensor_ctl/diag.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "vm415k/sns_vm415k.h"

/* Marks the definition of an exported function (the public header already
 * marks every exported name; this keeps the definition self-explaining). */
#define SNS_EXPORT __attribute__((visibility("default")))

namespace vm415k {

/* The pipe's open i2c-dev descriptor, -1 while closed. */
extern int32_t g_as32I2cFd[SNS_PIPE_COUNT];

/* True for a pipe index the per-pipe tables hold (0 to 3). */
constexpr bool pipe_in_range(int32_t pipe)
{
    return pipe >= 0 && pipe < SNS_PIPE_COUNT;
}

/*
 * The pipe's state record, or null when the pipe is not registered. A pipe
 * index outside 0 to 3 has no state record either, so every callback that
 * checks for its state refuses such a pipe the same way as an unregistered one.
 */
inline SnsCtx *pipe_ctx(int32_t pipe)
{
    return pipe_in_range(pipe) ? g_pastVm415k[pipe] : nullptr;
}

/*
 * Refuses a pipe index outside 0 to 3 at an entry point that needs no state
 * record: prints the entry's "Invalid pipe %d!" and returns false.
 */
template <const diag::Message &M>
bool check_pipe(int32_t pipe)
{
    if (pipe_in_range(pipe)) {
        return true;
    }
    report<M>(static_cast<int>(pipe));
    return false;
}

/*
 * The pipe's mode rows. The record holds two numbers that mode selection
 * sets one after the other: cmos_set_wdr_mode the WDR mode, then
 * cmos_set_image_mode the image mode. In between they may name two different
 * rows; the library then takes the frame's structure (register-sync slots,
 * short frame, exposure margin, the defaults' WDR fields) from the WDR mode's
 * row and the timing (line rate, frame rates, power-on sequence) from the
 * image mode's row. Once both are set they name the same row.
 */

/* The row of the pipe's image mode; null before sensor_global_init. */
inline const sensor::SensorMode *mode_of(const SnsCtx *ctx)
{
    return sensor::mode_of_image(ctx->image_mode);
}

/* The row that speaks for the pipe's WDR mode; null for a WDR mode the
 * library does not know (only a record written over from outside holds one). */
inline const sensor::SensorMode *wdr_frame_of(const SnsCtx *ctx)
{
    return sensor::mode_of_wdr(ctx->wdr_mode);
}

/* The same, where the pipe's frame must be laid out anyway: a WDR mode the
 * library does not know is taken for the default mode's frame. */
inline const sensor::SensorMode &frame_of(const SnsCtx *ctx)
{
    const sensor::SensorMode *frame = wdr_frame_of(ctx);
    return frame != nullptr ? *frame : sensor::kModeDefault;
}

} /* namespace vm415k */

#endif /* VM415K_PIPE_STATE_H */
