// The AE library's exposure-loop defaults, and the module values that the
// exposure callbacks share across pipes.
#include <string.h>

#include "exposure/exposure_common.h"

using vm415k::g_as32FswdrMode;
using vm415k::g_astInitValues;
using vm415k::pipe_ctx;
using vm415k::report;

namespace {

// Built-in start exposure when the host set none.
constexpr uint32_t kAeInitValueDefault = 148859;


// Gain limits in 1/128, as the sensor description gives them.
constexpr uint32_t kAgainMax = vm415k::sensor::kAeAgainMax;
constexpr uint32_t kAgainMin = vm415k::sensor::kAeAgainMin;
constexpr uint32_t kDgainMax = vm415k::sensor::kAeDgainMax;
constexpr uint32_t kDgainMin = vm415k::sensor::kAeDgainMin;
constexpr float kGainRes = vm415k::sensor::kGainStep; // one step of 1/128

constexpr int32_t kFswdrModeLongOnly = 1;

// What the image mode gives the record.
struct ImageModeTiming {
    uint32_t full_lines_std; // half-lines
    float rate;              // frames per second of the standard frame
    bool has_int_time_res;   // whether the exposure resolution is known
    float int_time_res;      // half-lines per exposure step
};

// The timing of the pipe's image mode; none before sensor_global_init has
// set the pipe up.
ImageModeTiming image_mode_timing(const vm415k::sensor::SensorMode *mode)
{
    if (mode == nullptr) {
        return {0, 0.0f, false, 0.0f};
    }
    return {vm415k::sensor::full_lines_std(*mode), mode->timing.fps_max, true, mode->int_time_res};
}

// Fields that are the same in both WDR modes.
void fill_common(AeSnsDefault *record, const ImageModeTiming &timing)
{
    if (timing.has_int_time_res) {
        record->int_time_res_mode = 1;
        record->int_time_res = timing.int_time_res;
        record->int_time_res_aux = 0;
    }
    record->param_0c = 12800;
    record->full_lines_std = timing.full_lines_std;
    record->full_lines_max = vm415k::kFullLinesMax;
    record->again_res_mode = 1;
    record->again_res = kGainRes;
    record->dgain_res_mode = 1;
    record->dgain_res = kGainRes;
    record->param_84 = 512;
    record->param_88 = 256;
    record->param_8c = 8;
    record->param_1a0 = 0;
    record->param_1a4 = 0;
    record->param_de4 = 9;
    record->param_de8 = 5;
}

// Half a second of lines: the host's value, or the standard frame at its rate.
uint32_t lines_per_500ms(int32_t pipe, const ImageModeTiming &timing)
{
    uint32_t from_host = g_astInitValues[pipe].lines_per_500ms;
    if (from_host != 0) {
        return from_host;
    }
    float lines = static_cast<float>(timing.full_lines_std) * timing.rate * 0.5f;
    return vm415k::trunc_to_u32(lines);
}

void fill_gain_limits(AeSnsDefault *record)
{
    record->again_max = kAgainMax;
    record->again_min = kAgainMin;
    record->again_max2 = kAgainMax;
    record->again_min2 = kAgainMin;
    record->dgain_max = kDgainMax;
    record->dgain_min = kDgainMin;
    record->dgain_max2 = kDgainMax;
    record->dgain_min2 = kDgainMin;
}

void fill_exposure_params(AeSnsDefault *record, const uint8_t (&params)[5], uint32_t int_time_max,
                          uint32_t int_time_min)
{
    record->param_00 = params[0];
    record->param_01 = params[1];
    record->param_02 = params[2];
    record->param_03 = params[3];
    record->param_04 = params[4];
    record->int_time_max = int_time_max;
    record->int_time_min = int_time_min;
    record->int_time_max2 = 0xffff;
    record->int_time_min2 = int_time_min;
    fill_gain_limits(record);
}

void fill_linear(AeSnsDefault *record, uint32_t int_time_max)
{
    constexpr uint8_t kParams[5] = {13, 40, 96, 128, 64};
    fill_exposure_params(record, kParams, int_time_max, 2);
    record->param_dec = 0;
}

void fill_wdr(AeSnsDefault *record, uint32_t int_time_max, int32_t fswdr_mode)
{
    constexpr uint8_t kParams[5] = {12, 24, 96, 128, 64};
    fill_exposure_params(record, kParams, int_time_max, 1);
    if (fswdr_mode == kFswdrModeLongOnly) {
        record->param_dec = 0;
        return;
    }
    record->param_dec = 1;
    record->param_df4 = 1024;
    record->param_df8 = 1024;
    record->param_5b0 = 0;
    record->param_5b4 = 1024;
    record->param_5b8 = 64;
    record->param_5bc = 64;
}

} // namespace

extern "C" {

int32_t cmos_get_ae_default(int32_t pipe, AeSnsDefault *record)
{
    if (record == nullptr) {
        report<diag::kAeDefaultRecord>();
        return SNS_ERR_NULL_PTR;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kAeDefaultState>();
        return SNS_ERR_NULL_PTR;
    }
    memset(record->block_9c, 0, sizeof record->block_9c);

    const ImageModeTiming timing = image_mode_timing(vm415k::mode_of(ctx));
    // The standard frame replaces whatever a frame-rate change left here;
    // the current frame length and its register slots stay as they are.
    ctx->full_lines_std = timing.full_lines_std;
    fill_common(record, timing);

    record->lines_per_500ms = lines_per_500ms(pipe, timing);
    uint32_t ae_init = g_astInitValues[pipe].ae_init_value;
    record->ae_init_value = ae_init != 0 ? ae_init : kAeInitValueDefault;

    // The exposure maximum of the standard frame; with a short frame the
    // long frame gives up the short frame's share.
    const vm415k::sensor::SensorMode &frame = vm415k::frame_of(ctx);
    const uint32_t int_time_max = vm415k::int_time_max_for(frame, timing.full_lines_std);
    if (vm415k::sensor::has_short_frame(frame)) {
        fill_wdr(record, int_time_max, g_as32FswdrMode[pipe]);
    } else {
        fill_linear(record, int_time_max);
    }
    return 0;
}

} // extern "C"
