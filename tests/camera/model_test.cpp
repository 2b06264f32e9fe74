// The pieces of the simulated camera that need no bus: the virtual sensor's
// reading of its registers, the settling analysis and the trace lines.
#include <gtest/gtest.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cmath>
#include <map>

#include "sim/camera/analysis.h"
#include "sim/camera/scene.h"
#include "sim/camera/sensor_image.h"
#include "sim/camera/trace.h"
#include "tools/trace/parse.h"

namespace {

using simcam::decode_settings;
using simcam::SensorSettings;

// A register file of a few set registers, the rest 0.
simcam::RegRead regs(std::map<uint16_t, uint8_t> set)
{
    // The lambda copies the map, so the reader stays valid after the parameter it was built from
    // is gone. It uses find because the captured copy is const and operator[] would not compile on
    // it.
    return [set](uint16_t a) {
        auto it = set.find(a);
        return it == set.end() ? uint8_t{0} : it->second;
    };
}

// Linear 1080p30 as bring-up leaves it: exposure 2242 half-lines, gain 1,
// 1125 lines, streaming.
std::map<uint16_t, uint8_t> linear_start()
{
    // The exposure is 0x3e00's low nibble, then 0x3e01, then 0x3e02's high nibble: 0x8c * 16 + 2 =
    // 2242. Frame length is 0x0465 = 1125, and 0x3e06/0x3e07 give a digital gain of (0 + 1) * 128
    // / 128 = 1. Many tests below start from these values, so a change here shifts their expected
    // numbers.
    return {{0x0100, 0x01}, {0x3e00, 0x00}, {0x3e01, 0x8c}, {0x3e02, 0x20}, {0x3e06, 0x00},
            {0x3e07, 0x80}, {0x3e09, 0x00}, {0x320e, 0x04}, {0x320f, 0x65}};
}

TEST(SensorImage, DecodesExposureFrameLengthAndGainsOfBringUp)
{
    const SensorSettings s = decode_settings(regs(linear_start()));
    EXPECT_TRUE(s.streaming);
    EXPECT_EQ(s.exposure, 2242u);
    EXPECT_EQ(s.frame_lines, 1125u);
    EXPECT_DOUBLE_EQ(s.again, 1.0);
    EXPECT_DOUBLE_EQ(s.dgain, 1.0);
}

TEST(SensorImage, ExposureSpansTwentyBitsOverThreeRegisters)
{
    struct Case {
        uint8_t r3e00, r3e01, r3e02;
        uint32_t half_lines;
    };
    // First row traced: 3 * 4096 + 0x4b * 16 + 4 = 12288 + 1200 + 4 = 13492. The third row sets
    // the ignored nibbles and must decode to the same number.
    const Case cases[] = {
        {0x03, 0x4b, 0x40, 13492}, // the defect-pixel exposure
        {0x0f, 0xff, 0xf0, 0xffff},
        {0xf3, 0x4b, 0x4f, 13492}, // upper nibble of 0x3e00 and lower nibble of 0x3e02 carry nothing
        {0x00, 0x00, 0x10, 1},
    };
    for (const Case &c : cases) {
        auto set = linear_start();
        set[0x3e00] = c.r3e00;
        set[0x3e01] = c.r3e01;
        set[0x3e02] = c.r3e02;
        EXPECT_EQ(decode_settings(regs(set)).exposure, c.half_lines)
            << std::hex << unsigned(c.r3e00) << " " << unsigned(c.r3e01) << " " << unsigned(c.r3e02);
    }
    auto set = linear_start();
    // The short exposure has only two registers, again with the low nibble dropped: 0x10 * 16 + 6
    // = 262.
    set[0x3e04] = 0x10;
    set[0x3e05] = 0x60;
    EXPECT_EQ(decode_settings(regs(set)).short_exposure, 262u);
}

TEST(SensorImage, AnalogueGainStepsOfTheCodes)
{
    // Code 0x40 switches in a factor of 1.81, and each further low bit, filled from the bottom,
    // doubles it: 0x43 has two such bits, so 1.81 * 4 = 7.24.
    const std::pair<uint8_t, double> steps[] = {
        {0x00, 1.0}, {0x40, 1.81}, {0x41, 3.62}, {0x43, 7.24}, {0x47, 14.48}, {0x4f, 28.96}, {0x5f, 57.92},
    };
    for (const auto &[code, gain] : steps) {
        EXPECT_NEAR(simcam::again_of_code(code), gain, 1e-9) << std::hex << unsigned(code);
    }
}

TEST(SensorImage, DigitalGainIsCoarsePlusOneTimesFineOver128)
{
    struct Case {
        uint8_t coarse, fine;
        double gain;
    };
    // For 0x01/0xca the gain is (1 + 1) * 202 / 128 = 3.15625. The coarse code is a multiplier
    // less one, so a coarse 0 still passes the signal, while a fine 0 blanks it.
    const Case cases[] = {
        {0x00, 0x80, 1.0}, {0x00, 0x40, 0.5}, {0x01, 0x80, 2.0}, {0x01, 0xca, 3.15625},
        {0x03, 0xff, 7.96875}, {0x1f, 0x80, 32.0}, {0x00, 0x00, 0.0},
    };
    for (const Case &c : cases) {
        auto set = linear_start();
        set[0x3e06] = c.coarse;
        set[0x3e07] = c.fine;
        EXPECT_DOUBLE_EQ(decode_settings(regs(set)).dgain, c.gain) << unsigned(c.coarse) << "/" << unsigned(c.fine);
    }
}

TEST(SensorImage, StreamsOnlyWithStreamBitAndFrameLength)
{
    struct Case {
        uint8_t stream;
        uint8_t frame_high, frame_low;
        bool streaming;
    };
    // Bit 0 alone starts the stream: 0x02 leaves it stopped and 0x03 runs it. A frame length of 0
    // also counts as stopped, even with the bit set.
    const Case cases[] = {
        {0x01, 0x04, 0x65, true}, {0x00, 0x04, 0x65, false}, {0x02, 0x04, 0x65, false},
        {0x03, 0x04, 0x65, true}, {0x01, 0x00, 0x00, false},
    };
    for (const Case &c : cases) {
        auto set = linear_start();
        set[0x0100] = c.stream;
        set[0x320e] = c.frame_high;
        set[0x320f] = c.frame_low;
        const SensorSettings s = decode_settings(regs(set));
        EXPECT_EQ(s.streaming, c.streaming) << unsigned(c.stream);
        const simcam::Frame f = simcam::expose(s, false, 10.0);
        EXPECT_EQ(f.streaming, c.streaming);
        if (!c.streaming) {
            // Exact comparison is right here: a stopped sensor yields a plain zero, not a small
            // computed value, despite the radiance of 10.
            EXPECT_EQ(f.level, 0.0);
        }
    }
}

TEST(SensorImage, LevelIsRadianceTimesExposureTimesGainClipped)
{
    auto set = linear_start();
    // Gain 3.62 x 2.0: code 0x41, digital 0x01/0x80.
    set[0x3e09] = 0x41;
    set[0x3e06] = 0x01;
    set[0x3e07] = 0x80;
    const SensorSettings s = decode_settings(regs(set));
    // A line holds two half-lines, hence 67500 per second, which gives about 33215 us. Level is
    // radiance times milliseconds times gain, here about 33.2 * 7.24 = 240.
    const double us = 2242 * 1e6 / 67500.0; // half-lines at 33750 lines/s
    const simcam::Frame f = simcam::expose(s, false, 1.0);
    EXPECT_NEAR(f.exposure_us, us, 1e-6);
    EXPECT_NEAR(f.level, 1.0 * us / 1000.0 * 3.62 * 2.0, 1e-9);
    EXPECT_NEAR(f.fps, 30.0, 1e-12);
    // Ten times the light would give about 2405, beyond the 1023 ceiling.
    EXPECT_EQ(simcam::expose(s, false, 10.0).level, 1023.0);
    EXPECT_NEAR(simcam::expose(s, false, 0.001).level, 0.001 * us / 1000.0 * 7.24, 1e-9);
}

TEST(SensorImage, WdrHasTwiceTheLineRateAndAShortFrame)
{
    auto set = linear_start();
    set[0x320e] = 0x08; // 2250 lines: 30 frames/s at 67500 lines/s
    set[0x320f] = 0xca;
    set[0x3e00] = 0x01; // 4192 half-lines
    set[0x3e01] = 0x06;
    set[0x3e02] = 0x00;
    set[0x3e04] = 0x10; // 262 half-lines
    set[0x3e05] = 0x60;
    // The true argument selects the doubled line rate, so a half-line lasts 1/135000 s. At
    // radiance 10 and gain 1 the levels are about 310.5 and 19.4, both under the 1023 clip, so the
    // products themselves are checked.
    const simcam::Frame f = simcam::expose(decode_settings(regs(set)), true, 10.0);
    EXPECT_NEAR(f.fps, 30.0, 1e-12);
    EXPECT_NEAR(f.exposure_us, 4192 * 1e6 / 135000.0, 1e-6);
    EXPECT_NEAR(f.short_exposure_us, 262 * 1e6 / 135000.0, 1e-6);
    EXPECT_NEAR(f.level, 10.0 * 4192 / 135.0, 1e-9);
    EXPECT_NEAR(f.short_level, 10.0 * 262 / 135.0, 1e-9);
}

TEST(SensorImage, ExposureCannotOutlastTheFrame)
{
    auto set = linear_start();
    set[0x3e00] = 0x03; // 13492 half-lines into a 1125-line frame
    set[0x3e01] = 0x4b;
    set[0x3e02] = 0x40;
    // The limit is applied by expose, not by decode_settings, which still reports 13492 for these
    // registers. The capped value is 8 half-lines short of the 2 * 1125 = 2250 in the frame.
    const simcam::Frame f = simcam::expose(decode_settings(regs(set)), false, 1.0);
    EXPECT_EQ(f.exposure, 2242.0);
}

TEST(Scene, StepAndRamp)
{
    const simcam::Scene step{simcam::SceneKind::Step, 2.0, 50.0};
    // The step splits the run into thirds, 60 / 3 = 20 frames each, with the second radiance in
    // the middle third. Frame 0 is listed as a change too, so the start of the run gets its own
    // settling segment.
    EXPECT_EQ(simcam::scene_changes(step, 60), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(simcam::scene_radiance(step, 19, 60), 2.0);
    EXPECT_EQ(simcam::scene_radiance(step, 20, 60), 50.0);
    EXPECT_EQ(simcam::scene_radiance(step, 39, 60), 50.0);
    EXPECT_EQ(simcam::scene_radiance(step, 40, 60), 2.0);
    const simcam::Scene ramp{simcam::SceneKind::Ramp, 10.0, 40.0};
    EXPECT_EQ(simcam::scene_changes(ramp, 60), (std::vector<int>{0}));
    EXPECT_DOUBLE_EQ(simcam::scene_radiance(ramp, 0, 61), 10.0);
    // The ramp is geometric: halfway from 10 to 40 is 10 * sqrt(4) = 20, where a straight line
    // would give 25. The run has 61 frames so that the last index is 60 and 30 is its exact
    // middle.
    EXPECT_DOUBLE_EQ(simcam::scene_radiance(ramp, 30, 61), 20.0);
    EXPECT_DOUBLE_EQ(simcam::scene_radiance(ramp, 60, 61), 40.0);
}

TEST(Analysis, SettlesAtTheFirstFrameThatStaysInTheBand)
{
    // Target 100: inside the band at frame 2, out again at 3, in from 4 on.
    const std::vector<double> levels = {10, 50, 99, 120, 104, 96, 100, 400, 200, 103, 100};
    // Errors are relative and taken from the settling frame on, and settle_frames counts from the
    // segment's start. Segment 0 averages +0.04, -0.04 and 0, so the mean is signed and cancels
    // while the maximum uses magnitudes. Segment 1 starts at 400, settles two frames later and
    // averages 0.03 and 0 to 0.015.
    const auto segs = simcam::settle_segments(levels, 100.0, {0, 7});
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_TRUE(segs[0].settled);
    EXPECT_EQ(segs[0].settle_frames, 4);
    EXPECT_NEAR(segs[0].mean_error, 0.0, 1e-12);
    EXPECT_NEAR(segs[0].max_error, 0.04, 1e-12);
    EXPECT_TRUE(segs[1].settled);
    EXPECT_EQ(segs[1].settle_frames, 2);
    EXPECT_NEAR(segs[1].mean_error, 0.015, 1e-12);
    // Exactly on the band's edge counts as inside; a segment ending outside has not settled.
    EXPECT_TRUE(simcam::settle_segments({105, 95}, 100.0, {0})[0].settled);
    EXPECT_FALSE(simcam::settle_segments({100, 100, 106}, 100.0, {0})[0].settled);
}

// The changes come from the light and from the frame rate: in any order,
// possibly the same frame twice, possibly beyond the frames run so far.
TEST(Analysis, EachChangeFrameStartsOneSegmentHoweverItIsListed)
{
    const std::vector<double> levels = {10, 100, 100, 300, 100, 100};
    // The list is sorted, the second 3 is merged and 9 is dropped because only six levels exist.
    // The end is exclusive, so frame 3 belongs to the second segment alone.
    const auto segs = simcam::settle_segments(levels, 100.0, {3, 0, 3, 9});
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].start, 0);
    EXPECT_EQ(segs[0].end, 3);
    EXPECT_EQ(segs[0].settle_frames, 1);
    EXPECT_EQ(segs[1].start, 3);
    EXPECT_EQ(segs[1].end, 6);
    EXPECT_EQ(segs[1].settle_frames, 1);
    // With no levels even frame 0 lies beyond the run, so no segment is made.
    EXPECT_TRUE(simcam::settle_segments({}, 100.0, {0}).empty());
}

sim::BusEvent open_event(unsigned conn)
{
    sim::BusEvent e;
    e.op = sim::BusOp::Open;
    e.conn = conn;
    return e;
}

// For I2C_SLAVE_FORCE the ioctl argument is the address itself, not a pointer to it.
sim::BusEvent force_event(unsigned conn, unsigned long addr)
{
    sim::BusEvent e;
    e.op = sim::BusOp::Ioctl;
    e.conn = conn;
    e.request = I2C_SLAVE_FORCE;
    e.arg = addr;
    return e;
}

// The default result of 3 is the byte count a successful three-byte write returns; a negative
// result also sets err. The event carries no slave address, only the connection it was made on.
sim::BusEvent write_event(unsigned bus, unsigned conn, std::vector<uint8_t> bytes, long result = 3)
{
    sim::BusEvent e;
    e.op = sim::BusOp::Write;
    e.bus = bus;
    e.conn = conn;
    e.bytes = std::move(bytes);
    e.result = result;
    e.err = result < 0 ? EREMOTEIO : 0;
    return e;
}

TEST(Trace, WritesAndReadsInI2ctransferSyntax)
{
    // One formatter must see the events in order: it remembers the address set on each connection
    // and uses it for later writes there.
    simcam::TraceFormatter f;
    // rfind with position 0 can match only at the start, so a result of 0 means the line has this
    // prefix. Lines starting with # are comments to the shell, so a replay skips them.
    EXPECT_EQ(f.line(open_event(1)).rfind("# ", 0), 0u);
    EXPECT_EQ(f.line(force_event(1, 0x30)).rfind("# I2C_SLAVE_FORCE 0x30", 0), 0u);
    EXPECT_EQ(f.line(write_event(7, 1, {0x3e, 0x01, 0x8c})), "i2ctransfer -y 7 w3@0x30 0x3e 0x01 0x8c");
    // A write on a descriptor addressed elsewhere goes to that address.
    f.line(force_event(2, 0x1a));
    EXPECT_EQ(f.line(write_event(7, 2, {0x01, 0x00, 0x01})), "i2ctransfer -y 7 w3@0x1a 0x01 0x00 0x01");
    // A failed write must not be replayed.
    EXPECT_EQ(f.line(write_event(7, 1, {0x01, 0x00, 0x01}, -1)).rfind("# failed", 0), 0u);

    sim::BusEvent rd;
    rd.op = sim::BusOp::Transfer;
    rd.bus = 0;
    rd.request = I2C_RDWR;
    // A transfer's messages carry their own addresses, so no earlier ioctl is needed. The byte
    // read, 0x8c, is not printed: r1 only asks for a length. The result of 2 is the number of
    // messages completed.
    rd.msgs = {{0x30, 0, 2, {0x3e, 0x01}}, {0x30, I2C_M_RD, 1, {0x8c}}};
    rd.result = 2;
    EXPECT_EQ(f.line(rd), "i2ctransfer -y 0 w2@0x30 0x3e 0x01 r1");
}

// The script's lines as the shipped decoder reads them (the one reader of
// i2ctransfer commands): what the formatter writes, with i2ctransfer's own
// spellings, and every malformed command refused with a reason.
vmtrace::Line read_script_line(const std::string &line, bool &ok, std::string &why)
{
    vmtrace::Line out;
    char text[vmtrace::kWhySize] = "";
    ok = vmtrace::parse_line(vmtrace::Form::Script, vmtrace::ParseOptions{}, line.data(), line.size(), out, text,
                             sizeof text);
    why = text;
    return out;
}

TEST(Trace, ParsesWhatItWritesAndRefusesTheRest)
{
    bool ok = false;
    std::string why;
    vmtrace::Line l = read_script_line("i2ctransfer -y 7 w3@0x30 0x3e 0x01 0x8c", ok, why);
    ASSERT_TRUE(ok) << why;
    ASSERT_EQ(l.kind, vmtrace::LineKind::Transfer);
    EXPECT_EQ(l.xfer.bus, 7);
    ASSERT_EQ(l.xfer.nmsgs, 1u);
    EXPECT_FALSE(vmtrace::msg_is_read(l.xfer.msgs[0]));
    EXPECT_EQ(l.xfer.msgs[0].addr, 0x30);
    ASSERT_EQ(l.xfer.msgs[0].ndata, 3u);
    EXPECT_EQ(std::vector<uint8_t>(l.xfer.msgs[0].data, l.xfer.msgs[0].data + 3),
              (std::vector<uint8_t>{0x3e, 0x01, 0x8c}));

    l = read_script_line("i2ctransfer -f -y 0 w2@0x30 0x3e 0x01 r1", ok, why);
    ASSERT_TRUE(ok) << why;
    ASSERT_EQ(l.xfer.nmsgs, 2u);
    EXPECT_TRUE(vmtrace::msg_is_read(l.xfer.msgs[1]));
    EXPECT_EQ(l.xfer.msgs[1].addr, 0x30); // the address carries over
    EXPECT_EQ(l.xfer.msgs[1].len, 1);

    // Bus numbers as i2ctransfer takes them: C notation (0x10 is bus 16).
    l = read_script_line("i2ctransfer -y 0x10 w1@0x30 0x00", ok, why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(l.xfer.bus, 16);
    l = read_script_line("i2ctransfer -y 65535 w1@0x30 0x00", ok, why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(l.xfer.bus, 65535);
    l = read_script_line("i2ctransfer -y 1048575 w1@0x30 0x00", ok, why); // the last bus i2ctransfer takes
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(l.xfer.bus, 1048575);

    // A comment and the shell's set -e are lines of the script, no command.
    for (const char *line : {"# i2ctransfer -y 0 w3@0x30 1 2 3", "set -e"}) {
        l = read_script_line(line, ok, why);
        EXPECT_TRUE(ok) << line << ": " << why;
        EXPECT_NE(l.kind, vmtrace::LineKind::Transfer) << line;
    }
    const char *bad[] = {
        "i2ctransfer -y 0 w3@0x30 0x3e 0x01",     // a byte short
        "i2ctransfer -y 0 w3@0x80 0x3e 0x01 0x8c", // not a 7-bit address
        "i2ctransfer -y 0 w1 0x00",               // no address
        "i2ctransfer -y 0 w1@0x30 0x100",         // not a byte
        "i2ctransfer -y w1@0x30 0x00",            // no bus
        "i2ctransfer -y 0",                       // no message
        "i2ctransfer -y -1 w1@0x30 0x00",         // i2ctransfer takes -1 for an option, not a bus
        "i2ctransfer -y 1048576 w1@0x30 0x00",    // beyond i2ctransfer's buses ("I2C bus out of range!")
    };
    for (const char *line : bad) {
        read_script_line(line, ok, why);
        EXPECT_FALSE(ok) << line;
        EXPECT_NE(why, "") << line;
    }
}

} // namespace
