// Defect-pixel detection: what it does to the pipe's state (the register
// writes themselves are checked on the emulated bus).
#include <cstring>

#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;

// Checks set_pixel_detect by its effect on the pipe's state record, compared byte by byte with a
// copy taken before the call. Tests collect registers first where sync_ready matters, since a
// collection sets it to 1 and makes a later clearing visible. Where a change is due, the copy is
// edited to the wanted result, so a stray change in another field fails too.
class PixelDetect : public vt::ExposureTest {};

TEST_F(PixelDetect, StartLeavesTheStateAlone)
{
    linear_pipe(0);
    collect(0);
    ASSERT_EQ(ctx(0)->sync_ready, 1u);
    const SnsCtx before = *ctx(0);
    // Any non-zero value starts detection: -1 would expose a test for positive values, and 0x100 a
    // cut to the low byte, which is 0.
    for (int32_t enable : {1, -1, 0x100}) {
        Capture cap;
        isp(0).set_pixel_detect(0, enable);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1) << "enable " << enable;
    }
}

TEST_F(PixelDetect, EndRestoresTheStandardFrameAndForcesARebuild)
{
    struct Case {
        uint32_t full_lines_std;
        uint32_t want;
    };
    // The standard length is capped at 0x7fffe: 0x80000 and 0xffffffff are cut, while 0x7fffe
    // itself passes unchanged.
    const Case cases[] = {{2250, 2250}, {27000, 27000}, {0x7fffe, 0x7fffe}, {0x80000, 0x7fffe}, {0xffffffffu, 0x7fffe}};
    for (const Case &c : cases) {
        reload();
        linear_pipe(0);
        AeSnsDefault r = patterned(0);
        ae(0).fps_set(0, 10.0f, &r); // a current frame away from the standard
        collect(0);
        // Set after fps_set, which would otherwise replace it.
        ctx(0)->full_lines_std = c.full_lines_std;
        SnsCtx want = *ctx(0);
        want.full_lines_std = c.want;
        want.full_lines = c.want;
        want.sync_ready = 0;
        Capture cap;
        isp(0).set_pixel_detect(0, 0);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(first_difference(ctx(0), &want, sizeof want), -1) << "full_lines_std " << c.full_lines_std;
        // The next collection rebuilds and marks every slot for writing.
        SnsRegsInfo out = collect(0);
        for (uint32_t i = 0; i < out.reg_count; ++i) {
            EXPECT_EQ(out.slots[i].update, 1u) << "slot " << i;
        }
    }
}

TEST_F(PixelDetect, WdrOrOtherImageModeIsIgnored)
{
    // Image mode 1 and no WDR are both required, so each condition is also broken alone.
    enum Setup { kWdr, kWdrModeOnly, kImageModeOnly };
    for (Setup setup : {kWdr, kWdrModeOnly, kImageModeOnly}) {
        reload();
        {
            Capture banner;
            if (setup == kWdr) {
                wdr_pipe(0);
            } else if (setup == kWdrModeOnly) {
                linear_pipe(0);
                ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0); // image mode still 1
            } else {
                wdr_pipe(0);
                ASSERT_EQ(isp(0).set_wdr_mode(0, 0), 0); // image mode still 2
            }
        }
        collect(0);
        const SnsCtx before = *ctx(0);
        for (int32_t enable : {1, 0}) {
            Capture cap;
            isp(0).set_pixel_detect(0, enable);
            cap.stop();
            EXPECT_EQ(cap.err(), "");
            EXPECT_EQ(cap.out(), "");
            EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1) << "setup " << setup << " enable " << enable;
        }
    }
}

TEST_F(PixelDetect, MissingStateReports)
{
    linear_pipe(0);
    const SnsCtx before = *ctx(0);
    // Pipe 1 has no state record, 4 and -1 lie outside the range, and all go through pipe 0's
    // table to the same message.
    for (int32_t pipe : {1, 4, -1}) {
        for (int32_t enable : {0, 1}) {
            Capture cap;
            isp(0).set_pixel_detect(pipe, enable);
            cap.stop();
            EXPECT_EQ(cap.err(), vt::null_diag("cmos_set_pixel_detect", 787)) << "pipe " << pipe;
        }
    }
    EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
}

} // namespace
