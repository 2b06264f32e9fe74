// Exposure and gain updates from the AE library, turned into the sensor's
// exposure and gain register values in the register-sync record.
#include "exposure/exposure_common.h"

using vm415k::g_bWdrShortNext;
using vm415k::pipe_ctx;
using vm415k::report;
using vm415k::set_sync_reg;

namespace {

using vm415k::sensor::kAgainStepCount;
using vm415k::sensor::kAgainSteps;

constexpr float kGainUnit = 0.0078125f; // 1/128

// The largest multiplier of the digital-gain code, and the span of its fine
// part (1/128 up to just below 2).
constexpr uint32_t kDgainCoarseMax = vm415k::sensor::kDgainMultiplierMax;
constexpr uint32_t kDgainFineSpan = 2 * vm415k::sensor::kGainOne;
// From a gain of 64 up the fine code cannot hold what is left over the
// largest multiplier: the sensor's largest code is the best it can do.
constexpr uint32_t kDgainSaturated = kDgainCoarseMax * kDgainFineSpan; // gain 64 in 1/128
constexpr int32_t kDgainCodeMax = vm415k::sensor::kDgainCodeMax;

// The highest analogue step at or below the requested gain. The AE library
// was told 128 (gain 1) as the lowest analogue gain; the sensor has nothing
// below it, so a smaller request is served by the bottom step as a gain of 1.
uint32_t again_step_for(float again)
{
    uint32_t row = kAgainStepCount - 1;
    while (row > 0 && kAgainSteps[row].gain > again) {
        --row;
    }
    return row;
}

// The part of the analogue request the step leaves over, times the digital
// request, as a real gain: residual x dgain x 1/128, in that order.
float residual_gain(float again, uint32_t row, uint32_t dgain)
{
    const float residual = again / kAgainSteps[row].gain;
    return residual * static_cast<float>(dgain) * kGainUnit;
}

} // namespace

extern "C" {

void cmos_inttime_update(int32_t pipe, uint32_t int_time)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kInttimeState>();
        return;
    }
    // A WDR mode the library does not know gets no exposure.
    const vm415k::sensor::SensorMode *frame = vm415k::wdr_frame_of(ctx);
    if (frame == nullptr) {
        return;
    }
    if (!vm415k::sensor::has_short_frame(*frame)) {
        set_sync_reg(ctx, vm415k::kSyncExposure, int_time);
        return;
    }
    // The AE library hands the two frames' exposures over in turn.
    if (g_bWdrShortNext != 0) {
        set_sync_reg(ctx, vm415k::kSyncShortExposure, int_time);
        g_bWdrShortNext = 0;
    } else {
        set_sync_reg(ctx, vm415k::kSyncExposure, int_time);
        g_bWdrShortNext = 1;
    }
}

void cmos_gains_update(int32_t pipe, uint32_t again, uint32_t dgain)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kGainsState>();
        return;
    }
    // The analogue gain is rounded down to a sensor step; what is left of it
    // goes, with the digital gain, to the sensor's digital gain.
    const float requested = static_cast<float>(again < 128 ? 128 : again);
    const uint32_t row = again_step_for(requested);
    const uint32_t again_code = kAgainSteps[row].code;
    const uint32_t dgain_code =
        static_cast<uint32_t>(Dgain_mapping_realgain_to_sensorgain(residual_gain(requested, row, dgain)));
    set_sync_reg(ctx, vm415k::kSyncAgain, again_code);
    set_sync_reg(ctx, vm415k::kSyncDgain, dgain_code);
    // A short frame gets the same gains.
    if (vm415k::sensor::has_short_frame(vm415k::frame_of(ctx))) {
        set_sync_reg(ctx, vm415k::kSyncShortAgain, again_code);
        set_sync_reg(ctx, vm415k::kSyncShortDgain, dgain_code);
    }
}

/*
 * Real gain (1.0 is a gain of 1) to the sensor's digital-gain code: the
 * coarse multiplier is the smallest power of two that keeps the fine part
 * below 2, so the fine code keeps the most resolution. The code stands for
 * (coarse + 1) x fine / 128. No gain below 0 exists (negative and NaN give 0).
 */
SNS_EXPORT int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain)
{
    const uint32_t a = vm415k::trunc_to_u32(real_gain * 128.0f);
    if (a >= kDgainSaturated) {
        return kDgainCodeMax;
    }
    uint32_t multiplier = 1;
    while (multiplier < kDgainCoarseMax && a >= kDgainFineSpan * multiplier) {
        multiplier *= 2;
    }
    return static_cast<int32_t>(((multiplier - 1) << vm415k::sensor::kDgainCoarseShift) | ((a / multiplier) & 0xffu));
}

} // extern "C"
