// Bring-up of the real library on the virtual bus: the power-on sequence, the
// pause, the re-write of the register-sync record, and the mode cases.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/bus_fixture.h"
#include "tests/common/power_on_sequence.h"

namespace {

using sim::BusEvent;
using sim::BusOp;
using vt::Capture;
using vt::diag;
using vt::RegWrite;

using vt::kLinearRuns;
using Run = vt::PowerOnRun;

// Runs the library's sensor init on the virtual bus and checks what reaches the sensor, what is
// printed and in which order. The expected linear start is the table's runs flattened into 175
// writes, where value i of a run goes to the run's first address plus i. After these the library
// prints a banner, pauses and writes the pipe's state record again. A test puts a pipe on a bus,
// lets collect fill the record, runs init under a capture and compares the event log with both
// lists. collect has to come before init, because a record that was never collected adds no writes
// after the sequence.
std::vector<RegWrite> linear_sequence()
{
    std::vector<RegWrite> out;
    for (const Run &run : kLinearRuns) {
        for (size_t i = 0; i < run.values.size(); ++i) {
            out.push_back({static_cast<uint16_t>(run.first + i), run.values[i]});
        }
    }
    return out;
}

const char kLinearBanner[] = "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!===\n";
const char kWdrBanner[] = "=== NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===\n";

// 10 ms in nanoseconds, the unit of the event timestamps. It is used as a lower bound only, since
// a sleeping process may wake later than asked.
constexpr uint64_t kPauseNs = 10u * 1000u * 1000u;

class BringUp : public vt::BusTest {
protected:
    // There is no range or null check here, so a test may use this only for a pipe that has been
    // through setup_pipe.
    SnsCtx *ctx(int32_t pipe) const { return lib_.ctx[pipe]; }

    // Registered, initialised, on a bus that is there.
    void pipe_on_bus(int32_t pipe, unsigned bus)
    {
        setup_pipe(pipe);
        ASSERT_EQ(lib_.obj->set_bus_info(pipe, bus), 0);
        // A test may already have added the bus, so it is added only when missing. The bus number
        // is stored in the library first; nothing is opened until init or i2c_init runs.
        if (!sim::bus_added(bus)) {
            add_bus(bus);
        }
    }

    // The pipe's current record, slots 0 .. reg_count-1, as register writes.
    std::vector<RegWrite> record_writes(int32_t pipe) const
    {
        // Address and data are cut to the widths that go on the wire, so slot data 0x1ab becomes
        // 0xab. The loop trusts reg_count, which must not exceed the size of the slot array when
        // this is called.
        std::vector<RegWrite> out;
        const SnsRegsInfo &r = ctx(pipe)->regs[0];
        for (uint32_t i = 0; i < r.reg_count; ++i) {
            out.push_back({static_cast<uint16_t>(r.slots[i].reg_addr), static_cast<uint8_t>(r.slots[i].data)});
        }
        return out;
    }

    // init_done as the mode setter sees it: the same mode again gives -2 on a
    // running sensor.
    int32_t same_mode_again(int32_t pipe)
    {
        // Keeps whatever the setter prints out of the test's own output.
        Capture quiet;
        SnsImageMode req{1920, 1080, 30.0f};
        return isp(pipe).set_image_mode(pipe, &req);
    }

    // Runs the ISP firmware's sensor init (ISP table slot 0) and captures
    // what it prints.
    Capture *init(int32_t pipe)
    {
        // The capture is held in a member so that the returned pointer outlives this call. It
        // stays valid until the next init on the same fixture, which replaces it.
        cap_ = std::make_unique<Capture>();
        isp(pipe).sensor_init(pipe);
        // Stopped before returning, so that later assertion messages go to the real output and not
        // into the captured text.
        cap_->stop();
        return cap_.get();
    }

    // Bytes on standard output so far (captured into a file).
    static long printed_so_far()
    {
        // Text still in the stdio buffer does not count in the file size, so it is flushed first.
        // If fstat fails the result is -1, which matches neither 0 nor a banner length and so
        // fails the comparison.
        std::fflush(stdout);
        struct stat st;
        return fstat(STDOUT_FILENO, &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }

    std::unique_ptr<Capture> cap_;
};

TEST_F(BringUp, LinearModeWritesTheSequenceThenBannerThenPauseThenTheRecordThenIsUp)
{
    pipe_on_bus(0, 0);
    collect(0, 0); // the firmware has prepared the record: 8 slots
    // What the exposure callbacks may have left: data wider than a byte, and
    // slots the last collection did not flag.
    ctx(0)->regs[0].slots[1].data = 0x1ab;
    ctx(0)->regs[0].slots[3].update = 0;
    ctx(0)->regs[0].slots[7].data = 0x66;
    ctx(0)->regs[0].slots[7].update = 0;
    ASSERT_EQ(ctx(0)->regs[0].reg_count, 8u);
    // Taken after the edits above and before init, so it holds what the re-write must send,
    // including the low byte 0xab of slot 1 and the two slots whose update flag is 0.
    const std::vector<RegWrite> record = record_writes(0);
    ASSERT_EQ(ctx(0)->init_done, 0u);
    // How much had been printed when each write reached the sensor: places
    // the banner among the writes.
    std::vector<long> printed_at_write;
    // The hook runs while the library is still inside its write, so the size it measures belongs
    // to exactly that write. Entry n of the vector goes with write n.
    sim::bus_set_write_hook([&](unsigned, uint16_t, uint8_t) { printed_at_write.push_back(printed_so_far()); });

    Capture *cap = init(0);
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    sim::bus_set_write_hook(nullptr);
    EXPECT_EQ(cap->out(), kLinearBanner);
    EXPECT_EQ(cap->err(), "");
    // sizeof counts the terminating zero of the string, which is not printed.
    const long banner = static_cast<long>(sizeof kLinearBanner - 1);
    ASSERT_EQ(printed_at_write.size(), 183u);
    // Writes 0 to 174 are the sequence and write 175 is the first of the record. Zero bytes at 174
    // and the full banner at 175 place the printing between the two.
    EXPECT_EQ(printed_at_write[174], 0) << "banner before the last write of the sequence";
    EXPECT_EQ(printed_at_write[175], banner) << "banner not printed before the re-write";

    const std::vector<BusEvent> log = events();
    // One open, one ioctl that sets the target address, 175 sequence writes and 8 record slots:
    // 185 events.
    ASSERT_EQ(log.size(), 2u + 175u + 8u) << vt::describe_all(log);
    EXPECT_EQ(log[0].op, BusOp::Open);
    EXPECT_EQ(log[1].op, BusOp::Ioctl);
    EXPECT_EQ(log[1].arg, 0x30u);
    std::vector<RegWrite> all = vt::register_writes(log);
    ASSERT_EQ(all.size(), 183u);
    ASSERT_EQ(linear_sequence().size(), 175u);
    const std::vector<RegWrite> seq(all.begin(), all.begin() + 175);
    const std::vector<RegWrite> rewrite(all.begin() + 175, all.end());
    EXPECT_EQ(seq, linear_sequence());
    EXPECT_EQ(rewrite, (std::vector<RegWrite>{{0x3e00, 0x00},
                                              {0x3e01, 0xab},
                                              {0x3e02, 0x20},
                                              {0x3e06, 0x00},
                                              {0x3e07, 0x80},
                                              {0x3e09, 0x00},
                                              {0x320e, 0x04},
                                              {0x320f, 0x66}}));
    EXPECT_EQ(rewrite, record);
    // The pause lies between the last write of the sequence and the first
    // of the record.
    const uint64_t gap = log[2 + 175].t_ns - log[2 + 174].t_ns;
    EXPECT_GE(gap, kPauseNs) << "gap " << gap << " ns";
    // One connection number throughout means that the re-write uses the descriptor opened for the
    // sequence.
    for (const BusEvent &e : log) {
        EXPECT_EQ(e.conn, 1u);
        EXPECT_EQ(e.err, 0) << sim::describe(e);
    }
    EXPECT_EQ(sim::sensor_reg(0, 0x0100), 0x01);
    EXPECT_EQ(sim::sensor_reg(0, 0x36e9), 0x20);
    EXPECT_EQ(sim::sensor_reg(0, 0x3e01), 0xab);
    EXPECT_EQ(same_mode_again(0), -2);
    EXPECT_EQ(sim::bus_open_descriptors(0), 1) << "the bus stays open after bring-up";
}

TEST_F(BringUp, WdrAndUnknownImageModesWriteNoSequenceButStillRewriteAndComeUp)
{
    struct Case {
        uint8_t image_mode;
        const char *out;
        std::string err;
    };
    const Case cases[] = {
        {2, kWdrBanner, ""},
        {0, "", diag("vm415k_init", 252, "Not Support Image Mode 0\n")},
        {3, "", diag("vm415k_init", 252, "Not Support Image Mode 3\n")},
        {200, "", diag("vm415k_init", 252, "Not Support Image Mode 200\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("image mode " + std::to_string(c.image_mode));
        // Each case needs a pipe that is still closed and not yet initialised; otherwise the open
        // and ioctl expected at the front of the log would be missing.
        reload();
        pipe_on_bus(1, 2);
        // Mode 2 is reached through the public setters, in the order WDR first and then the image
        // size. The other values are put straight into the state record.
        if (c.image_mode == 2) {
            Capture banner;
            ASSERT_EQ(isp(1).set_wdr_mode(1, 3), 0);
            SnsImageMode req{1920, 1080, 30.0f};
            ASSERT_EQ(isp(1).set_image_mode(1, &req), 0);
        } else {
            ctx(1)->image_mode = c.image_mode;
        }
        // Collected after the mode is chosen, because the number of slots depends on it: 15 in
        // mode 2 and 8 in the other cases.
        collect(1, 0);
        const std::vector<RegWrite> record = record_writes(1);
        ASSERT_EQ(record.size(), c.image_mode == 2 ? 15u : 8u);
        sim::bus_clear_events();

        Capture *cap = init(1);
        EXPECT_EQ(cap->out(), c.out);
        EXPECT_EQ(cap->err(), c.err);
        const std::vector<BusEvent> log = events();
        ASSERT_EQ(log.size(), 2u + record.size()) << vt::describe_all(log);
        EXPECT_EQ(vt::register_writes(log), record);
        // With no sequence, entry 2 is already the first record write, so the pause shows between
        // the ioctl at entry 1 and that write.
        EXPECT_GE(log[2].t_ns - log[1].t_ns, kPauseNs) << "no pause after opening";
        EXPECT_EQ(ctx(1)->init_done, 1u);
        if (c.image_mode == 2) {
            EXPECT_EQ(same_mode_again(1), -2);
        }
    }
}

// Without a collect the record has no slots in use, so the writes end with the sequence, yet the
// sensor still counts as up.
TEST_F(BringUp, NeverCollectedRecordRewritesNothing)
{
    pipe_on_bus(2, 255);
    Capture *cap = init(2);
    EXPECT_EQ(cap->out(), kLinearBanner);
    EXPECT_EQ(vt::register_writes(events()), linear_sequence());
    EXPECT_EQ(same_mode_again(2), -2);
}

TEST_F(BringUp, SlotCountIsReadAgainAfterEachRewrite)
{
    pipe_on_bus(0, 0);
    collect(0, 0);
    // Points into the library's own record, not at a copy, so the hook's change is seen by the
    // init that is running.
    SnsRegsInfo *record = &ctx(0)->regs[0];
    // The record shrinks while it is written: once 0x3e02 (slot 2) has gone
    // out after the sequence, only four slots remain in use.
    int seen_3e02 = 0;
    sim::bus_set_write_hook([&](unsigned, uint16_t addr, uint8_t) {
        if (addr == 0x3e02 && ++seen_3e02 == 1) {
            record->reg_count = 4;
        }
    });
    init(0);
    sim::bus_set_write_hook(nullptr);
    const std::vector<RegWrite> all = vt::register_writes(events());
    ASSERT_EQ(all.size(), 175u + 4u);
    EXPECT_EQ(std::vector<RegWrite>(all.begin() + 175, all.end()),
              (std::vector<RegWrite>{{0x3e00, 0x00}, {0x3e01, 0x8c}, {0x3e02, 0x20}, {0x3e06, 0x00}}));
}

TEST_F(BringUp, RewriteStopsAtTheEndOfTheSlotArray)
{
    pipe_on_bus(0, 0);
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
    }
    // The WDR record fills 15 slots, so the expected writes can be read from the array itself even
    // when the count is far too large.
    collect(0, 0);
    // Must be taken before reg_count is set to 40, because record_writes follows that count and
    // would index past the array.
    const std::vector<RegWrite> record = record_writes(0);
    ASSERT_EQ(record.size(), 15u);
    // default_reg_init is called directly here, without the init that normally opens the bus. On a
    // closed pipe its writes would be dropped without an error.
    ASSERT_EQ(lib_.i2c_init(0), 0);
    sim::bus_clear_events();
    ctx(0)->regs[0].reg_count = 40; // more than the record has slots
    lib_.default_reg_init(0);
    EXPECT_EQ(writes(), record);
}

TEST_F(BringUp, DefaultRegInitWritesEverySlotWhateverItsFlags)
{
    open_pipe_bus(3, 6);
    setup_pipe(3);
    collect(3, 0);
    // Neither a cleared update flag nor a delay of 2 frames may hold a slot back. Data 0x300 + i
    // leaves i as the low byte, so slot 5 must send 0x05 and a swapped or skipped slot would show.
    SnsRegsInfo &r = ctx(3)->regs[0];
    for (uint32_t i = 0; i < r.reg_count; ++i) {
        r.slots[i].update = 0;
        r.slots[i].delay_frames = 2;
        r.slots[i].data = 0x300 + i;
    }
    Capture cap;
    lib_.default_reg_init(3);
    cap.stop();
    EXPECT_EQ(cap.err() + cap.out(), "");
    const std::vector<RegWrite> w = writes();
    ASSERT_EQ(w.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(w[i], (RegWrite{static_cast<uint16_t>(r.slots[i].reg_addr), static_cast<uint8_t>(i)}));
    }
}

TEST_F(BringUp, FailedWritesAreReportedAndTheSequenceGoesOn)
{
    pipe_on_bus(0, 0);
    collect(0, 0);
    // Faults the fifth write from now, which is entry 4 in the list of writes. The log keeps the
    // failed write with its error, so the full list of 183 is still expected below.
    sim::fault_write(0, 5); // 0x30b8
    Capture *cap = init(0);
    EXPECT_EQ(cap->err(), diag("vm415k_write_register", 202, "I2C_WRITE error!\n"));
    EXPECT_EQ(cap->out(), kLinearBanner);
    const std::vector<BusEvent> w = vt::events_of(events(), BusOp::Write);
    ASSERT_EQ(w.size(), 175u + 8u);
    EXPECT_EQ(w[4].err, EREMOTEIO);
    // The record part holds the values as collected, for example 0x8c in 0x3e01, because this test
    // does not edit the slots.
    EXPECT_EQ(vt::register_writes(events()), [] {
        std::vector<RegWrite> all = linear_sequence();
        all.insert(all.end(), {{0x3e00, 0x00}, {0x3e01, 0x8c}, {0x3e02, 0x20}, {0x3e06, 0x00},
                               {0x3e07, 0x80}, {0x3e09, 0x00}, {0x320e, 0x04}, {0x320f, 0x65}});
        return all;
    }());
    EXPECT_EQ(sim::sensor_reg(0, 0x30b8), 0x00) << "the failed write reached the register";
    EXPECT_EQ(sim::sensor_reg(0, 0x301f), 0x19);
    EXPECT_EQ(same_mode_again(0), -2);
}

// A failed open is reported once and init carries on. Its register writes then meet a closed pipe,
// which drops them silently, so no event and no further message follows.
TEST_F(BringUp, BusThatCannotBeOpenedStillGivesBannerAndInitDone)
{
    setup_pipe(1); // bus 255, not on this board
    collect(1, 0);
    Capture *cap = init(1);
    EXPECT_EQ(cap->err(), diag("vm415k_i2c_init", 61, "Open /dev/i2c_drv-255 error!\n"));
    EXPECT_EQ(cap->out(), kLinearBanner);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(same_mode_again(1), -2);
}

TEST_F(BringUp, SecondInitReusesTheDescriptorAndWritesEverythingAgain)
{
    pipe_on_bus(0, 0);
    init(0);
    init(0);
    const std::vector<BusEvent> log = events();
    EXPECT_EQ(vt::events_of(log, BusOp::Open).size(), 1u);
    EXPECT_EQ(vt::events_of(log, BusOp::Ioctl).size(), 1u);
    std::vector<RegWrite> twice = linear_sequence();
    // A separate copy is needed because inserting a vector's own range into itself is not allowed.
    const std::vector<RegWrite> once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(vt::register_writes(log), twice);
}

// The second exit finds the pipe closed and returns -1 without a message. init_done stays 1, since
// closing the bus does not mark the sensor as down.
TEST_F(BringUp, ExitClosesTheBusOnceAndLeavesTheSensorUp)
{
    pipe_on_bus(0, 0);
    init(0);
    Capture cap;
    EXPECT_EQ(isp(0).sensor_exit(0), 0);
    EXPECT_EQ(sim::bus_open_descriptors(0), 0);
    EXPECT_EQ(isp(0).sensor_exit(0), -1);
    cap.stop();
    EXPECT_EQ(cap.err() + cap.out(), "");
    EXPECT_EQ(ctx(0)->init_done, 1u);
}

TEST_F(BringUp, StandbyAndRestartDoNothing)
{
    open_pipe_bus(0, 0);
    // Preset to 1 so that a stop written to this register would be visible. Poking the register
    // adds nothing to the event log.
    sim::sensor_poke(0, 0x0100, 0x01);
    Capture cap;
    for (int32_t pipe : {0, 1, -1, 9}) {
        lib_.obj->standby(pipe);
        lib_.obj->restart(pipe);
    }
    cap.stop();
    EXPECT_EQ(cap.err() + cap.out(), "");
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
    EXPECT_EQ(sim::sensor_reg(0, 0x0100), 0x01);
}

TEST_F(BringUp, PipeWithoutStateRecordIsRefusedWithoutTouchingTheBus)
{
    // Both default buses exist, so a pipe that was wrongly let through could open one and would
    // show in the log.
    add_bus(0);
    add_bus(255);
    for (int32_t pipe : {0, 1, 3, -1, 4, INT32_MIN}) {
        Capture cap;
        lib_.init(pipe);
        lib_.default_reg_init(pipe);
        cap.stop();
        // Each message appears once, so init returns at its own check and does not go on to
        // default_reg_init.
        EXPECT_EQ(cap.err(), vt::null_diag("vm415k_init", 246) + vt::null_diag("vm415k_default_reg_init", 226))
            << "pipe " << pipe;
        EXPECT_EQ(cap.out(), "");
    }
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
    EXPECT_EQ(sim::bus_open_descriptors(0) + sim::bus_open_descriptors(255), 0);
}

// The linear entry checks its pipe number, while the WDR entry prints its banner even for pipe 7
// and sends nothing. On a valid pipe the sequence needs an open bus but no setup_pipe.
TEST_F(BringUp, SequenceEntriesCalledDirectly)
{
    open_pipe_bus(2, 1);
    Capture cap;
    lib_.linear_1080p30_init(7);
    lib_.wdr_1080p30_init(7);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("vm415k_linear_1080p30_init", 232, "Invalid pipe 7!\n"));
    EXPECT_EQ(cap.out(), kWdrBanner);
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());

    Capture cap2;
    lib_.linear_1080p30_init(2);
    cap2.stop();
    EXPECT_EQ(cap2.out(), kLinearBanner);
    EXPECT_EQ(writes(), linear_sequence());
}

} // namespace
