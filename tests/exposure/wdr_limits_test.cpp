// Exposure limits of the two WDR frames, and the FSWDR mode per pipe.
#include <cstring>

#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;

constexpr uint32_t kUntouched = 0xdeadbeefu;

class WdrLimits : public vt::ExposureTest {
protected:
    struct Result {
        uint32_t short_max = kUntouched;
        uint32_t short_min = kUntouched;
        uint32_t long_max = kUntouched;
    };

    Result query(int32_t pipe, uint32_t ratio)
    {
        Result r;
        uint32_t ratio_words[2] = {ratio, 0x12345678u};
        ae(pipe).get_inttime_max(pipe, 0xcafef00du, ratio_words, &r.short_max, &r.short_min, &r.long_max);
        return r;
    }

    void set_fswdr(int32_t pipe, int32_t mode)
    {
        AeFswdrAttr attr{mode};
        ae(pipe).ae_fswdr_attr_set(pipe, &attr);
    }
};

struct LimitRow {
    int32_t fswdr_mode;
    uint32_t ratio;
    bool at_15fps; // F 9000 and S 544; else F 4500 and S 272
    uint32_t short_max;
    uint32_t long_max;
    uint32_t short_min;
};

const LimitRow kRows[] = {
    {0, 64, false, 262, kUntouched, 1},
    {0, 1024, false, 262, kUntouched, 1},
    {0, 2048, false, 131, kUntouched, 1},
    {0, 4096, false, 65, kUntouched, 1},
    {0, 0, false, 262, kUntouched, 1},
    {2, 1024, false, 262, 4218, 1},
    {2, 1024, true, 527, 8446, 1},
    {1, 1024, false, 1, kUntouched, 1},
    {1, 4096, true, 1, kUntouched, 1},
    {1, 0, false, 1, kUntouched, 1},
    // Same inputs in modes 0 and 2 give the same short results.
    {0, 1024, true, 527, kUntouched, 1},
    {2, 2048, false, 131, 4218, 1},
    {2, 0, false, 262, 4218, 1},
    // Modes other than 1 and 2 act like 0.
    {7, 2048, false, 131, kUntouched, 1},
    {-1, 1024, true, 527, kUntouched, 1},
    // The ratio divisor wraps to 0 in 32 bits, and the long-frame test then
    // cuts the short exposure to nothing.
    {0, 0xffffffc0u, false, 0, kUntouched, 1},
};

// Short frames (set through the slow frame rate, S 272), where the long
// frame bounds the short exposure.
struct ShortFrameRow {
    int32_t fswdr_mode;
    uint32_t ratio;
    uint32_t full_lines;
    uint32_t short_max;
    uint32_t long_max;
};

const ShortFrameRow kShortFrameRows[] = {
    {0, 64, 500, 215, kUntouched},    // cut to the long room 500 - 272 - 13
    {2, 64, 500, 215, 218},           // the reported long maximum keeps 10, not 13
    {0, 0, 500, 262, kUntouched},     // ratio 0 counts as 1: 262 / 64 fits the room
    {0, 0, 288, 192, kUntouched},     // room 3: 3 x 64 / 1
    // A frame shorter than the short-frame limit has no room for the long
    // exposure: the room is 0, so the short exposure is cut to 0, and the
    // reported long maximum is 0. These used to wrap round (room
    // 200 - 272 - 13, long maximum 200 - 272 - 10 = 4294967214) and leave
    // the short exposure uncut.
    {0, 64, 200, 0, kUntouched},
    {2, 64, 200, 0, 0},
    {0, 0xffffffc0u, 200, 0, kUntouched}, // divisor 0: the whole frame, the limit, then no room
};

TEST_F(WdrLimits, WorkedValues)
{
    for (const LimitRow &row : kRows) {
        reload();
        wdr_pipe(0);
        if (row.at_15fps) {
            AeSnsDefault r = patterned(0);
            ae(0).fps_set(0, 15.0f, &r);
            ASSERT_EQ(ctx(0)->full_lines, 9000u);
        }
        set_fswdr(0, row.fswdr_mode);
        Capture cap;
        Result got = query(0, row.ratio);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        SCOPED_TRACE("mode " + std::to_string(row.fswdr_mode) + " ratio " + std::to_string(row.ratio) +
                     (row.at_15fps ? " at 15" : " at 30"));
        EXPECT_EQ(got.short_max, row.short_max);
        EXPECT_EQ(got.short_min, row.short_min);
        EXPECT_EQ(got.long_max, row.long_max);
    }
}

TEST_F(WdrLimits, ShortFramesBoundTheShortExposureByTheLongRoom)
{
    for (const ShortFrameRow &row : kShortFrameRows) {
        reload();
        wdr_pipe(0);
        AeSnsDefault r = patterned(0);
        ae(0).slow_framerate_set(0, row.full_lines - 8, &r);
        ASSERT_EQ(ctx(0)->full_lines, row.full_lines);
        set_fswdr(0, row.fswdr_mode);
        Result got = query(0, row.ratio);
        SCOPED_TRACE("mode " + std::to_string(row.fswdr_mode) + " ratio " + std::to_string(row.ratio) + " F " +
                     std::to_string(row.full_lines));
        EXPECT_EQ(got.short_max, row.short_max);
        EXPECT_EQ(got.short_min, 1u);
        EXPECT_EQ(got.long_max, row.long_max);
    }
}

// The three limits saturate at 0 around the edge where the frame no longer
// holds the short-frame limit (S 272) and the margins: the long room
// F - S - 13 and the long maximum F - S - 10 in FSWDR mode 2.
TEST_F(WdrLimits, LimitsOfAFrameWithLittleOrNoRoomSaturateAtZero)
{
    struct Row {
        uint32_t full_lines;
        uint32_t ratio;
        uint32_t short_max;
        uint32_t long_max; // FSWDR mode 2
    };
    const Row rows[] = {
        {8, 64, 0, 0},       // the shortest frame the slow frame rate gives
        {208, 64, 0, 0},     // the slow frame rate's 200 half-lines
        {280, 64, 0, 0},     // below S + 10: no long maximum either
        {282, 64, 0, 0},     // S + 10: the long maximum is exactly 0
        {284, 64, 0, 2},     // the room is still below 0 (S + 13 = 285)
        {286, 64, 1, 4},     // room 1: one 64th-step of ratio 64 is 1
        {286, 1024, 0, 4},   // room 1 holds no short exposure at 16x
        {286, 0, 64, 4},     // ratio 0 counts as 1: 1 x 64 / 1
        {300, 128, 7, 18},   // room 15: 15 x 64 / 128
    };
    for (const Row &row : rows) {
        for (int32_t mode : {0, 2}) {
            reload();
            wdr_pipe(0);
            AeSnsDefault r = patterned(0);
            ae(0).slow_framerate_set(0, row.full_lines - 8, &r);
            ASSERT_EQ(ctx(0)->full_lines, row.full_lines);
            set_fswdr(0, mode);
            SCOPED_TRACE("mode " + std::to_string(mode) + " ratio " + std::to_string(row.ratio) + " F " +
                         std::to_string(row.full_lines));
            Capture cap;
            Result got = query(0, row.ratio);
            cap.stop();
            EXPECT_EQ(cap.err(), "");
            EXPECT_EQ(got.short_max, row.short_max);
            EXPECT_EQ(got.short_min, 1u);
            EXPECT_EQ(got.long_max, mode == 2 ? row.long_max : kUntouched);
        }
    }
}

TEST_F(WdrLimits, HugeFrameShowsTheModularSplit)
{
    // No frame rate gives such a frame; set directly, it shows the split taken
    // modulo 2^32 with bit 31 cleared: F x 64 wraps to 2^31 + 64 and the
    // divisor (ratio + 64) to 0, so the split is 2^31 + 64 and its successor
    // loses bit 31, leaving 65, under the short limit and the long room.
    wdr_pipe(0);
    ctx(0)->full_lines = (1u << 26) + (1u << 25) + 1u;
    set_fswdr(0, 2);
    Result got = query(0, 0xffffffc0u);
    EXPECT_EQ(got.short_max, 65u);
    EXPECT_EQ(got.long_max, (1u << 26) + (1u << 25) + 1u - 282u);
    EXPECT_EQ(got.short_min, 1u);
}

TEST_F(WdrLimits, LinearPipeGetsNothingWritten)
{
    linear_pipe(0);
    for (int32_t mode : {0, 1, 2}) {
        set_fswdr(0, mode);
        Capture cap;
        Result got = query(0, 1024);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(got.short_max, kUntouched);
        EXPECT_EQ(got.short_min, kUntouched);
        EXPECT_EQ(got.long_max, kUntouched);
    }
}

TEST_F(WdrLimits, ModeOfOnePipeLeavesTheOthers)
{
    wdr_pipe(0);
    wdr_pipe(1);
    set_fswdr(1, 1);
    EXPECT_EQ(query(0, 2048).short_max, 131u);
    EXPECT_EQ(query(1, 2048).short_max, 1u);
    set_fswdr(0, 2);
    EXPECT_EQ(query(0, 1024).long_max, 4218u);
    EXPECT_EQ(query(1, 1024).long_max, kUntouched);
}

TEST_F(WdrLimits, ModeNeedsNoStateRecordAndOutlivesRegistration)
{
    {
        // Set through another pipe's table before pipe 2 is registered.
        linear_pipe(0);
        AeFswdrAttr attr{1};
        Capture cap;
        ae(0).ae_fswdr_attr_set(2, &attr);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
    }
    wdr_pipe(2);
    EXPECT_EQ(query(2, 1024).short_max, 1u);
    {
        Capture quiet;
        ASSERT_EQ(lib_.obj->unregister_callback(2, vt::ae_lib(), vt::awb_lib()), 0);
    }
    ASSERT_EQ(ctx(2), nullptr);
    wdr_pipe(2);
    EXPECT_EQ(query(2, 1024).short_max, 1u);
}

TEST_F(WdrLimits, NullPointersAndMissingStateReportInOrder)
{
    wdr_pipe(0);
    struct Case {
        bool ratio, smax, smin, lmax;
        int32_t pipe;
        int line;
    };
    const Case cases[] = {
        {false, false, false, false, 0, 505}, {true, false, false, false, 0, 506},
        {true, true, false, false, 0, 507},   {true, true, true, false, 0, 508},
        {true, true, true, true, 1, 510},     {true, true, true, true, 4, 510},
        {true, true, true, true, -1, 510},    {false, true, true, true, 1, 505},
        {true, false, true, false, 0, 506},
    };
    for (const Case &c : cases) {
        uint32_t ratio = 1024;
        uint32_t smax = kUntouched, smin = kUntouched, lmax = kUntouched;
        Capture cap;
        ae(0).get_inttime_max(c.pipe, 0, c.ratio ? &ratio : nullptr, c.smax ? &smax : nullptr,
                              c.smin ? &smin : nullptr, c.lmax ? &lmax : nullptr);
        cap.stop();
        EXPECT_EQ(cap.err(), vt::null_diag("cmos_get_inttime_max", c.line)) << "pipe " << c.pipe;
        EXPECT_EQ(smax, kUntouched);
        EXPECT_EQ(smin, kUntouched);
        EXPECT_EQ(lmax, kUntouched);
    }
}

TEST_F(WdrLimits, FswdrAttrNullOrBadPipeKeepsTheStoredModes)
{
    wdr_pipe(0);
    set_fswdr(0, 1);
    {
        Capture cap;
        ae(0).ae_fswdr_attr_set(0, nullptr);
        cap.stop();
        EXPECT_EQ(cap.err(), vt::null_diag("cmos_ae_fswdr_attr_set", 543));
    }
    EXPECT_EQ(query(0, 2048).short_max, 1u);
    for (int32_t pipe : {4, -1, 1000}) {
        AeFswdrAttr attr{0};
        Capture cap;
        ae(0).ae_fswdr_attr_set(pipe, &attr);
        cap.stop();
        EXPECT_EQ(cap.err(), vt::diag("cmos_ae_fswdr_attr_set", 545, "Invalid pipe " + std::to_string(pipe) + "!\n"));
    }
    EXPECT_EQ(query(0, 2048).short_max, 1u);
}

} // namespace
