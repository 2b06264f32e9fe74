// Frame-rate control: frame length and, in 2-to-1 line WDR, the short-frame
// exposure limit.
#include "exposure/exposure_common.h"

using vm415k::pipe_ctx;
using vm415k::report;
using vm415k::g_u32ShortMaxLines;
using vm415k::set_sync_reg;

namespace {

using vm415k::sensor::SensorMode;

// Longest frame cmos_slow_framerate_set may set, whatever the mode: the
// longest frame of any mode at its lowest rate (linear 1080p at 2.5).
constexpr uint32_t kSlowLinesMax = vm415k::sensor::slowest_frame_lines_of_modes();
static_assert(kSlowLinesMax == 13500);

// What a frame rate gives the sensor.
struct FrameTiming {
    bool valid;
    uint32_t lines;       // frame length in sensor lines
    bool has_short;       // whether a short-frame limit goes with it
    uint32_t short_lines; // short-frame exposure limit in sensor lines
};

// Accepts the mode's rates, both ends included; a NaN fails both comparisons.
bool fps_in_range(float fps, const vm415k::sensor::ModeTiming &timing)
{
    return fps >= timing.fps_min && fps <= timing.fps_max;
}

uint32_t lines_for_fps(float lines_per_sec, float fps, uint32_t ceiling)
{
    uint32_t lines = vm415k::trunc_to_u32(lines_per_sec / fps);
    return lines > ceiling ? ceiling : lines;
}

// The platform's tools know a rate refused in linear and in 2-to-1 line WDR
// by two line numbers.
void report_fps_refused(const SensorMode &mode, float fps)
{
    if (vm415k::sensor::has_short_frame(mode)) {
        report<diag::kFpsWdr>(static_cast<double>(fps));
    } else {
        report<diag::kFpsLinear>(static_cast<double>(fps));
    }
}

// The frame of the image mode at the rate, and the short frame's limit that
// goes with it in a mode that has one.
FrameTiming mode_timing(const SensorMode &mode, float fps)
{
    const vm415k::sensor::ModeTiming &timing = mode.timing;
    if (!fps_in_range(fps, timing)) {
        report_fps_refused(mode, fps);
        return {false, 0, false, 0};
    }
    const uint32_t lines = lines_for_fps(timing.lines_per_sec, fps, mode.frame_lines_max);
    if (!vm415k::sensor::has_short_frame(mode)) {
        return {true, lines, false, 0};
    }
    return {true, lines, true, vm415k::trunc_to_u32(timing.short_lines_per_sec / fps)};
}

void set_frame_length_slots(SnsCtx *ctx, uint32_t lines)
{
    set_sync_reg(ctx, vm415k::kSyncFrameLength, lines);
}

/*
 * The short-frame limit belongs to the image mode's frame timing, its slots
 * and the exposure maximum to the pipe's frame (its WDR mode). Between a
 * WDR-mode change and the image-mode change that follows it, the two
 * disagree:
 * - a timing with a short frame on a pipe without one still sets the module's
 *   limit (in half-lines, as everywhere else), but there are no short-frame
 *   slots;
 * - a timing without a short frame on a pipe with one leaves the limit and
 *   its slots as the last such frame rate left them.
 * Either way the limit is derived from a frame rate, never from itself. A
 * WDR mode the library does not know gets no exposure maximum.
 */
void apply_short_limit(SnsCtx *ctx, const FrameTiming &timing, uint32_t full, AeSnsDefault *ae_default)
{
    const SensorMode *frame = vm415k::wdr_frame_of(ctx);
    if (timing.has_short) {
        g_u32ShortMaxLines = 2 * timing.short_lines;
        if (frame != nullptr && vm415k::sensor::has_short_frame(*frame)) {
            set_sync_reg(ctx, vm415k::kSyncShortMax, timing.short_lines);
        }
    }
    if (frame != nullptr) {
        ae_default->int_time_max = vm415k::int_time_max_for(*frame, full);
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
    const SensorMode *mode = vm415k::mode_of(ctx);
    if (mode == nullptr) {
        vm415k::print_line("Not support this Mode");
        return;
    }
    const FrameTiming timing = mode_timing(*mode, fps);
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
    constexpr uint32_t kMargin = vm415k::sensor::kModeLinear1080p30.exposure_margin;
    uint32_t lines = static_cast<uint32_t>((uint64_t{req_full_lines} + kMargin) >> 1);
    if (lines > kSlowLinesMax) {
        lines = kSlowLinesMax;
    }
    const uint32_t full = lines * 2;
    ctx->full_lines = full;
    ae_default->full_lines = full;
    set_frame_length_slots(ctx, lines);
    // A WDR mode the library does not know gets no exposure maximum.
    if (const SensorMode *frame = vm415k::wdr_frame_of(ctx); frame != nullptr) {
        ae_default->int_time_max = vm415k::int_time_max_for(*frame, full);
    }
}

} // extern "C"
