// The virtual bus itself, driven with plain i2c-dev calls: what it accepts,
// what it refuses as a board would, its faults, its log and its hook.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/common/bus_fixture.h"

namespace {

using sim::BusEvent;
using sim::BusOp;

// Drives an emulated I2C bus through ordinary open, ioctl, read and write calls and checks the
// result and errno of each against what the tests expect. Every test gets a fresh bus from the
// fixture, opens the device node, points the descriptor at a slave address and then sends register
// writes (two address bytes and a value) or combined reads. The sim functions work from the other
// side: they set faults, poke or inspect registers, and return the event log. Descriptors opened
// on the way are collected in the fixture, which closes them before it stops the bus.
constexpr unsigned kBus = 3;

// Result and errno of one call.
struct Outcome {
    // Bytes written for a plain write, messages carried out for a transfer, -1 for a failure.
    long result;
    int err;
    bool operator==(const Outcome &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome; a failed comparison then shows the error text instead of raw bytes.
void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << o.result << " (" << strerror(o.err) << ")";
}

class VirtualBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, so bus_stop is also
        // reached after a failed start.
        ASSERT_EQ(sim::bus_start(), "");
        ASSERT_EQ(sim::bus_add(kBus), "");
    }
    void TearDown() override
    {
        for (int fd : fds_) {
            close(fd);
        }
        sim::bus_stop();
    }

    // An open descriptor, addressed to addr unless addr is negative.
    int open_bus(int addr = sim::kSensorAddr)
    {
        // The path is spelled out, so its number has to change together with kBus.
        int fd = open("/dev/i2c-3", O_RDWR);
        // ASSERT_GE can't be used in a function that returns a value, so a failed open is recorded
        // and the negative descriptor goes back to the caller.
        EXPECT_GE(fd, 0) << strerror(errno);
        if (fd >= 0) {
            fds_.push_back(fd);
            if (addr >= 0) {
                EXPECT_EQ(ioctl(fd, I2C_SLAVE_FORCE, static_cast<unsigned long>(addr)), 0);
            }
        }
        return fd;
    }

    // Takes the bytes by value so that a test can pass a braced list. The error is reported as 0
    // on success, which lets a good write compare equal to {3, 0} whatever errno held.
    static Outcome put(int fd, std::vector<uint8_t> bytes)
    {
        errno = 0;
        long r = write(fd, bytes.data(), bytes.size());
        return {r, r < 0 ? errno : 0};
    }
    static Outcome transfer(int fd, const std::vector<i2c_msg> &given)
    {
        // Padding included: the emulated bus copies the whole records.
        std::vector<i2c_msg> msgs(given.size());
        if (!msgs.empty()) {
            std::memset(msgs.data(), 0, msgs.size() * sizeof(i2c_msg));
        }
        // Copied field by field: assigning a whole record could carry over unspecified padding
        // from the given one and undo the memset.
        for (size_t i = 0; i < given.size(); ++i) {
            msgs[i].addr = given[i].addr;
            msgs[i].flags = given[i].flags;
            msgs[i].len = given[i].len;
            msgs[i].buf = given[i].buf;
        }
        i2c_rdwr_ioctl_data data;
        std::memset(&data, 0, sizeof data);
        data.msgs = msgs.data();
        data.nmsgs = static_cast<uint32_t>(msgs.size());
        errno = 0;
        long r = ioctl(fd, I2C_RDWR, &data);
        return {r, r < 0 ? errno : 0};
    }
    // The combined register read as the sensor expects it; -1 on failure.
    static int read_reg(int fd, uint16_t reg)
    {
        // Register address high byte first: 0xabcd goes out as 0xab, 0xcd. The reply lands in the
        // same buffer and overwrites buf[0].
        uint8_t buf[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
        Outcome o = transfer(fd, {{sim::kSensorAddr, 0, 2, buf}, {sim::kSensorAddr, I2C_M_RD, 1, buf}});
        // A complete transfer reports its two messages. The int return keeps the failure value -1
        // apart from every register value, 0 to 255.
        return o.result == 2 ? buf[0] : -1;
    }

    // Descriptors still to be closed by TearDown. A test that closes one itself must also take it
    // out, or the number is closed twice and may by then belong to another file.
    std::vector<int> fds_;
};

TEST_F(VirtualBus, OnlyAddedBusesExist)
{
    errno = 0;
    EXPECT_LT(open("/dev/i2c-4", O_RDWR), 0);
    EXPECT_EQ(errno, ENOENT);
    sim::fault_node_absent(kBus, true);
    errno = 0;
    EXPECT_LT(open("/dev/i2c-3", O_RDWR), 0);
    EXPECT_EQ(errno, ENOENT);
    // Neither refused open leaves an event, whether the bus was never added or its node is marked
    // absent.
    EXPECT_TRUE(sim::bus_events().empty()) << vt::describe_all(sim::bus_events());
    sim::fault_node_absent(kBus, false);
    int fd = open_bus();
    EXPECT_EQ(put(fd, {0x12, 0x34, 0x56}), (Outcome{3, 0}));
    EXPECT_EQ(sim::sensor_reg(kBus, 0x1234), 0x56);
}

TEST_F(VirtualBus, WritesAndReadsRegistersAndLogsEveryTransaction)
{
    int fd = open_bus();
    // Poking sets the register from the simulator's side and adds no event, so the log below holds
    // five: open, ioctl, write and two transfers.
    sim::sensor_poke(kBus, 0xabcd, 0x5a);
    EXPECT_EQ(put(fd, {0x01, 0x00, 0x01}), (Outcome{3, 0}));
    EXPECT_EQ(read_reg(fd, 0xabcd), 0x5a);
    EXPECT_EQ(read_reg(fd, 0x0100), 0x01);

    const std::vector<BusEvent> log = sim::bus_events();
    ASSERT_EQ(log.size(), 5u) << vt::describe_all(log);
    EXPECT_EQ(log[0].op, BusOp::Open);
    EXPECT_EQ(log[1].op, BusOp::Ioctl);
    EXPECT_EQ(log[1].request, static_cast<unsigned long>(I2C_SLAVE_FORCE));
    EXPECT_EQ(log[1].arg, 0x30u);
    EXPECT_EQ(log[2].op, BusOp::Write);
    EXPECT_EQ(log[2].bytes, (std::vector<uint8_t>{0x01, 0x00, 0x01}));
    ASSERT_EQ(log[3].op, BusOp::Transfer);
    ASSERT_EQ(log[3].msgs.size(), 2u);
    // The log keeps the address bytes as they were sent, although the reply has since overwritten
    // the first of them in read_reg's buffer.
    EXPECT_EQ(log[3].msgs[0].data, (std::vector<uint8_t>{0xab, 0xcd}));
    EXPECT_EQ(log[3].msgs[1].data, (std::vector<uint8_t>{0x5a}));
    EXPECT_EQ(log[3].result, 2);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].bus, kBus);
        EXPECT_EQ(log[i].conn, 1u);
        if (i > 0) {
            EXPECT_GE(log[i].t_ns, log[i - 1].t_ns);
        }
    }
    EXPECT_EQ(sim::bus_open_descriptors(kBus), 1);
    close(fds_.back());
    fds_.pop_back();
    EXPECT_EQ(sim::bus_open_descriptors(kBus), 0);
}

TEST_F(VirtualBus, RefusesOtherAddressesAndShapesAsTheBoardWould)
{
    int good = open_bus();
    int other = open_bus(0x31);
    int unaddressed = open_bus(-1);
    uint8_t buf[4] = {0x01, 0x00, 0, 0};
    // One byte more than the 8192 that a single message may hold.
    std::vector<uint8_t> big(8193, 0);
    struct Case {
        const char *what;
        Outcome outcome;
        Outcome expected;
    };
    // The calls run while this table is being built, from top to bottom, so all of them are over
    // before the loop compares the first outcome. ENXIO is expected where no device answers at the
    // address, EREMOTEIO where the sensor is addressed with a shape it doesn't take, and EINVAL
    // where the request itself is malformed.
    const Case cases[] = {
        {"write to 0x31", put(other, {0x01, 0x00, 0x07}), {-1, ENXIO}},
        {"write without a target", put(unaddressed, {0x01, 0x00, 0x07}), {-1, ENXIO}},
        {"2-byte write", put(good, {0x01, 0x00}), {-1, EREMOTEIO}},
        {"4-byte write", put(good, {0x01, 0x00, 0x07, 0x08}), {-1, EREMOTEIO}},
        {"read from 0x31", transfer(good, {{0x31, 0, 2, buf}, {0x31, I2C_M_RD, 1, buf}}), {-1, ENXIO}},
        {"2-byte read", transfer(good, {{0x30, 0, 2, buf}, {0x30, I2C_M_RD, 2, buf}}), {-1, EREMOTEIO}},
        {"write message alone", transfer(good, {{0x30, 0, 2, buf}}), {-1, EREMOTEIO}},
        {"4-byte write message", transfer(good, {{0x30, 0, 4, buf}}), {-1, EREMOTEIO}},
        {"two 3-byte write messages", transfer(good, {{0x30, 0, 3, buf}, {0x30, 0, 3, buf}}), {-1, EREMOTEIO}},
        {"no messages", transfer(good, {}), {-1, EINVAL}},
        // i2c-dev's limit, checked before anything goes out.
        {"message over 8192 bytes", transfer(good, {{0x30, 0, 8193, big.data()}}), {-1, EINVAL}},
        {"address above 7 bits", {ioctl(good, I2C_SLAVE_FORCE, 0x80ul), errno}, {-1, EINVAL}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.outcome, c.expected) << c.what;
    }
    // The refused writes carried 0x07 for this register, so a single one getting through would
    // show here.
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0100), 0) << "a refused write changed a register";
    // A plain read gets nothing either: the sensor answers combined transfers only.
    errno = 0;
    EXPECT_EQ(read(good, buf, 1), -1);
    EXPECT_EQ(errno, EREMOTEIO);
}

// A bus whose controller nothing drives: each transfer is held until the
// driver gives up, then fails with its error, registers untouched; a working
// bus with a transfer time holds each transfer that long.
TEST_F(VirtualBus, HangingAndSlowBusesHoldTheCaller)
{
    int fd = open_bus();
    const auto timed = [](auto fn) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        const Outcome o = fn();
        clock_gettime(CLOCK_MONOTONIC, &b);
        // The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s gives 1
        // + (-0.8) = 0.2 s. Callers check lower bounds only, so a busy host can't fail the test.
        return std::make_pair(o, (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9);
    };
    // The hold is in nanoseconds: 200000000 is the 0.2 s checked below.
    sim::fault_bus_hangs(kBus, 200000000, ETIMEDOUT);
    const auto w = timed([&] { return put(fd, {0x01, 0x00, 0x01}); });
    EXPECT_EQ(w.first, (Outcome{-1, ETIMEDOUT}));
    EXPECT_GE(w.second, 0.2);
    // read_reg reports only a value or -1, so the error is filled in as 0 to fit the helper and
    // isn't checked.
    const auto r = timed([&] { return Outcome{read_reg(fd, 0x0100), 0}; });
    EXPECT_EQ(r.first.result, -1);
    EXPECT_GE(r.second, 0.2);
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0100), 0);
    sim::fault_bus_hangs(kBus, 0);
    // 3000000 ns is 3 ms, the 0.003 s expected of the slow write, which still succeeds.
    sim::bus_set_transfer_time(kBus, 3000000);
    const auto slow = timed([&] { return put(fd, {0x01, 0x00, 0x01}); });
    sim::bus_set_transfer_time(kBus, 0);
    EXPECT_EQ(slow.first, (Outcome{3, 0}));
    EXPECT_GE(slow.second, 0.003);
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0100), 1);
}

TEST_F(VirtualBus, FaultsHitTheChosenTransfers)
{
    int fd = open_bus();
    // The count starts at the next write: with 2 the first passes, the second fails with EIO and
    // the third passes again, so the fault strikes once.
    sim::fault_write(kBus, 2, EIO);
    EXPECT_EQ(put(fd, {0x00, 0x01, 0x11}), (Outcome{3, 0}));
    EXPECT_EQ(put(fd, {0x00, 0x02, 0x22}), (Outcome{-1, EIO}));
    EXPECT_EQ(put(fd, {0x00, 0x03, 0x33}), (Outcome{3, 0}));
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0002), 0) << "a failed write changed its register";
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0003), 0x33);

    // With no error given, the failing writes report EREMOTEIO. This fault stays until a count of
    // 0 clears it.
    sim::fault_write(kBus, sim::kEveryTransfer);
    EXPECT_EQ(put(fd, {0x00, 0x04, 0x44}).err, EREMOTEIO);
    EXPECT_EQ(put(fd, {0x00, 0x05, 0x55}).err, EREMOTEIO);
    sim::fault_write(kBus, 0);
    EXPECT_EQ(put(fd, {0x00, 0x06, 0x66}).result, 3);

    sim::fault_read(kBus, 1);
    EXPECT_EQ(read_reg(fd, 0x0003), -1);
    EXPECT_EQ(read_reg(fd, 0x0003), 0x33);

    sim::fault_sensor_absent(kBus, true);
    EXPECT_EQ(put(fd, {0x00, 0x07, 0x77}).err, ENXIO);
    EXPECT_EQ(read_reg(fd, 0x0003), -1);
    sim::fault_sensor_absent(kBus, false);

    sim::fault_slave_force(kBus, EBUSY);
    // Opened directly because open_bus expects its I2C_SLAVE_FORCE call to succeed, and here it
    // must fail.
    int second = open("/dev/i2c-3", O_RDWR);
    ASSERT_GE(second, 0);
    fds_.push_back(second);
    errno = 0;
    EXPECT_EQ(ioctl(second, I2C_SLAVE_FORCE, 0x30ul), -1);
    EXPECT_EQ(errno, EBUSY);

    // Left set on purpose, so that the third open succeeds only if the reset clears it.
    sim::fault_node_absent(kBus, true);

    // Reset forgets the faults but keeps the registers.
    sim::bus_reset();
    EXPECT_TRUE(sim::bus_events().empty());
    int third = open("/dev/i2c-3", O_RDWR);
    EXPECT_GE(third, 0) << "the node stayed absent";
    if (third >= 0) {
        fds_.push_back(third);
    }
    // The descriptor opened before the reset is still usable, and the EBUSY fault no longer
    // applies to it.
    EXPECT_EQ(ioctl(second, I2C_SLAVE_FORCE, 0x30ul), 0);
    EXPECT_EQ(put(second, {0x00, 0x08, 0x88}).result, 3);
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0006), 0x66);
}

// What i2c-tools need: I2C_FUNCS answers plain I2C and no SMBus, and a
// transfer of one 3-byte write message (i2ctransfer's w3@0x30) writes the
// register as a plain write does, faults and hook included.
TEST_F(VirtualBus, AnswersI2cFuncsAndTakesARegisterWriteAsOneTransferMessage)
{
    int fd = open_bus();
    unsigned long funcs = 0;
    ASSERT_EQ(ioctl(fd, I2C_FUNCS, &funcs), 0) << strerror(errno);
    // Compared for equality, so any additional capability bit fails the test.
    EXPECT_EQ(funcs, static_cast<unsigned long>(I2C_FUNC_I2C));

    std::vector<uint16_t> hooked;
    sim::bus_set_write_hook([&hooked](unsigned, uint16_t addr, uint8_t) { hooked.push_back(addr); });
    uint8_t first[3] = {0x3e, 0x09, 0x43};
    sim::fault_write(kBus, 1, EIO);
    EXPECT_EQ(transfer(fd, {{sim::kSensorAddr, 0, 3, first}}), (Outcome{-1, EIO}));
    EXPECT_EQ(sim::sensor_reg(kBus, 0x3e09), 0) << "a failed write changed its register";
    // The same bytes as the failed attempt. A transfer counts messages, hence 1 where a plain
    // write would return 3.
    EXPECT_EQ(transfer(fd, {{sim::kSensorAddr, 0, 3, first}}), (Outcome{1, 0}));
    EXPECT_EQ(sim::sensor_reg(kBus, 0x3e09), 0x43);
    EXPECT_EQ(read_reg(fd, 0x3e09), 0x43);
    uint8_t elsewhere[3] = {0x3e, 0x09, 0x00};
    EXPECT_EQ(transfer(fd, {{0x31, 0, 3, elsewhere}}), (Outcome{-1, ENXIO}));
    EXPECT_EQ(sim::sensor_reg(kBus, 0x3e09), 0x43);
    sim::bus_set_write_hook(nullptr);
    // Three transfers were sent but one entry is expected: the hook stays silent for the write
    // that failed and for the one to 0x31.
    EXPECT_EQ(hooked, (std::vector<uint16_t>{0x3e09}));
}

TEST_F(VirtualBus, HookSeesEveryRegisterWriteBeforeTheWriterGoesOn)
{
    int fd = open_bus();
    std::mutex m;
    std::vector<vt::RegWrite> seen;
    // Atomic because the hook stores it on another thread while the test reads it on its own; the
    // mutex guards the list in the same way.
    std::atomic<bool> other_thread{false};
    const std::thread::id main_id = std::this_thread::get_id();
    // A sensor model: writing 1 to 0x0100 raises a status bit in 0x3000.
    sim::bus_set_write_hook([&](unsigned bus, uint16_t addr, uint8_t value) {
        std::lock_guard<std::mutex> hold(m);
        EXPECT_EQ(bus, kBus);
        seen.push_back({addr, value});
        other_thread = std::this_thread::get_id() != main_id;
        if (addr == 0x0100) {
            sim::sensor_poke(bus, 0x3000, value ? 0x80 : 0x00);
        }
    });
    EXPECT_EQ(put(fd, {0x01, 0x00, 0x01}).result, 3);
    // Read straight after the write with no wait: 0x80 is there only if the hook finished before
    // write returned.
    EXPECT_EQ(read_reg(fd, 0x3000), 0x80);
    EXPECT_EQ(put(fd, {0x01, 0x00, 0x02, 0x03}).result, -1); // refused: no hook
    EXPECT_EQ(put(fd, {0x12, 0x34, 0x56}).result, 3);
    // The hook refers to locals of this test, so it has to be removed before they go out of scope.
    // The next write also shows that a removed hook is no longer called.
    sim::bus_set_write_hook(nullptr);
    EXPECT_EQ(put(fd, {0x12, 0x35, 0x57}).result, 3);
    std::lock_guard<std::mutex> hold(m);
    EXPECT_EQ(seen, (std::vector<vt::RegWrite>{{0x0100, 0x01}, {0x1234, 0x56}}));
    EXPECT_TRUE(other_thread);
}

TEST_F(VirtualBus, StartsAgainAfterStop)
{
    int fd = open_bus();
    EXPECT_EQ(put(fd, {0x00, 0x01, 0x01}).result, 3);
    close(fd);
    // Forgets the descriptor just closed, so that TearDown doesn't close its number again.
    fds_.clear();
    sim::bus_stop();
    EXPECT_FALSE(sim::bus_running());
    ASSERT_EQ(sim::bus_start(), "");
    EXPECT_TRUE(sim::bus_events().empty());
    errno = 0;
    EXPECT_LT(open("/dev/i2c-3", O_RDWR), 0) << "the bus outlived the stop";
    ASSERT_EQ(sim::bus_add(kBus), "");
    fd = open_bus();
    // Register 0x0001 held 1 before the stop, so a 0 here can't be a leftover.
    EXPECT_EQ(sim::sensor_reg(kBus, 0x0001), 0) << "a new bus starts with clear registers";
    EXPECT_EQ(put(fd, {0x00, 0x01, 0x09}).result, 3);
    // Connection numbers begin again at 1 after a restart, and the refused open above has used
    // none up.
    EXPECT_EQ(sim::bus_events().front().conn, 1u);
}

} // namespace
