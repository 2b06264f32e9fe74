// The bus as a waveform: the dump's edges decoded back by the rules of the
// i2c wire (a bit is SDA when SCL rises; SDA falling while SCL is high is a
// start, rising a stop; SDA never moves otherwise while SCL is high), and
// the times of the transfers against the ftrace form's.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim/camera/vcd_writer.h"

namespace {

using simcam::VcdWriter;
using simcam::WireMsg;

struct Edge {
    uint64_t t;
    bool scl;
    bool sda;
};

// The value changes of a dump's body: the wires after each time stamp.
std::vector<Edge> edges_of(const std::string &body, bool scl = true, bool sda = true)
{
    std::vector<Edge> out;
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (line[0] == '#') {
            out.push_back({std::stoull(line.substr(1)), scl, sda});
            continue;
        }
        EXPECT_FALSE(out.empty()) << "a value before any time stamp: " << line;
        if (out.empty() || line.size() != 2 || (line[0] != '0' && line[0] != '1')) {
            ADD_FAILURE() << "not a value change of one wire: " << line;
            continue;
        }
        (line[1] == '!' ? scl : sda) = line[0] == '1';
        (line[1] == '!' ? out.back().scl : out.back().sda) = line[0] == '1';
    }
    return out;
}

// "S 60 A 01 A P": starts (Sr repeated), bytes (hex), A/N for each 9th bit
// and stops, read off the wires; every SCL high at least 0.6 us and low at
// least 1.3 us (fast mode).
std::string decode(const std::vector<Edge> &edges)
{
    std::string out;
    bool scl = true, sda = true, open = false;
    unsigned bits = 0, value = 0;
    uint64_t rose = 0, fell = 0;
    bool first_fall = true;
    bool sampled = false; // a bit was taken as SCL rose in this high time
    for (const Edge &e : edges) {
        if (e.scl != scl && e.sda != sda) {
            ADD_FAILURE() << "SCL and SDA move together at " << e.t;
        }
        if (e.scl && !scl) {
            if (!first_fall) {
                EXPECT_GE(e.t - fell, 13u) << "SCL low under 1.3 us at " << e.t;
            }
            rose = e.t;
            sampled = true;
            value = value << 1 | (e.sda ? 1u : 0u);
            if (++bits == 9) {
                char b[16];
                std::snprintf(b, sizeof b, " %02X %c", value >> 1, (value & 1u) != 0 ? 'N' : 'A');
                out += b;
                bits = 0;
                value = 0;
            }
        } else if (!e.scl && scl) {
            EXPECT_GE(e.t - rose, 6u) << "SCL high under 0.6 us at " << e.t;
            fell = e.t;
            first_fall = false;
            sampled = false;
        } else if (e.scl && scl && e.sda != sda) {
            // The clock of a (repeated) start or stop is no data bit.
            EXPECT_EQ(bits, sampled ? 1u : 0u) << "a start or stop inside a byte at " << e.t;
            out += !e.sda ? (open ? " Sr" : " S") : " P";
            open = !e.sda;
            sampled = false;
            bits = 0;
            value = 0;
        }
        scl = e.scl;
        sda = e.sda;
    }
    EXPECT_TRUE(scl && sda) << "the bus is not left idle";
    return out.empty() ? out : out.substr(1);
}

struct WaveCase {
    const char *name;
    std::vector<WireMsg> msgs;
    simcam::Refusal refusal;
    const char *wire;
    uint64_t last_step; // the stop's SDA rise, from a start at step 1000
};

const WaveCase kWaves[] = {
    {"write of three bytes", {{0x30, false, {0x01, 0x00, 0x05}}}, simcam::Refusal::None, "S 60 A 01 A 00 A 05 A P",
     // start, 4 bytes of 9 bits: the stop is bit 37, SDA rises 19 steps in
     1000 + 37 * 25 + 19},
    {"combined read", {{0x30, false, {0x3e, 0x00}}, {0x30, true, {0x12, 0x34}}}, simcam::Refusal::None,
     "S 60 A 3E A 00 A Sr 61 A 12 A 34 N P", 1000 + (1 + 27 + 1 + 27) * 25 + 19},
    {"refused write: NACK on the address", {{0x30, false, {0x01, 0x00, 0x05}}}, simcam::Refusal::Address, "S 60 N P",
     1000 + 10 * 25 + 19},
    {"refused combined read stops at its first address", {{0x31, false, {0x3e}}, {0x31, true, {0x00}}},
     simcam::Refusal::Address,
     "S 62 N P", 1000 + 10 * 25 + 19},
    // The master stops at the refused byte: the rest is never sent.
    {"refused data: NACK on the first byte written", {{0x30, false, {0x01, 0x00, 0x05}}}, simcam::Refusal::Data,
     "S 60 A 01 N P", 1000 + 19 * 25 + 19},
    {"refused data of a combined read: no repeated start", {{0x30, false, {0x3e, 0x00}}, {0x30, true, {0x12}}},
     simcam::Refusal::Data, "S 60 A 3E N P", 1000 + 19 * 25 + 19},
};

TEST(VcdWave, TransfersOnTheWire)
{
    for (const WaveCase &c : kWaves) {
        SCOPED_TRACE(c.name);
        VcdWriter w;
        const std::vector<Edge> edges = edges_of(simcam::vcd_transfer(w, 1000, c.msgs, c.refusal));
        ASSERT_GE(edges.size(), 3u);
        EXPECT_EQ(decode(edges), c.wire);
        // The start: SDA falls with SCL high, SCL follows at the bit's end.
        EXPECT_EQ(edges[0].t, 1019u);
        EXPECT_TRUE(edges[0].scl && !edges[0].sda);
        EXPECT_EQ(edges[1].t, 1025u);
        EXPECT_FALSE(edges[1].scl);
        EXPECT_EQ(edges.back().t, c.last_step);
        EXPECT_EQ(w.step, c.last_step);
    }
}

TEST(VcdWave, TransferNeverGoesBackInTime)
{
    VcdWriter w;
    const std::vector<WireMsg> msg{{0x30, false, {0x01}}};
    const std::string first = simcam::vcd_transfer(w, 1000, msg);
    // Asked to start before the last stop ended, it starts there.
    const std::vector<Edge> second = edges_of(simcam::vcd_transfer(w, 1010, msg));
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front().t, edges_of(first).back().t + 19);
    EXPECT_EQ(decode(second), "S 60 A 01 A P");
}

simcam::LoggedEvent logged(sim::BusOp op, unsigned long arg = 0, std::vector<uint8_t> bytes = {})
{
    simcam::LoggedEvent le;
    le.event.op = op;
    le.event.conn = 1;
    le.event.arg = arg;
    le.event.bytes = std::move(bytes);
    if (op == sim::BusOp::Ioctl) {
        le.event.request = I2C_SLAVE_FORCE;
    }
    if (op == sim::BusOp::Write) {
        le.event.result = static_cast<long>(le.event.bytes.size());
    }
    return le;
}

// The i2c_write times of the ftrace form, in microseconds.
std::vector<uint64_t> ftrace_write_us(const std::string &text)
{
    std::vector<uint64_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(": i2c_write");
        if (at != std::string::npos) {
            const size_t dot = line.rfind('.', at);
            const size_t sp = line.rfind(' ', dot);
            out.push_back(std::stoull(line.substr(sp + 1, dot - sp - 1)) * 1000000 +
                          std::stoull(line.substr(dot + 1, at - dot - 1)));
        }
    }
    return out;
}

TEST(VcdWave, TimedAsTheFtraceForm)
{
    simcam::LoggedEvent refused = logged(sim::BusOp::Write, 0, {0x01, 0x00, 0x00});
    refused.event.result = -1;
    refused.event.err = EREMOTEIO;
    simcam::LoggedEvent frame_write = logged(sim::BusOp::Write, 0, {0x3e, 0x09, 0x10});
    frame_write.phase = simcam::Phase::Frame;
    frame_write.frame = 1;
    const std::vector<simcam::LoggedEvent> run = {
        logged(sim::BusOp::Open), logged(sim::BusOp::Ioctl, 0x30), logged(sim::BusOp::Write, 0, {0x01, 0x00, 0x01}),
        logged(sim::BusOp::Pause, 10000000), refused, frame_write,
    };
    VcdWriter w;
    simcam::TraceWriter ft = simcam::trace_writer(simcam::TraceFormat::Ftrace, 1);
    std::string vcd, ftrace;
    for (const simcam::LoggedEvent &le : run) {
        if (le.phase == simcam::Phase::Frame) {
            // Frame 0 took 1/30 s.
            simcam::vcd_frame_done(w, 1.0 / 30);
            simcam::trace_frame_done(ft, 1.0 / 30);
        }
        vcd += simcam::vcd_lines(w, le);
        ftrace += simcam::trace_lines(ft, le);
    }
    const std::vector<Edge> edges = edges_of(vcd);
    // The refused write (EREMOTEIO: the sensor was there) ends at the NACK
    // of its first byte.
    EXPECT_EQ(decode(edges), "S 60 A 01 A 00 A 01 A P S 60 A 01 N P S 60 A 3E A 09 A 10 A P");
    // Each start's SDA fall, 1.9 us into its bit, against the ftrace stamps.
    std::vector<uint64_t> starts_us;
    for (size_t i = 0; i < edges.size(); ++i) {
        const bool prev_sda = i == 0 || edges[i - 1].sda;
        if (edges[i].scl && !edges[i].sda && prev_sda && (i == 0 || edges[i - 1].scl)) {
            starts_us.push_back((edges[i].t - 19) * simcam::kVcdStepNs / 1000);
        }
    }
    const std::vector<uint64_t> expected = ftrace_write_us(ftrace);
    EXPECT_EQ(starts_us, expected);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[1], 95u + 10000u); // after 38 bits at 400 kHz and the 10 ms pause
    // Frame 0 began as bring-up ended (after the refused write); frame 1's
    // writes go out as it starts.
    EXPECT_EQ(expected[2], 95u + 10000u + 95u + 33333u);
}

TEST(VcdHead, DeclaresTwoWiresAndTheStep)
{
    simcam::RunConfig cfg;
    cfg.pipes = {{0, 0}};
    const std::string head = simcam::vcd_head(cfg);
    EXPECT_NE(head.find("$timescale 100 ns $end"), std::string::npos);
    EXPECT_NE(head.find("$var wire 1 ! scl $end"), std::string::npos);
    EXPECT_NE(head.find("$var wire 1 \" sda $end"), std::string::npos);
    EXPECT_NE(head.find("$enddefinitions $end\n#0\n$dumpvars\n1!\n1\"\n$end\n"), std::string::npos);
}

} // namespace
