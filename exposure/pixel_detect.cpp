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

// 6750 lines (5 frames per second in linear 1080p) and the longest exposure
// that frame allows, in half-lines, at gain 1.
constexpr uint32_t kDetectFrameLines = 6750;
constexpr uint32_t kDetectExposure = 2 * kDetectFrameLines - vm415k::kLinearExpMargin;

void write_detect_setting(int32_t pipe)
{
    vm415k::write_sensor_reg(pipe, kRegFrameLength, kDetectFrameLines);
    vm415k::write_sensor_reg(pipe, kRegExposure, kDetectExposure);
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
    // Only linear 1080p has a detection setting.
    if (ctx->wdr_mode == vm415k::kWdrMode2To1Line || ctx->image_mode != vm415k::kImageModeLinear1080p30) {
        return;
    }
    if (enable != 0) {
        write_detect_setting(pipe);
    } else {
        end_detection(pipe, ctx);
    }
}

} // extern "C"
