// The pipe's state defaults and the register-sync record the ISP firmware
// collects every frame.
#include <string.h>

#include "sensor_object/sns_internal.h"

using vm415k::pipe_ctx;
using vm415k::report;

extern "C" {

// Addressing of every slot, read at each build of the record.
constinit const uint8_t vm415k_i2c_addr = vm415k::sensor::kBusAddr8;
constinit const int32_t vm415k_addr_byte = vm415k::sensor::kRegAddrBytes;
constinit const int32_t vm415k_data_byte = vm415k::sensor::kRegDataBytes;

} // extern "C"

namespace {

// What the slots of both modes hold after sensor_global_init: the longest
// exposure of the default mode's standard frame at gain 1, and that frame.
void reset_slot_data(SnsCtx *ctx)
{
    using namespace vm415k;
    constexpr const sensor::SensorMode &mode = sensor::kModeDefault;
    set_sync_reg(ctx, kSyncExposure, sensor::full_lines_std(mode) - mode.exposure_margin);
    set_sync_reg(ctx, kSyncDgain, sensor::kDgainUnity);
    set_sync_reg(ctx, kSyncAgain, sensor::kAgainUnity);
    set_sync_reg(ctx, kSyncFrameLength, mode.timing.frame_lines);
}

// Lays the slots out for the pipe's frame and marks all of them for writing.
// The data fields keep what the exposure callbacks put there.
void build_sync_record(int32_t pipe, SnsCtx *ctx)
{
    SnsRegsInfo &regs = ctx->regs[0];
    regs.bus_type = 0;
    regs.reg_count = vm415k::frame_of(ctx).sync_slots;
    regs.delay_max = vm415k::sensor::kSyncDelayMax;
    regs.i2c_bus = g_aunVm415kBusInfo[pipe].i2c_dev;
    for (uint32_t i = 0; i < regs.reg_count; ++i) {
        SnsRegSlot &slot = regs.slots[i];
        slot.update = 1;
        slot.dev_addr = vm415k_i2c_addr;
        slot.addr_bytes = static_cast<uint32_t>(vm415k_addr_byte);
        slot.data_bytes = static_cast<uint32_t>(vm415k_data_byte);
        slot.reg_addr = vm415k::kSlotTable.slot[i].reg_addr;
        slot.delay_frames = vm415k::kSlotTable.slot[i].delay_frames;
    }
    ctx->sync_ready = 1;
}

// Marks each slot in use whose data differ from the record handed out last
// time. A count written over the record from outside is bounded by the slot
// array.
void mark_changed_slots(SnsRegsInfo &current, const SnsRegsInfo &previous)
{
    const uint32_t count = current.reg_count < SNS_REG_SLOTS_USED ? current.reg_count : SNS_REG_SLOTS_USED;
    for (uint32_t i = 0; i < count; ++i) {
        current.slots[i].update = current.slots[i].data != previous.slots[i].data ? 1u : 0u;
    }
}

/*
 * The compare path: marks the changed slots in the current record (regs[0])
 * and keeps it in regs[1] as the reference for the next comparison.
 *
 * regs[1] equals regs[0] after every collection, and until the next one only
 * the data of the slots in use change in regs[0]: the exposure callbacks write
 * nothing else, and anything that changes the layout clears sync_ready and so
 * leads to a build. So each slot in use is compared and marked, and its flag
 * and data carried into regs[1], which then equals regs[0] again without a
 * copy of the whole record. A count that differs from the last hand-out can
 * only come from a write over the record from outside; then the slots are
 * marked as they stand and the whole record is copied.
 */
void compare_and_keep(SnsRegsInfo &current, SnsRegsInfo &previous)
{
    if (current.reg_count != previous.reg_count || current.reg_count > SNS_REG_SLOTS_USED) [[unlikely]] {
        mark_changed_slots(current, previous);
        memcpy(&previous, &current, sizeof previous);
        return;
    }
    // Only what changes is written. In a steady scene a slot keeps its data
    // from frame to frame, and its flag changes only on the frames where it
    // starts or stops changing: the writes are marked unlikely, which puts
    // them out of the loop's straight path. The loop then takes one branch
    // per slot whether the slot changed or not; a taken branch costs about
    // as much as a slot's compare (docs/performance.md).
    const uint32_t count = current.reg_count;
    for (uint32_t i = 0; i < count; ++i) {
        SnsRegSlot &now = current.slots[i];
        SnsRegSlot &last = previous.slots[i];
        const uint32_t update = now.data != last.data ? 1u : 0u;
        if (now.update != update) [[unlikely]] {
            now.update = update;
            last.update = update;
        }
        if (update != 0) [[unlikely]] {
            last.data = now.data;
        }
    }
}

} // namespace

extern "C" {

void sensor_global_init(int32_t pipe)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kGlobalInitState>();
        return;
    }
    constexpr const vm415k::sensor::SensorMode &mode = vm415k::sensor::kModeDefault;
    ctx->full_lines_std = vm415k::sensor::full_lines_std(mode);
    ctx->full_lines = vm415k::sensor::full_lines_std(mode);
    ctx->image_mode = mode.image_mode;
    ctx->init_done = 0;
    ctx->sync_ready = 0;
    ctx->wdr_mode = mode.wdr_mode;
    // No slot has an address until the next collection builds the layout.
    memset(ctx->regs, 0, sizeof ctx->regs);
    reset_slot_data(ctx);
}

int32_t cmos_get_sns_regs_info(int32_t pipe, SnsRegsInfo *out)
{
    if (out == nullptr) {
        report<diag::kRegsInfoRecord>();
        return SNS_ERR_NULL_PTR;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kRegsInfoState>();
        return SNS_ERR_NULL_PTR;
    }
    // The firmware's diff_only is only looked at once a layout exists.
    // regs[0]'s own diff_only is never set, so the firmware finds 0 in it.
    // The compare path runs every frame, the build only after a mode change.
    if (ctx->sync_ready != 0 && out->diff_only != 0) [[likely]] {
        compare_and_keep(ctx->regs[0], ctx->regs[1]);
        memcpy(out, &ctx->regs[0], sizeof *out);
    } else {
        build_sync_record(pipe, ctx);
        memcpy(out, &ctx->regs[0], sizeof *out);
        memcpy(&ctx->regs[1], &ctx->regs[0], sizeof ctx->regs[1]);
    }
    return 0;
}

} // extern "C"
