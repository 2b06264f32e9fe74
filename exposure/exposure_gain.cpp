// Exposure and gain updates from the AE library, turned into the sensor's
// exposure and gain register values in the register-sync record.
#include <string.h>

#include "exposure/exposure_common.h"

using vm415k::pipe_ctx;
using vm415k::report_null;
using vm415k::set_slot_data;

extern "C" {

// In 2-to-1 line WDR: non-zero sends the next exposure update to the short
// frame, 0 to the long one. One flag for all pipes; the first update after
// load goes to the short frame.
constinit uint32_t g_bWdrShortNext = 1;

} // extern "C"

namespace {

// One analogue-gain step of the sensor: the lowest gain (in 1/128) it covers
// and its register code.
struct AgainStep {
    float threshold;
    uint8_t code;
};

// From row 2 on each step doubles the one before; row 1 is 1.81x row 0.
constexpr AgainStep g_astAgainSteps[] = {
    {128.0f, 0x00},   // 1.0
    {231.68f, 0x40},  // 1.81
    {463.36f, 0x41},  // 3.62
    {926.72f, 0x43},  // 7.24
    {1853.44f, 0x47}, // 14.48
    {3706.88f, 0x4f}, // 28.96
    {7413.76f, 0x5f}, // 57.92
};
constexpr uint32_t kAgainStepCount = sizeof g_astAgainSteps / sizeof g_astAgainSteps[0];

// The step search and the residual below both rely on the doubling, exactly.
constexpr bool thresholds_double_from_row_1()
{
    for (uint32_t row = 2; row < kAgainStepCount; ++row) {
        if (g_astAgainSteps[row].threshold != 2.0f * g_astAgainSteps[row - 1].threshold) {
            return false;
        }
    }
    return true;
}
static_assert(thresholds_double_from_row_1());

constexpr float kGainUnit = 0.0078125f; // 1/128

// Digital-gain code: coarse multiplier (code + 1) in bits 8 to 15, fine gain
// in 1/128 in bits 0 to 7.
constexpr uint32_t kDgainCoarseShiftMax = 5; // the largest multiplier, 32 = 1 << 5
constexpr int32_t kDgainCodeMax = 0x1fff;

// Single precision: sign, 8-bit biased exponent, 23 stored significand bits.
constexpr uint32_t kFloatSignificandBits = 23;
constexpr uint32_t kFloatSignificandMask = (1u << kFloatSignificandBits) - 1u;
constexpr uint32_t kFloatExponentBias = 127;
constexpr uint32_t kFloatExponentMax = 0xff; // infinity and NaN
constexpr uint32_t kFloatPositiveInfinity = kFloatExponentMax << kFloatSignificandBits;
static_assert(sizeof(float) == sizeof(uint32_t));

// Exposure in half-lines times 16 over 0x3e00 (bits 19..16 of the product),
// 0x3e01 and 0x3e02; the short frame has 0x3e04 and 0x3e05 only.
void set_long_exposure(SnsCtx *ctx, uint32_t int_time)
{
    set_slot_data(ctx, vm415k::kSlotExpHigh, (int_time >> 12) & 0xfu);
    set_slot_data(ctx, vm415k::kSlotExpMid, (int_time >> 4) & 0xffu);
    set_slot_data(ctx, vm415k::kSlotExpLow, (int_time << 4) & 0xffu);
}

void set_short_exposure(SnsCtx *ctx, uint32_t int_time)
{
    set_slot_data(ctx, vm415k::kSlotShortExpMid, (int_time >> 4) & 0xffu);
    set_slot_data(ctx, vm415k::kSlotShortExpLow, (int_time << 4) & 0xffu);
}

// The smallest whole request that reaches a step's threshold: the AE library
// asks in whole 1/128 steps, so comparing the request as an integer with this
// gives exactly what comparing it as a float with the threshold gives (every
// request below 2^24 converts exactly, and every larger one is above all
// thresholds either way).
constexpr uint32_t whole_request_reaching(float threshold)
{
    const uint32_t below = static_cast<uint32_t>(threshold);
    return static_cast<float>(below) < threshold ? below + 1 : below;
}

struct AgainStepReach {
    uint32_t request[kAgainStepCount];
};

constexpr AgainStepReach again_step_reach()
{
    AgainStepReach reach = {};
    for (uint32_t row = 0; row < kAgainStepCount; ++row) {
        reach.request[row] = whole_request_reaching(g_astAgainSteps[row].threshold);
    }
    return reach;
}

constexpr AgainStepReach kAgainStepReach = again_step_reach();
static_assert(kAgainStepReach.request[1] == 232 && kAgainStepReach.request[6] == 7414);

/*
 * The highest analogue step at or below the requested gain, found from the
 * request's octave: each octave [2^k, 2^(k+1)) holds at most one step
 * threshold, so the step is the one serving the octave's lowest request, or
 * the next one when the request reaches the octave's threshold. This runs
 * every frame; a bit scan and one comparison replace a search over the steps.
 * The AE library was told 128 (gain 1) as the lowest analogue gain; the sensor
 * has nothing below it, so a smaller request is served by the bottom step as
 * a gain of 1.
 */
struct OctaveStep {
    uint32_t below_threshold; // largest request below the octave's threshold; none: UINT32_MAX
    uint32_t base_row;        // the step serving the octave's lowest request
};

struct OctaveSteps {
    OctaveStep octave[32];
};

constexpr OctaveSteps octave_steps()
{
    OctaveSteps steps = {};
    for (uint32_t k = 0; k < 32; ++k) {
        const uint64_t low = uint64_t{1} << k;
        OctaveStep step = {UINT32_MAX, 0};
        for (uint32_t row = 1; row < kAgainStepCount; ++row) {
            const uint32_t reach = kAgainStepReach.request[row];
            if (reach <= low) {
                step.base_row = row;
            } else if (reach < 2 * low) {
                step.below_threshold = reach - 1;
            }
        }
        steps.octave[k] = step;
    }
    return steps;
}

constexpr OctaveSteps kOctaveSteps = octave_steps();

constexpr uint32_t again_step_for(uint32_t again)
{
    // The request's octave; 0 and 1 share octave 0, which the bottom step serves.
    const uint32_t k = 31u - static_cast<uint32_t>(__builtin_clz(again | 1u));
    const OctaveStep &step = kOctaveSteps.octave[k];
    return step.base_row + (again > step.below_threshold ? 1u : 0u);
}

// The same as counting the thresholds the request reaches, for every request
// up to twice the top threshold and the largest one, checked at compile time
// (a second threshold in one octave would fail here).
constexpr bool again_step_matches_search()
{
    for (uint32_t again = 0; again <= 2 * kAgainStepReach.request[kAgainStepCount - 1]; ++again) {
        uint32_t row = 0;
        for (uint32_t r = 1; r < kAgainStepCount; ++r) {
            row += again >= kAgainStepReach.request[r] ? 1u : 0u;
        }
        if (again_step_for(again) != row) {
            return false;
        }
    }
    return again_step_for(UINT32_MAX) == kAgainStepCount - 1;
}
static_assert(again_step_matches_search(), "the octave table must pick the step the search picks");

/*
 * The reciprocal of each step's threshold, in double precision. A division
 * costs several times a multiplication on the small ARM cores this runs on,
 * and this one is on the way from the AE library's request to the registers
 * every frame. The request times the reciprocal, rounded once to single
 * precision, is exactly the single-precision quotient of the two: a test runs
 * every significand a request can have through the gain update. From row 1 on
 * the thresholds, and so the reciprocals, differ by powers of two, so each
 * significand behaves the same in every row.
 */
struct AgainStepReciprocals {
    double of_threshold[kAgainStepCount];
};

constexpr AgainStepReciprocals again_step_reciprocals()
{
    AgainStepReciprocals r = {};
    for (uint32_t row = 0; row < kAgainStepCount; ++row) {
        r.of_threshold[row] = 1.0 / static_cast<double>(g_astAgainSteps[row].threshold);
    }
    return r;
}

constexpr AgainStepReciprocals kAgainStepReciprocals = again_step_reciprocals();

static_assert(kAgainStepReciprocals.of_threshold[0] == 1.0 / 128.0);

// The bottom step's threshold as a whole request: a request below it is
// served as a gain of 1. Every higher step's threshold lies at or below the
// requests it serves, so only the bottom step ever raises a request.
constexpr uint32_t kAgainBottom = 128;
static_assert(g_astAgainSteps[0].threshold == static_cast<float>(kAgainBottom));

// The part of the analogue request the step leaves over, times the digital
// request, as a real gain.
float residual_gain(uint32_t again, uint32_t row, uint32_t dgain)
{
    const uint32_t requested = again < kAgainBottom ? kAgainBottom : again;
    const float value = static_cast<float>(requested);
    const float residual = static_cast<float>(static_cast<double>(value) * kAgainStepReciprocals.of_threshold[row]);
    // residual x dgain x 1/128, with the digital part scaled first, off the
    // path from the analogue request: a scaling by a power of two is exact
    // here (the residual is at least 1, so nothing is subnormal, and the
    // product stays below 2^57), so the order changes no bit of the result.
    return residual * (static_cast<float>(dgain) * kGainUnit);
}

} // namespace

extern "C" {

void cmos_inttime_update(int32_t pipe, uint32_t int_time)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report_null("cmos_inttime_update", 365);
        return;
    }
    if (ctx->wdr_mode == vm415k::kWdrModeLinear) {
        set_long_exposure(ctx, int_time);
    } else if (ctx->wdr_mode == vm415k::kWdrMode2To1Line) {
        // The AE library hands the two frames' exposures over in turn.
        if (g_bWdrShortNext != 0) {
            set_short_exposure(ctx, int_time);
            g_bWdrShortNext = 0;
        } else {
            set_long_exposure(ctx, int_time);
            g_bWdrShortNext = 1;
        }
    }
}

void cmos_gains_update(int32_t pipe, uint32_t again, uint32_t dgain)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report_null("cmos_gains_update", 467);
        return;
    }
    // The analogue gain is rounded down to a sensor step; what is left of it
    // goes, with the digital gain, to the sensor's digital gain.
    const uint32_t row = again_step_for(again);
    const uint32_t again_code = g_astAgainSteps[row].code;
    // In 2-to-1 line WDR the short frame gets the same gains. The analogue
    // codes go in before the digital gain is mapped, so that only the pipe's
    // record has to be kept across that call.
    set_slot_data(ctx, vm415k::kSlotAgain, again_code);
    if (ctx->wdr_mode == vm415k::kWdrMode2To1Line) {
        set_slot_data(ctx, vm415k::kSlotShortAgain, again_code);
    }
    const uint32_t code = static_cast<uint32_t>(Dgain_mapping_realgain_to_sensorgain(residual_gain(again, row, dgain)));
    set_slot_data(ctx, vm415k::kSlotDgainCoarse, code >> 8);
    set_slot_data(ctx, vm415k::kSlotDgainFine, code & 0xffu);
    if (ctx->wdr_mode == vm415k::kWdrMode2To1Line) {
        set_slot_data(ctx, vm415k::kSlotShortDgainCoarse, code >> 8);
        set_slot_data(ctx, vm415k::kSlotShortDgainFine, code & 0xffu);
    }
}

/*
 * Real gain (1.0 is a gain of 1) to the sensor's digital-gain code: the
 * coarse multiplier is the smallest power of two that keeps the fine part
 * below 2, so the fine code keeps the most resolution. The code stands for
 * (coarse + 1) x fine / 128. No gain below 0 exists (negative and NaN give 0),
 * and from 64 up the sensor's largest code is the best it can do.
 *
 * The code follows from the gain's bits: with the gain in [2^e, 2^(e+1)),
 * a = gain x 128 truncated lies in [2^(e+7), 2^(e+8)). For e from 0 to 5 the
 * coarse multiplier is therefore 2^e, and a / 2^e is the significand's top
 * 8 bits. Below 1 the multiplier is 1 and the fine code is a itself. This
 * runs every frame, and a conversion between floating-point and integer
 * registers costs several operations' time on many cores; here no value
 * goes through one.
 */
SNS_EXPORT int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain)
{
    uint32_t bits;
    memcpy(&bits, &real_gain, sizeof bits);
    // The biased exponent, with the sign above it: a negative gain gives 256
    // or more.
    const uint32_t biased = bits >> kFloatSignificandBits;
    const uint32_t octave = biased - kFloatExponentBias; // e; wraps round below 1
    if (octave <= kDgainCoarseShiftMax) [[likely]] {
        const uint32_t fine = 0x80u | ((bits >> (kFloatSignificandBits - 7)) & 0x7fu);
        return static_cast<int32_t>((((1u << octave) - 1u) << 8) | fine);
    }
    if (biased > kFloatExponentMax) {
        return 0; // negative, -0 and negative NaN
    }
    if (biased > kFloatExponentBias + kDgainCoarseShiftMax) {
        return bits > kFloatPositiveInfinity ? 0 : kDgainCodeMax; // NaN; 64 up to infinity
    }
    if (biased < kFloatExponentBias - 7) {
        return 0; // below 1/128, zero and subnormal gains included
    }
    // From 1/128 to 1: a, between 1 and 127, is the significand shifted
    // right by 17 to 23 bits.
    const uint32_t significand = (bits & kFloatSignificandMask) | (kFloatSignificandMask + 1u);
    return static_cast<int32_t>(significand >> (kFloatSignificandBits - 7u + (kFloatExponentBias - biased)));
}

} // extern "C"
