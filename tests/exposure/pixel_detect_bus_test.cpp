// Defect-pixel detection on the emulated bus: the registers it writes to the
// sensor directly, in order.
#include <vector>

#include "tests/common/bus_fixture.h"
#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;
using vt::RegWrite;

// Drives set_pixel_detect through an emulated I2C bus and compares the captured register writes,
// pair by pair and in order, with fixed lists. SetUp leaves pipe 0 linear with its bus open, so
// each test starts able to send and adds its own fault, mode or closed bus. Events pile up on the
// bus until cleared, so tests that do more than one thing clear them before the call they measure.
// The state record is checked beside the traffic.
class PixelDetectBus : public vt::ExposureHelpers<vt::BusTest> {
protected:
    void SetUp() override
    {
        vt::ExposureHelpers<vt::BusTest>::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        linear_pipe(0);
        open_pipe_bus(0, 0);
    }
};

// The first pair gives a frame length of 0x1a5e = 6750. The registers carry half of full_lines, as
// the cases for ending show, so this stands for 13500 lines.
const std::vector<RegWrite> kDetectSetting = {
    {0x320e, 0x1a}, {0x320f, 0x5e}, {0x3e00, 0x03}, {0x3e01, 0x4b},
    {0x3e02, 0x40}, {0x3e06, 0x00}, {0x3e07, 0x80}, {0x3e09, 0x00},
};

TEST_F(PixelDetectBus, StartWritesTheDetectionSettingInOrder)
{
    // None of the expected values is 0x55, so a register that matches afterwards was really
    // written.
    sim::sensor_fill(0, 0x55);
    const SnsCtx before = *ctx(0);
    Capture cap;
    isp(0).set_pixel_detect(0, 1);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(writes(), kDetectSetting) << vt::describe_all(events());
    EXPECT_TRUE(vt::events_of(events(), sim::BusOp::Transfer).empty()) << "no register is read";
    for (const RegWrite &w : kDetectSetting) {
        EXPECT_EQ(sim::sensor_reg(0, w.addr), w.value) << std::hex << w.addr;
    }
    EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
}

TEST_F(PixelDetectBus, EndWritesTheStandardFrameLength)
{
    struct Case {
        float fps; // 0: none, the standard frame of sensor_global_init
        uint32_t poke_std;
        RegWrite high, low;
        uint32_t full_lines;
    };
    // Each pair is half of full_lines, high byte first: 2250 / 2 = 1125 = 0x0465. The last row is
    // cut to 0x7fffe, whose half 0x3ffff goes out as its low 16 bits, 0xffff. The rows share one
    // pipe, so the default frame must come first.
    const Case cases[] = {
        {0.0f, 0, {0x320e, 0x04}, {0x320f, 0x65}, 2250},
        {2.5f, 0, {0x320e, 0x34}, {0x320f, 0xbc}, 27000},
        {0.0f, 0x80000, {0x320e, 0xff}, {0x320f, 0xff}, 0x7fffe}, // above the largest frame
    };
    for (const Case &c : cases) {
        if (c.fps != 0.0f) {
            AeSnsDefault r = patterned(0);
            ae(0).fps_set(0, c.fps, &r);
        }
        if (c.poke_std != 0) {
            ctx(0)->full_lines_std = c.poke_std;
        }
        isp(0).set_pixel_detect(0, 1);
        // A collection sets sync_ready to 1, so the 0 expected below proves that ending cleared
        // it.
        collect(0);
        sim::bus_clear_events();
        Capture cap;
        isp(0).set_pixel_detect(0, 0);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(writes(), (std::vector<RegWrite>{c.high, c.low})) << vt::describe_all(events());
        EXPECT_EQ(ctx(0)->full_lines, c.full_lines);
        EXPECT_EQ(ctx(0)->full_lines_std, c.full_lines);
        EXPECT_EQ(ctx(0)->sync_ready, 0u);
        sim::bus_clear_events();
    }
}

TEST_F(PixelDetectBus, EndWithoutAStartStillRewritesTheFrameLength)
{
    collect(0);
    isp(0).set_pixel_detect(0, 0);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x320e, 0x04}, {0x320f, 0x65}}));
    EXPECT_EQ(ctx(0)->sync_ready, 0u);
}

TEST_F(PixelDetectBus, WdrOrOtherImageModeWritesNothing)
{
    // Detection needs image mode 1 without WDR 3; each setup breaks one or both conditions.
    for (int setup = 0; setup < 3; ++setup) {
        {
            Capture banner;
            isp(0).sensor_global_init(0);
            if (setup == 0) {
                ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
                SnsImageMode req{1920, 1080, 30.0f};
                ASSERT_EQ(isp(0).set_image_mode(0, &req), 0); // image mode 2, WDR 3
            } else if (setup == 1) {
                ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0); // image mode 1, WDR 3
            } else {
                ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
                SnsImageMode req{1920, 1080, 30.0f};
                ASSERT_EQ(isp(0).set_image_mode(0, &req), 0);
                ASSERT_EQ(isp(0).set_wdr_mode(0, 0), 0); // image mode 2, WDR 0
            }
        }
        sim::bus_clear_events();
        for (int32_t enable : {1, 0}) {
            isp(0).set_pixel_detect(0, enable);
            EXPECT_TRUE(events().empty()) << "setup " << setup << " enable " << enable << "\n"
                                          << vt::describe_all(events());
        }
    }
}

TEST_F(PixelDetectBus, FailedWriteIsNotRetriedAndTheRestGoOut)
{
    sim::fault_write(0, 3);
    Capture cap;
    isp(0).set_pixel_detect(0, 1);
    cap.stop();
    EXPECT_EQ(writes(), kDetectSetting) << vt::describe_all(events());
    const auto w = vt::events_of(events(), sim::BusOp::Write);
    // Fatal, because the next line indexes the third write.
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[2].result, -1);
    EXPECT_EQ(cap.err(), vt::diag("vm415k_write_register", 202, "I2C_WRITE error!\n"));
}

TEST_F(PixelDetectBus, ClosedBusSendsNothing)
{
    {
        Capture quiet;
        ASSERT_EQ(lib_.i2c_exit(0), 0);
    }
    sim::bus_clear_events();
    Capture cap;
    isp(0).set_pixel_detect(0, 1);
    isp(0).set_pixel_detect(0, 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_TRUE(vt::events_of(events(), sim::BusOp::Write).empty()) << vt::describe_all(events());
    // Ending clears sync_ready even though nothing could be sent.
    EXPECT_EQ(ctx(0)->sync_ready, 0u);
}

} // namespace
