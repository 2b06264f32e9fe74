// Exposure limits of the two frames in 2-to-1 line WDR, and the AE library's
// FSWDR mode.
#include "exposure/exposure_common.h"

using vm415k::g_as32FswdrMode;
using vm415k::g_u32ShortMaxLines;
using vm415k::pipe_ctx;
using vm415k::report;

namespace {

constexpr int32_t kFswdrModeLongOnly = 1;
constexpr int32_t kFswdrModeReportLong = 2;

// Ratio unit: 64 is a long exposure equal to the short one.
constexpr uint32_t kRatioOne = 64;

// Margins in half-lines: the short exposure below its limit, and the long
// maximum reported in FSWDR mode 2 below the long frame. The long exposure
// itself keeps the frame's exposure margin, as the AE default gives it.
constexpr uint32_t kShortMargin = 10;
constexpr uint32_t kLongReportMargin = 10;

/*
 * The longest short exposure at the ratio: the frame split so that short plus
 * long is the frame, held below the short-frame limit, and cut back so that
 * the long exposure stays inside the long frame. The split is taken in
 * modular 32-bit arithmetic, as the AE library expects; the three limits
 * (the short one, the long room and the long maximum) saturate at 0 instead,
 * so that a frame with no room left gives no exposure rather than a wrapped
 * huge one.
 */
uint32_t short_exposure_limit(uint32_t full, uint32_t short_limit, uint32_t long_margin, uint32_t ratio)
{
    const uint32_t divisor = ratio + kRatioOne;
    const uint32_t split = divisor != 0 ? (full * kRatioOne) / divisor : full * kRatioOne;
    uint32_t s = (split + 1) & 0x7fffffffu;
    const uint32_t short_max = vm415k::saturating_sub(short_limit, kShortMargin);
    if (short_max < s) {
        s = short_max;
    }
    const uint32_t r = ratio != 0 ? ratio : 1;
    const uint32_t long_room = vm415k::saturating_sub(full, uint64_t{short_limit} + long_margin);
    if (long_room < ((s * r) >> 6)) {
        s = (long_room * kRatioOne) / r;
    }
    return s;
}

} // namespace

extern "C" {

void cmos_get_inttime_max(int32_t pipe, uint32_t, const uint32_t *ratio, uint32_t *short_int_time_max,
                          uint32_t *short_int_time_min, uint32_t *long_int_time_max)
{
    if (ratio == nullptr) {
        report<diag::kInttimeMaxRatio>();
        return;
    }
    if (short_int_time_max == nullptr) {
        report<diag::kInttimeMaxShortMax>();
        return;
    }
    if (short_int_time_min == nullptr) {
        report<diag::kInttimeMaxShortMin>();
        return;
    }
    if (long_int_time_max == nullptr) {
        report<diag::kInttimeMaxLongMax>();
        return;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kInttimeMaxState>();
        return;
    }
    // Only a frame with a short exposure has these limits.
    const vm415k::sensor::SensorMode &frame = vm415k::frame_of(ctx);
    if (!vm415k::sensor::has_short_frame(frame)) {
        return;
    }
    const int32_t fswdr_mode = g_as32FswdrMode[pipe];
    if (fswdr_mode == kFswdrModeLongOnly) {
        *short_int_time_max = 1;
        *short_int_time_min = 1;
        return;
    }
    const uint32_t full = ctx->full_lines;
    const uint32_t short_limit = g_u32ShortMaxLines;
    *short_int_time_max = short_exposure_limit(full, short_limit, frame.exposure_margin, ratio[0]);
    if (fswdr_mode == kFswdrModeReportLong) {
        *long_int_time_max = vm415k::saturating_sub(full, uint64_t{short_limit} + kLongReportMargin);
    }
    *short_int_time_min = 1;
}

void cmos_ae_fswdr_attr_set(int32_t pipe, const AeFswdrAttr *attr)
{
    if (attr == nullptr) {
        report<diag::kFswdrAttr>();
        return;
    }
    if (!vm415k::check_pipe<diag::kFswdrPipe>(pipe)) {
        return;
    }
    // Any mode is kept; the pipe need not be registered.
    g_as32FswdrMode[pipe] = attr->fswdr_mode;
}

} // extern "C"
