// Every I2C failure at every position of what the library sends to the sensor
// itself: the bring-up (open, I2C_SLAVE_FORCE, each write of the power-on
// sequence and of the re-written register-sync record, in each shape the
// record can have), reading the registers back, and defect-pixel detection
// (each of its writes). Each failure is reported exactly as the interfaces
// give it, once; nothing blocks or sleeps beyond the bring-up's one pause; the
// writes after a failed one still go out; and the next call works.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/bus_fixture.h"
#include "tests/reliability/sleep_hook.h"

namespace {

using sim::BusEvent;
using sim::BusOp;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;
using vt::Capture;
using vt::diag;
using vt::RegWrite;

constexpr unsigned kBus = 0;
constexpr int32_t kPipe = 0;
constexpr int64_t kPauseNs = 10 * 1000 * 1000;
// Far beyond what a bring-up on the emulated bus takes, even under qemu.
constexpr std::chrono::seconds kCallBudget{60};

const char kLinearBanner[] = "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!===\n";
const char kWdrBanner[] = "=== NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===\n";

const std::string kWriteError = diag("vm415k_write_register", 202, "I2C_WRITE error!\n");
const std::string kForceError = diag("vm415k_i2c_init", 67, "I2C_SLAVE_FORCE error!\n");

// The shapes a bring-up can have: the power-on sequence of the image mode,
// then as many slots of the register-sync record as it holds.
struct BringUpCase {
    const char *name;
    uint32_t wdr_mode;     // set by the firmware before it collects
    bool image_mode_set;   // cmos_set_image_mode after the WDR mode
    bool collected;        // the record was collected before bring-up
    size_t sequence;       // writes of the power-on sequence
    size_t rewrites;       // slots of the record written after the pause
    const char *banner;
};

const BringUpCase kBringUps[] = {
    {"linear, record never collected", 0, true, false, 175, 0, kLinearBanner},
    {"linear", 0, true, true, 175, 8, kLinearBanner},
    {"WDR slots before the image mode follows", 3, false, true, 175, 15, kLinearBanner},
    {"WDR", 3, true, true, 0, 15, kWdrBanner},
};

// What went over the bus in one call.
struct Sent {
    size_t opens = 0;
    std::vector<BusEvent> ioctls;
    std::vector<BusEvent> writes;
    std::vector<BusEvent> reads;
};

Sent sent(const std::vector<BusEvent> &log)
{
    Sent s;
    for (const BusEvent &e : log) {
        switch (e.op) {
        case BusOp::Open: ++s.opens; break;
        case BusOp::Ioctl: s.ioctls.push_back(e); break;
        case BusOp::Write: s.writes.push_back(e); break;
        case BusOp::Transfer: s.reads.push_back(e); break;
        case BusOp::Read: break;
        case BusOp::Pause: break; // the simulated camera's note, not a transfer
        }
    }
    return s;
}

// Positions (1-based) of the writes that failed.
std::vector<size_t> failed(const std::vector<BusEvent> &writes)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].result < 0) {
            out.push_back(i + 1);
        }
    }
    return out;
}

class FaultMatrix : public vt::BusTest {
protected:
    void SetUp() override
    {
        vt::BusTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        diag_fd_ = dup(STDERR_FILENO);
        ASSERT_TRUE(vt::sleep_hook_watch_library("libsns_vm415k"));
        vt::sleep_hook_skip(true);
        if (!sim::bus_added(kBus)) {
            add_bus(kBus);
        }
    }

    void TearDown() override
    {
        vt::sleep_hook_skip(false);
        std::printf("fault matrix: %ld faults injected, %ld calls\n", faults_, calls_);
        if (diag_fd_ >= 0) {
            close(diag_fd_);
        }
        vt::BusTest::TearDown();
    }

    SnsCtx *ctx() const { return lib_.ctx[kPipe]; }

    // Runs one call of the library, which must return within the budget: a
    // call that blocks ends the program with a message instead of the test
    // waiting for ever. Captures what it prints and counts its sleeps.
    void call(const std::function<void()> &fn, const char *what)
    {
        ++calls_;
        vt::sleep_hook_reset();
        Capture cap;
        std::packaged_task<void()> task(fn);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        if (done.wait_for(kCallBudget) != std::future_status::ready) {
            dprintf(diag_fd_, "%s did not return within %lld s\n", what, static_cast<long long>(kCallBudget.count()));
            std::_Exit(3);
        }
        runner.join();
        cap.stop();
        out_ = cap.out();
        err_ = cap.err();
        slept_ = vt::sleep_hook_counts();
    }

    void bring_up() { call([this] { isp(kPipe).sensor_init(kPipe); }, "vm415k_init"); }

    // The pipe registered, initialised, in the case's modes and on the bus;
    // returns the writes a bring-up sends without faults, as found by one.
    std::vector<RegWrite> prepare(const BringUpCase &c)
    {
        setup_pipe(kPipe);
        EXPECT_EQ(lib_.obj->set_bus_info(kPipe, kBus), 0);
        {
            Capture banner;
            EXPECT_EQ(isp(kPipe).set_wdr_mode(kPipe, c.wdr_mode), 0);
            if (c.image_mode_set) {
                SnsImageMode req{1920, 1080, 30.0f};
                EXPECT_EQ(isp(kPipe).set_image_mode(kPipe, &req), 0);
            }
        }
        if (c.collected) {
            collect(kPipe, 0);
        }
        sim::bus_clear_events();
        bring_up();
        const Sent s = sent(events());
        EXPECT_EQ(err_, "");
        EXPECT_EQ(out_, c.banner);
        EXPECT_EQ(s.writes.size(), c.sequence + c.rewrites) << vt::describe_all(events());
        EXPECT_TRUE(failed(s.writes).empty());
        const std::vector<RegWrite> reference = vt::register_writes(events());
        close_bus();
        return reference;
    }

    void close_bus()
    {
        Capture quiet;
        lib_.exit(kPipe);
        sim::bus_clear_events();
    }

    // One bring-up whose bus traffic, output and outcome must be these.
    AssertionResult bring_up_gives(const std::vector<RegWrite> &writes, const std::vector<size_t> &failed_at,
                                   const std::string &err, const char *banner, bool opens, bool stays_open)
    {
        sim::bus_clear_events();
        bring_up();
        const std::vector<BusEvent> log = events();
        const Sent s = sent(log);
        if (err_ != err) {
            return AssertionFailure() << "printed on standard error:\n" << err_ << "instead of:\n" << err;
        }
        if (out_ != banner) {
            return AssertionFailure() << "printed on standard output: " << out_;
        }
        if (s.opens != (opens ? 1u : 0u)) {
            return AssertionFailure() << s.opens << " opens\n" << vt::describe_all(log);
        }
        if (vt::register_writes(log) != writes || failed(s.writes) != failed_at) {
            return AssertionFailure() << "writes differ\n" << vt::describe_all(log);
        }
        if (slept_.calls != 1 || slept_.total_ns != kPauseNs) {
            return AssertionFailure() << slept_.calls << " sleeps, " << slept_.total_ns << " ns in all";
        }
        if (ctx()->init_done != 1) {
            return AssertionFailure() << "init_done " << ctx()->init_done;
        }
        if (sim::bus_open_descriptors(kBus) != (stays_open ? 1 : 0)) {
            return AssertionFailure() << sim::bus_open_descriptors(kBus) << " descriptors open";
        }
        return AssertionSuccess();
    }

    // After a failure, a bring-up without faults sends everything again.
    AssertionResult next_bring_up_works(const BringUpCase &c, const std::vector<RegWrite> &reference, bool opens)
    {
        sim::bus_reset();
        return bring_up_gives(reference, {}, "", c.banner, opens, true);
    }

    const std::string &err() const { return err_; }
    const std::string &out() const { return out_; }
    const vt::SleepCounts &slept() const { return slept_; }
    void count_fault() { ++faults_; }

private:
    int diag_fd_ = -1;
    long faults_ = 0;
    long calls_ = 0;
    std::string out_;
    std::string err_;
    vt::SleepCounts slept_ = {};
};

// After a failure the next call reaches the sensor: a register written and
// read back, without a report.
AssertionResult next_call_works(const vt::Lib &lib)
{
    Capture cap;
    const int32_t written = lib.obj->write_register(kPipe, 0x3e03, 0x5a);
    const int32_t read = lib.obj->read_register(kPipe, 0x3e03);
    cap.stop();
    if (written != 0 || read != 0x5a || !cap.err().empty()) {
        return AssertionFailure() << "write " << written << ", read " << read << ", printed: " << cap.err();
    }
    return AssertionSuccess();
}

// Write positions in chunks, so that they run side by side: each position is
// one bring-up on the emulated bus.
struct WriteChunk {
    size_t bring_up; // index into kBringUps
    size_t first;    // positions first to last, counted from 1
    size_t last;
};

void PrintTo(const WriteChunk &c, std::ostream *os)
{
    *os << kBringUps[c.bring_up].name << ", writes " << c.first << " to " << c.last;
}

constexpr size_t kChunk = 24;

std::vector<WriteChunk> write_chunks()
{
    std::vector<WriteChunk> chunks;
    for (size_t i = 0; i < std::size(kBringUps); ++i) {
        const size_t n = kBringUps[i].sequence + kBringUps[i].rewrites;
        for (size_t first = 1; first <= n; first += kChunk) {
            chunks.push_back({i, first, std::min(n, first + kChunk - 1)});
        }
    }
    return chunks;
}

class WriteFaults : public FaultMatrix, public testing::WithParamInterface<WriteChunk> {};

TEST_P(WriteFaults, EachFailedWriteIsReportedOnceAndTheRestGoesOut)
{
    const WriteChunk &chunk = GetParam();
    const BringUpCase &c = kBringUps[chunk.bring_up];
    SCOPED_TRACE(c.name);
    const std::vector<RegWrite> reference = prepare(c);
    ASSERT_EQ(reference.size(), c.sequence + c.rewrites);
    for (size_t k = chunk.first; k <= chunk.last; ++k) {
        sim::fault_write(kBus, static_cast<int>(k));
        count_fault();
        ASSERT_TRUE(bring_up_gives(reference, {k}, kWriteError, c.banner, true, true)) << "write " << k;
        ASSERT_TRUE(next_call_works(lib_)) << "after write " << k;
        if (k == chunk.first || k == chunk.last) {
            ASSERT_TRUE(next_bring_up_works(c, reference, false)) << "after write " << k;
        }
        close_bus();
    }
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, WriteFaults, testing::ValuesIn(write_chunks()),
                         [](const testing::TestParamInfo<WriteChunk> &info) {
                             return "BringUp" + std::to_string(info.param.bring_up) + "Writes" +
                                    std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// The failures that concern a whole bring-up, in each of its shapes.
class BringUpFaults : public FaultMatrix, public testing::WithParamInterface<size_t> {
protected:
    const BringUpCase &bring_up_case() const { return kBringUps[GetParam()]; }
};

TEST_P(BringUpFaults, EveryWriteRefusedIsReportedOncePerWrite)
{
    const BringUpCase &c = bring_up_case();
    const std::vector<RegWrite> reference = prepare(c);
    std::vector<size_t> all;
    std::string reports;
    for (size_t k = 1; k <= reference.size(); ++k) {
        all.push_back(k);
        reports += kWriteError;
    }
    for (int err : {EREMOTEIO, ETIMEDOUT}) {
        sim::fault_write(kBus, sim::kEveryTransfer, err);
        count_fault();
        ASSERT_TRUE(bring_up_gives(reference, all, reports, c.banner, true, true)) << "errno " << err;
        ASSERT_TRUE(next_bring_up_works(c, reference, false)) << "errno " << err;
        close_bus();
    }
    // A sensor that does not answer at all: the bus refuses each write.
    sim::fault_sensor_absent(kBus, true);
    count_fault();
    ASSERT_TRUE(bring_up_gives(reference, all, reports, c.banner, true, true)) << "sensor absent";
    ASSERT_TRUE(next_bring_up_works(c, reference, false)) << "sensor back";
}

TEST_P(BringUpFaults, BusThatCannotBeOpenedIsReportedOnceAndTheNextBringUpOpensIt)
{
    const BringUpCase &c = bring_up_case();
    const std::vector<RegWrite> reference = prepare(c);
    // The node is gone.
    sim::fault_node_absent(kBus, true);
    count_fault();
    ASSERT_TRUE(bring_up_gives({}, {}, diag("vm415k_i2c_init", 61, "Open /dev/i2c_drv-0 error!\n"), c.banner, false,
                               false));
    ASSERT_TRUE(next_bring_up_works(c, reference, true));
    close_bus();
    // The pipe names a bus this board lacks.
    ASSERT_EQ(lib_.obj->set_bus_info(kPipe, 7), 0);
    count_fault();
    ASSERT_TRUE(bring_up_gives({}, {}, diag("vm415k_i2c_init", 61, "Open /dev/i2c_drv-7 error!\n"), c.banner, false,
                               false));
    ASSERT_EQ(lib_.obj->set_bus_info(kPipe, kBus), 0);
    ASSERT_TRUE(next_bring_up_works(c, reference, true));
}

TEST_P(BringUpFaults, RefusedSlaveForceIsReportedOnceClosesTheDescriptorAndTheNextBringUpOpensAfresh)
{
    const BringUpCase &c = bring_up_case();
    const std::vector<RegWrite> reference = prepare(c);
    for (int err : {EINVAL, EBUSY, EIO}) {
        sim::fault_slave_force(kBus, err);
        count_fault();
        ASSERT_TRUE(bring_up_gives({}, {}, kForceError, c.banner, true, false)) << "errno " << err;
        const Sent s = sent(events());
        ASSERT_EQ(s.ioctls.size(), 1u);
        EXPECT_EQ(s.ioctls[0].err, err);
        ASSERT_TRUE(next_bring_up_works(c, reference, true)) << "errno " << err;
        close_bus();
    }
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, BringUpFaults, testing::Range<size_t>(0, std::size(kBringUps)));

TEST_F(FaultMatrix, EachFailedReadBackReturnsMinusOneSilentlyAndTheNextReadWorks)
{
    const BringUpCase &c = kBringUps[2]; // the longest: sequence and fifteen slots
    const std::vector<RegWrite> reference = prepare(c);
    ASSERT_EQ(reference.size(), 190u);
    std::map<uint16_t, uint8_t> value; // what each register holds after bring-up
    for (const RegWrite &w : reference) {
        value[w.addr] = w.value;
    }
    bring_up();
    ASSERT_EQ(err(), "");
    // Every register of the bring-up read back in its order, each read
    // failing once at its position, then read again.
    for (size_t k = 0; k < reference.size(); ++k) {
        const uint16_t addr = reference[k].addr;
        sim::fault_read(kBus, 1);
        count_fault();
        int32_t failed_read = 0;
        int32_t next_read = 0;
        call(
            [&] {
                failed_read = lib_.obj->read_register(kPipe, addr);
                next_read = lib_.obj->read_register(kPipe, addr);
            },
            "vm415k_read_register");
        ASSERT_EQ(err() + out(), "") << "read " << k + 1;
        ASSERT_EQ(slept().calls, 0);
        ASSERT_EQ(failed_read, -1) << "read " << k + 1;
        ASSERT_EQ(next_read, value[addr]) << "read " << k + 1 << " of 0x" << std::hex << addr;
        ASSERT_EQ(sent(events()).reads.size(), 2u * (k + 1));
    }
    ASSERT_EQ(sim::bus_open_descriptors(kBus), 1);
}

const std::vector<RegWrite> kDetectSetting = {
    {0x320e, 0x1a}, {0x320f, 0x5e}, {0x3e00, 0x03}, {0x3e01, 0x4b},
    {0x3e02, 0x40}, {0x3e06, 0x00}, {0x3e07, 0x80}, {0x3e09, 0x00},
};
const std::vector<RegWrite> kDetectEnd = {{0x320e, 0x04}, {0x320f, 0x65}};

TEST_F(FaultMatrix, EachFailedWriteOfPixelDetectionIsReportedOnceAndTheRestGoesOut)
{
    const BringUpCase &c = kBringUps[1];
    prepare(c);
    bring_up();
    struct Phase {
        int32_t enable;
        const std::vector<RegWrite> &writes;
    };
    for (const Phase &phase : {Phase{1, kDetectSetting}, Phase{0, kDetectEnd}}) {
        for (size_t k = 1; k <= phase.writes.size(); ++k) {
            SCOPED_TRACE("enable " + std::to_string(phase.enable) + ", write " + std::to_string(k));
            ctx()->sync_ready = 1;
            const SnsCtx before = *ctx();
            sim::bus_clear_events();
            sim::fault_write(kBus, static_cast<int>(k));
            count_fault();
            call([&] { isp(kPipe).set_pixel_detect(kPipe, phase.enable); }, "cmos_set_pixel_detect");
            ASSERT_EQ(err(), kWriteError);
            ASSERT_EQ(out(), "");
            ASSERT_EQ(slept().calls, 0);
            const Sent s = sent(events());
            ASSERT_EQ(vt::register_writes(events()), phase.writes) << vt::describe_all(events());
            ASSERT_EQ(failed(s.writes), std::vector<size_t>{k});
            if (phase.enable != 0) {
                ASSERT_EQ(std::memcmp(ctx(), &before, sizeof before), 0) << "starting changed the state record";
            } else {
                ASSERT_EQ(ctx()->full_lines, 2250u);
                ASSERT_EQ(ctx()->sync_ready, 0u) << "the record is still rebuilt after a failed write";
            }
            // The next call sends everything.
            sim::bus_clear_events();
            call([&] { isp(kPipe).set_pixel_detect(kPipe, phase.enable); }, "cmos_set_pixel_detect");
            ASSERT_EQ(err(), "");
            ASSERT_EQ(vt::register_writes(events()), phase.writes);
            ASSERT_TRUE(failed(sent(events()).writes).empty());
        }
    }
    // On a bus that could not be opened, detection sends and reports nothing.
    close_bus();
    sim::fault_node_absent(kBus, true);
    count_fault();
    bring_up();
    for (int32_t enable : {1, 0}) {
        sim::bus_clear_events();
        call([&] { isp(kPipe).set_pixel_detect(kPipe, enable); }, "cmos_set_pixel_detect");
        EXPECT_EQ(err() + out(), "");
        EXPECT_TRUE(events().empty());
    }
}

} // namespace
