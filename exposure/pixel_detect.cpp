// Defect-pixel detection: one fixed long exposure at gain 1, written to the
// sensor at once, and the way back to the AE library's frame.
#include "exposure/exposure_common.h"

using vm415k::pipe_ctx;
using vm415k::report_null;

namespace {

struct RegWrite {
    uint16_t addr;
    uint8_t value;
};

// 6750 lines (5 frames per second in linear 1080p) and the longest exposure
// that frame allows, 6750 x 2 - 8 = 13492 half-lines, at gain 1.
constexpr RegWrite kDetectSetting[] = {
    {0x320e, 0x1a}, // frame length, high byte
    {0x320f, 0x5e}, // frame length, low byte
    {0x3e00, 0x03}, // exposure bits 15..12
    {0x3e01, 0x4b}, // exposure bits 11..4
    {0x3e02, 0x40}, // exposure bits 3..0 in bits 7..4
    {0x3e06, 0x00}, // digital gain, coarse: 1x
    {0x3e07, 0x80}, // digital gain, fine: 1.0
    {0x3e09, 0x00}, // analogue gain 1.0
};

constexpr uint32_t kRegFrameLengthHigh = 0x320e;
constexpr uint32_t kRegFrameLengthLow = 0x320f;

void write_detect_setting(int32_t pipe)
{
    // A failed write is reported by the register access itself.
    for (const RegWrite &w : kDetectSetting) {
        vm415k_write_register(pipe, w.addr, w.value);
    }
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
    const uint32_t lines = full >> 1;
    vm415k_write_register(pipe, kRegFrameLengthHigh, static_cast<int32_t>((lines >> 8) & 0xffu));
    vm415k_write_register(pipe, kRegFrameLengthLow, static_cast<int32_t>(lines & 0xffu));
    ctx->sync_ready = 0;
}

} // namespace

extern "C" {

void cmos_set_pixel_detect(int32_t pipe, int32_t enable)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report_null("cmos_set_pixel_detect", 787);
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
