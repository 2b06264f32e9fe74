// Register access of the real library over the virtual i2c-dev bus: the bus
// each pipe opens, the bytes on the wire, and every failure with its message.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/common/bus_fixture.h"

namespace {

using sim::BusEvent;
using sim::BusOp;
using vt::Capture;
using vt::diag;

// Checks how the library opens a bus for a pipe, writes and reads registers through it and closes
// it again. A test adds a virtual bus, makes the calls under a capture, and compares return
// values, messages and the logged transactions. Each pipe keeps its own bus number and descriptor,
// so i2c_init has to succeed before anything is sent. On a closed pipe a write returns 0 and sends
// nothing, a read returns -1 with a message, and an exit returns -1 silently. A pipe number
// outside 0 to 3 gives -1 and a message from all four calls.
class I2cAccess : public vt::BusTest {
protected:
    // The log is exactly: the descriptor opened on `bus`, then I2C_SLAVE_FORCE
    // with 0x30 on it.
    static void expect_opened(const std::vector<BusEvent> &log, unsigned bus, unsigned conn)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_EQ(log.size(), 2u) << vt::describe_all(log);
        EXPECT_EQ(log[0].op, BusOp::Open);
        EXPECT_EQ(log[1].op, BusOp::Ioctl);
        EXPECT_EQ(log[1].request, static_cast<unsigned long>(I2C_SLAVE_FORCE));
        EXPECT_EQ(log[1].arg, 0x30u);
        // bus shows that the right node was opened, and conn that the ioctl went to the descriptor
        // from that same open.
        for (const BusEvent &e : log) {
            EXPECT_EQ(e.bus, bus);
            EXPECT_EQ(e.conn, conn);
        }
    }
};

// ---- the bus of each pipe ----------------------------------------------------

TEST_F(I2cAccess, EachPipeOpensTheBusItWasGiven)
{
    struct Case {
        int32_t pipe;
        int set_bus; // -1: never set
        unsigned bus;
    };
    // The first four rows are the defaults: bus 0 for pipe 0 and bus 255 for pipes 1 to 3. The
    // last two show that set_bus_info overrides either default.
    const Case cases[] = {{0, -1, 0}, {1, -1, 255}, {2, -1, 255}, {3, -1, 255}, {2, 7, 7}, {0, 12, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE("pipe " + std::to_string(c.pipe) + " bus " + std::to_string(c.bus));
        // Pipes 0 and 2 appear twice, first with their default and later with a bus of their own,
        // so each row starts from a fresh library.
        reload();
        // Bus 255 serves three rows, so it may already be there.
        if (!sim::bus_added(c.bus)) {
            add_bus(c.bus);
        }
        if (c.set_bus >= 0) {
            ASSERT_EQ(lib_.obj->set_bus_info(c.pipe, static_cast<uint32_t>(c.set_bus)), 0);
        }
        sim::bus_clear_events();
        Capture cap;
        EXPECT_EQ(lib_.i2c_init(c.pipe), 0);
        cap.stop();
        EXPECT_EQ(cap.err() + cap.out(), "");
        const std::vector<BusEvent> log = events();
        ASSERT_FALSE(log.empty());
        // The connection number is taken from the log itself, so this checks that open and ioctl
        // share one descriptor, not which number it has.
        expect_opened(log, c.bus, log[0].conn);
        EXPECT_EQ(sim::bus_open_descriptors(c.bus), 1);
        EXPECT_EQ(lib_.i2c_exit(c.pipe), 0);
        EXPECT_EQ(sim::bus_open_descriptors(c.bus), 0);
    }
}

// A repeated init on an open pipe returns 0 and leaves the bus alone. The log therefore holds
// three events: open, ioctl and the one write, all on connection 1.
TEST_F(I2cAccess, SecondInitKeepsTheFirstDescriptor)
{
    add_bus(0);
    ASSERT_EQ(lib_.i2c_init(0), 0);
    Capture cap;
    EXPECT_EQ(lib_.i2c_init(0), 0);
    EXPECT_EQ(lib_.write_register(0, 0x3e01, 0x42), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    const std::vector<BusEvent> log = events();
    ASSERT_EQ(log.size(), 3u) << "the second init touched the bus:\n" << vt::describe_all(log);
    expect_opened({log[0], log[1]}, 0, 1);
    EXPECT_EQ(log[2].op, BusOp::Write);
    EXPECT_EQ(log[2].conn, 1u) << "the write went through another descriptor";
    EXPECT_EQ(sim::bus_open_descriptors(0), 1);
}

TEST_F(I2cAccess, PipesKeepDescriptorsOfTheirOwn)
{
    add_bus(4);
    add_bus(5);
    ASSERT_EQ(lib_.obj->set_bus_info(1, 4), 0);
    ASSERT_EQ(lib_.obj->set_bus_info(3, 5), 0);
    ASSERT_EQ(lib_.i2c_init(1), 0);
    ASSERT_EQ(lib_.i2c_init(3), 0);
    sim::bus_clear_events();
    // Different values go to the same register through the two pipes, so a mixed-up descriptor
    // would leave the wrong value on a bus. Closing pipe 1 must then leave bus 5 open for pipe 3.
    EXPECT_EQ(lib_.write_register(3, 0x0100, 1), 0);
    EXPECT_EQ(lib_.write_register(1, 0x0100, 2), 0);
    EXPECT_EQ(sim::sensor_reg(5, 0x0100), 1);
    EXPECT_EQ(sim::sensor_reg(4, 0x0100), 2);
    EXPECT_EQ(lib_.i2c_exit(1), 0);
    EXPECT_EQ(sim::bus_open_descriptors(4), 0);
    EXPECT_EQ(sim::bus_open_descriptors(5), 1);
}

// ---- bytes on the wire ---------------------------------------------------------

TEST_F(I2cAccess, WriteIsOneThreeByteWriteOfTheLow16AddressBitsAndLow8DataBits)
{
    open_pipe_bus(0, 0);
    struct Case {
        uint32_t addr;
        int32_t data;
        std::vector<uint8_t> wire;
    };
    // The high address byte goes first, then the low one, then the data. Address 0x12345 loses its
    // top bits and becomes 0x23, 0x45; data 0x1ff becomes 0xff. The extra bits are dropped without
    // an error.
    const Case cases[] = {
        {0x3e01, 0x8c, {0x3e, 0x01, 0x8c}},
        {0x0100, 0x01, {0x01, 0x00, 0x01}},
        {0x12345, 0x1ff, {0x23, 0x45, 0xff}},
        {0xffffffffu, -1, {0xff, 0xff, 0xff}},
        {0x10000, 0x100, {0x00, 0x00, 0x00}},
        {0x5aef, 0x7fffff40, {0x5a, 0xef, 0x40}},
    };
    for (const Case &c : cases) {
        sim::bus_clear_events();
        Capture cap;
        // Success is 0, not the 3 bytes that the underlying write reports.
        EXPECT_EQ(lib_.write_register(0, c.addr, c.data), 0);
        cap.stop();
        EXPECT_EQ(cap.err() + cap.out(), "");
        const std::vector<BusEvent> log = events();
        ASSERT_EQ(log.size(), 1u) << vt::describe_all(log);
        EXPECT_EQ(log[0].op, BusOp::Write);
        EXPECT_EQ(log[0].bytes, c.wire) << std::hex << "addr 0x" << c.addr << " data 0x" << c.data;
        EXPECT_EQ(log[0].conn, 1u);
        // Rebuilds the register address from the wire bytes, so 0x23 and 0x45 give 0x2345, the
        // register that must now hold the third byte.
        EXPECT_EQ(sim::sensor_reg(0, static_cast<uint16_t>(c.wire[0] << 8 | c.wire[1])), c.wire[2]);
    }
}

TEST_F(I2cAccess, ReadIsOneCombinedTransferOfTwoMessages)
{
    open_pipe_bus(2, 9);
    struct Case {
        uint32_t addr;
        uint8_t held;
        std::vector<uint8_t> addr_bytes;
    };
    const Case cases[] = {
        {0x3e01, 0xff, {0x3e, 0x01}}, // 0xff is a value, not a failure
        {0x0100, 0x00, {0x01, 0x00}},
        {0x12345, 0x80, {0x23, 0x45}},
        {0xffffffffu, 0x7f, {0xff, 0xff}},
    };
    for (const Case &c : cases) {
        // The value is placed at the low 16 bits of the address, which is where the library's read
        // has to end up: 0x12345 reads 0x2345.
        const uint16_t reg = static_cast<uint16_t>(c.addr & 0xffffu);
        sim::sensor_poke(9, reg, c.held);
        sim::bus_clear_events();
        Capture cap;
        // A register value comes back as 0 to 255, which keeps 0xff (255) apart from the failure
        // value -1.
        EXPECT_EQ(lib_.read_register(2, c.addr), c.held);
        cap.stop();
        EXPECT_EQ(cap.err() + cap.out(), "");
        const std::vector<BusEvent> log = events();
        ASSERT_EQ(log.size(), 1u) << vt::describe_all(log);
        const BusEvent &e = log[0];
        EXPECT_EQ(e.op, BusOp::Transfer);
        // 0x0707 is I2C_RDWR, the ioctl that sends several messages as one transaction. Its result
        // is the number of messages done, hence 2.
        EXPECT_EQ(e.request, 0x0707u);
        EXPECT_EQ(e.bus, 9u);
        EXPECT_EQ(e.result, 2);
        ASSERT_EQ(e.msgs.size(), 2u) << sim::describe(e);
        // The first message, with flags 0, writes the two address bytes; the second, with
        // I2C_M_RD, reads one byte from the same target.
        EXPECT_EQ(e.msgs[0].addr, 0x30);
        EXPECT_EQ(e.msgs[0].flags, 0);
        EXPECT_EQ(e.msgs[0].len, 2);
        EXPECT_EQ(e.msgs[0].data, c.addr_bytes);
        EXPECT_EQ(e.msgs[1].addr, 0x30);
        EXPECT_EQ(e.msgs[1].flags, I2C_M_RD);
        EXPECT_EQ(e.msgs[1].len, 1);
    }
    EXPECT_EQ(sim::sensor_reg(9, 0x3e01), 0xff) << "reading changed the register";
}

// The function pointers in the sensor object must behave like the direct calls, including the cut
// of data 0x104 to 0x04.
TEST_F(I2cAccess, SensorObjectSlotsSixAndSevenReachTheWriteAndTheRead)
{
    open_pipe_bus(1, 3);
    EXPECT_EQ(lib_.obj->write_register(1, 0x320e, 0x104), 0);
    EXPECT_EQ(sim::sensor_reg(3, 0x320e), 0x04);
    sim::sensor_poke(3, 0x320f, 0xc5);
    EXPECT_EQ(lib_.obj->read_register(1, 0x320f), 0xc5);
    const std::vector<BusEvent> log = events();
    ASSERT_EQ(log.size(), 2u) << vt::describe_all(log);
    EXPECT_EQ(log[0].bytes, (std::vector<uint8_t>{0x32, 0x0e, 0x04}));
    ASSERT_EQ(log[1].msgs.size(), 2u);
    EXPECT_EQ(log[1].msgs[0].data, (std::vector<uint8_t>{0x32, 0x0f}));
}

// ---- failures -------------------------------------------------------------------

TEST_F(I2cAccess, MissingNodeIsReportedWithTheBusNumberAndLeavesThePipeClosed)
{
    struct Case {
        int32_t pipe;
        unsigned bus;
    };
    for (const Case c : {Case{0, 0}, Case{3, 255}, Case{1, 17}}) {
        reload();
        // The other two rows rely on the default bus of their pipe.
        if (c.bus == 17) {
            ASSERT_EQ(lib_.obj->set_bus_info(c.pipe, 17), 0);
        }
        Capture cap;
        EXPECT_EQ(lib_.i2c_init(c.pipe), -1);
        EXPECT_EQ(lib_.write_register(c.pipe, 0x0100, 1), 0); // closed: nothing sent, no error
        EXPECT_EQ(lib_.read_register(c.pipe, 0x0100), -1);
        EXPECT_EQ(lib_.i2c_exit(c.pipe), -1);
        cap.stop();
        // Only the open and the read print something. The write and the exit on the closed pipe
        // add no text, so two messages are expected, in call order.
        EXPECT_EQ(cap.err(), diag("vm415k_i2c_init", 61, "Open /dev/i2c_drv-" + std::to_string(c.bus) + " error!\n") +
                                 diag("vm415k_read_register", 97, "vm415k_read_register fd not opened!\n"));
        EXPECT_EQ(cap.out(), "");
    }
    // An open that fails is not logged, so the list stays empty over all three rows.
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
}

// A failed init leaves nothing behind that blocks the next one. The later open is connection 1, so
// the failed attempt did not use up a number.
TEST_F(I2cAccess, NodeThatAppearsLaterIsOpenedByTheNextInit)
{
    add_bus(0);
    sim::fault_node_absent(0, true);
    {
        Capture cap;
        EXPECT_EQ(lib_.i2c_init(0), -1);
    }
    sim::fault_node_absent(0, false);
    EXPECT_EQ(lib_.i2c_init(0), 0);
    expect_opened(events(), 0, 1);
}

TEST_F(I2cAccess, RefusedSlaveForceClosesTheDescriptorAndALaterInitOpensAfresh)
{
    add_bus(0);
    sim::fault_slave_force(0, EINVAL);
    Capture cap;
    EXPECT_EQ(lib_.i2c_init(0), -1);
    // Read at once, before the later calls can change it, but checked after the capture ends so
    // that a failure message is not swallowed.
    const int open_after_failure = sim::bus_open_descriptors(0);
    EXPECT_EQ(lib_.write_register(0, 0x0100, 1), 0);
    EXPECT_EQ(lib_.i2c_exit(0), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("vm415k_i2c_init", 67, "I2C_SLAVE_FORCE error!\n"));
    EXPECT_EQ(open_after_failure, 0) << "the descriptor was not closed";
    std::vector<BusEvent> log = events();
    // The open itself succeeded, so the log has it together with the refused ioctl, and nothing
    // from the write that followed.
    ASSERT_EQ(log.size(), 2u) << "closed pipe still sent:\n" << vt::describe_all(log);
    EXPECT_EQ(log[1].err, EINVAL);

    sim::fault_slave_force(0, 0);
    sim::bus_clear_events();
    EXPECT_EQ(lib_.i2c_init(0), 0);
    // The refused attempt had already used connection 1, so the fresh descriptor is number 2.
    expect_opened(events(), 0, 2);
    EXPECT_EQ(sim::bus_open_descriptors(0), 1);
}

TEST_F(I2cAccess, FailedWriteIsReportedAndTheBusStaysOpen)
{
    open_pipe_bus(0, 0);
    // Fails just the next write. The one after it must succeed on the same descriptor, without a
    // new open in the log.
    sim::fault_write(0, 1);
    Capture cap;
    EXPECT_EQ(lib_.write_register(0, 0x3e09, 0x10), -1);
    EXPECT_EQ(lib_.write_register(0, 0x3e09, 0x11), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("vm415k_write_register", 202, "I2C_WRITE error!\n"));
    EXPECT_EQ(sim::sensor_reg(0, 0x3e09), 0x11);
    EXPECT_EQ(vt::events_of(events(), BusOp::Open).size(), 0u);
}

// With the sensor not answering, both calls return -1, but only the write prints a message.
TEST_F(I2cAccess, UnacknowledgedWriteFailsLikeAnyOtherWriteFailure)
{
    open_pipe_bus(0, 0);
    sim::fault_sensor_absent(0, true);
    Capture cap;
    EXPECT_EQ(lib_.write_register(0, 0x3e09, 0x10), -1);
    EXPECT_EQ(lib_.read_register(0, 0x3e09), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("vm415k_write_register", 202, "I2C_WRITE error!\n"));
}

// On an open pipe a failed read is silent, unlike a read on a closed pipe, so the caller has only
// the -1 to go by.
TEST_F(I2cAccess, FailedReadReturnsMinusOneSilentlyAndTheBusStaysOpen)
{
    open_pipe_bus(0, 0);
    sim::sensor_poke(0, 0x3e07, 0x80);
    sim::fault_read(0, 1);
    Capture cap;
    EXPECT_EQ(lib_.read_register(0, 0x3e07), -1);
    EXPECT_EQ(lib_.read_register(0, 0x3e07), 0x80);
    cap.stop();
    EXPECT_EQ(cap.err() + cap.out(), "");
}

// The bus exists here but i2c_init was never called, so neither a read nor a write opens it on
// demand.
TEST_F(I2cAccess, ClosedPipeSendsNothing)
{
    add_bus(0);
    Capture cap;
    EXPECT_EQ(lib_.write_register(0, 0x0100, 1), 0);
    EXPECT_EQ(lib_.read_register(0, 0x0100), -1);
    EXPECT_EQ(lib_.i2c_exit(0), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), diag("vm415k_read_register", 97, "vm415k_read_register fd not opened!\n"));
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
}

TEST_F(I2cAccess, ExitClosesOnceThenReportsNotOpen)
{
    open_pipe_bus(0, 0);
    Capture cap;
    EXPECT_EQ(lib_.i2c_exit(0), 0);
    EXPECT_EQ(sim::bus_open_descriptors(0), 0);
    EXPECT_EQ(lib_.i2c_exit(0), -1);
    EXPECT_EQ(lib_.write_register(0, 0x0100, 1), 0);
    cap.stop();
    EXPECT_EQ(cap.err() + cap.out(), "");
    // Closing adds no event to the log, so it is still empty after the successful exit.
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
}

TEST_F(I2cAccess, PipesOutsideZeroToThreeAreRefusedBeforeAnyTable)
{
    add_bus(0);
    add_bus(255);
    // -1 and 4 lie just outside the range on either side; the others are far from it.
    for (int32_t pipe : {-1, 4, 64, INT32_MIN}) {
        Capture cap;
        EXPECT_EQ(lib_.i2c_init(pipe), -1);
        EXPECT_EQ(lib_.read_register(pipe, 0x0100), -1);
        // Here a write returns -1, whereas on a valid but closed pipe it returns 0.
        EXPECT_EQ(lib_.write_register(pipe, 0x0100, 1), -1);
        EXPECT_EQ(lib_.i2c_exit(pipe), -1);
        cap.stop();
        const std::string text = "Invalid pipe " + std::to_string(pipe) + "!\n";
        EXPECT_EQ(cap.err(), diag("vm415k_i2c_init", 57, text) + diag("vm415k_read_register", 93, text) +
                                 diag("vm415k_write_register", 196, text) + diag("vm415k_i2c_exit", 81, text));
    }
    EXPECT_TRUE(events().empty()) << vt::describe_all(events());
}

} // namespace
