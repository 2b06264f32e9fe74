// Defect-pixel detection: one fixed long exposure at gain 1, written to the
// sensor at once, and the way back to the AE library's frame.
#include "exposure/exposure_common.h"

using vm415k::pipe_ctx;

namespace {

using vm415k::report;
using vm415k::sensor::kRegAgain;
using vm415k::sensor::kRegDgain;
using vm415k::sensor::kRegExposure;
using vm415k::sensor::kRegFrameLength;

// The mode's detection frame, the longest exposure it allows, gain 1.
void write_detect_setting(int32_t pipe, const vm415k::sensor::SensorMode &mode)
{
    const uint32_t lines = mode.detect_frame_lines;
    vm415k::write_sensor_reg(pipe, kRegFrameLength, lines);
    vm415k::write_sensor_reg(pipe, kRegExposure, 2 * lines - mode.exposure_margin);
    vm415k::write_sensor_reg(pipe, kRegDgain, vm415k::sensor::kDgainUnity);
    vm415k::write_sensor_reg(pipe, kRegAgain, vm415k::sensor::kAgainUnity);
}

// Back to the standard frame at once; the next collection of the register-sync
// record rewrites every exposure and gain register from the record.
void end_detection(int32_t pipe, SnsCtx *ctx)
{
    uint32_t full = ctx->full_lines_std;
    if (full > vm415k::kFullLinesMax) {
        full = vm415k::kFullLinesMax;
    }
    ctx->full_lines_std = full;
    ctx->full_lines = full;
    vm415k::write_sensor_reg(pipe, kRegFrameLength, full >> 1);
    ctx->sync_ready = 0;
}

} // namespace

extern "C" {

void cmos_set_pixel_detect(int32_t pipe, int32_t enable)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kPixelDetectState>();
        return;
    }
    // Only a mode with a detection frame has a detection setting, and only
    // while the pipe's frame has no short exposure.
    const vm415k::sensor::SensorMode *mode = vm415k::mode_of(ctx);
    if (mode == nullptr || mode->detect_frame_lines == 0 || vm415k::sensor::has_short_frame(vm415k::frame_of(ctx))) {
        return;
    }
    if (enable != 0) {
        write_detect_setting(pipe, *mode);
    } else {
        end_detection(pipe, ctx);
    }
}

} // extern "C"
