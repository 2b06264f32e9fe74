// The virtual sensor's decoding of i2c-dev calls, without the emulated bus:
// what each plain write, plain read, target request, I2C_RDWR and I2C_FUNCS
// returns, and what it does to the registers and the planned faults.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "sim/bus/i2c_messages.h"

namespace {

using sim::Fault;
using sim::I2cMsgRecord;
using sim::I2cOutcome;
using sim::I2cSensor;
using sim::I2cTarget;

constexpr uint16_t kOther = 0x31;    // an address nobody answers at
// Messages carry the register number high byte first, so the bytes 0x01, 0x00 in the tables below
// spell this register: (0x01 << 8) | 0x00 = 0x0100.
constexpr uint16_t kProbe = 0x0100;  // the register the cases read and write
// It is neither zero nor a value that a case writes (0x01, 0x02, 0x07), so an untouched register
// can be told from a written or a cleared one.
constexpr uint8_t kBefore = 0x5a;    // what it holds before each case

// Builds a message that carries its own bytes. With the default flags of 0 it is a write, and a
// case passes other flags only to have the message refused.
I2cMsgRecord write_msg(uint16_t addr, std::vector<uint8_t> bytes, uint16_t flags = 0)
{
    I2cMsgRecord m;
    m.addr = addr;
    m.flags = flags;
    // The length has to be taken before the next line moves the bytes away, since the size of a
    // moved-from vector can't be relied on.
    m.len = static_cast<uint16_t>(bytes.size());
    m.data = std::move(bytes);
    return m;
}

// Leaves data empty: a read message states only how many bytes it wants, and the transfer puts the
// answer there. The flags can be replaced so that a case can add another flag to I2C_M_RD.
I2cMsgRecord read_msg(uint16_t addr, uint16_t len, uint16_t flags = I2C_M_RD)
{
    I2cMsgRecord m;
    m.addr = addr;
    m.flags = flags;
    m.len = len;
    return m;
}

// Planned faults and the sensor's presence, as a case sets them up.
struct Plan {
    bool absent = false;
    // A default Fault never fires, so a case that names no fault gets a sensor that fails nothing
    // by plan. Writes and reads have separate faults, each with its own count.
    Fault write;
    Fault read;
};

Plan sensor_absent()
{
    Plan s;
    s.absent = true;
    return s;
}

// nth counts from 1 and picks a single write: with nth 2 the first write passes, the second fails
// with err and the third passes again. sim::kEveryTransfer in its place fails them all.
Plan write_fault(int nth, int err)
{
    Plan s;
    s.write = Fault{nth, err};
    return s;
}

// Counts reads only, so a register write neither meets this fault nor uses it up.
Plan read_fault(int nth, int err)
{
    Plan s;
    s.read = Fault{nth, err};
    return s;
}

// Gives each case a new sensor with copies of the planned faults, so counting starts afresh and
// the constant tables stay as they are. The probe register is set directly instead of by a
// transfer, which would already count against a write fault.
I2cSensor sensor_with(const Plan &plan)
{
    I2cSensor sensor;
    sensor.absent = plan.absent;
    sensor.write = plan.write;
    sensor.read = plan.read;
    sensor.regs[kProbe] = kBefore;
    return sensor;
}

// ---- plain write() -------------------------------------------------------------

struct PlainWriteCase {
    const char *what;
    Plan setup;
    // The address chosen for the file and whether one was chosen at all; {0x30, false} stands for
    // a descriptor on which no address request was made.
    I2cTarget target;
    std::vector<uint8_t> bytes;
    // As write() returns it: the number of bytes taken, 3 for a register write, or -1.
    long result;
    // A positive errno value, 0 when the write succeeds.
    int err;
    uint8_t after; // the probe register afterwards
};

// A good write is exactly three bytes: register high, register low, value. So {0x01, 0x00, 0x01}
// puts 0x01 into register 0x0100 and returns 3. If nobody answers at the address the error is
// ENXIO; a sensor that is there but gets another length refuses with EREMOTEIO. Every refusal
// leaves the register at kBefore.
const PlainWriteCase kPlainWrites[] = {
    {"three bytes write one register", {}, {0x30, true}, {0x01, 0x00, 0x01}, 3, 0, 0x01},
    {"no target address set", {}, {0x30, false}, {0x01, 0x00, 0x01}, -1, ENXIO, kBefore},
    {"another address", {}, {kOther, true}, {0x01, 0x00, 0x01}, -1, ENXIO, kBefore},
    {"sensor absent", sensor_absent(), {0x30, true}, {0x01, 0x00, 0x01}, -1, ENXIO, kBefore},
    {"two bytes", {}, {0x30, true}, {0x01, 0x00}, -1, EREMOTEIO, kBefore},
    {"four bytes", {}, {0x30, true}, {0x01, 0x00, 0x01, 0x02}, -1, EREMOTEIO, kBefore},
    {"no bytes", {}, {0x30, true}, {}, -1, EREMOTEIO, kBefore},
    {"the planned failing write", write_fault(1, EIO), {0x30, true}, {0x01, 0x00, 0x01}, -1, EIO, kBefore},
    {"every write failing", write_fault(sim::kEveryTransfer, EREMOTEIO), {0x30, true}, {0x01, 0x00, 0x01}, -1,
     EREMOTEIO, kBefore},
    {"a read fault leaves writes alone", read_fault(1, EIO), {0x30, true}, {0x01, 0x00, 0x01}, 3, 0, 0x01},
};

TEST(I2cMessages, PlainWrites)
{
    for (const PlainWriteCase &c : kPlainWrites) {
        I2cSensor sensor = sensor_with(c.setup);
        // For the case without bytes data() may be null and the size is 0, so the length has to be
        // judged before any byte is looked at.
        const I2cOutcome out = sim::i2c_plain_write(sensor, c.target, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(out.result, c.result) << c.what;
        EXPECT_EQ(out.err, c.err) << c.what;
        EXPECT_EQ(sensor.regs[kProbe], c.after) << c.what;
        EXPECT_EQ(out.written, c.result == 3) << c.what;
        // The register and value reported are checked only for a write that took place. The value
        // is the third byte, after the two of the register number.
        if (out.written) {
            EXPECT_EQ(out.reg, kProbe) << c.what;
            EXPECT_EQ(out.value, c.bytes[2]) << c.what;
        }
        // Looks for a write that landed elsewhere: with the two address bytes swapped, for
        // example, the value would go to 0x0001 instead of 0x0100. It relies on the other
        // registers being zero in a new sensor, and stops at the first changed one so that a case
        // reports it once.
        for (size_t reg = 0; reg < sim::kSensorRegisters; ++reg) {
            if (reg != kProbe && sensor.regs[reg] != 0) {
                ADD_FAILURE() << c.what << ": register 0x" << std::hex << reg << " changed";
                break;
            }
        }
    }
}

// A write is counted against its fault even where it is refused for another
// reason, as a transfer on the wire is counted.
TEST(I2cMessages, FaultCountsEveryWrite)
{
    // The fault is set for the second write. The first goes to 0x31 and gets ENXIO but counts as
    // one, so the next, correctly addressed, is the second and gets EIO.
    I2cSensor sensor = sensor_with(write_fault(2, EIO));
    const uint8_t bytes[] = {0x01, 0x00, 0x07};
    EXPECT_EQ(sim::i2c_plain_write(sensor, {kOther, true}, bytes, 3).err, ENXIO);
    EXPECT_EQ(sim::i2c_plain_write(sensor, {0x30, true}, bytes, 3).err, EIO);
    // The count has now gone past 2, so the same bytes are accepted and the register takes 0x07.
    const I2cOutcome third = sim::i2c_plain_write(sensor, {0x30, true}, bytes, 3);
    EXPECT_EQ(third.result, 3);
    EXPECT_EQ(sensor.regs[kProbe], 0x07);
}

// ---- plain read() ----------------------------------------------------------------

TEST(I2cMessages, PlainReadsAreRefused)
{
    // Where nobody answers, ENXIO wins; EREMOTEIO is left for the one case in which the sensor is
    // present and addressed, but was not told a register in the same transfer.
    const struct {
        const char *what;
        bool absent;
        I2cTarget target;
        int err;
    } cases[] = {
        {"the sensor answers only combined transfers", false, {0x30, true}, EREMOTEIO},
        {"no target address set", false, {0x30, false}, ENXIO},
        {"another address", false, {kOther, true}, ENXIO},
        {"sensor absent", true, {0x30, true}, ENXIO},
    };
    for (const auto &c : cases) {
        I2cSensor sensor = sensor_with(c.absent ? sensor_absent() : Plan{});
        const I2cOutcome out = sim::i2c_plain_read(sensor, c.target);
        EXPECT_EQ(out.result, -1) << c.what;
        EXPECT_EQ(out.err, c.err) << c.what;
        EXPECT_FALSE(out.read_back) << c.what;
    }
}

// ---- I2C_RDWR ----------------------------------------------------------------------

struct TransferCase {
    const char *what;
    Plan setup;
    std::vector<I2cMsgRecord> msgs;
    // As the I2C_RDWR ioctl returns it: the number of messages carried out, so 1 for a register
    // write, 2 for a combined read and -1 for a refusal.
    long result;
    int err;
    uint8_t after;                 // the probe register afterwards
    std::vector<uint8_t> read_data; // what the read message hands back
};

// Two shapes are accepted: one write of three bytes, or a write of the two register bytes followed
// by a read of one byte. Other counts, lengths, orders or flags give EREMOTEIO, and a foreign
// address in either message gives ENXIO. The table is built on the first call and lives until the
// program ends, so returning a reference is sound.
const std::vector<TransferCase> &transfer_cases()
{
    static const std::vector<TransferCase> cases = {
        {"combined read", {}, {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1)}, 2, 0, kBefore, {kBefore}},
        {"single write message", {}, {write_msg(0x30, {0x01, 0x00, 0x01})}, 1, 0, 0x01, {}},
        {"read from another address", {}, {write_msg(0x30, {0x01, 0x00}), read_msg(kOther, 1)}, -1, ENXIO,
         kBefore, {}},
        {"address written to another", {}, {write_msg(kOther, {0x01, 0x00}), read_msg(0x30, 1)}, -1, ENXIO,
         kBefore, {}},
        {"write to another address", {}, {write_msg(kOther, {0x01, 0x00, 0x01})}, -1, ENXIO, kBefore, {}},
        {"sensor absent", sensor_absent(), {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1)}, -1, ENXIO, kBefore, {}},
        {"read of two bytes", {}, {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 2)}, -1, EREMOTEIO, kBefore, {}},
        {"short address", {}, {write_msg(0x30, {0x01}), read_msg(0x30, 1)}, -1, EREMOTEIO, kBefore, {}},
        {"read before the address", {}, {read_msg(0x30, 1), write_msg(0x30, {0x01, 0x00})}, -1, EREMOTEIO,
         kBefore, {}},
        {"address alone", {}, {write_msg(0x30, {0x01, 0x00})}, -1, EREMOTEIO, kBefore, {}},
        {"write of two registers' bytes", {}, {write_msg(0x30, {0x01, 0x00, 0x01, 0x02})}, -1, EREMOTEIO, kBefore,
         {}},
        {"three messages", {},
         {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1), read_msg(0x30, 1)}, -1, EREMOTEIO, kBefore, {}},
        {"two write messages", {}, {write_msg(0x30, {0x01, 0x00}), write_msg(0x30, {0x01})}, -1, EREMOTEIO,
         kBefore, {}},
        {"write message with a flag", {}, {write_msg(0x30, {0x01, 0x00, 0x01}, I2C_M_NOSTART)}, -1, EREMOTEIO,
         kBefore, {}},
        {"read message with another flag too", {},
         {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1, I2C_M_RD | I2C_M_NOSTART)}, -1, EREMOTEIO, kBefore, {}},
        {"the planned failing read", read_fault(1, EIO),
         {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1)}, -1, EIO, kBefore, {}},
        {"the planned failing write", write_fault(1, EAGAIN), {write_msg(0x30, {0x01, 0x00, 0x01})}, -1, EAGAIN,
         kBefore, {}},
        {"a write fault leaves reads alone", write_fault(1, EIO),
         {write_msg(0x30, {0x01, 0x00}), read_msg(0x30, 1)}, 2, 0, kBefore, {kBefore}},
        {"a read fault leaves register writes alone", read_fault(1, EIO),
         {write_msg(0x30, {0x01, 0x00, 0x01})}, 1, 0, 0x01, {}},
    };
    return cases;
}

TEST(I2cMessages, Transfers)
{
    for (const TransferCase &c : transfer_cases()) {
        I2cSensor sensor = sensor_with(c.setup);
        // The transfer stores the bytes read in the messages themselves, so it works on a copy and
        // the shared table stays unchanged.
        std::vector<I2cMsgRecord> msgs = c.msgs;
        const I2cOutcome out = sim::i2c_transfer(sensor, msgs);
        EXPECT_EQ(out.result, c.result) << c.what;
        EXPECT_EQ(out.err, c.err) << c.what;
        EXPECT_EQ(sensor.regs[kProbe], c.after) << c.what;
        // The result also tells the kind of transfer: 1 is a register write, 2 a combined read,
        // and with -1 neither flag may be set.
        EXPECT_EQ(out.written, c.result == 1) << c.what;
        EXPECT_EQ(out.read_back, c.result == 2) << c.what;
        // Only a read in second place is compared. In the cases that end with a write message,
        // that message still holds the bytes it was built with. For a refused read the expected
        // data is empty, so nothing may be handed back.
        if (msgs.size() == 2 && (msgs[1].flags & I2C_M_RD) != 0) {
            EXPECT_EQ(msgs[1].data, c.read_data) << c.what;
        }
    }
}

// A write message whose bytes were not all read in is no register write.
TEST(I2cMessages, WriteMessageShorterThanItsLength)
{
    I2cSensor sensor = sensor_with({});
    std::vector<I2cMsgRecord> msgs = {write_msg(0x30, {0x01, 0x00})};
    // Now len says 3 while data holds two bytes. A decoder that went by len alone would take this
    // for a register write and fetch the value from beyond the end of data.
    msgs[0].len = 3;
    const I2cOutcome out = sim::i2c_transfer(sensor, msgs);
    EXPECT_EQ(out.err, EREMOTEIO);
    EXPECT_EQ(sensor.regs[kProbe], kBefore);
}

TEST(I2cMessages, MessageCountOfOneTransfer)
{
    // The limits are inclusive: one message up to I2C_RDWR_IOCTL_MAX_MSGS. UINT32_MAX is tried
    // because a signed comparison would see -1 and find it below the maximum.
    EXPECT_FALSE(sim::i2c_rdwr_count_valid(0));
    EXPECT_TRUE(sim::i2c_rdwr_count_valid(1));
    EXPECT_TRUE(sim::i2c_rdwr_count_valid(I2C_RDWR_IOCTL_MAX_MSGS));
    EXPECT_FALSE(sim::i2c_rdwr_count_valid(I2C_RDWR_IOCTL_MAX_MSGS + 1));
    EXPECT_FALSE(sim::i2c_rdwr_count_valid(UINT32_MAX));
}

// ---- I2C_SLAVE, I2C_SLAVE_FORCE ----------------------------------------------------

TEST(I2cMessages, TargetAddress)
{
    const struct {
        const char *what;
        unsigned long request;
        unsigned long addr;
        // The error with which the sensor answers I2C_SLAVE_FORCE, 0 to grant it. It has no effect
        // on plain I2C_SLAVE, as the last case shows.
        int force_err;
        int err;
        I2cTarget after;
    } cases[] = {
        {"forced to the sensor", I2C_SLAVE_FORCE, 0x30, 0, 0, {0x30, true}},
        {"the highest 7-bit address", I2C_SLAVE, 0x7f, 0, 0, {0x7f, true}},
        {"a 10-bit address", I2C_SLAVE_FORCE, 0x80, 0, EINVAL, {0x12, true}},
        {"forcing refused", I2C_SLAVE_FORCE, 0x30, EBUSY, EBUSY, {0x12, true}},
        {"plain I2C_SLAVE is not forcing", I2C_SLAVE, 0x30, EBUSY, 0, {0x30, true}},
    };
    for (const auto &c : cases) {
        I2cSensor sensor;
        sensor.force_err = c.force_err;
        I2cTarget target{0x12, true}; // set before: a refused request keeps it
        const I2cOutcome out = sim::i2c_set_target(sensor, target, c.request, c.addr);
        EXPECT_EQ(out.result, c.err == 0 ? 0 : -1) << c.what;
        EXPECT_EQ(out.err, c.err) << c.what;
        EXPECT_EQ(target.addr, c.after.addr) << c.what;
        EXPECT_EQ(target.set, c.after.set) << c.what;
    }
}

// ---- I2C_FUNCS and other requests -----------------------------------------------------

TEST(I2cMessages, RequestsAndAdapterFunctions)
{
    // Both ways of choosing an address fall into one kind; i2c_set_target gets the request number
    // as well and tells them apart by it.
    EXPECT_EQ(sim::i2c_request_kind(I2C_SLAVE_FORCE), sim::I2cRequest::SetTarget);
    EXPECT_EQ(sim::i2c_request_kind(I2C_SLAVE), sim::I2cRequest::SetTarget);
    EXPECT_EQ(sim::i2c_request_kind(I2C_RDWR), sim::I2cRequest::Transfer);
    EXPECT_EQ(sim::i2c_request_kind(I2C_FUNCS), sim::I2cRequest::Funcs);
    // I2C_TENBIT and I2C_SMBUS are genuine i2c-dev requests, yet they are classed as Unknown here.
    EXPECT_EQ(sim::i2c_request_kind(I2C_TENBIT), sim::I2cRequest::Unknown);
    EXPECT_EQ(sim::i2c_request_kind(I2C_SMBUS), sim::I2cRequest::Unknown);

    // Plain I2C, nothing of SMBus: i2cdetect refuses the bus, i2ctransfer uses it.
    const unsigned long funcs = sim::i2c_funcs();
    // Compared for equality, so a single further capability bit fails the test; the next check
    // names the SMBus bits that matter to tools.
    EXPECT_EQ(funcs, static_cast<unsigned long>(I2C_FUNC_I2C));
    EXPECT_EQ(funcs & (I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_READ_BYTE_DATA), 0u);

    const I2cOutcome out = sim::i2c_unknown_request();
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.err, ENOTTY);
}

TEST(I2cMessages, PlannedFaults)
{
    // take_fault counts in the Fault it is given, so repeated calls on one object stand for
    // successive transfers.
    Fault every{sim::kEveryTransfer, EIO};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sim::take_fault(every));
    }
    Fault third{3, EIO};
    // Five transfers against a fault on the third: it fires once, at count 3, and not again at 4
    // and 5.
    const bool expected[] = {false, false, true, false, false};
    for (bool e : expected) {
        EXPECT_EQ(sim::take_fault(third), e);
    }
    Fault none;
    EXPECT_FALSE(sim::take_fault(none));
}

} // namespace

// A bus that hangs (a controller declared but not there): every kind of
// transfer is held for the timeout and fails with the driver's error (ENXIO
// as the emulated board's undriven controller gave, or ETIMEDOUT), the registers
// untouched, whoever it was addressed to; target and I2C_FUNCS requests
// take no bus time. A working bus's transfer time holds each transfer,
// refused ones too, as the wire does.
TEST(I2cMessages, MessageLengthOfOneTransfer)
{
    // i2c-dev's limit: 8192 bytes a message, a longer one refused.
    EXPECT_TRUE(sim::i2c_rdwr_len_valid(0));
    // The limit itself is allowed and one byte more is not. Below, 0xffff is the largest length
    // that the 16-bit len field can state.
    EXPECT_TRUE(sim::i2c_rdwr_len_valid(8192));
    EXPECT_FALSE(sim::i2c_rdwr_len_valid(8193));
    EXPECT_FALSE(sim::i2c_rdwr_len_valid(0xffff));
}

TEST(I2cMessages, HangingBusAndTransferTime)
{
    constexpr uint64_t kTimeout = 1000000000;
    constexpr uint64_t kWire = 2500000;
    struct Case {
        const char *name;
        // Zero means a working bus; any other value is how long a transfer is held before it
        // fails.
        uint64_t hang_ns;
        // Matters only while hang_ns is not zero: the slow case sets ENXIO here and its transfers
        // still succeed.
        int hang_err;
        int err;          // of every transfer
        uint64_t delay_ns;
    };
    const Case cases[] = {
        {"hangs", kTimeout, ENXIO, ENXIO, kTimeout},
        {"times_out", kTimeout, ETIMEDOUT, ETIMEDOUT, kTimeout},
        {"slow", 0, ENXIO, 0, kWire},
    };
    for (const Case &c : cases) {
        I2cSensor sensor;
        sensor.regs[kProbe] = kBefore;
        sensor.hang_ns = c.hang_ns;
        sensor.hang_err = c.hang_err;
        // Set for the hanging cases too, whose expected delay is still exactly kTimeout: the
        // timeout replaces the wire time and is not added to it.
        sensor.transfer_ns = kWire;
        I2cTarget target;
        // Fills in the target that the plain write and plain read below use, and takes no time
        // even on a hung bus.
        ASSERT_EQ(sim::i2c_set_target(sensor, target, I2C_SLAVE_FORCE, sim::kSensorAddr).delay_ns, 0u) << c.name;
        // The shifts give 0x01 and 0x00. As kProbe is constexpr, the compiler can see that both
        // fit a uint8_t, which braces require.
        const uint8_t bytes[3] = {kProbe >> 8, kProbe & 0xff, 0x01};
        const I2cOutcome w = sim::i2c_plain_write(sensor, target, bytes, sizeof bytes);
        EXPECT_EQ(w.err, c.err) << c.name;
        EXPECT_EQ(w.delay_ns, c.delay_ns) << c.name;
        EXPECT_EQ(sensor.regs[kProbe], c.err ? kBefore : 0x01) << c.name;
        // Puts the old value back, so that the next check can't pass or fail because of what the
        // plain write left.
        sensor.regs[kProbe] = kBefore;
        std::vector<I2cMsgRecord> reg_write = {write_msg(sim::kSensorAddr, {kProbe >> 8, kProbe & 0xff, 0x02})};
        const I2cOutcome t = sim::i2c_transfer(sensor, reg_write);
        EXPECT_EQ(t.err, c.err) << c.name;
        EXPECT_EQ(t.delay_ns, c.delay_ns) << c.name;
        EXPECT_EQ(sensor.regs[kProbe], c.err ? kBefore : 0x02) << c.name;
        std::vector<I2cMsgRecord> read = {write_msg(sim::kSensorAddr, {kProbe >> 8, kProbe & 0xff}),
                                          read_msg(sim::kSensorAddr, 1)};
        const I2cOutcome r = sim::i2c_transfer(sensor, read);
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.read_back, c.err == 0) << c.name;
        EXPECT_EQ(r.delay_ns, c.delay_ns) << c.name;
        // Nobody at the address: ENXIO on a working bus, the timeout on a hung one.
        std::vector<I2cMsgRecord> other = {write_msg(kOther, {0x01, 0x00}), read_msg(kOther, 1)};
        const I2cOutcome o = sim::i2c_transfer(sensor, other);
        // Chosen by hang_ns and not by c.err, because on the slow bus c.err is 0 while an
        // unanswered address still gives ENXIO. Its delay is 2.5 ms all the same: a refused
        // transfer has used the wire.
        EXPECT_EQ(o.err, c.hang_ns ? c.hang_err : ENXIO) << c.name;
        EXPECT_EQ(o.delay_ns, c.delay_ns) << c.name;
        const I2cOutcome p = sim::i2c_plain_read(sensor, target);
        // The usual refusal of plain reads shows only on a working bus; a hung one fails before
        // the sensor has a say.
        EXPECT_EQ(p.err, c.hang_ns ? c.hang_err : EREMOTEIO) << c.name;
        EXPECT_EQ(p.delay_ns, c.delay_ns) << c.name;
    }
}
