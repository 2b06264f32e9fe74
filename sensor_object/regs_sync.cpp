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

/*
 * Per pipe, the slots whose update flag is set in the record handed out last
 * (regs[1], and regs[0] and the firmware's copy alike), bit i for slot i.
 * Only this file sets or clears those flags, so the compare path keeps them
 * in this word and visits a flag only where it changes, instead of reading
 * every flag of the record each frame. A flag written into the pipe's records
 * from outside is not noticed.
 */
constinit uint32_t g_au32MarkedSlots[SNS_PIPE_COUNT] = {};

uint32_t slot_bit(uint32_t slot) { return 1u << slot; }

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
    g_au32MarkedSlots[pipe] = slot_bit(regs.reg_count) - 1u;
    ctx->sync_ready = 1;
}

// Builds the record, hands it out and keeps it as the reference for the next
// comparison: everything in regs[0] may have changed. Once per layout, so out
// of the way of the path every frame takes.
[[gnu::noinline, gnu::cold]] void build_and_hand_out(int32_t pipe, SnsCtx *ctx, SnsRegsInfo *out)
{
    build_sync_record(pipe, ctx);
    memcpy(out, &ctx->regs[0], sizeof *out);
    memcpy(&ctx->regs[1], &ctx->regs[0], sizeof ctx->regs[1]);
}

// A slot's update flag, in the current record, the last one handed out and
// the firmware's copy of it alike.
inline void set_flag(SnsRegSlot &now, SnsRegSlot &last, SnsRegSlot &out, uint32_t update)
{
    now.update = update;
    last.update = update;
    out.update = update;
}

/*
 * One slot of the compare path, in the last record handed out (regs[1]) and
 * in the firmware's copy of it: changed data of the current record go over.
 * The straight path is the unchanged slot: most slots keep their data from
 * one frame to the next. Gives the slot's bit when its data changed.
 */
inline uint32_t carry_slot(const SnsRegSlot &now, SnsRegSlot &last, SnsRegSlot &out, uint32_t slot)
{
    const uint32_t data = now.data;
    if (data == last.data) [[likely]] {
        return 0;
    }
    last.data = data;
    out.data = data;
    return slot_bit(slot);
}

// The slots in use, unrolled for the two layouts (8 slots in linear mode, 15
// in 2-to-1 line WDR): the slots whose data changed.
template <uint32_t N>
uint32_t carry_slots(const SnsRegsInfo &current, SnsRegsInfo &previous, SnsRegsInfo *__restrict out)
{
    uint32_t changed = 0;
#pragma GCC unroll 15
    for (uint32_t i = 0; i < N; ++i) {
        changed |= carry_slot(current.slots[i], previous.slots[i], out->slots[i], i);
    }
    return changed;
}

// The slots whose flag differs from what the comparison gives now: a slot is
// marked exactly when its data changed. A running exposure loop seldom gets
// here.
[[gnu::noinline]] void remark_slots(SnsRegsInfo &current, SnsRegsInfo &previous, SnsRegsInfo *__restrict out,
                                    uint32_t differ, uint32_t changed)
{
    while (differ != 0) {
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(differ));
        differ &= differ - 1u;
        set_flag(current.slots[slot], previous.slots[slot], out->slots[slot], (changed >> slot) & 1u);
    }
}

// The flags of the slot array as a mask of slots, after a hand-out that did
// not go through the mask.
uint32_t marked_slots(const SnsRegsInfo &regs)
{
    uint32_t marked = 0;
    for (uint32_t i = 0; i < SNS_REG_SLOTS_USED; ++i) {
        marked |= regs.slots[i].update != 0 ? slot_bit(i) : 0u;
    }
    return marked;
}

// The compare path as written: mark each slot below the count by its data,
// then hand the current record out and keep it. For a slot count the build
// never makes, which only a write over the record from outside can leave;
// the slot array bounds the count.
[[gnu::noinline, gnu::cold]] void compare_and_hand_out(int32_t pipe, SnsRegsInfo &current, SnsRegsInfo &previous,
                                                     SnsRegsInfo *__restrict out)
{
    const uint32_t count = current.reg_count < SNS_REG_SLOTS_USED ? current.reg_count : SNS_REG_SLOTS_USED;
    for (uint32_t i = 0; i < count; ++i) {
        current.slots[i].update = current.slots[i].data != previous.slots[i].data ? 1u : 0u;
    }
    memcpy(out, &current, sizeof *out);
    memcpy(&previous, &current, sizeof previous);
    g_au32MarkedSlots[pipe] = marked_slots(previous);
}

// An empty asm that may change the pointer, as far as the compiler knows:
// addresses within the record are then derived from it again after a call,
// instead of each being kept in a callee-saved register of its own across it
// (each such register is one more store and load on every frame).
inline void forget_value(SnsCtx *&ctx) { asm("" : "+r"(ctx)); }

/*
 * The compare path, run every frame. regs[1] equals regs[0] byte for byte
 * after every collection, and until the next one only the slot data of
 * regs[0] change, and only in the slots in use (anything that changes the
 * layout clears sync_ready and so leads to a build). So the record handed out
 * last time is the record to hand out now but for the slots in use: the
 * firmware gets one full copy of regs[1], then each slot in use is carried
 * over from regs[0], and the flags change where the slots marked now differ
 * from those marked last time. One function per layout, so that the count is
 * known without keeping it across the copy: only the pipe's state record and
 * its mask stay live over the call.
 */
template <uint32_t N>
void copy_and_carry(SnsCtx *ctx, uint32_t &marked, SnsRegsInfo *__restrict out)
{
    // memcpy gives the firmware's record back: one register fewer to keep
    // across the call.
    SnsRegsInfo *copy = static_cast<SnsRegsInfo *>(memcpy(out, &ctx->regs[1], sizeof *out));
    forget_value(ctx);
    const uint32_t changed = carry_slots<N>(ctx->regs[0], ctx->regs[1], copy);
    if (changed != marked) [[unlikely]] {
        remark_slots(ctx->regs[0], ctx->regs[1], copy, changed ^ marked, changed);
        marked = changed;
    }
}

void hand_out_changes(int32_t pipe, SnsCtx *ctx, SnsRegsInfo *__restrict out)
{
    const uint32_t count = ctx->regs[0].reg_count;
    if (count == SNS_REG_SLOTS_LINEAR) {
        copy_and_carry<SNS_REG_SLOTS_LINEAR>(ctx, g_au32MarkedSlots[pipe], out);
    } else if (count == SNS_REG_SLOTS_USED) {
        copy_and_carry<SNS_REG_SLOTS_USED>(ctx, g_au32MarkedSlots[pipe], out);
    } else {
        compare_and_hand_out(pipe, ctx->regs[0], ctx->regs[1], out);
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
    // regs[0]'s own diff_only is never set, so the firmware finds 0 in it.
    if (ctx->sync_ready != 0 && out->diff_only != 0) {
        hand_out_changes(pipe, ctx, out);
    } else {
        build_and_hand_out(pipe, ctx, out);
    }
    return 0;
}

} // extern "C"
