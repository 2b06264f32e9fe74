// Exposure and gain updates from the AE library, turned into the sensor's
// exposure and gain register values in the register-sync record.
#include "exposure/exposure_common.h"

using vm415k::g_bWdrShortNext;
using vm415k::pipe_ctx;
using vm415k::report;
using vm415k::set_sync_reg;

namespace {

using vm415k::sensor::kAgainSteps;

// The part of the analogue request the step leaves over, times the digital
// request, as a real gain: residual x dgain x 1/128, in that order.
float residual_gain(float again, uint32_t row, uint32_t dgain)
{
    const float residual = again / kAgainSteps[row].gain;
    return residual * static_cast<float>(dgain) * vm415k::sensor::kGainStep;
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
    // The AE library was told gain 1 as the lowest analogue gain; a smaller
    // request is served by the bottom step as a gain of 1.
    const uint32_t lowest = vm415k::sensor::kAeAgainMin;
    const float requested = static_cast<float>(again < lowest ? lowest : again);
    const uint32_t row = vm415k::sensor::again_step_for(requested);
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
 * Real gain (1.0 is a gain of 1) to the sensor's digital-gain code, by the
 * sensor description's encoding of the gain in 1/128 (truncated). No gain
 * below 0 exists (negative and NaN give 0).
 */
SNS_EXPORT int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain)
{
    const float scaled = real_gain * static_cast<float>(vm415k::sensor::kGainOne);
    return static_cast<int32_t>(vm415k::sensor::dgain_code_for(vm415k::trunc_to_u32(scaled)));
}

} // extern "C"
