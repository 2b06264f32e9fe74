// Frame-rate control: frame length, exposure maximum and the WDR short-frame
// limit, from a frame rate or a requested frame length.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;

constexpr uint32_t kNotSet = 0xa5a5a5a5u; // the record's fill pattern, as a word

class FrameRate : public vt::ExposureTest {
protected:
    // Pipe 0 in the mode; pipe 3 stays free as the probe of the short limit.
    void pipe_in(bool wdr)
    {
        if (wdr) {
            wdr_pipe(0);
        } else {
            linear_pipe(0);
        }
    }
};

struct FpsRow {
    bool wdr;
    float fps;
    uint32_t lines;
    uint32_t vts_hi, vts_lo;
    uint32_t full;
    uint32_t short_hi, short_lo; // slots 13 and 14 (0 when untouched)
    uint32_t short_after;
    uint32_t int_time_max;
};

// The worked frame rates, plus the boundaries and 29.97.
const FpsRow kFpsRows[] = {
    {false, 30.0f, 1125, 0x04, 0x65, 2250, 0, 0, 272, 2242},
    {false, 25.0f, 1350, 0x05, 0x46, 2700, 0, 0, 272, 2692},
    {false, 5.0f, 6750, 0x1a, 0x5e, 13500, 0, 0, 272, 13492},
    {false, 2.5f, 13500, 0x34, 0xbc, 27000, 0, 0, 272, 26992},
    {false, 29.97f, 1126, 0x04, 0x66, 2252, 0, 0, 272, 2244},
    {true, 30.0f, 2250, 0x08, 0xca, 4500, 0x00, 0x88, 272, 4215},
    {true, 25.0f, 2700, 0x0a, 0x8c, 5400, 0x00, 0xa3, 326, 5061},
    {true, 15.0f, 4500, 0x11, 0x94, 9000, 0x01, 0x10, 544, 8443},
    // Single-precision division: in double these give one line less.
    {false, 2.50018525f, 13499, 0x34, 0xbb, 26998, 0, 0, 272, 26990},
    {true, 15.00667f, 4498, 0x11, 0x92, 8996, 0x01, 0x0f, 542, 8441},
};

TEST_F(FrameRate, WorkedRatesGiveFrameLengthRegistersAndLimits)
{
    for (const FpsRow &row : kFpsRows) {
        reload();
        pipe_in(row.wdr);
        SCOPED_TRACE((row.wdr ? "WDR " : "linear ") + std::to_string(row.fps));
        std::vector<uint32_t> want_slots = slot_data(0);
        AeSnsDefault r = patterned(0xa5);
        Capture cap;
        ae(0).fps_set(0, row.fps, &r);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(cap.out(), "");

        want_slots[6] = row.vts_hi;
        want_slots[7] = row.vts_lo;
        if (row.wdr) {
            want_slots[13] = row.short_hi;
            want_slots[14] = row.short_lo;
        }
        EXPECT_EQ(slot_data(0), want_slots);
        EXPECT_EQ(ctx(0)->full_lines, row.full);
        EXPECT_EQ(ctx(0)->full_lines_std, row.full);
        EXPECT_EQ(r.full_lines, row.full);
        EXPECT_EQ(r.full_lines_std, row.full);
        EXPECT_EQ(r.int_time_max, row.int_time_max);
        EXPECT_EQ(std::memcmp(&r.fps, &row.fps, sizeof r.fps), 0) << r.fps;

        // Exactly five fields of the record are written.
        AeSnsDefault expected = patterned(0xa5);
        expected.fps = row.fps;
        expected.full_lines = expected.full_lines_std = row.full;
        expected.int_time_max = row.int_time_max;
        EXPECT_EQ(first_difference(&r, &expected, sizeof r), -1);
        EXPECT_EQ(short_max_lines(), row.short_after);
    }
}

TEST_F(FrameRate, RatesOutsideTheModeAreRefusedAndChangeNothing)
{
    struct Case {
        bool wdr;
        float fps;
        const char *shown;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {false, 2.49f, "2.490000"}, {false, 30.01f, "30.010000"}, {false, nan, "nan"},
        {false, 0.0f, "0.000000"},  {false, -5.0f, "-5.000000"},  {true, 14.99f, "14.990000"},
        {true, 30.01f, "30.010000"}, {true, nan, "nan"},          {true, 2.5f, "2.500000"},
    };
    for (const Case &c : cases) {
        reload();
        pipe_in(c.wdr);
        SCOPED_TRACE(c.shown);
        AeSnsDefault ae_before = patterned(0);
        ae(0).fps_set(0, c.wdr ? 25.0f : 5.0f, &ae_before); // a state away from the defaults
        AeSnsDefault r = ae_before;
        const SnsCtx before = *ctx(0);
        const uint32_t short_before = short_max_lines();
        Capture cap;
        ae(0).fps_set(0, c.fps, &r);
        cap.stop();
        EXPECT_EQ(cap.err(), vt::diag("cmos_fps_set", c.wdr ? 299 : 288, std::string("Not support Fps: ") + c.shown + "\n"));
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(first_difference(&r, &ae_before, sizeof r), -1);
        EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
        EXPECT_EQ(short_max_lines(), short_before);
    }
}

TEST_F(FrameRate, BoundaryRatesAreAccepted)
{
    struct Case {
        bool wdr;
        float fps;
        uint32_t full;
    };
    const Case cases[] = {{false, 2.5f, 27000}, {false, 30.0f, 2250}, {true, 15.0f, 9000}, {true, 30.0f, 4500}};
    for (const Case &c : cases) {
        reload();
        pipe_in(c.wdr);
        AeSnsDefault r = patterned(0);
        Capture cap;
        ae(0).fps_set(0, c.fps, &r);
        cap.stop();
        EXPECT_EQ(cap.err(), "") << c.fps;
        EXPECT_EQ(ctx(0)->full_lines, c.full) << c.fps;
        EXPECT_EQ(r.fps, c.fps);
    }
}

TEST_F(FrameRate, ImageModeOtherThanTheTwoPrintsOnStandardOutput)
{
    // Registered but not yet initialised: image mode 0.
    ASSERT_EQ(register_pipe(0), 0);
    const SnsCtx before = *ctx(0);
    AeSnsDefault r = patterned(0xa5);
    Capture cap;
    ae(0).fps_set(0, 30.0f, &r);
    cap.stop();
    EXPECT_EQ(cap.out(), "Not support this Mode\n");
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
    EXPECT_EQ(r.full_lines, kNotSet);
    EXPECT_EQ(r.int_time_max, kNotSet);
}

TEST_F(FrameRate, NullRecordOrMissingStateReportsAndChangesNothing)
{
    linear_pipe(0);
    const SnsCtx before = *ctx(0);
    struct Case {
        bool slow;
        int32_t pipe;
        bool null_record;
        const char *func;
        int line;
    };
    const Case cases[] = {
        {false, 0, true, "cmos_fps_set", 278},           {false, 1, false, "cmos_fps_set", 280},
        {false, 4, false, "cmos_fps_set", 280},          {false, 1, true, "cmos_fps_set", 278},
        {true, 0, true, "cmos_slow_framerate_set", 338}, {true, 2, false, "cmos_slow_framerate_set", 340},
        {true, -1, false, "cmos_slow_framerate_set", 340},
    };
    for (const Case &c : cases) {
        AeSnsDefault r = patterned(0xa5);
        Capture cap;
        if (c.slow) {
            ae(0).slow_framerate_set(c.pipe, 3000, c.null_record ? nullptr : &r);
        } else {
            ae(0).fps_set(c.pipe, 10.0f, c.null_record ? nullptr : &r);
        }
        cap.stop();
        EXPECT_EQ(cap.err(), vt::null_diag(c.func, c.line)) << c.func << " pipe " << c.pipe;
        EXPECT_EQ(r.full_lines, kNotSet);
        EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
    }
}

struct SlowRow {
    bool wdr;
    uint32_t request;
    uint32_t vts_hi, vts_lo;
    uint32_t full;
    uint32_t int_time_max;
};

TEST_F(FrameRate, SlowFrameRateSetsTheRequestedLengthUpToTheCeiling)
{
    const SlowRow rows[] = {
        {false, 2250, 0x04, 0x69, 2258, 2250},
        {false, 2251, 0x04, 0x69, 2258, 2250},
        {false, 30000, 0x34, 0xbc, 27000, 26992},
        {false, 26992, 0x34, 0xbc, 27000, 26992},
        {false, 26993, 0x34, 0xbc, 27000, 26992},
        {false, 0, 0x00, 0x04, 8, 0},
        // A request at the very top must not wrap round to an empty frame.
        {false, 0xfffffff8u, 0x34, 0xbc, 27000, 26992},
        {false, 0xffffffffu, 0x34, 0xbc, 27000, 26992},
        // WDR after a WDR frame rate of 30: the long frame gives up 272 + 13.
        {true, 6000, 0x0b, 0xbc, 6008, 6008 - 272 - 13},
        {true, 200, 0x00, 0x68, 208, 0}, // too short for the short frame: no long exposure
    };
    for (const SlowRow &row : rows) {
        reload();
        pipe_in(row.wdr);
        AeSnsDefault r = patterned(0xa5);
        if (row.wdr) {
            ae(0).fps_set(0, 30.0f, &r);
        }
        const AeSnsDefault after_fps = r;
        std::vector<uint32_t> want_slots = slot_data(0);
        want_slots[6] = row.vts_hi;
        want_slots[7] = row.vts_lo;
        const uint32_t std_before = ctx(0)->full_lines_std;
        SCOPED_TRACE(std::to_string(row.request) + (row.wdr ? " WDR" : " linear"));

        ae(0).slow_framerate_set(0, row.request, &r);
        EXPECT_EQ(slot_data(0), want_slots); // slots 13 and 14 keep the frame-rate values
        EXPECT_EQ(ctx(0)->full_lines, row.full);
        EXPECT_EQ(ctx(0)->full_lines_std, std_before);
        AeSnsDefault expected = after_fps;
        expected.full_lines = row.full;
        expected.int_time_max = row.int_time_max;
        EXPECT_EQ(first_difference(&r, &expected, sizeof r), -1)
            << "full_lines " << r.full_lines << " int_time_max " << r.int_time_max;
        EXPECT_EQ(short_max_lines(), 272u);
    }
}

// In 2-to-1 line WDR the long frame's limit is what the frame leaves after
// the short frame's limit and the margin. A frame shorter than those two
// allows no long exposure at all; the difference must not wrap round to
// about four thousand million half-lines.
TEST_F(FrameRate, WdrLongExposureLimitOfAShortFrameStopsAtZero)
{
    struct Case {
        float wdr_fps;      // sets the short-frame limit (272 at 30, 544 at 15)
        uint32_t request;   // slow frame-rate request, half-lines
        uint32_t full;      // the frame it gives
        uint32_t int_time_max;
    };
    const Case cases[] = {
        {30.0f, 0, 8, 0},
        {30.0f, 276, 284, 0},   // 284 < 272 + 13
        {30.0f, 277, 284, 0},
        {30.0f, 278, 286, 1},   // the first frame with room
        {15.0f, 548, 556, 0},   // 556 < 544 + 13
        {15.0f, 550, 558, 1},
        {15.0f, 6000, 6008, 6008 - 544 - 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.wdr_fps) + " fps, request " + std::to_string(c.request));
        reload();
        pipe_in(true);
        AeSnsDefault r = patterned(0xa5);
        ae(0).fps_set(0, c.wdr_fps, &r);
        ae(0).slow_framerate_set(0, c.request, &r);
        EXPECT_EQ(r.full_lines, c.full);
        EXPECT_EQ(r.int_time_max, c.int_time_max);
    }
}

TEST_F(FrameRate, ShortLimitIsSharedByAllPipes)
{
    wdr_pipe(0);
    wdr_pipe(1);
    AeSnsDefault r0 = patterned(0), r1 = patterned(0);
    ae(1).fps_set(1, 15.0f, &r1);
    ASSERT_EQ(ae(0).get_ae_default(0, &r0), 0);
    EXPECT_EQ(r0.int_time_max, 4500u - 544u - 13u);
    // Pipe 0's own slots 13 and 14 are not touched by pipe 1's rate.
    EXPECT_EQ(slot(0, 13), 0u);
    EXPECT_EQ(slot(0, 14), 0u);
}

// Between a WDR-mode change and the image-mode change that follows it the
// two modes disagree; the short-frame limit must then neither run away nor
// be left as a line count.
TEST_F(FrameRate, LinearTimingOnAWdrPipeKeepsTheShortLimit)
{
    linear_pipe(0);
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
    }
    ASSERT_EQ(ctx(0)->image_mode, 1);
    for (int call = 0; call < 3; ++call) {
        AeSnsDefault r = patterned(0xa5);
        ae(0).fps_set(0, 30.0f, &r);
        EXPECT_EQ(r.int_time_max, 2250u - 272u - 13u) << "call " << call;
        EXPECT_EQ(r.full_lines, 2250u);
        EXPECT_EQ(slot(0, 13), 0u) << "call " << call;
        EXPECT_EQ(slot(0, 14), 0u) << "call " << call;
        EXPECT_EQ(short_max_lines(), 272u) << "call " << call;
    }
}

TEST_F(FrameRate, WdrTimingOnALinearPipeStoresTheLimitInHalfLines)
{
    wdr_pipe(0);
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 0), 0);
    }
    ASSERT_EQ(ctx(0)->image_mode, 2);
    AeSnsDefault r = patterned(0xa5);
    ae(0).fps_set(0, 15.0f, &r);
    EXPECT_EQ(r.full_lines, 9000u);
    EXPECT_EQ(r.int_time_max, 9000u - 8u);
    EXPECT_EQ(slot(0, 13), 0u);
    EXPECT_EQ(slot(0, 14), 0u);
    EXPECT_EQ(short_max_lines(), 544u);
    // Back in WDR the same rate gives what a consistent pipe gets.
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
    }
    ae(0).fps_set(0, 15.0f, &r);
    EXPECT_EQ(r.int_time_max, 8443u);
    EXPECT_EQ(slot(0, 13), 0x01u);
    EXPECT_EQ(slot(0, 14), 0x10u);
    EXPECT_EQ(short_max_lines(), 544u);
}

} // namespace

namespace {

// A record written over from outside may hold a WDR mode the library does
// not know. The frame rate still sets the frame; the exposure maximum is
// left alone, while the AE default, the gains and the WDR limits treat the
// frame as linear (no short frame).
TEST_F(FrameRate, UnknownWdrModeSetsTheFrameButNoExposureMaximum)
{
    for (bool wdr_image_mode : {false, true}) {
        SCOPED_TRACE(wdr_image_mode ? "image mode 2" : "image mode 1");
        reload();
        pipe_in(wdr_image_mode);
        AeSnsDefault r = patterned(0xa5);
        ae(0).fps_set(0, 30.0f, &r);
        const uint32_t short_hi = slot(0, 13), short_lo = slot(0, 14);
        ctx(0)->wdr_mode = 5;

        r = patterned(0xa5);
        ae(0).fps_set(0, 25.0f, &r);
        EXPECT_EQ(r.full_lines, wdr_image_mode ? 5400u : 2700u);
        EXPECT_EQ(slot(0, 6), wdr_image_mode ? 0x0au : 0x05u);
        EXPECT_EQ(r.int_time_max, kNotSet);
        // The limit of the WDR timing still reaches the module value, but
        // the short-frame slots keep what the last WDR rate gave them.
        EXPECT_EQ(slot(0, 13), short_hi);
        EXPECT_EQ(slot(0, 14), short_lo);
        EXPECT_EQ(short_max_lines(), wdr_image_mode ? 326u : 272u);

        r = patterned(0xa5);
        ae(0).slow_framerate_set(0, 2250, &r);
        EXPECT_EQ(r.full_lines, 2258u);
        EXPECT_EQ(r.int_time_max, kNotSet);

        r = patterned(0xa5);
        ASSERT_EQ(ae(0).get_ae_default(0, &r), 0);
        EXPECT_EQ(r.param_00, 13u) << "the linear fields";
        EXPECT_EQ(r.int_time_min, 2u);
        EXPECT_EQ(r.int_time_max, (wdr_image_mode ? 4500u : 2250u) - 8u);

        const std::vector<uint32_t> before = slot_data(0);
        ae(0).gains_update(0, 7414, 512);
        std::vector<uint32_t> after = slot_data(0);
        EXPECT_EQ(after[5], 0x5fu);
        for (int s = 8; s < 15; ++s) {
            EXPECT_EQ(after[s], before[s]) << "slot " << s << ": no short-frame gains";
        }

        uint32_t ratio = 1024, smax = kNotSet, smin = kNotSet, lmax = kNotSet;
        ae(0).get_inttime_max(0, 0, &ratio, &smax, &smin, &lmax);
        EXPECT_EQ(smax, kNotSet);
        EXPECT_EQ(smin, kNotSet);
        EXPECT_EQ(lmax, kNotSet);
    }
}

} // namespace
