#include "sim/camera/vcd_writer.h"

#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>

#include "host/text.h"

namespace simcam {
namespace {

using host::fmt;

// Where in a bit's 25 steps the wires change: SDA takes the bit's value a
// little after SCL fell (data hold), SCL rises after 1.3 us low (fast mode's
// least low time), a start or stop moves SDA while SCL is high, and SCL falls
// at the end of the bit.
constexpr uint64_t kSdaSet = 2;
constexpr uint64_t kSclRise = 13;
constexpr uint64_t kSdaStartStop = 19;

// The VCD identifiers of the two wires.
constexpr char kSclId = '!';
constexpr char kSdaId = '"';

struct Wave {
    VcdWriter &w;
    std::string out;
    uint64_t bit = 0; // start of the bit under way, in steps

    void at(uint64_t offset, bool scl, bool sda)
    {
        if (scl == w.scl && sda == w.sda) {
            return;
        }
        w.step = std::max(w.step, bit + offset);
        out += fmt("#%llu\n", static_cast<unsigned long long>(w.step));
        if (scl != w.scl) {
            out += fmt("%c%c\n", scl ? '1' : '0', kSclId);
        }
        if (sda != w.sda) {
            out += fmt("%c%c\n", sda ? '1' : '0', kSdaId);
        }
        w.scl = scl;
        w.sda = sda;
    }
    void next() { bit += kVcdStepsPerBit; }
    // A start, or a repeated start after a byte: SDA falls while SCL is high.
    void start()
    {
        if (!(w.scl && w.sda)) {
            // After a byte: SCL falls before SDA may rise.
            at(0, false, w.sda);
        }
        at(kSdaSet, w.scl, true);
        at(kSclRise, true, true);
        at(kSdaStartStop, true, false);
        next();
    }
    void data_bit(bool value)
    {
        at(0, false, w.sda);
        at(kSdaSet, false, value);
        at(kSclRise, true, value);
        next();
    }
    // Eight bits, most significant first, then the receiver's acknowledge.
    void byte(uint8_t value, bool ack)
    {
        for (int i = 7; i >= 0; --i) {
            data_bit(((value >> i) & 1u) != 0);
        }
        data_bit(!ack);
    }
    // SDA rises while SCL is high; the bus is idle again.
    void stop()
    {
        at(0, false, w.sda);
        at(kSdaSet, false, false);
        at(kSclRise, true, false);
        at(kSdaStartStop, true, true);
        next();
    }
};

uint64_t wire_steps(const std::vector<WireMsg> &msgs)
{
    uint64_t bits = 1; // the stop
    for (const WireMsg &m : msgs) {
        bits += message_bits(m.bytes.size());
    }
    return bits * kVcdStepsPerBit;
}

// The messages a logged transaction put on the wire.
bool wire_msgs(const VcdWriter &w, const sim::BusEvent &e, std::vector<WireMsg> &msgs, size_t &read_len)
{
    const auto it = w.clock.target.find(e.conn);
    const uint16_t addr = static_cast<uint16_t>(it != w.clock.target.end() ? it->second : 0);
    read_len = 0;
    switch (e.op) {
    case sim::BusOp::Write: msgs.push_back({addr, false, e.bytes}); return true;
    case sim::BusOp::Read:
        msgs.push_back({addr, true, e.bytes});
        read_len = e.arg;
        return true;
    case sim::BusOp::Transfer:
        for (const sim::I2cMsgRecord &m : e.msgs) {
            const bool rd = (m.flags & I2C_M_RD) != 0;
            msgs.push_back({m.addr, rd, m.data});
            msgs.back().bytes.resize(m.len);
        }
        return true;
    default: return false;
    }
}

} // namespace

std::string vcd_head(const RunConfig &cfg)
{
    std::string pipes;
    for (const PipeBus &pb : cfg.pipes) {
        pipes += fmt("%spipe %d on i2c-%u", pipes.empty() ? "" : ", ", pb.pipe, pb.bus);
    }
    return fmt("$comment VM415K simulated camera run: %s mode, %d frames, %s; SCL and SDA at 400 kHz, "
               "simulated times $end\n",
               cfg.mode->cli_name, cfg.frames, pipes.c_str()) +
           fmt("$timescale %llu ns $end\n", static_cast<unsigned long long>(kVcdStepNs)) +
           "$scope module i2c $end\n" + fmt("$var wire 1 %c scl $end\n$var wire 1 %c sda $end\n", kSclId, kSdaId) +
           "$upscope $end\n$enddefinitions $end\n" + fmt("#0\n$dumpvars\n1%c\n1%c\n$end\n", kSclId, kSdaId);
}

std::string vcd_transfer(VcdWriter &w, uint64_t start, const std::vector<WireMsg> &msgs, Refusal refusal)
{
    Wave wave{w, {}, std::max(start, w.step)};
    for (const WireMsg &m : msgs) {
        wave.start();
        const bool addr_ack = refusal != Refusal::Address;
        wave.byte(static_cast<uint8_t>((m.addr & 0x7f) << 1 | (m.read ? 1 : 0)), addr_ack);
        if (!addr_ack) {
            break;
        }
        if (refusal == Refusal::Data && !m.read && !m.bytes.empty()) {
            wave.byte(m.bytes[0], false); // the master gives up at the NACK
            break;
        }
        for (size_t b = 0; b < m.bytes.size(); ++b) {
            // The sensor acknowledges what it was written; on a read the
            // host acknowledges every byte but the last.
            wave.byte(m.bytes[b], !m.read || b + 1 < m.bytes.size());
        }
    }
    wave.stop();
    return wave.out;
}

namespace {

// A failed transfer: a NACK on the address for "no device" (ENXIO, as i2c
// adapters report an address phase without ACK), on the data otherwise,
// where there is a byte written to refuse.
Refusal refusal_of(const sim::BusEvent &e, const std::vector<WireMsg> &msgs)
{
    if (e.result >= 0) {
        return Refusal::None;
    }
    const bool has_written_byte = !msgs.empty() && !msgs.front().read && !msgs.front().bytes.empty();
    return e.err == ENXIO || !has_written_byte ? Refusal::Address : Refusal::Data;
}

} // namespace

std::string vcd_lines(VcdWriter &w, const LoggedEvent &le)
{
    std::vector<WireMsg> msgs;
    size_t read_len = 0;
    const bool transfer = wire_msgs(w, le.event, msgs, read_len);
    if (read_len > 0) {
        msgs.back().bytes.resize(read_len);
    }
    // The ftrace form moves the clock: a transfer ends where its clock is.
    trace_lines(w.clock, le);
    if (!transfer || msgs.empty()) {
        return "";
    }
    const uint64_t end = w.clock.clock_ns / kVcdStepNs;
    const uint64_t steps = wire_steps(msgs);
    return vcd_transfer(w, end > steps ? end - steps : 0, msgs, refusal_of(le.event, msgs));
}

void vcd_frame_done(VcdWriter &w, double seconds)
{
    trace_frame_done(w.clock, seconds);
}

std::string vcd_tail(const VcdWriter &w)
{
    // A capture spans the run: to the end of its last frame, or a bit time
    // after the last stop where that comes later.
    const uint64_t frames_end = w.clock.frame_start_ns / kVcdStepNs;
    return fmt("#%llu\n", static_cast<unsigned long long>(std::max(w.step + kVcdStepsPerBit, frames_end)));
}

} // namespace simcam
