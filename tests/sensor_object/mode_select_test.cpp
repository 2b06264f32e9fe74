// WDR mode and image mode selection.
#include <cmath>
#include <limits>

#include "tests/common/lib_fixture.h"

namespace {

using vt::Capture;
using vt::diag;
using vt::null_diag;

// Tests stage a case by writing the library's state record through ctx_, make one call, then read
// the same record back. The pointer is the library's own record and not a copy, so a value seeded
// here is what the call sees.
class ModeSelect : public vt::LibTest {
protected:
    void SetUp() override
    {
        // The base SetUp goes first because setup_pipe and lib_ belong to it. ctx_ is read last,
        // since the table entry stays null until the pipe is registered.
        vt::LibTest::SetUp();
        setup_pipe(0);
        ctx_ = lib_.ctx[0];
    }
    int32_t wdr(uint32_t mode) { return isp(0).set_wdr_mode(0, mode); }
    // Returns the callback's raw status: 0 when the request is taken, -1 when it is refused, and
    // -2 when a running sensor already has the mode it would get.
    int32_t image(uint16_t w, uint16_t h, float fps)
    {
        SnsImageMode req{w, h, fps};
        return isp(0).set_image_mode(0, &req);
    }
    SnsCtx *ctx_ = nullptr;
};

TEST_F(ModeSelect, WdrModeKeepsOnlyTheLowSixBits)
{
    struct Case {
        uint32_t requested;
        uint32_t stored;
        const char *banner;
    };
    // The mask is 0x3f, so 64 (binary 1000000) becomes 0 and 67 (64 + 3) becomes 3. The masked
    // value picks the banner and is what gets stored.
    for (const Case c : {Case{0, 0, "linear mode\n"}, Case{3, 3, "2to1 line WDR 1080p mode(60fps->30fps)\n"},
                         Case{64, 0, "linear mode\n"}, Case{67, 3, "2to1 line WDR 1080p mode(60fps->30fps)\n"}}) {
        // Seeded with 1 so that the 0 checked below can only come from the call.
        ctx_->sync_ready = 1;
        Capture cap;
        EXPECT_EQ(wdr(c.requested), 0);
        cap.stop();
        EXPECT_EQ(cap.out(), c.banner);
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(ctx_->wdr_mode, c.stored);
        EXPECT_EQ(ctx_->sync_ready, 0u);
        EXPECT_EQ(ctx_->image_mode, 1) << "the image mode follows only with set_image_mode";
    }
}

TEST_F(ModeSelect, UnsupportedWdrModeStillForcesARebuild)
{
    { Capture quiet; ASSERT_EQ(wdr(3), 0); }
    // These values all pass the six-bit mask unchanged, 63 being the largest that can, so the
    // refusal is about the mode itself. Starting from mode 3 shows that a refusal keeps the old
    // mode and does not fall back to 0, while sync_ready is cleared all the same.
    for (uint32_t mode : {1u, 2u, 4u, 63u}) {
        ctx_->sync_ready = 1;
        Capture cap;
        EXPECT_EQ(wdr(mode), -1);
        cap.stop();
        EXPECT_EQ(cap.err(), diag("cmos_set_wdr_mode", 842, "NOT support this mode!\n"));
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(ctx_->wdr_mode, 3u);
        EXPECT_EQ(ctx_->sync_ready, 0u);
    }
}

TEST_F(ModeSelect, LinearFullSizeSetsModeOneAndFrameLengths)
{
    // Both lengths are already 2250 after setup, so they are spoiled first. Otherwise the checks
    // would pass even if the call wrote nothing.
    ctx_->full_lines = 1;
    ctx_->full_lines_std = 1;
    ctx_->sync_ready = 1;
    Capture cap;
    EXPECT_EQ(image(1920, 1080, 30.0f), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(ctx_->image_mode, 1);
    EXPECT_EQ(ctx_->full_lines, 2250u);
    EXPECT_EQ(ctx_->full_lines_std, 2250u);
    EXPECT_EQ(ctx_->sync_ready, 0u);
}

TEST_F(ModeSelect, WdrAnySmallerSizeSelectsTheFullMode)
{
    { Capture quiet; ASSERT_EQ(wdr(3), 0); }
    // The smaller size gets no mode of its own: anything that fits the limit ends in mode 2, with
    // 4500 lines, twice the linear 2250.
    EXPECT_EQ(image(1280, 720, 25.0f), 0);
    EXPECT_EQ(ctx_->image_mode, 2);
    EXPECT_EQ(ctx_->full_lines, 4500u);
    EXPECT_EQ(ctx_->full_lines_std, 4500u);
}

TEST_F(ModeSelect, OversizeRequestsAreRefusedWithTheirMode)
{
    struct Case {
        uint32_t wdr_mode;
        uint16_t w, h;
        int line;
    };
    // 1920x1080 itself is accepted, so one pixel more in either direction is the nearest refusal.
    // The diagnostic's position depends on the stored WDR mode: 955 for linear, 963 for mode 3.
    for (const Case c : {Case{0, 1921, 1080, 955}, Case{0, 1920, 1081, 955}, Case{3, 1921, 1080, 963},
                         Case{3, 65535, 65535, 963}}) {
        // Writing the field directly skips set_wdr_mode and its banner. The values 7, 11 and 12
        // differ from each other and from any real result here, so an overwritten or swapped field
        // would show.
        ctx_->wdr_mode = c.wdr_mode;
        ctx_->image_mode = 7;
        ctx_->full_lines = 11;
        ctx_->full_lines_std = 12;
        ctx_->sync_ready = 1;
        Capture cap;
        EXPECT_EQ(image(c.w, c.h, 30.0f), -1);
        cap.stop();
        EXPECT_EQ(cap.err(), diag("cmos_set_image_mode", c.line,
                                  "Not support! Width:" + std::to_string(c.w) + ", Height:" + std::to_string(c.h) +
                                      ", Fps:30.000000, WDRMode:" + std::to_string(c.wdr_mode) + "\n"));
        EXPECT_EQ(ctx_->image_mode, 7);
        EXPECT_EQ(ctx_->full_lines, 11u);
        EXPECT_EQ(ctx_->full_lines_std, 12u);
        // Even a refused request clears sync_ready, so the next collection rebuilds the record.
        EXPECT_EQ(ctx_->sync_ready, 0u);
    }
}

TEST_F(ModeSelect, StoredWdrModeOtherThanZeroOrThreeIsRefused)
{
    // Mode 5 is planted directly in the record. The size and rate are well within limits, which
    // leaves the mode as the sole cause of the refusal.
    ctx_->wdr_mode = 5;
    Capture cap;
    EXPECT_EQ(image(640, 480, 12.5f), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("cmos_set_image_mode", 967, "Not support! Width:640, Height:480, Fps:12.500000, WDRMode:5\n"));
}

TEST_F(ModeSelect, RunningSensorKeepsItsModeForTheSameRequest)
{
    ASSERT_EQ(image(1920, 1080, 30.0f), 0);
    // From here the sensor counts as running, which turns a request for the mode it already has
    // into -2.
    ctx_->init_done = 1;
    // A frame-rate change moved both frame lengths away from the standard.
    ctx_->full_lines = 2700;
    ctx_->full_lines_std = 2700;
    Capture cap;
    EXPECT_EQ(image(1920, 1080, 30.0f), -2);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    // The standard length is brought back to 2250 even on the -2 path, but the current length
    // stays at 2700, so the changed frame rate survives the repeated request.
    EXPECT_EQ(ctx_->full_lines_std, 2250u);
    EXPECT_EQ(ctx_->full_lines, 2700u);
    EXPECT_EQ(ctx_->image_mode, 1);
}

TEST_F(ModeSelect, RatesAboveThirtyOrNotANumberChooseNoMode)
{
    // None of these passes an "at most 30" comparison: 30.5 and infinity are too large, and NaN
    // compares false with everything. No mode is picked, so the image mode and the standard length
    // keep their seeded values.
    for (float fps : {30.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (uint32_t running : {0u, 1u}) {
            ctx_->image_mode = 1;
            ctx_->init_done = running;
            // The two lengths differ so that the final copy is visible. An idle sensor takes the
            // standard length, 3000 becoming 2800; a running one returns -2 before that and keeps
            // 3000.
            ctx_->full_lines = 3000;
            ctx_->full_lines_std = 2800;
            ctx_->sync_ready = 1;
            Capture cap;
            EXPECT_EQ(image(1920, 1080, fps), running ? -2 : 0);
            cap.stop();
            EXPECT_EQ(cap.err(), "");
            EXPECT_EQ(ctx_->image_mode, 1);
            EXPECT_EQ(ctx_->full_lines_std, 2800u);
            EXPECT_EQ(ctx_->full_lines, running ? 3000u : 2800u);
            EXPECT_EQ(ctx_->sync_ready, 0u);
        }
    }
}

TEST_F(ModeSelect, ZeroAndNegativeRatesAreAccepted)
{
    for (float fps : {0.0f, -5.0f, -std::numeric_limits<float>::infinity()}) {
        // Starts from the WDR image mode so that the 1 below proves a selection was made. The rate
        // has no lower limit, and even negative infinity picks the linear mode.
        ctx_->image_mode = 2;
        EXPECT_EQ(image(1920, 1080, fps), 0);
        EXPECT_EQ(ctx_->image_mode, 1);
    }
}

TEST_F(ModeSelect, AWdrChangeReachesTheImageModeOnlyThroughSetImageMode)
{
    ctx_->init_done = 1;
    { Capture quiet; ASSERT_EQ(wdr(3), 0); }
    EXPECT_EQ(ctx_->image_mode, 1);
    EXPECT_EQ(image(1920, 1080, 30.0f), 0) << "a different mode on a running sensor is set";
    EXPECT_EQ(ctx_->image_mode, 2);
    EXPECT_EQ(ctx_->full_lines, 4500u);
}

TEST_F(ModeSelect, MissingRequestOrStateIsRefused)
{
    // The functions are taken from pipe 0's table because the pipes used below were never
    // registered and have no table of their own.
    auto set_image = isp(0).set_image_mode;
    auto set_wdr = isp(0).set_wdr_mode;
    SnsImageMode req{1920, 1080, 30.0f};
    Capture cap;
    // Pipe 1 lacks a state record as well, yet the diagnostic is the one for the request (942), so
    // the request is checked first. Indexes outside the table, 9 and -3, give the same answer as a
    // valid pipe without a record.
    EXPECT_EQ(set_image(1, nullptr), SNS_ERR_NULL_PTR);
    EXPECT_EQ(set_image(1, &req), SNS_ERR_NULL_PTR);
    EXPECT_EQ(set_image(9, &req), SNS_ERR_NULL_PTR);
    EXPECT_EQ(set_wdr(2, 0), SNS_ERR_NULL_PTR);
    EXPECT_EQ(set_wdr(-3, 0), SNS_ERR_NULL_PTR);
    cap.stop();
    EXPECT_EQ(cap.err(), null_diag("cmos_set_image_mode", 942) + null_diag("cmos_set_image_mode", 944) +
                             null_diag("cmos_set_image_mode", 944) + null_diag("cmos_set_wdr_mode", 828) +
                             null_diag("cmos_set_wdr_mode", 828));
    EXPECT_EQ(cap.out(), "");
}

} // namespace
