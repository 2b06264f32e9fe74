// Frame-rate control: frame length and, in 2-to-1 line WDR, the short-frame
// exposure limit.
#include "exposure/exposure_common.h"

using vm415k::pipe_ctx;
using vm415k::report;
using vm415k::g_u32ShortMaxLines;
using vm415k::set_sync_reg;

namespace {

using vm415k::sensor::kLinear1080p30;
using vm415k::sensor::kWdr1080p30;

// The frame of a mode at its lowest rate, in lines.
constexpr uint32_t slowest_frame_lines(const vm415k::sensor::ModeTiming &mode)
{
    return static_cast<uint32_t>(mode.lines_per_sec / mode.fps_min);
}

// Line-count ceilings: half of the largest frame length, and the WDR frame
// at its lowest rate.
constexpr uint32_t kLinearLinesMax = vm415k::kFullLinesMax / 2;
constexpr uint32_t kWdrLinesMax = slowest_frame_lines(kWdr1080p30);
static_assert(kWdrLinesMax == 4500);

// Longest frame cmos_slow_framerate_set may set: linear 1080p at 2.5.
constexpr uint32_t kSlowLinesMax = slowest_frame_lines(kLinear1080p30);
static_assert(kSlowLinesMax == 13500);

// What a frame rate gives the sensor.
struct FrameTiming {
    bool valid;
    uint32_t lines;       // frame length in sensor lines
    bool has_short;       // whether a short-frame limit goes with it
    uint32_t short_lines; // short-frame exposure limit in sensor lines
};

// Accepts the mode's rates, both ends included; a NaN fails both comparisons.
bool fps_in_range(float fps, const vm415k::sensor::ModeTiming &mode)
{
    return fps >= mode.fps_min && fps <= mode.fps_max;
}

uint32_t lines_for_fps(float lines_per_sec, float fps, uint32_t ceiling)
{
    uint32_t lines = vm415k::trunc_to_u32(lines_per_sec / fps);
    return lines > ceiling ? ceiling : lines;
}

FrameTiming linear_timing(float fps)
{
    if (!fps_in_range(fps, kLinear1080p30)) {
        report<diag::kFpsLinear>(static_cast<double>(fps));
        return {false, 0, false, 0};
    }
    return {true, lines_for_fps(kLinear1080p30.lines_per_sec, fps, kLinearLinesMax), false, 0};
}

FrameTiming wdr_timing(float fps)
{
    if (!fps_in_range(fps, kWdr1080p30)) {
        report<diag::kFpsWdr>(static_cast<double>(fps));
        return {false, 0, false, 0};
    }
    return {true, lines_for_fps(kWdr1080p30.lines_per_sec, fps, kWdrLinesMax), true,
            vm415k::trunc_to_u32(kWdr1080p30.short_lines_per_sec / fps)};
}

void set_frame_length_slots(SnsCtx *ctx, uint32_t lines)
{
    set_sync_reg(ctx, vm415k::kSyncFrameLength, lines);
}

/*
 * The short-frame limit belongs to the WDR frame timing. Between a WDR-mode
 * change and the image-mode change that follows it, the two modes disagree:
 * - a WDR frame timing on a linear pipe still sets the module's limit (in
 *   half-lines, as everywhere else), but there are no short-frame slots;
 * - a linear frame timing on a WDR pipe has no short frame of its own, so the
 *   limit and its slots stay as the last WDR frame rate left them.
 * Either way the limit is derived from a frame rate, never from itself.
 */
void apply_short_limit(SnsCtx *ctx, const FrameTiming &timing, uint32_t full, AeSnsDefault *ae_default)
{
    const bool wdr = ctx->wdr_mode == vm415k::kWdrMode2To1Line;
    if (timing.has_short) {
        g_u32ShortMaxLines = 2 * timing.short_lines;
        if (wdr) {
            set_sync_reg(ctx, vm415k::kSyncShortMax, timing.short_lines);
        }
    }
    if (wdr) {
        ae_default->int_time_max = vm415k::wdr_int_time_max(full, g_u32ShortMaxLines);
    } else if (ctx->wdr_mode == vm415k::kWdrModeLinear) {
        ae_default->int_time_max = full - vm415k::kLinearExpMargin;
    }
}

} // namespace

extern "C" {

void cmos_fps_set(int32_t pipe, float fps, AeSnsDefault *ae_default)
{
    if (ae_default == nullptr) {
        report<diag::kFpsRecord>();
        return;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kFpsState>();
        return;
    }
    FrameTiming timing;
    switch (ctx->image_mode) {
    case vm415k::kImageModeLinear1080p30:
        timing = linear_timing(fps);
        break;
    case vm415k::kImageModeWdr1080p30:
        timing = wdr_timing(fps);
        break;
    default:
        vm415k::print_line("Not support this Mode");
        return;
    }
    if (!timing.valid) {
        return;
    }
    const uint32_t full = timing.lines * 2;
    ctx->full_lines_std = full;
    ctx->full_lines = full;
    set_frame_length_slots(ctx, timing.lines);
    ae_default->full_lines_std = full;
    ae_default->full_lines = full;
    ae_default->fps = fps;
    apply_short_limit(ctx, timing, full, ae_default);
}

void cmos_slow_framerate_set(int32_t pipe, uint32_t req_full_lines, AeSnsDefault *ae_default)
{
    if (ae_default == nullptr) {
        report<diag::kSlowFpsRecord>();
        return;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kSlowFpsState>();
        return;
    }
    // The 8 half-line exposure margin goes in before halving, so that the
    // linear exposure maximum is the request rounded down to an even number.
    // Summed in 64 bits: a request at the top of the range must give the
    // longest frame, not wrap round to the shortest.
    uint32_t lines = static_cast<uint32_t>((uint64_t{req_full_lines} + vm415k::kLinearExpMargin) >> 1);
    if (lines > kSlowLinesMax) {
        lines = kSlowLinesMax;
    }
    const uint32_t full = lines * 2;
    ctx->full_lines = full;
    ae_default->full_lines = full;
    set_frame_length_slots(ctx, lines);
    if (ctx->wdr_mode == vm415k::kWdrModeLinear) {
        ae_default->int_time_max = full - vm415k::kLinearExpMargin;
    } else if (ctx->wdr_mode == vm415k::kWdrMode2To1Line) {
        ae_default->int_time_max = vm415k::wdr_int_time_max(full, g_u32ShortMaxLines);
    }
}

} // extern "C"
