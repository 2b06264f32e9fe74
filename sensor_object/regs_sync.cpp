// The pipe's state defaults and the register-sync record the ISP firmware
// collects every frame.
#include <string.h>

#include "sensor_object/sns_internal.h"

using vm415k::pipe_ctx;
using vm415k::report_null;

extern "C" {

// Addressing of every slot, read at each build of the record.
constinit const uint8_t vm415k_i2c_addr = 0x60;  // 7-bit 0x30, shifted left
constinit const int32_t vm415k_addr_byte = 2;
constinit const int32_t vm415k_data_byte = 1;

} // extern "C"

namespace {

struct SlotLayout {
    uint16_t reg_addr;
    uint8_t delay_frames;
    uint8_t reset_data; // data after sensor_global_init (slots 0 to 7)
};

// Slots 0 to 7 serve both modes; 8 to 14 only 2-to-1 line WDR. The reset data
// encode an exposure of 0x8c2 half-lines (2250 - 8) and a frame length of
// 0x465 lines (2250 half-lines).
constexpr SlotLayout kSlotLayout[SNS_REG_SLOTS_USED] = {
    {0x3e00, 0, 0x00}, // exposure bits 15..12
    {0x3e01, 0, 0x8c}, // exposure bits 11..4
    {0x3e02, 0, 0x20}, // exposure bits 3..0 in bits 7..4
    {0x3e06, 0, 0x00}, // digital-gain code, coarse
    {0x3e07, 0, 0x80}, // digital-gain code, fine
    {0x3e09, 0, 0x00}, // analogue-gain code
    {0x320e, 0, 0x04}, // frame length in lines, high byte
    {0x320f, 0, 0x65}, // frame length in lines, low byte
    {0x3e04, 0, 0},    // short-frame exposure bits 11..4
    {0x3e05, 0, 0},    // short-frame exposure bits 3..0 in bits 7..4
    {0x3e10, 0, 0},    // short-frame digital-gain code, coarse
    {0x3e11, 0, 0},    // short-frame digital-gain code, fine
    {0x3e12, 0, 0},    // short-frame analogue-gain code
    {0x3e23, 2, 0},    // short-frame exposure limit, high byte
    {0x3e24, 2, 0},    // short-frame exposure limit, low byte
};

constexpr uint8_t kSyncDelayMax = 2;

uint32_t slots_for_mode(uint32_t wdr_mode)
{
    return wdr_mode == vm415k::kWdrMode2To1Line ? SNS_REG_SLOTS_USED : SNS_REG_SLOTS_LINEAR;
}

// Lays the slots out for the current mode and marks all of them for writing.
// The data fields keep what the exposure callbacks put there.
void build_sync_record(int32_t pipe, SnsCtx *ctx)
{
    SnsRegsInfo &regs = ctx->regs[0];
    regs.bus_type = 0;
    regs.reg_count = slots_for_mode(ctx->wdr_mode);
    regs.delay_max = kSyncDelayMax;
    regs.i2c_bus = g_aunVm415kBusInfo[pipe].i2c_dev;
    for (uint32_t i = 0; i < regs.reg_count; ++i) {
        SnsRegSlot &slot = regs.slots[i];
        slot.update = 1;
        slot.dev_addr = vm415k_i2c_addr;
        slot.addr_bytes = static_cast<uint32_t>(vm415k_addr_byte);
        slot.data_bytes = static_cast<uint32_t>(vm415k_data_byte);
        slot.reg_addr = kSlotLayout[i].reg_addr;
        slot.delay_frames = kSlotLayout[i].delay_frames;
    }
    ctx->sync_ready = 1;
}

// Marks exactly the slots whose data changed since the last hand-out.
void mark_changed_slots(SnsCtx *ctx)
{
    SnsRegsInfo &current = ctx->regs[0];
    const SnsRegsInfo &previous = ctx->regs[1];
    for (uint32_t i = 0; i < current.reg_count && i < SNS_REG_SLOTS_USED; ++i) {
        current.slots[i].update = current.slots[i].data != previous.slots[i].data ? 1u : 0u;
    }
}

} // namespace

extern "C" {

void sensor_global_init(int32_t pipe)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report_null("sensor_global_init", 990);
        return;
    }
    ctx->full_lines_std = vm415k::kFullLinesStdLinear;
    ctx->full_lines = vm415k::kFullLinesStdLinear;
    ctx->image_mode = vm415k::kImageModeLinear1080p30;
    ctx->init_done = 0;
    ctx->sync_ready = 0;
    ctx->wdr_mode = vm415k::kWdrModeLinear;
    // No slot has an address until the next collection builds the layout.
    memset(ctx->regs, 0, sizeof ctx->regs);
    for (uint32_t i = 0; i < SNS_REG_SLOTS_LINEAR; ++i) {
        ctx->regs[0].slots[i].data = kSlotLayout[i].reset_data;
    }
}

int32_t cmos_get_sns_regs_info(int32_t pipe, SnsRegsInfo *out)
{
    if (out == nullptr) {
        report_null("cmos_get_sns_regs_info", 856);
        return SNS_ERR_NULL_PTR;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report_null("cmos_get_sns_regs_info", 858);
        return SNS_ERR_NULL_PTR;
    }
    // The firmware's diff_only is only looked at once a layout exists.
    if (ctx->sync_ready != 0 && out->diff_only != 0) {
        mark_changed_slots(ctx);
    } else {
        build_sync_record(pipe, ctx);
    }
    // regs[0]'s own diff_only is never set, so the firmware finds 0 in it.
    memcpy(out, &ctx->regs[0], sizeof *out);
    memcpy(&ctx->regs[1], &ctx->regs[0], sizeof ctx->regs[1]);
    return 0;
}

} // extern "C"
