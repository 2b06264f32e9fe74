/*
 * ISP firmware callbacks: the default record of the image pipeline and the
 * black level.
 *
 * The default record hands the firmware the tuning blocks of the pipe's WDR
 * mode by address (they stay valid while the library is loaded) and carries
 * the coefficient table and a few sensor fields by value.
 */
#include <string.h>

#include "pipeline_defaults/isp_tuning.h"
#include "sensor_object/sns_internal.h"

namespace vm415k {
namespace {

/* Fixed flag bytes; the firmware reads them independently of the slots. */
constexpr uint8_t kIspFlags[3] = {0x7B, 0x6F, 0x00};

/* The 12 bytes at param_2e4, copied as one block. */
constexpr uint16_t kIspParam2e4[6] = {378, 256, 430, 439, 256, 439};
static_assert(sizeof(kIspParam2e4) == sizeof(IspSnsDefault::param_2e4));

/* param_2f0 in 2-to-1 line WDR; 0 in linear. */
constexpr uint32_t kIspParam2f0Wdr = 256;

constexpr uint8_t kSampleBits = 10;
constexpr uint32_t kSampleMax = (1u << kSampleBits) - 1;

/* Black level of each of the four colour channels, all pipes and modes. */
constexpr uint16_t kBlackLevel = 259;

/* Whether the pipe's frame carries a short exposure (2-to-1 line WDR). */
bool wdr_frame(const SnsCtx &ctx)
{
    return sensor::has_short_frame(frame_of(&ctx));
}

/* Slot pointers of the mode: linear unless the pipe's frame has a short exposure. */
const IspTuneSet &tuning_for(const SnsCtx &ctx)
{
    return wdr_frame(ctx) ? g_stIspTuneWdr : g_stIspTuneLinear;
}

/* The sensor and sample fields, the same in both modes. */
void fill_sensor_fields(IspSnsDefault &rec, const SnsCtx &ctx)
{
    rec.sensor_id = SNS_VM415K_SENSOR_ID;
    rec.image_mode = ctx.image_mode;
    rec.param_2b8 = 1;
    rec.sample_bits = kSampleBits;
    rec.param_2bd = 0;
    rec.param_2be = 1;
    rec.param_2bf = 2;
    rec.param_2c0 = 1;
    rec.param_2c4 = 2;
    rec.param_2c6 = 2;
    rec.sample_max = kSampleMax;
    rec.param_2cc = 1;
    rec.param_2d0 = 1;
    rec.param_2d4 = 1;
    rec.param_2d8 = 1;
    rec.param_2dc = 2;
    rec.param_2de = 2;
    rec.param_2e0 = 0;
    rec.param_2e1 = 1;
    rec.param_2e2 = 1;
    rec.param_2e3 = 2;
    memcpy(rec.param_2e4, kIspParam2e4, sizeof rec.param_2e4);
}

} /* namespace */
} /* namespace vm415k */

extern "C" {

int32_t cmos_get_isp_default(int32_t pipe, IspSnsDefault *record)
{
    if (record == nullptr) {
        vm415k::report<diag::kIspDefaultRecord>();
        return SNS_ERR_NULL_PTR;
    }
    const SnsCtx *ctx = vm415k::pipe_ctx(pipe);
    if (ctx == nullptr) {
        vm415k::report<diag::kIspDefaultState>();
        return SNS_ERR_NULL_PTR;
    }

    memset(record, 0, sizeof *record);
    memcpy(record->flags, vm415k::kIspFlags, sizeof record->flags);

    /* Slots 2, 12 and 13 of the linear set and 12 and 13 of the WDR set are null. */
    const vm415k::IspTuneSet &set = vm415k::tuning_for(*ctx);
    for (size_t k = 0; k < ISP_TUNING_SLOTS; ++k) {
        record->tuning_ptr[k] = set.slot[k];
    }
    if (vm415k::wdr_frame(*ctx)) {
        record->param_2f0 = vm415k::kIspParam2f0Wdr;
    }

    memcpy(&record->coef_table, &vm415k::g_stIspCoefTable, sizeof record->coef_table);
    vm415k::fill_sensor_fields(*record, *ctx);
    return 0;
}

int32_t cmos_get_isp_black_level(int32_t pipe, IspBlackLevel *record)
{
    if (record == nullptr) {
        vm415k::report<diag::kBlackLevelRecord>();
        return SNS_ERR_NULL_PTR;
    }
    /* The pipe must be registered; none of its state is read. */
    if (vm415k::pipe_ctx(pipe) == nullptr) {
        vm415k::report<diag::kBlackLevelState>();
        return SNS_ERR_NULL_PTR;
    }
    /* Only these 12 bytes belong to the library; the rest of the firmware's record stays as it is. */
    record->head_word = 0;
    for (uint16_t &level : record->black_level) {
        level = vm415k::kBlackLevel;
    }
    return 0;
}

} /* extern "C" */
