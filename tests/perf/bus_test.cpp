// On the emulated bus: the per-frame path and the default callbacks send
// nothing, and a bring-up is one open, one I2C_SLAVE_FORCE, the power-on
// writes, one 10 ms pause and the re-write of the register-sync record.
#include <linux/i2c-dev.h>

#include <string>
#include <vector>

#include "tests/common/bus_fixture.h"
#include "tests/perf/perf_frames.h"
#include "tests/reliability/sleep_hook.h"

namespace {

using sim::BusEvent;
using sim::BusOp;
using vt::Capture;

// 10 x 1000 x 1000 = 10,000,000 ns, which is 10 ms.
constexpr int64_t kPauseNs = 10 * 1000 * 1000;

class PerfBus : public vt::BusTest {
protected:
    void SetUp() override
    {
        vt::BusTest::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function only, so it has to be
        // looked for here before the hook is set up on a broken fixture.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(vt::sleep_hook_watch_library("libsns_vm415k"));
        vt::sleep_hook_reset();
        vt::sleep_hook_skip(true);
    }

    void TearDown() override
    {
        // Skipping is switched off again so that the setting does not carry over into tests that
        // run after this one.
        vt::sleep_hook_skip(false);
        vt::BusTest::TearDown();
    }

    void wdr_mode(int32_t pipe)
    {
        Capture banners;
        // Mode 3 selects WDR and is set before the image mode is requested. The order matters to
        // callers, which collect the resulting record afterwards.
        ASSERT_EQ(isp(pipe).set_wdr_mode(pipe, 3), 0);
        SnsImageMode req{1920, 1080, 30.0f};
        ASSERT_EQ(isp(pipe).set_image_mode(pipe, &req), 0);
    }
};

TEST_F(PerfBus, FramesAndDefaultsOnOpenBusesSendNothing)
{
    open_pipe_bus(0, 0);
    open_pipe_bus(1, 1);
    setup_pipe(0);
    setup_pipe(1);
    wdr_mode(1);
    collect(0, 0);
    collect(1, 0);
    // Opening and setup leave their own events in the log; clearing it here makes the empty log
    // below speak for the frames and default callbacks alone.
    sim::bus_clear_events();
    {
        Capture quiet;
        for (int32_t pipe : {0, 1}) {
            EXPECT_EQ(perf::run_frames(isp(pipe), ae(pipe), pipe, 300), 0);
            EXPECT_EQ(perf::run_defaults(isp(pipe), ae(pipe), awb(pipe), pipe), 0);
        }
    }
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
    // The counter was last reset in SetUp, so zero here covers the pipe setup and bus opening as
    // well as the frames.
    EXPECT_EQ(vt::sleep_hook_counts().calls, 0);
    // The log is live: a register write of the library's shows up.
    ASSERT_EQ(lib_.write_register(0, 0x3e01, 0x55), 0);
    EXPECT_EQ(writes(), (std::vector<vt::RegWrite>{{0x3e01, 0x55}}));
}

TEST_F(PerfBus, BringUpIsOneOpenOneForceTheWritesAndOnePause)
{
    struct Case {
        const char *what;
        bool wdr;
        bool collected;
        bool bus_open_before;
        size_t sequence_writes;
        size_t record_writes;
    };
    const Case cases[] = {
        {"linear, record prepared", false, true, false, 175, 8},
        {"linear, record never collected", false, false, false, 175, 0},
        {"WDR, record prepared", true, true, false, 0, 15},
        {"linear again on the open bus", false, true, true, 175, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        vt::sleep_hook_reset();
        ASSERT_TRUE(vt::sleep_hook_watch_library("libsns_vm415k"));
        setup_pipe(0);
        if (c.wdr) {
            wdr_mode(0);
        }
        if (c.collected) {
            collect(0, 0);
        }
        // The record size is checked before the bring-up because the expected log length is
        // computed from it; a wrong setup stops here rather than showing up as a wrong write
        // count.
        ASSERT_EQ(lib_.ctx[0]->regs[0].reg_count, c.record_writes);
        if (c.bus_open_before) {
            // With an open bus the bring-up must go straight to its writes. Otherwise the bus is
            // only made available, and sensor_init has to open it itself.
            open_pipe_bus(0, 0);
        } else if (!sim::bus_added(0)) {
            add_bus(0);
        }
        sim::bus_clear_events();
        {
            Capture banner;
            isp(0).sensor_init(0);
        }
        const std::vector<BusEvent> log = events();
        // The open and the ioctl take the first two places when the bus was closed. The totals are
        // then 2 + 175 + 8 = 185 for the first case, 2 + 0 + 15 = 17 for WDR and 0 + 175 + 8 = 183
        // on the open bus.
        const size_t head = c.bus_open_before ? 0 : 2;
        ASSERT_EQ(log.size(), head + c.sequence_writes + c.record_writes) << vt::describe_all(log);
        if (!c.bus_open_before) {
            EXPECT_EQ(log[0].op, BusOp::Open);
            EXPECT_EQ(log[1].op, BusOp::Ioctl);
            EXPECT_EQ(log[1].request, static_cast<unsigned long>(I2C_SLAVE_FORCE));
            EXPECT_EQ(log[1].arg, 0x30u);
        }
        for (size_t i = head; i < log.size(); ++i) {
            EXPECT_EQ(log[i].op, BusOp::Write) << sim::describe(log[i]);
            // A complete write is 3 bytes, two for the register address and one for the value, as
            // in 0x3e01 and 0x55.
            EXPECT_EQ(log[i].result, 3) << sim::describe(log[i]);
        }
        const vt::SleepCounts sleeps = vt::sleep_hook_counts();
        EXPECT_EQ(sleeps.calls, 1);
        EXPECT_EQ(sleeps.total_ns, kPauseNs);
        EXPECT_EQ(lib_.ctx[0]->init_done, 1u);
    }
}

} // namespace
