// The virtual VM415K's decoding of the i2c-dev calls that reach its bus.
#include "sim/bus/i2c_messages.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>

namespace sim {
namespace {

// The error code stays positive and apart from the result, like a system call's -1 and errno.
I2cOutcome failed(int err)
{
    I2cOutcome out;
    out.result = -1;
    out.err = err;
    return out;
}

uint16_t register_address(const std::vector<uint8_t> &bytes)
{
    // High byte first: 0x30, 0x12 gives 0x3012. The caller must have made sure of two bytes.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A write message of len bytes whose bytes were read in.
bool is_write_of(const I2cMsgRecord &m, uint16_t len)
{
    // len is the message's claim and data what was read in; without the size test a short buffer
    // would be indexed past its end.
    return m.flags == 0 && m.len == len && m.data.size() >= len;
}

// The two shapes of I2C_RDWR the sensor answers.
bool is_register_write(const std::vector<I2cMsgRecord> &msgs)
{
    return msgs.size() == 1 && is_write_of(msgs[0], 3);
}

bool is_register_read(const std::vector<I2cMsgRecord> &msgs)
{
    return msgs.size() == 2 && is_write_of(msgs[0], 2) && msgs[1].flags == I2C_M_RD && msgs[1].len == 1;
}

// A transfer on a bus that hangs: held until the timeout, then failed.
I2cOutcome timed_out(const I2cSensor &sensor)
{
    I2cOutcome out = failed(sensor.hang_err);
    out.delay_ns = sensor.hang_ns;
    return out;
}

// A transfer's outcome as the bus completes it: after its bus time.
I2cOutcome on_wire(const I2cSensor &sensor, I2cOutcome out)
{
    out.delay_ns = sensor.transfer_ns;
    return out;
}

} // namespace

// Counts one transfer against the planned fault. With nth at 3, two calls return false and the
// third true; nth then rests at 0 and the fault does not fire again.
bool take_fault(Fault &f)
{
    if (f.nth == kEveryTransfer) {
        return true;
    }
    if (f.nth > 0 && --f.nth == 0) {
        return true;
    }
    return false;
}

I2cRequest i2c_request_kind(unsigned long request)
{
    switch (request) {
    case I2C_SLAVE_FORCE:
    case I2C_SLAVE:
        return I2cRequest::SetTarget;
    case I2C_RDWR:
        return I2cRequest::Transfer;
    case I2C_FUNCS:
        return I2cRequest::Funcs;
    default:
        return I2cRequest::Unknown;
    }
}

bool i2c_acknowledged(const I2cSensor &sensor, uint16_t addr)
{
    return addr == kSensorAddr && !sensor.absent;
}

I2cOutcome i2c_plain_write(I2cSensor &sensor, const I2cTarget &target, const uint8_t *bytes, size_t len)
{
    // Counted whatever becomes of the write, as a transfer on the wire is.
    const bool planned = take_fault(sensor.write);
    if (sensor.hang_ns > 0) {
        return timed_out(sensor);
    }
    if (!target.set || !i2c_acknowledged(sensor, target.addr)) {
        return on_wire(sensor, failed(ENXIO));
    }
    if (len != 3) {
        return on_wire(sensor, failed(EREMOTEIO));
    }
    if (planned) {
        return on_wire(sensor, failed(sensor.write.err));
    }
    I2cOutcome out;
    out.reg = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    out.value = bytes[2];
    sensor.regs[out.reg] = out.value;
    out.written = true;
    out.result = 3;
    return on_wire(sensor, out);
}

I2cOutcome i2c_plain_read(const I2cSensor &sensor, const I2cTarget &target)
{
    if (sensor.hang_ns > 0) {
        return timed_out(sensor);
    }
    return on_wire(sensor, failed(target.set && i2c_acknowledged(sensor, target.addr) ? EREMOTEIO : ENXIO));
}

I2cOutcome i2c_set_target(const I2cSensor &sensor, I2cTarget &target, unsigned long request, unsigned long addr)
{
    if (request == I2C_SLAVE_FORCE && sensor.force_err != 0) {
        return failed(sensor.force_err);
    }
    // Seven-bit addresses end at 0x7f. A refused address leaves the earlier target in force; one
    // where nothing answers is accepted and fails at the first write.
    if (addr > 0x7f) {
        return failed(EINVAL);
    }
    target.addr = static_cast<uint16_t>(addr);
    target.set = true;
    return I2cOutcome{};
}

bool i2c_rdwr_count_valid(uint32_t nmsgs)
{
    // i2c_transfer does not repeat this test: an empty list there ends in EREMOTEIO.
    return nmsgs != 0 && nmsgs <= kRdwrMaxMsgs;
}

bool i2c_rdwr_len_valid(uint16_t len)
{
    return len <= kRdwrMaxMsgLen;
}

I2cOutcome i2c_transfer(I2cSensor &sensor, std::vector<I2cMsgRecord> &msgs)
{
    // A single write message is a register write and counts against the
    // write fault; everything else against the read fault.
    const bool register_write = is_register_write(msgs);
    const bool planned = take_fault(register_write ? sensor.write : sensor.read);
    if (sensor.hang_ns > 0) {
        return timed_out(sensor);
    }
    for (const I2cMsgRecord &m : msgs) {
        if (!i2c_acknowledged(sensor, m.addr)) {
            return on_wire(sensor, failed(ENXIO));
        }
    }
    if (!is_register_read(msgs) && !register_write) {
        return on_wire(sensor, failed(EREMOTEIO));
    }
    if (planned) {
        return on_wire(sensor, failed(register_write ? sensor.write.err : sensor.read.err));
    }
    I2cOutcome out;
    out.reg = register_address(msgs[0].data);
    if (register_write) {
        out.value = msgs[0].data[2];
        sensor.regs[out.reg] = out.value;
        out.written = true;
    } else {
        out.value = sensor.regs[out.reg];
        msgs[1].data.assign(1, out.value);
        out.read_back = true;
    }
    out.result = static_cast<long>(msgs.size());
    return on_wire(sensor, out);
}

unsigned long i2c_funcs()
{
    return I2C_FUNC_I2C;
}

I2cOutcome i2c_unknown_request()
{
    return failed(ENOTTY);
}

} // namespace sim
