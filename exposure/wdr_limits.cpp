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

// Margins in half-lines: the short exposure below its limit, the long
// exposure below the long frame as the AE default gives it, and the long
// maximum reported in FSWDR mode 2.
constexpr uint32_t kShortMargin = 10;
constexpr uint32_t kLongMargin = 13;
constexpr uint32_t kLongReportMargin = 10;

/*
 * The longest short exposure at the ratio: the frame split so that short plus
 * long is the frame, held below the short-frame limit, and cut back so that
 * the long exposure stays inside the long frame. Modular 32-bit arithmetic
 * throughout, as the AE library expects.
 */
uint32_t short_exposure_limit(uint32_t full, uint32_t short_limit, uint32_t ratio)
{
    const uint32_t divisor = ratio + kRatioOne;
    const uint32_t split = divisor != 0 ? (full * kRatioOne) / divisor : full * kRatioOne;
    uint32_t s = (split + 1) & 0x7fffffffu;
    if (short_limit - kShortMargin < s) {
        s = short_limit - kShortMargin;
    }
    const uint32_t r = ratio != 0 ? ratio : 1;
    const uint32_t long_room = full - short_limit - kLongMargin;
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
    if (ctx->wdr_mode != vm415k::kWdrMode2To1Line) {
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
    *short_int_time_max = short_exposure_limit(full, short_limit, ratio[0]);
    if (fswdr_mode == kFswdrModeReportLong) {
        *long_int_time_max = full - short_limit - kLongReportMargin;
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
