// sensor_global_init and the register-sync record the firmware collects.
#include <algorithm>
#include <cstring>

#include "tests/common/lib_fixture.h"

namespace {

using vt::Capture;
using vt::null_diag;

// The expected register address and delay of one slot; the index in kSlots is the slot number in
// the record.
struct SlotSpec {
    uint32_t reg_addr;
    uint8_t delay_frames;
};

// The sensor registers behind slots 0 to 14.
constexpr SlotSpec kSlots[15] = {
    {0x3e00, 0}, {0x3e01, 0}, {0x3e02, 0}, {0x3e06, 0}, {0x3e07, 0}, {0x3e09, 0}, {0x320e, 0}, {0x320f, 0},
    {0x3e04, 0}, {0x3e05, 0}, {0x3e10, 0}, {0x3e11, 0}, {0x3e12, 0}, {0x3e23, 2}, {0x3e24, 2},
};
// Slot data after sensor_global_init, with the same index as kSlots. The list ends at slot 7
// because the later slots start out as zero.
constexpr uint32_t kResetData[8] = {0x00, 0x8c, 0x20, 0x00, 0x80, 0x00, 0x04, 0x65};

class RegsSync : public vt::LibTest {
protected:
    // The Capture swallows the mode banner. A failed ASSERT here leaves only this helper, so the
    // calling test goes on. A successful call also clears sync_ready, so the next collection is a
    // full build.
    void set_wdr(int32_t pipe, uint32_t mode)
    {
        Capture quiet;
        ASSERT_EQ(isp(pipe).set_wdr_mode(pipe, mode), 0);
    }
    static bool all_zero(const uint8_t *p, size_t n)
    {
        return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
    }
};

TEST_F(RegsSync, GlobalInitGivesLinearDefaultsAndAnUnbuiltRecord)
{
    // Registers without the usual setup, because the test makes the sensor_global_init call itself
    // after spoiling the record.
    ASSERT_EQ(register_pipe(0), 0);
    SnsCtx *ctx = lib_.ctx[0];
    ctx->init_done = 1;
    ctx->sync_ready = 1;
    ctx->wdr_mode = 3;
    // Covers both the current record and the last hand-out, so leftovers in either one would fail
    // the comparisons below.
    std::memset(ctx->regs, 0x5a, sizeof ctx->regs);
    isp(0).sensor_global_init(0);
    EXPECT_EQ(ctx->init_done, 0u);
    EXPECT_EQ(ctx->sync_ready, 0u);
    EXPECT_EQ(ctx->wdr_mode, 0u);
    EXPECT_EQ(ctx->image_mode, 1);
    EXPECT_EQ(ctx->full_lines, 2250u);
    EXPECT_EQ(ctx->full_lines_std, 2250u);
    EXPECT_EQ(ctx->regs[0].reg_count, 0u);
    // Only the data of slots 0 to 7 are set; everything else of both records is zero.
    SnsRegsInfo expected;
    // The whole object is cleared with memset because memcmp below also compares any padding
    // bytes.
    std::memset(&expected, 0, sizeof expected);
    for (int i = 0; i < 8; ++i) {
        expected.slots[i].data = kResetData[i];
    }
    EXPECT_EQ(std::memcmp(&ctx->regs[0], &expected, sizeof expected), 0);
    EXPECT_TRUE(all_zero(reinterpret_cast<const uint8_t *>(&ctx->regs[1]), sizeof ctx->regs[1]));
}

TEST_F(RegsSync, FirstLinearCollectionBuildsEightSlotsAllMarked)
{
    // Set before setup_pipe, so the 5 expected below also shows that the setup leaves the bus
    // number alone.
    ASSERT_EQ(lib_.obj->set_bus_info(0, 5), 0);
    setup_pipe(0);
    SnsRegsInfo out;
    std::memset(&out, 0xcc, sizeof out); // stale bytes everywhere, diff_only non-zero
    ASSERT_EQ(isp(0).get_sns_regs_info(0, &out), 0);
    EXPECT_EQ(out.bus_type, 0u);
    EXPECT_EQ(out.reg_count, 8u);
    // The record states a maximum delay of 2 although none of the eight linear slots has a delay.
    EXPECT_EQ(out.delay_max, 2);
    EXPECT_EQ(out.i2c_bus, 5);
    EXPECT_EQ(out.diff_only, 0u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.slots[i].update, 1u);
        EXPECT_EQ(out.slots[i].delay_frames, 0);
        EXPECT_EQ(out.slots[i].dev_addr, 0x60);
        EXPECT_EQ(out.slots[i].reg_addr, kSlots[i].reg_addr);
        EXPECT_EQ(out.slots[i].addr_bytes, 2u);
        EXPECT_EQ(out.slots[i].data, kResetData[i]);
        EXPECT_EQ(out.slots[i].data_bytes, 1u);
        EXPECT_EQ(out.slots[i].reserved_5, 0);
        EXPECT_EQ(out.slots[i].reserved_7, 0);
    }
    // Unused slots and reserved bytes are the library's zeros, not the caller's bytes.
    EXPECT_TRUE(all_zero(reinterpret_cast<const uint8_t *>(&out.slots[8]), 7 * sizeof(SnsRegSlot)));
    EXPECT_TRUE(all_zero(out.reserved_372, sizeof out.reserved_372));
    EXPECT_TRUE(all_zero(out.reserved_10, sizeof out.reserved_10));
    EXPECT_EQ(lib_.ctx[0]->sync_ready, 1u);
    // regs[1] keeps what was handed out. The next compare collection measures changes against this
    // copy, so it has to match the caller's record completely.
    EXPECT_EQ(std::memcmp(&lib_.ctx[0]->regs[1], &out, sizeof out), 0);
}

TEST_F(RegsSync, ComparePathMarksOnlyChangedSlots)
{
    setup_pipe(1);
    // The first collection builds the record; the one after it is the first to take the compare
    // path.
    collect(1);
    SnsRegsInfo unchanged = collect(1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(unchanged.slots[i].update, 0u) << i;
    }
    // Only the current record changes: regs[0] holds 0x99 while regs[1] still holds 0x8c, so slot
    // 1 is flagged. That collection copies the new value into regs[1], and the one after it finds
    // no difference.
    lib_.ctx[1]->regs[0].slots[1].data = 0x99;
    SnsRegsInfo one = collect(1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(one.slots[i].update, i == 1 ? 1u : 0u) << i;
    }
    EXPECT_EQ(one.slots[1].data, 0x99u);
    EXPECT_EQ(std::memcmp(&lib_.ctx[1]->regs[1], &one, sizeof one), 0);
    EXPECT_EQ(collect(1).slots[1].update, 0u);
}

// Collections on the compare path, with slot data changed in between by the
// exposure callbacks and directly: after every one, the caller's record,
// regs[0] and regs[1] agree byte for byte, and exactly the slots whose data
// differ from the previous hand-out are flagged.
TEST_F(RegsSync, EveryCompareCollectionLeavesRegsOneEqualToTheHandedOutRecord)
{
    struct Step {
        const char *what;
        // A plain function pointer suffices because the lambdas capture nothing; everything they
        // need arrives as arguments.
        void (*change)(const vt::Lib &, const AeSnsCallbacks &, int32_t pipe);
    };
    const Step steps[] = {
        {"nothing", [](const vt::Lib &, const AeSnsCallbacks &, int32_t) {}},
        {"exposure", [](const vt::Lib &, const AeSnsCallbacks &ae, int32_t p) { ae.inttime_update(p, 1500); }},
        {"same exposure again", [](const vt::Lib &, const AeSnsCallbacks &ae, int32_t p) { ae.inttime_update(p, 1500); }},
        {"gains", [](const vt::Lib &, const AeSnsCallbacks &ae, int32_t p) { ae.gains_update(p, 3000, 200); }},
        {"exposure and gains", [](const vt::Lib &, const AeSnsCallbacks &ae, int32_t p) {
             ae.inttime_update(p, 13492);
             ae.gains_update(p, 7414, 512);
         }},
        {"nothing after changes", [](const vt::Lib &, const AeSnsCallbacks &, int32_t) {}},
        {"one slot and back", [](const vt::Lib &lib, const AeSnsCallbacks &, int32_t p) {
             // The second XOR undoes the first, so the data equal the last hand-out again and no
             // flag is expected. Changes are found by comparing values, not by noting writes.
             lib.ctx[p]->regs[0].slots[7].data ^= 0x11;
             lib.ctx[p]->regs[0].slots[7].data ^= 0x11;
         }},
        {"last slot in use", [](const vt::Lib &lib, const AeSnsCallbacks &, int32_t p) {
             // Index 7 in linear mode and 14 in WDR, the slot that a loop ending one too early
             // would miss.
             lib.ctx[p]->regs[0].slots[lib.ctx[p]->regs[0].reg_count - 1].data += 1;
         }},
        {"every slot in use", [](const vt::Lib &lib, const AeSnsCallbacks &, int32_t p) {
             for (uint32_t i = 0; i < lib.ctx[p]->regs[0].reg_count; ++i) {
                 lib.ctx[p]->regs[0].slots[i].data += 0x21;
             }
         }},
    };
    for (uint32_t wdr : {0u, 3u}) {
        SCOPED_TRACE(wdr == 3 ? "WDR" : "linear");
        // Each mode uses its own pipe, so the WDR pass starts from a fresh record and not from
        // what the linear pass left.
        const int32_t pipe = wdr == 3 ? 1 : 0;
        setup_pipe(pipe);
        set_wdr(pipe, wdr);
        // Makes the full build up front, so that every collection inside the loops takes the
        // compare path.
        collect(pipe, 0);
        SnsCtx *ctx = lib_.ctx[pipe];
        // Later rounds start from the data the previous one left, so the same steps also run from
        // values other than the reset ones.
        for (int round = 0; round < 3; ++round) {
            for (const Step &step : steps) {
                SCOPED_TRACE(step.what);
                // Has to be a copy, since the collection overwrites regs[1] and the old data are
                // needed for the checks after it.
                const SnsRegsInfo last = ctx->regs[1];
                step.change(lib_, ae(pipe), pipe);
                // What the firmware must get: the current record as it stands,
                // with each slot in use flagged by whether its data differ
                // from the last hand-out, and nothing else changed.
                SnsRegsInfo expected = ctx->regs[0];
                for (uint32_t i = 0; i < expected.reg_count; ++i) {
                    expected.slots[i].update = expected.slots[i].data != last.slots[i].data ? 1u : 0u;
                }
                SnsRegsInfo out;
                std::memset(&out, 0xcc, sizeof out); // stale bytes, diff_only non-zero
                ASSERT_EQ(isp(pipe).get_sns_regs_info(pipe, &out), 0);
                EXPECT_EQ(std::memcmp(&expected, &out, sizeof out), 0);
                EXPECT_EQ(std::memcmp(&ctx->regs[1], &out, sizeof out), 0);
                EXPECT_EQ(std::memcmp(&ctx->regs[0], &out, sizeof out), 0);
                EXPECT_EQ(out.diff_only, 0u);
                EXPECT_TRUE(all_zero(out.reserved_372, sizeof out.reserved_372));
                // Repeats part of the byte comparison slot by slot, because a failed memcmp cannot
                // tell which slot is wrong.
                for (uint32_t i = 0; i < out.reg_count; ++i) {
                    EXPECT_EQ(out.slots[i].update, out.slots[i].data != last.slots[i].data ? 1u : 0u) << i;
                }
            }
        }
    }
}

TEST_F(RegsSync, ZeroDiffOnlyAfterABuildMarksEverySlotAndKeepsData)
{
    setup_pipe(2);
    collect(2);
    // Moves slot 4 off its reset value 0x80. The full collection must still give 0x91, which shows
    // that marking every slot does not reload the defaults.
    lib_.ctx[2]->regs[0].slots[4].data = 0x91;
    collect(2);
    SnsRegsInfo full = collect(2, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(full.slots[i].update, 1u) << i;
    }
    EXPECT_EQ(full.slots[4].data, 0x91u);
    EXPECT_EQ(full.slots[0].data, 0u);
    EXPECT_EQ(full.reg_count, 8u);
}

TEST_F(RegsSync, UnbuiltRecordIgnoresTheCallersDiffOnly)
{
    setup_pipe(0);
    // Asks for differences only, but nothing has been handed out yet to compare with, so the build
    // goes ahead and marks every slot.
    SnsRegsInfo first = collect(0, 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(first.slots[i].update, 1u);
    }
}

TEST_F(RegsSync, WdrBuildsFifteenSlotsAndLinearKeepsTheRestBeyondTheCount)
{
    setup_pipe(3);
    set_wdr(3, 3);
    // Planted before the build and expected to survive it: the build fills in addresses, delays
    // and flags but leaves slot data alone.
    lib_.ctx[3]->regs[0].slots[13].data = 0x01;
    lib_.ctx[3]->regs[0].slots[14].data = 0x10;
    SnsRegsInfo wdr = collect(3);
    ASSERT_EQ(wdr.reg_count, 15u);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wdr.slots[i].update, 1u);
        EXPECT_EQ(wdr.slots[i].reg_addr, kSlots[i].reg_addr);
        EXPECT_EQ(wdr.slots[i].delay_frames, kSlots[i].delay_frames);
        EXPECT_EQ(wdr.slots[i].dev_addr, 0x60);
    }
    // Going back to linear lowers the count from 15 to 8 and does not clean up. Slots 8 to 14 keep
    // their WDR content, flags included, so a reader must stop at reg_count.
    set_wdr(3, 0);
    SnsRegsInfo lin = collect(3);
    EXPECT_EQ(lin.reg_count, 8u);
    EXPECT_EQ(std::memcmp(&lin.slots[8], &wdr.slots[8], 7 * sizeof(SnsRegSlot)), 0);
    EXPECT_EQ(lin.slots[14].data, 0x10u);
}

// A slot count the build never makes (written over the record from outside):
// the compare path marks the slots below it, never more than the 15 the
// record holds, and hands out the current record as it stands.
TEST_F(RegsSync, ComparePathStopsAtTheCountAndAtTheSlotArray)
{
    // The values cover an empty record, a partial one, one short of the array, one past it and far
    // past it.
    for (uint32_t count : {0u, 3u, 14u, 16u, 200u}) {
        SCOPED_TRACE(count);
        setup_pipe(2);
        set_wdr(2, 3);
        collect(2, 0);
        collect(2); // every flag cleared
        SnsCtx *ctx = lib_.ctx[2];
        ctx->regs[0].reg_count = count;
        // Every slot changes, so the count alone decides which are flagged. A count of 3 flags
        // slots 0 to 2; 16 and 200 both stop at 15.
        for (uint32_t i = 0; i < 15; ++i) {
            ctx->regs[0].slots[i].data += 1;
        }
        SnsRegsInfo expected = ctx->regs[0];
        for (uint32_t i = 0; i < std::min(count, 15u); ++i) {
            expected.slots[i].update = 1;
        }
        const SnsRegsInfo out = collect(2);
        EXPECT_EQ(std::memcmp(&expected, &out, sizeof out), 0);
        EXPECT_EQ(std::memcmp(&ctx->regs[0], &out, sizeof out), 0);
        EXPECT_EQ(std::memcmp(&ctx->regs[1], &out, sizeof out), 0);
        // Back to the layout's count with the data unchanged: no slot differs
        // from that hand-out, so every flag it set is cleared again.
        ctx->regs[0].reg_count = 15;
        // The hand-out copied the odd count into regs[1] too, so both records are put back. It
        // also copied the data of slots beyond the count, so with a count of 3 the changed slots 3
        // to 14 are not flagged late.
        ctx->regs[1].reg_count = 15;
        expected = ctx->regs[0];
        for (SnsRegSlot &slot : expected.slots) {
            slot.update = 0;
        }
        const SnsRegsInfo again = collect(2);
        EXPECT_EQ(std::memcmp(&expected, &again, sizeof again), 0);
        EXPECT_EQ(std::memcmp(&ctx->regs[1], &again, sizeof again), 0);
    }
}

TEST_F(RegsSync, NullRecordOrMissingStateIsRefusedUntouched)
{
    setup_pipe(0);
    Capture cap;
    // The null record is reported at 856, before the state check at 858. It must not build
    // anything either, hence the sync_ready check on pipe 0 at the end.
    EXPECT_EQ(isp(0).get_sns_regs_info(0, nullptr), SNS_ERR_NULL_PTR);
    SnsRegsInfo out;
    std::memset(&out, 0x77, sizeof out);
    const SnsRegsInfo before = out;
    auto get = isp(0).get_sns_regs_info;
    EXPECT_EQ(get(1, &out), SNS_ERR_NULL_PTR);
    EXPECT_EQ(get(4, &out), SNS_ERR_NULL_PTR);
    EXPECT_EQ(get(-1, &out), SNS_ERR_NULL_PTR);
    auto global_init = isp(0).sensor_global_init;
    // No status is looked at for these calls; the diagnostics are the evidence that a missing
    // record and an index outside the table are both refused.
    global_init(2);
    global_init(7);
    cap.stop();
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(cap.err(), null_diag("cmos_get_sns_regs_info", 856) + null_diag("cmos_get_sns_regs_info", 858) +
                             null_diag("cmos_get_sns_regs_info", 858) + null_diag("cmos_get_sns_regs_info", 858) +
                             null_diag("sensor_global_init", 990) + null_diag("sensor_global_init", 990));
    EXPECT_EQ(lib_.ctx[0]->sync_ready, 0u);
}

TEST_F(RegsSync, ExportedAddressingConstants)
{
    // The same values a built record carries in each slot as dev_addr, addr_bytes and data_bytes,
    // so the exports and the record have to change together.
    EXPECT_EQ(*lib_.i2c_addr, 0x60);
    EXPECT_EQ(*lib_.addr_byte, 2);
    EXPECT_EQ(*lib_.data_byte, 1);
}

} // namespace
