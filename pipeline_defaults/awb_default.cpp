/*
 * AWB library callback: the sensor's white-balance calibration.
 *
 * The record carries fixed calibration values, the colour matrices and step
 * table of the pipe's WDR mode (copied by value), and the start gains the
 * host set for the pipe.
 */
#include <string.h>

#include "pipeline_defaults/tuning_build.h"
#include "sensor_object/sns_internal.h"

namespace vm415k {
namespace {

/* Colour temperature of the calibration, kelvin; also a key of the linear matrices. */
constexpr uint16_t kAwbCalibTemp = 5000;
constexpr uint16_t kAwbCalibValues[4] = {478, 256, 256, 497};
constexpr int32_t kAwbCoef[6] = {-102, 358, 0, 183957, 128, -135938};

/* A matrix coefficient as the AWB library stores it: sign in bit 15, magnitude below. */
constexpr uint16_t sign_magnitude(int v)
{
    return v < 0 ? static_cast<uint16_t>(0x8000 | -v) : static_cast<uint16_t>(v);
}

constexpr int from_sign_magnitude(uint16_t v)
{
    return (v & 0x8000) != 0 ? -(v & 0x7FFF) : v;
}

/* One calibrated colour matrix, rows as signed values. */
struct CalibMatrix {
    int temp;
    int m[9];
};

/* Entry count in use, then up to seven matrices by falling temperature. */
struct CalibMatrices {
    int count;
    CalibMatrix entry[AWB_MATRIX_ENTRIES];
};

/* Every row of a colour matrix sums to 256 (1.0): grey stays grey. */
constexpr int kMatrixUnity = 256;

/*
 * Stores the matrices in the AWB library's form. Entries from count on hold
 * the identity at their own temperature. Refuses a matrix whose row does not
 * sum to unity or whose coefficient does not fit the 15-bit magnitude, and
 * temperatures that do not fall.
 */
constexpr AwbMatrixTable build_matrices(const CalibMatrices &src)
{
    AwbMatrixTable t = {};
    t.count = static_cast<uint16_t>(src.count);
    for (size_t i = 0; i < AWB_MATRIX_ENTRIES; ++i) {
        const CalibMatrix &e = src.entry[i];
        const bool identity = static_cast<int>(i) >= src.count;
        t.entry[i].temp = static_cast<uint16_t>(e.temp);
        tune::require(i == 0 || e.temp < src.entry[i - 1].temp);
        for (size_t r = 0; r < 3; ++r) {
            int sum = 0;
            for (size_t c = 0; c < 3; ++c) {
                const int v = identity ? (r == c ? kMatrixUnity : 0) : e.m[3 * r + c];
                tune::require(v > -0x8000 && v < 0x8000);
                t.entry[i].matrix[3 * r + c] = sign_magnitude(v);
                sum += from_sign_magnitude(t.entry[i].matrix[3 * r + c]);
            }
            tune::require(sum == kMatrixUnity);
        }
    }
    return t;
}

constexpr AwbMatrixTable kAwbMatrixLinear = build_matrices({4,
                                                            {
                                                                {6500, {455, -185, -14, -34, 321, -31, 28, -149, 377}},
                                                                {5000, {448, -149, -43, -72, 350, -22, 26, -170, 400}},
                                                                {3800, {520, -267, 3, -59, 322, -7, 24, -212, 444}},
                                                                {2800, {479, -203, -20, -72, 330, -2, 59, -286, 483}},
                                                                {1600, {}},
                                                                {1400, {}},
                                                                {1000, {}},
                                                            }});

constexpr AwbMatrixTable kAwbMatrixWdr = build_matrices({3,
                                                         {
                                                             {4900, {387, -115, -16, -98, 397, -43, -24, -169, 449}},
                                                             {3850, {397, -140, -1, -110, 382, -16, -13, -223, 492}},
                                                             {2650, {535, -275, -4, -108, 384, -20, -10, -217, 483}},
                                                             {2100, {}},
                                                             {1600, {}},
                                                             {1400, {}},
                                                             {1000, {}},
                                                         }});

/* Sixteen non-increasing steps per mode. */
constexpr AwbStepTable kAwbStepLinear = {1, {128, 120, 115, 110, 105, 95, 88, 80, 72, 64, 56, 56, 56, 56, 56, 56}};
constexpr AwbStepTable kAwbStepWdr = {1, {80, 80, 75, 75, 70, 65, 60, 55, 50, 40, 30, 20, 20, 20, 20, 20}};

constexpr bool steps_never_rise(const AwbStepTable &t)
{
    for (size_t i = 1; i < AWB_STEP_COUNT; ++i) {
        if (t.steps[i] > t.steps[i - 1]) {
            return false;
        }
    }
    return true;
}
static_assert(steps_never_rise(kAwbStepLinear) && steps_never_rise(kAwbStepWdr));

/* The calibration that does not depend on pipe or mode (offsets 0 to 39). */
void fill_calibration(AwbSnsDefault &rec)
{
    rec.calib_temp = kAwbCalibTemp;
    memcpy(rec.calib_values, kAwbCalibValues, sizeof rec.calib_values);
    memcpy(rec.coef, kAwbCoef, sizeof rec.coef);
    rec.param_24 = 0;
    rec.param_26 = 0;
}

/* The host's start values for the pipe, taken as they stand. */
void fill_start_values(AwbSnsDefault &rec, const SnsInitValues &init)
{
    memcpy(rec.awb_init_gain, init.awb_init_gain, sizeof rec.awb_init_gain);
    memcpy(rec.awb_init_pair, init.awb_init_pair, sizeof rec.awb_init_pair);
}

} /* namespace */
} /* namespace vm415k */

extern "C" int32_t cmos_get_awb_default(int32_t pipe, AwbSnsDefault *record)
{
    if (record == nullptr) {
        vm415k::report<diag::kAwbDefaultRecord>();
        return SNS_ERR_NULL_PTR;
    }
    /* Null also for a pipe index out of range, so g_astInitValues[pipe] below is safe. */
    const SnsCtx *ctx = vm415k::pipe_ctx(pipe);
    if (ctx == nullptr) {
        vm415k::report<diag::kAwbDefaultState>();
        return SNS_ERR_NULL_PTR;
    }

    memset(record, 0, sizeof *record);
    vm415k::fill_calibration(*record);
    /* The WDR tables for a frame with a short exposure. */
    const bool wdr = vm415k::sensor::has_short_frame(vm415k::frame_of(ctx));
    record->matrix_table = wdr ? vm415k::kAwbMatrixWdr : vm415k::kAwbMatrixLinear;
    record->step_table = wdr ? vm415k::kAwbStepWdr : vm415k::kAwbStepLinear;
    vm415k::fill_start_values(*record, vm415k::g_astInitValues[pipe]);
    return 0;
}
