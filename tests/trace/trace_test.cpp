// vm415k-trace's decoder, in process: the three input forms, the pairing of
// messages into transfers, the values in the sensor's terms and each check,
// on a kernel-form fixture of a linear bring-up and four frames
// (fixtures/linear_bringup.trace, and the same events as trace-cmd report
// prints them) and on edits of it that each make one fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/modes.h"
#include "tests/trace/decoded.h"
#include "tools/trace/decode.h"
#include "tools/trace/plot.h"
#include "tools/trace/report.h"

namespace {

using namespace vmtrace;
using vmtrace_test::Decoded;
using vmtrace_test::decode;

// Reads a whole fixture from the directory that the build passes in as VM415K_TRACE_FIXTURES. A
// file that is missing or empty gives an empty text and a failure here, which names the cause
// before the later checks fail.
std::string fixture(const char *name)
{
    std::ifstream in(std::string(VM415K_TRACE_FIXTURES) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

// The one line holding `needle`, replaced (an empty replacement removes it).
std::string replace_line(const std::string &text, const std::string &needle, const std::string &with)
{
    const size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    // The needle has to be unique, or the edit might hit another event than the one the test is
    // about.
    EXPECT_EQ(text.find(needle, at + 1), std::string::npos) << needle << " is not unique";
    if (at == std::string::npos) {
        return text;
    }
    // On the first line rfind() gives npos, and adding 1 wraps it to 0, the start of the text. The
    // line is cut out together with its newline, so a replacement has to bring its own.
    const size_t b = text.rfind('\n', at) + 1;
    const size_t e = text.find('\n', at) + 1;
    return text.substr(0, b) + with + text.substr(e);
}

// Within the one line holding `needle`, `from` becomes `to`.
std::string edit_line(const std::string &text, const std::string &needle, const std::string &from,
                      const std::string &to)
{
    // Takes the first line holding the needle and, unlike replace_line(), does not ask for it to
    // be the only one. The needle may be a timestamp while the text changed is elsewhere on that
    // line.
    const size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos) {
        return text;
    }
    const size_t b = text.rfind('\n', at) + 1;
    const size_t e = text.find('\n', at) + 1;
    std::string line = text.substr(b, e - b);
    const size_t f = line.find(from);
    EXPECT_NE(f, std::string::npos) << from << " in " << line;
    if (f != std::string::npos) {
        // Only the first occurrence in the line changes, and the rest of the line, newline
        // included, is put back as it was.
        line.replace(f, from.size(), to);
    }
    return text.substr(0, b) + line + text.substr(e);
}

// A write and its result in the fixture's tracefs form.
std::string kwrite(const char *ts, const char *bytes, int bus = 0, const char *ret = "1")
{
    // The length is fixed at l=3, so bytes must be three hex pairs joined by dashes: two of
    // register address, high byte first, and one of value. Both events carry the same timestamp.
    // ret is the number of messages carried out, or a negative errno.
    return std::string("      camera-812 [001] ..... ") + ts + ": i2c_write: i2c-" + std::to_string(bus) +
           " #0 a=030 f=0000 l=3 [" + bytes + "]\n      camera-812 [001] ..... " + ts +
           ": i2c_result: i2c-" + std::to_string(bus) + " n=1 ret=" + ret + "\n";
}

// One write of each step's bytes at 500 s plus its `at` seconds.
template <typename Steps>
std::string timed_writes(const Steps &steps)
{
    std::string text;
    for (const auto &st : steps) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "%.6f", 500.0 + st.at);
        text += kwrite(ts, st.bytes);
    }
    return text;
}

// Sums the counts of all checks, so a test can show that nothing fired besides the check it
// expects.
unsigned long fired_total(const Summary &s)
{
    unsigned long n = 0;
    for (unsigned long c : s.checks) {
        n += c;
    }
    return n;
}

// The pointer leads into d.rows, so it is valid only as long as d lives and its rows are not
// changed. Rows of other phases are passed over; nullptr means there is no such frame.
const Row *frame_row(const Decoded &d, long frame)
{
    for (const Row &r : d.rows) {
        if (r.phase == Phase::Frame && r.frame == frame) {
            return &r;
        }
    }
    return nullptr;
}

double q(const Row &r, sns::QuantityId qu)
{
    return r.v.value[static_cast<int>(qu)];
}

// ---- a clean linear bring-up and its frames ---------------------------------------------

TEST(TraceDecode, CleanLinearBringUpDecodesToTheSensorsValues)
{
    const Decoded d = decode(fixture("linear_bringup.trace"));
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.bus, 0);
    EXPECT_EQ(d.mode, vt::kLinear);
    EXPECT_FALSE(summary_fired(d.sum));
    ASSERT_EQ(d.rows.size(), 5u);
    // The sequence, its pause and the re-write of the register-sync record.
    const Row &up = d.rows[0];
    EXPECT_EQ(up.phase, Phase::BringUp);
    EXPECT_EQ(up.writes, 183u);
    EXPECT_EQ(d.sum.power_ons, 1u);
    EXPECT_DOUBLE_EQ(exposure_lines(up.v, sns::kQuantityExposure), 1121.0);
    EXPECT_EQ(q(up, sns::kQuantityFrameLength), 1125);
    EXPECT_EQ(q(up, sns::kQuantityStreaming), 1);

    struct Expect {
        long frame;
        double lines, us, again, dgain;
        uint32_t frame_lines;
        double fps;
        unsigned writes;
    };
    const Expect want[] = {
        {0, 1083.5, 32103.7, 7.24, 1.71875, 1125, 30.0, 4},
        {1, 846.5, 25081.5, 1.81, 2.0, 1350, 25.0, 7},
        {2, 1290.0, 38222.2, 3.62, 1.4453125, 1350, 25.0, 5},
        {3, 1290.0, 38222.2, 7.24, 1.4453125, 1350, 25.0, 1},
    };
    for (const Expect &w : want) {
        const Row *r = frame_row(d, w.frame);
        ASSERT_NE(r, nullptr) << "frame " << w.frame;
        EXPECT_DOUBLE_EQ(exposure_lines(r->v, sns::kQuantityExposure), w.lines) << w.frame;
        EXPECT_NEAR(exposure_us(r->v, sns::kQuantityExposure, *r->mode), w.us, 0.05) << w.frame;
        EXPECT_NEAR(again_gain(r->v, sns::kQuantityAgain), w.again, 1e-5) << w.frame;
        EXPECT_DOUBLE_EQ(dgain_gain(r->v, sns::kQuantityDgain), w.dgain) << w.frame;
        EXPECT_EQ(q(*r, sns::kQuantityFrameLength), w.frame_lines) << w.frame;
        EXPECT_NEAR(frame_rate(r->v, *r->mode), w.fps, 1e-9) << w.frame;
        EXPECT_EQ(r->writes, w.writes) << w.frame;
        EXPECT_EQ(r->nfindings, 0u) << w.frame << ": " << r->findings[0].text;
    }
    // The monitor's read inside frame 1 is a read, not a write.
    const Row *f1 = frame_row(d, 1);
    EXPECT_EQ(f1->reads, 1u);
    EXPECT_NE(std::strstr(f1->notes, "read 0x0100 = 0x01"), nullptr) << f1->notes;
    EXPECT_EQ(d.sum.reads, 1u);
    EXPECT_EQ(d.sum.writes, 200u);
    // The EEPROM on the same bus and the codec on another are counted apart.
    ASSERT_EQ(d.sum.ndevices, 2u);
    EXPECT_EQ(d.sum.devices[0].addr, 0x50);
    EXPECT_EQ(d.sum.devices[0].bus, 0);
    EXPECT_EQ(d.sum.devices[1].addr, 0x1a);
    EXPECT_EQ(d.sum.devices[1].bus, 1);
    EXPECT_EQ(d.sum.rate_changes, 1u);
    EXPECT_EQ(d.sum.rate_list[0].frame, 1);
    EXPECT_EQ(d.sum.no_result, 0u);
    EXPECT_TRUE(d.sum.has_time);
    EXPECT_NEAR(d.sum.t_last - d.sum.t_first, 0.174087, 1e-6);
}

// The same events in trace-cmd's form, and bare (without any prefix, so
// without timestamps: frames by repetition), decode to the same rows.
TEST(TraceDecode, TraceCmdAndBareEventsGiveTheSameRows)
{
    const Decoded ref = decode(fixture("linear_bringup.trace"));
    std::string bare;
    {
        std::istringstream in(fixture("linear_bringup.trace"));
        for (std::string line; std::getline(in, line);) {
            // Finds the colon before the event name; skipping two characters drops the colon and
            // the space, so the line begins with "i2c_". Lines without such an event, like the
            // header, are kept whole.
            const size_t at = line.find(": i2c_");
            bare += (at == std::string::npos ? line : line.substr(at + 2)) + "\n";
        }
    }
    const std::string forms[] = {fixture("linear_bringup.report"), bare};
    for (const std::string &text : forms) {
        const Decoded d = decode(text);
        ASSERT_TRUE(d.ok) << d.why << " at line " << d.bad_line;
        ASSERT_EQ(d.rows.size(), ref.rows.size());
        for (size_t i = 0; i < d.rows.size(); ++i) {
            EXPECT_EQ(d.rows[i].phase, ref.rows[i].phase) << i;
            EXPECT_EQ(d.rows[i].frame, ref.rows[i].frame) << i;
            EXPECT_EQ(d.rows[i].writes, ref.rows[i].writes) << i;
            // The rows must agree in every stored value bit for bit, not just within a tolerance.
            EXPECT_EQ(0, std::memcmp(d.rows[i].v.value, ref.rows[i].v.value, sizeof ref.rows[i].v.value)) << i;
        }
        EXPECT_FALSE(summary_fired(d.sum));
        EXPECT_EQ(d.sum.ndevices, 2u);
    }
    EXPECT_FALSE(decode(bare).sum.has_time);
}

// With times, frames are counted by the sensor's frame clock: a frame runs
// at the frame length it began with, a frame-length write takes effect from
// the next frame, and frames without writes run at the length then held.
// A frame that asks for a longer frame still runs at its own length: the
// next frame's burst, one old period later and with other registers, is the
// next frame, not the rest of an update split over two bursts.
TEST(TraceDecode, TheFrameAfterASlowerRateIsNoSplitUpdate)
{
    struct Step {
        double at;
        const char *bytes;
    };
    const double f30 = 1.0 / 30.0;
    const Step steps[] = {
        {0.0, "3e-01-10"},    // frame 0, in the firmware's slot order,
        {0.0002, "32-0e-08"}, // asks for 15 fps (2250 lines, 0x08ca)
        {0.0004, "32-0f-ca"},
        {f30, "3e-09-40"},    // frame 1, one 30 fps period later: its gain alone
    };
    const Decoded d = decode(timed_writes(steps));
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].frame, 0);
    EXPECT_EQ(d.rows[1].frame, 1);
    EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Split)], 0u);
}

TEST(TraceDecode, FramesWithoutWritesRunAtThePeriodThenHeld)
{
    struct Step {
        double at;         // seconds after the first row
        const char *bytes; // its one write
        long frame;        // the frame it must be numbered
    };
    // 30 fps is 1/30 s, 5 fps (6750 lines, 0x1a5e) 0.2 s.
    const double f30 = 1.0 / 30.0;
    const Step steps[] = {
        {0.0, "32-0e-1a", 0},                              // frame 0 (still at 30 fps) asks for 5 fps
        {0.0002, "32-0f-5e", 0},                           // the same burst
        {f30 + 3 * 0.2, "3e-09-40", 4},                    // frames 1 to 3 at 0.2 s
        {f30 + 3 * 0.2 + 0.0002, "32-0e-04", 4},           // frame 4 asks for 30 fps
        {f30 + 3 * 0.2 + 0.0004, "32-0f-65", 4},
        {f30 + 4 * 0.2 + 2 * f30, "3e-09-41", 7},          // frame 4 at 0.2 s, 5 and 6 at 1/30 s
        {f30 + 4 * 0.2 + 102 * f30, "3e-09-43", 107},      // a hundred frames later, still at 30 fps
    };
    const Decoded d = decode(timed_writes(steps));
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 4u);
    const long want[] = {0, 4, 7, 107};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.rows[i].phase, Phase::Frame) << i;
        EXPECT_EQ(d.rows[i].frame, want[i]) << i;
    }
    ASSERT_EQ(d.sum.rate_changes, 1u); // the first frame length is no change: none was known before
    EXPECT_EQ(d.sum.rate_list[0].frame, 4);
    EXPECT_EQ(d.sum.frame_first, 0);
    EXPECT_EQ(d.sum.frame_last, 107);
}

// A register read and its reply and result in the fixture's tracefs form.
std::string kread(double ts, unsigned reg, unsigned value)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "      camera-812 [001] ..... %.6f: i2c_write: i2c-0 #0 a=030 f=0000 l=2 [%02x-%02x]\n"
                  "      camera-812 [001] ..... %.6f: i2c_read: i2c-0 #1 a=030 f=0001 l=1\n"
                  "      camera-812 [001] ..... %.6f: i2c_reply: i2c-0 #1 a=030 f=0001 l=1 [%02x]\n"
                  "      camera-812 [001] ..... %.6f: i2c_result: i2c-0 n=2 ret=2\n",
                  ts, reg >> 8, reg & 0xff, ts, ts, value, ts);
    return text;
}

// A burst that begins with reads (the camera's read-back after the stream's
// start) and then writes its frame's update: the frame began as its first
// write went out, and the frames after are counted from there. Counted from
// the first read, 18 ms earlier, frame 10 would round to frame 11.
TEST(TraceDecode, AFrameBeginsAtItsFirstWriteNotTheReadsBeforeIt)
{
    const double f30 = 1.0 / 30.0;
    std::string text;
    for (unsigned i = 0; i < 11; ++i) {
        text += kread(500.0 + 0.0015 * i, 0x3e00 + i, i);
    }
    char ts[32];
    const double first = 500.018;
    std::snprintf(ts, sizeof ts, "%.6f", first);
    text += kwrite(ts, "3e-09-40");
    std::snprintf(ts, sizeof ts, "%.6f", first + 10 * f30 + 0.001);
    text += kwrite(ts, "3e-09-41");
    std::snprintf(ts, sizeof ts, "%.6f", first + 11 * f30 - 0.001);
    text += kwrite(ts, "3e-09-42");
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 3u);
    const long want[] = {0, 10, 11};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.rows[i].frame, want[i]) << i;
    }
    EXPECT_EQ(d.rows[0].reads, 11u);
    EXPECT_NEAR(d.rows[0].t_start, 0.0, 1e-9) << "the row still begins with its first transfer";
}

// The summary the tool prints for a trace.
void summary_text_of(std::string &out, const std::string &text)
{
    Decoder *d = decoder_new({}, Sink{});
    Feed feed;
    char why[kWhySize];
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        nl = nl == std::string::npos ? text.size() : nl;
        EXPECT_TRUE(feed_line(feed, d, text.data() + start, nl - start, why, sizeof why)) << why;
        start = nl + 1;
    }
    decoder_finish(d);
    summary_text(out, d);
    decoder_free(d);
}

// A camera that began frames late catches up: its bursts come closer than
// a frame period, and the frame clock gives several the same frame. Rows
// with writes never share a number: each takes the next and says the frame
// clock and the writes disagree there; the summary counts them.
TEST(TraceDecode, BurstsCloserThanAFrameTakeTheNextNumbers)
{
    const double f30 = 1.0 / 30.0;
    const struct {
        double at;
        const char *bytes;
        long frame;
        bool disagree;
    } steps[] = {
        {0.0, "3e-01-10", 0, false},
        {10 * f30 + 0.004, "3e-01-11", 10, false}, // late by 4 ms
        {10 * f30 + 0.012, "3e-01-12", 11, true},  // 8 ms later: the clock says 10
        {10 * f30 + 0.020, "3e-01-13", 12, true},
        {10 * f30 + 0.030, "3e-02-20", 12, false}, // the rest of frame 12's update: its split check says so
        {14 * f30 + 0.001, "3e-01-14", 14, false}, // on time again: counted from frame 10's burst
    };
    const std::string text = timed_writes(steps);
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(d.rows[i].frame, steps[i].frame) << i;
        EXPECT_EQ(std::strstr(d.rows[i].notes, "the frame clock and the writes disagree") != nullptr,
                  steps[i].disagree) << i << ": " << d.rows[i].notes;
    }
    EXPECT_EQ(d.sum.clock_disagreements, 2u);
    EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Split)], 1u);
    EXPECT_EQ(fired_total(d.sum), 1u);
    ASSERT_EQ(d.rows[4].nfindings, 1u);
    EXPECT_EQ(d.rows[4].findings[0].check, Check::Split);
    std::string out;
    summary_text_of(out, text);
    EXPECT_NE(out.find("2 rows numbered after the row before where the frame clock gave no later frame"),
              std::string::npos) << out;
}

// A bring-up that stalls longer than the burst gap (a busy host, a bus that
// hangs a while): the writes after the stall that continue the description's
// power-on sequence belong to it, and its row says the stall. Writes after
// it that do not continue the sequence still part it, and the comparison
// with the description says what is missing.
struct StallCase {
    const char *name;
    unsigned after;        // the stall comes after this many writes of the sequence
    unsigned skip;         // writes of the sequence left out after the stall
    const char *foreign;   // a write of another register first after the stall, or null
    unsigned rows;         // rows before the frame
    unsigned long power_on; // the power-on check's count
    unsigned long standby;
};

TEST(TraceDecode, ABringUpStalledContinuesByTheSequencesContent)
{
    const vm415k::sensor::SensorMode &m = *vt::kLinear;
    ASSERT_NE(m.power_on, nullptr);
    ASSERT_GT(m.power_on_count, 60u);
    const StallCase cases[] = {
        {"whole", 40, 0, nullptr, 1, 0, 0},
        {"two_missing", 40, 2, nullptr, 1, 1, 0},  // the diff names them
        {"late", static_cast<unsigned>(m.power_on_count) - 1, 0, nullptr, 1, 0, 0}, // before the stream starts
        {"foreign", 40, 0, "50-00-01", 3, 1, 0},   // parted as before: the first part is no whole sequence
    };
    for (const StallCase &c : cases) {
        std::string text;
        double t = 100.0;
        char ts[32];
        for (unsigned i = 0; i < m.power_on_count; ++i) {
            if (i == c.after) {
                t += 0.060; // 60 ms: beyond a quarter frame (8.3 ms) and a frame
                if (c.foreign != nullptr) {
                    std::snprintf(ts, sizeof ts, "%.6f", t);
                    text += kwrite(ts, c.foreign);
                    t += 0.0002;
                }
                i += c.skip;
            }
            char bytes[16];
            std::snprintf(bytes, sizeof bytes, "%02x-%02x-%02x", m.power_on[i].addr >> 8, m.power_on[i].addr & 0xff,
                          m.power_on[i].value);
            std::snprintf(ts, sizeof ts, "%.6f", t);
            text += kwrite(ts, bytes);
            t += 0.0002;
        }
        // The pause after it, the re-write, and one frame.
        t += 0.012;
        std::snprintf(ts, sizeof ts, "%.6f", t);
        text += kwrite(ts, "3e-09-40");
        t += 0.040;
        std::snprintf(ts, sizeof ts, "%.6f", t);
        text += kwrite(ts, "3e-09-41");
        const Decoded d = decode(text);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.why;
        ASSERT_EQ(d.rows.size(), c.rows + 1) << c.name;
        EXPECT_EQ(d.rows[0].phase, Phase::BringUp) << c.name;
        EXPECT_EQ(d.sum.power_ons, 1u) << c.name;
        EXPECT_EQ(d.sum.checks[static_cast<int>(Check::PowerOn)], c.power_on) << c.name;
        EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Standby)], c.standby) << c.name;
        EXPECT_EQ(fired_total(d.sum), c.power_on + c.standby) << c.name;
        const bool said = std::strstr(d.rows[0].notes, "the power-on sequence paused 60.") != nullptr;
        EXPECT_EQ(said, c.foreign == nullptr) << c.name << ": " << d.rows[0].notes;
        if (c.skip > 0) {
            ASSERT_GE(d.rows[0].nfindings, 1u) << c.name;
            EXPECT_NE(std::strstr(d.rows[0].findings[0].text, "2 missing"), nullptr) << d.rows[0].findings[0].text;
        }
        if (c.foreign == nullptr) {
            EXPECT_EQ(d.rows[0].writes, m.power_on_count - c.skip + 1) << c.name; // and the re-write after the pause
            EXPECT_EQ(d.rows.back().frame, 0) << c.name; // the first frame after the bring-up
        }
    }
}

// One I2C_RDWR of several write messages (i2ctransfer's w3@0x30 ... w3@0x30
// ..., as the emulated board's kernel traces it with f=0200): each 3-byte
// message is a register write, in order; a message that is none is counted
// in the summary and said on its row, never dropped in silence.
struct MultiWrite {
    const char *name;
    std::vector<std::string> msgs; // "a=030 f=0200 l=3 [3e-09-10]" as i2c_write prints it
    std::vector<std::pair<sns::QuantityId, uint32_t>> values; // what the sensor holds after
    unsigned writes;
    unsigned long undecoded;
};

std::string kernel_rdwr(const std::vector<std::string> &msgs, size_t n = 0)
{
    std::string text;
    n = n == 0 ? msgs.size() : n;
    for (size_t k = 0; k < n; ++k) {
        text += "     i2ctransfer-111     [000] .....     2.412503: i2c_write: i2c-0 #" + std::to_string(k) + " " +
                msgs[k % msgs.size()] + "\n";
    }
    return text + "     i2ctransfer-111     [000] .....     2.412990: i2c_result: i2c-0 n=" + std::to_string(n) +
           " ret=" + std::to_string(n) + "\n";
}

TEST(TraceDecode, EveryWriteMessageOfOneTransferIsARegisterWrite)
{
    const MultiWrite cases[] = {
        {"two", {"a=030 f=0200 l=3 [32-0e-04]", "a=030 f=0200 l=3 [32-0f-65]"}, {{sns::kQuantityFrameLength, 0x465}}, 2, 0},
        // The same register twice: the later one holds.
        {"in_order", {"a=030 f=0200 l=3 [3e-09-40]", "a=030 f=0200 l=3 [3e-09-41]"}, {{sns::kQuantityAgain, 0x41}}, 2, 0},
        // A message of two bytes (a pointer) and one to another device
        // between register writes: both counted, the writes decoded.
        {"others",
         {"a=030 f=0200 l=3 [3e-09-11]", "a=030 f=0200 l=2 [3e-02]", "a=050 f=0200 l=3 [32-0e-07]",
          "a=030 f=0200 l=4 [32-0e-04-65]"},
         {{sns::kQuantityAgain, 0x11}, {sns::kQuantityFrameLength, 0x465}}, 3, 2},
    };
    for (const MultiWrite &c : cases) {
        const Decoded d = decode(kernel_rdwr(c.msgs));
        ASSERT_TRUE(d.ok) << c.name << ": " << d.why;
        ASSERT_EQ(d.rows.size(), 1u) << c.name;
        const Row &r = d.rows[0];
        EXPECT_EQ(r.writes, c.writes) << c.name;
        EXPECT_EQ(d.sum.writes, c.writes) << c.name;
        EXPECT_EQ(d.sum.transfers, 1u) << c.name;
        EXPECT_EQ(d.sum.undecoded_msgs, c.undecoded) << c.name;
        EXPECT_EQ(std::string(r.notes).find("not decoded") != std::string::npos, c.undecoded > 0)
            << c.name << ": " << r.notes;
        for (const auto &[qu, value] : c.values) {
            EXPECT_TRUE(has(r.v, qu)) << c.name;
            EXPECT_EQ(r.v.value[static_cast<int>(qu)], value) << c.name;
        }
        std::string out;
        summary_text_of(out, kernel_rdwr(c.msgs));
        EXPECT_EQ(out.find("decoded as no register write or read") != std::string::npos, c.undecoded > 0)
            << c.name << ": " << out;
    }
    // The kernel's most per I2C_RDWR, 42, all decoded; a trace that shows
    // more (none the kernel sends) has the rest counted.
    for (const size_t n : {size_t{42}, size_t{45}}) {
        const Decoded d = decode(kernel_rdwr({"a=030 f=0200 l=3 [3e-09-40]"}, n));
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.sum.writes, std::min<size_t>(n, 42)) << n;
        EXPECT_EQ(d.sum.undecoded_msgs, n - std::min<size_t>(n, 42)) << n;
    }
    // The script form: one i2ctransfer command of two writes.
    const Decoded s = decode("#!/bin/sh\ni2ctransfer -y 0 w3@0x30 0x3e 0x01 0x10 w3@0x30 0x3e 0x02 0x20\n");
    ASSERT_TRUE(s.ok) << s.why;
    EXPECT_EQ(s.sum.writes, 2u);
    EXPECT_EQ(s.sum.undecoded_msgs, 0u);
}

// Bare events (context-info off, no time): a frame's burst ends where the
// writes go back in the firmware's order (the slots of the largest delay
// first, each collection in slot order), never merely where a register is
// written again; the library writes only the bytes that changed.
struct BareCase {
    const char *name;
    std::vector<std::vector<const char *>> frames; // each frame's writes, bytes as the event prints them
};

std::string bare_write(const char *bytes)
{
    return std::string("i2c_write: i2c-0 #0 a=030 f=0000 l=3 [") + bytes + "]\ni2c_result: i2c-0 n=1 ret=1\n";
}

TEST(TraceDecode, BareFramesEndWhereTheFirmwaresOrderGoesBack)
{
    const BareCase cases[] = {
        // B changes only 0x3e02, C both 0x3e01 and 0x3e02: C's 0x3e01 opens C.
        {"linear", {{"3e-01-8c", "3e-02-20"}, {"3e-02-40"}, {"3e-01-90", "3e-02-60"}}},
        // The short-frame limit goes out two frames late, before the frame's own slots.
        {"wdr delayed", {{"3e-01-8c", "3e-04-10"}, {"3e-23-00", "3e-24-88", "3e-01-90"}, {"3e-23-01", "3e-04-12"}}},
        // A frame of the delayed slots alone between two others.
        {"wdr delayed alone", {{"3e-04-10", "3e-12-40"}, {"3e-23-00", "3e-24-88"}, {"3e-24-90"}}},
    };
    for (const BareCase &c : cases) {
        std::string text = bare_write("01-00-01"); // the host starts the stream
        for (const auto &frame : c.frames) {
            for (const char *w : frame) {
                text += bare_write(w);
            }
        }
        const Decoded d = decode(text);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.why;
        ASSERT_EQ(d.rows.size(), c.frames.size() + 1) << c.name;
        EXPECT_EQ(d.rows[0].phase, Phase::Start) << c.name;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            const Row &r = d.rows[f + 1];
            EXPECT_EQ(r.phase, Phase::Frame) << c.name << " frame " << f;
            EXPECT_EQ(r.frame, static_cast<long>(f)) << c.name;
            EXPECT_EQ(r.writes, c.frames[f].size()) << c.name << " frame " << f;
            EXPECT_FALSE(r.has_time) << c.name;
        }
        EXPECT_FALSE(d.sum.has_time) << c.name;
        EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Split)], 0u) << c.name;
    }
    // Frame 1 keeps frame 0's 0x3e01: C's write of it is not B's.
    const Decoded d = decode(bare_write("01-00-01") + bare_write("3e-00-00") + bare_write("3e-01-8c") + bare_write("3e-02-20") +
                             bare_write("3e-02-40") + bare_write("3e-01-90") + bare_write("3e-02-60"));
    ASSERT_EQ(d.rows.size(), 4u);
    EXPECT_EQ(d.rows[2].v.value[sns::kQuantityExposure] >> 4, 0x8cu);
    EXPECT_EQ(d.rows[3].v.value[sns::kQuantityExposure] >> 4, 0x90u);
}

// A refused write is still in the firmware's slot order: the write after it
// that goes back in that order opens the next frame, as after one that went
// through (frame A's writes all refused, then B's).
TEST(TraceDecode, BareRefusedWritesKeepTheFirmwaresOrder)
{
    auto refused = [](const char *bytes) {
        return std::string("i2c_write: i2c-0 #0 a=030 f=0000 l=3 [") + bytes + "]\ni2c_result: i2c-0 n=1 ret=-6\n";
    };
    const Decoded d = decode(bare_write("01-00-01") + bare_write("3e-00-00") + bare_write("3e-01-8c") +
                             bare_write("3e-02-20") + refused("3e-01-90") + refused("3e-02-60") + bare_write("3e-01-94") +
                             bare_write("3e-02-80"));
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 4u);
    EXPECT_EQ(d.rows[2].failed, 2u);
    EXPECT_EQ(d.rows[2].writes, 0u);
    EXPECT_EQ(d.rows[2].v.value[sns::kQuantityExposure] >> 4, 0x8cu) << "a refused write changes nothing";
    EXPECT_EQ(d.rows[3].writes, 2u);
    EXPECT_EQ(d.rows[3].failed, 0u);
    EXPECT_EQ(d.rows[3].v.value[sns::kQuantityExposure] >> 4, 0x94u);
}

// Without i2c_result events every transfer still counts, and is said to
// have come without one.
TEST(TraceDecode, TransfersWithoutResultsAreDecodedAndCounted)
{
    std::istringstream in(fixture("linear_bringup.trace"));
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.find("i2c_result") == std::string::npos) {
            text += line + "\n";
        }
    }
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.rows.size(), 5u);
    EXPECT_EQ(d.sum.writes, 200u);
    // 200 writes and one read of the sensor, each without a result. The transfers of the other two
    // devices are not in this number.
    EXPECT_EQ(d.sum.no_result, 201u);
    EXPECT_FALSE(summary_fired(d.sum));
}

// ---- each check, made to fire once by one edit of the fixture -----------------------

struct CheckCase {
    // Also serves as the name of the generated test, so it has to be unique and made of letters,
    // digits and underscores.
    const char *name;
    Check check;
    // Turns the clean fixture into one with a single fault. It is null for the digital gain case,
    // whose edit is made in edited().
    std::string (*edit)(const std::string &);
    long frame;          // the row it fires at (-1: the bring-up)
    const char *words;   // in the finding
};

std::string make_power_on_fault(const std::string &t)
{
    // Four kinds of deviation go into one text, and the check has to report them together in a
    // single finding, since the test allows only one.
    std::string s = edit_line(t, "[33-01-06]", "[33-01-06]", "[33-01-07]");            // different
    s = replace_line(s, "i2c_write: i2c-0 #0 a=030 f=0000 l=3 [33-14-15]", "");         // missing
    s = edit_line(s, "[36-16-ac]", "[36-16-ac]", "[36-30-c0]");                         // reordered:
    // After the edit above two lines hold [36-30-c0], so this one is picked by its timestamp.
    // Together the two edits swap the writes.
    s = edit_line(s, "1234.511100: i2c_write", "[36-30-c0]", "[36-16-ac]");             // 0x3616 after 0x3630
    // The result line is put back unchanged and a write that is not in the sequence follows it.
    // Both end in a newline, as replace_line() needs.
    return replace_line(s, "1234.510990: i2c_result",                                 // extra
                        "      camera-812 [001] .....  1234.510990: i2c_result: i2c-0 n=1 ret=1\n" +
                            kwrite("1234.511001", "3e-03-12"));
}

std::string make_settle_fault(const std::string &t)
{
    // The re-write of the record 2 ms after the sequence instead of 10.
    std::string s = t;
    for (const char *from : {"1234.536", "1234.537"}) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
            // Index 7 of "1234.536" is its last digit, the milliseconds, so events at .536 and
            // .537 both move to .532. A changed place no longer matches, so the search goes on to
            // the next one.
            s[at + 7] = '2';
        }
    }
    return s;
}

std::string make_failed_fault(const std::string &t)
{
    // -121 is -EREMOTEIO on Linux. Only the result is changed, so the write itself is still in the
    // trace and its failure has to be learned from the event after it.
    return edit_line(t, "1234.567910: i2c_result", "ret=1", "ret=-121");
}

std::string make_exposure_fault(const std::string &t)
{
    // Exposure counts in half lines: 1290.0 lines are 2580 = 0xa14, and this register holds the
    // upper two digits, a1. With ff it becomes 0xff4 = 4084 half lines, or 2042 lines.
    return edit_line(t, "[3e-01-a1]", "[3e-01-a1]", "[3e-01-ff]"); // 2042 lines in a frame of 1350
}

std::string make_again_fault(const std::string &t)
{
    // 0x41 is the code for 3.62x, and 0x44 takes its place as a code that the check refuses.
    return edit_line(t, "[3e-09-41]", "[3e-09-41]", "[3e-09-44]");
}

std::string make_frame_length_fault(const std::string &t)
{
    // 0x34bd = 13501 lines: one more than at 2.5 fps.
    std::string s = edit_line(t, "[32-0e-05]", "[32-0e-05]", "[32-0e-34]");
    // The old length is 0x0546 = 1350 lines. The limit follows from the line rate: 33750 / 2.5 =
    // 13500. Both bytes change, the high one first.
    return edit_line(s, "[32-0f-46]", "[32-0f-46]", "[32-0f-bd]");
}

std::string make_split_fault(const std::string &t)
{
    // Frame 2's last write 12 ms after the rest of its burst.
    std::string s = edit_line(t, "[3e-09-41]", "1234.634687", "1234.646687");
    // The result has to move along with its write, or it would come 12 ms before it.
    return edit_line(s, "1234.634727: i2c_result", "1234.634727", "1234.646727");
}

std::string make_standby_fault(const std::string &t)
{
    // The host stops the stream at the end of frame 2; frame 3 still writes.
    return replace_line(t, "1234.634727: i2c_result", "      camera-812 [001] .....  1234.634727: i2c_result: "
                        "i2c-0 n=1 ret=1\n" + kwrite("1234.634900", "01-00-00"));
}

const CheckCase kCheckCases[] = {
    {"power_on", Check::PowerOn, make_power_on_fault, -1, "1 missing (0x3314); 1 extra (0x3e03 = 0x12); 1 reordered"},
    {"settle", Check::Settle, make_settle_fault, -1, "after the power-on sequence"},
    {"failed", Check::Failed, make_failed_fault, 0, "the write of 0x43 to 0x3e09 failed (ret=-121"},
    {"exposure", Check::Exposure, make_exposure_fault, 2, "exposure 2042.0 lines is beyond the frame's 1350 lines"},
    {"again", Check::Again, make_again_fault, 2, "0x44"},
    {"dgain", Check::Dgain, nullptr, 2, "0x20b9"},
    {"frame_length", Check::FrameLength, make_frame_length_fault, 1, "13501 lines"},
    {"split", Check::Split, make_split_fault, 2, "12.6 ms after"}, // the rest of frame 2
    {"standby", Check::Standby, make_standby_fault, 3, "in standby"},
};

std::string edited(const CheckCase &c, const std::string &t)
{
    // The digital gain edit sets the high byte of the code and leaves the low byte 0xb9 alone.
    // Before it the code was 0x00b9 = 185, and 185 / 128 is the 1.4453125x of frame 2.
    if (c.edit != nullptr) {
        return c.edit(t);
    }
    return edit_line(t, "1234.634387: i2c_write", "[3e-06-00]", "[3e-06-20]"); // code 0x20b9
}

// googletest finds this by argument type, so it has to be in the namespace of CheckCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class TraceCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(TraceCheck, FiresOnceAtItsRowAndAloneOverTheFixture)
{
    const CheckCase &c = GetParam();
    const std::string text = edited(c, fixture("linear_bringup.trace"));
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why << " at line " << d.bad_line;
    EXPECT_EQ(d.sum.checks[static_cast<int>(c.check)], 1u);
    // The unedited fixture fires nothing, so a total of one means that the edit set off the
    // intended check and had no side effects on the others.
    EXPECT_EQ(fired_total(d.sum), 1u);
    EXPECT_TRUE(summary_fired(d.sum));
    const Row *at = nullptr;
    // Keeps the last row that has a finding; with a total of one there is no other.
    for (const Row &r : d.rows) {
        if (r.nfindings > 0) {
            at = &r;
        }
    }
    ASSERT_NE(at, nullptr);
    if (c.frame < 0) {
        EXPECT_EQ(at->phase, Phase::BringUp);
    } else {
        EXPECT_EQ(at->phase, Phase::Frame);
        EXPECT_EQ(at->frame, c.frame);
    }
    EXPECT_EQ(at->findings[0].check, c.check);
    EXPECT_NE(std::strstr(at->findings[0].text, c.words), nullptr) << at->findings[0].text;
}

INSTANTIATE_TEST_SUITE_P(Each, TraceCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

// A failed write changes nothing: the frame keeps the gain it had.
TEST(TraceDecode, AFailedWriteIsNotApplied)
{
    const Decoded d = decode(make_failed_fault(fixture("linear_bringup.trace")));
    const Row *f0 = frame_row(d, 0);
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(q(*f0, sns::kQuantityAgain), 0x00u);
    EXPECT_EQ(f0->failed, 1u);
    EXPECT_EQ(f0->writes, 3u);
}

// A register the description does not know is listed, never a fault.
TEST(TraceDecode, UnknownRegistersAreListedNotFaults)
{
    // The first write is to a register that is not in the description, the second to one that is.
    // Both are named in the notes, but only the first gets the remark and a place in the unknown
    // list.
    const Decoded d = decode(fixture("linear_bringup.trace") + kwrite("1234.720000", "3e-03-12") +
                             kwrite("1234.720100", "33-01-06"));
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(summary_fired(d.sum));
    ASSERT_EQ(d.unknown.size(), 1u);
    EXPECT_EQ(d.unknown[0], 0x3e03);
    const Row &last = d.rows.back();
    EXPECT_NE(std::strstr(last.notes, "0x3e03 = 0x12 (a register the description does not know)"), nullptr)
        << last.notes;
    EXPECT_NE(std::strstr(last.notes, "0x3301 = 0x06"), nullptr) << last.notes;
}

// ---- the bus ---------------------------------------------------------------------------

TEST(TraceDecode, TheSensorOnTwoBusesNeedsABus)
{
    const std::string text = fixture("linear_bringup.trace") + kwrite("1234.660000", "3e-09-43", 3);
    const Decoded d = decode(text);
    EXPECT_TRUE(d.ambiguous);
    DecodeOptions bus0;
    bus0.bus_given = true;
    bus0.bus = 0;
    const Decoded d0 = decode(text, bus0);
    EXPECT_FALSE(d0.ambiguous);
    EXPECT_EQ(d0.rows.size(), 5u);
    bool counted = false;
    for (unsigned i = 0; i < d0.sum.ndevices; ++i) {
        counted = counted || (d0.sum.devices[i].bus == 3 && d0.sum.devices[i].addr == 0x30);
    }
    EXPECT_TRUE(counted);
    DecodeOptions bus3 = bus0;
    bus3.bus = 3;
    const Decoded d3 = decode(text, bus3);
    ASSERT_EQ(d3.rows.size(), 1u);
    EXPECT_EQ(q(d3.rows[0], sns::kQuantityAgain), 0x43u);
}

// ---- modes -------------------------------------------------------------------------------

TEST(TraceDecode, ShortFrameWritesMeanWdrAndItsLineRate)
{
    const std::string text = kwrite("10.000000", "32-0e-08") + kwrite("10.000100", "32-0f-ca") +
                             kwrite("10.000200", "3e-04-08") + kwrite("10.000300", "3e-05-80") +
                             kwrite("10.000400", "3e-23-00") + kwrite("10.000500", "3e-24-88");
    const Decoded d = decode(text);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.mode, vt::kWdr);
    const Row &r = d.rows[0];
    EXPECT_EQ(r.mode, vt::kWdr);
    EXPECT_NEAR(frame_rate(r.v, *r.mode), 30.0, 1e-9);                     // 2250 lines at 67500 lines/s
    EXPECT_DOUBLE_EQ(exposure_lines(r.v, sns::kQuantityShortExposure), 68.0); // 0x088 half-lines... x16
    EXPECT_EQ(q(r, sns::kQuantityShortMax), 136u);
    EXPECT_FALSE(summary_fired(d.sum));
    // Told linear, the same frame length is 15 lines too long for 30 fps,
    // well inside linear's range, and 2250 lines at 33750 lines/s.
    DecodeOptions lin;
    lin.mode_given = true;
    const Decoded dl = decode(text, lin);
    EXPECT_EQ(dl.mode, vt::kLinear);
    EXPECT_NEAR(frame_rate(dl.rows[0].v, *dl.rows[0].mode), 15.0, 1e-9);
}

TEST(TraceDecode, FrameLengthRangeFollowsTheMode)
{
    // 2000 lines: fine in linear (16.9 fps), below WDR's 2250.
    const std::string text = kwrite("1.000000", "32-0e-07") + kwrite("1.000100", "32-0f-d0");
    DecodeOptions wdr;
    wdr.mode_given = true;
    wdr.mode = vt::kWdr;
    EXPECT_EQ(decode(text, wdr).sum.checks[static_cast<int>(Check::FrameLength)], 1u);
    EXPECT_FALSE(summary_fired(decode(text).sum));
}

// Every row of the sensor description is a mode to decode in: its rows are
// decoded in that row, its frame-length range is the row's at both ends, and
// the outputs name it by its command-line name.
TEST(TraceDecode, EveryRowOfTheDescriptionIsAMode)
{
    const auto frame_length = [](uint32_t lines) {
        char hi[16];
        char lo[16];
        std::snprintf(hi, sizeof hi, "32-0e-%02x", (lines >> 8) & 0xff);
        std::snprintf(lo, sizeof lo, "32-0f-%02x", lines & 0xff);
        return kwrite("1.000000", hi) + kwrite("1.000100", lo);
    };
    for (const sns::SensorMode &row : sns::kModes) {
        DecodeOptions opt;
        opt.mode_given = true;
        opt.mode = &row;
        const uint32_t ends[] = {row.timing.frame_lines, sns::slowest_frame_lines(row)};
        for (const uint32_t lines : ends) {
            const Decoded d = decode(frame_length(lines), opt);
            ASSERT_EQ(d.rows.size(), 1u) << row.cli_name;
            EXPECT_EQ(d.mode, &row) << row.cli_name;
            EXPECT_EQ(d.rows[0].mode, &row) << row.cli_name;
            EXPECT_FALSE(summary_fired(d.sum)) << row.cli_name << " " << lines;
            EXPECT_DOUBLE_EQ(frame_rate(d.rows[0].v, *d.rows[0].mode),
                             static_cast<double>(row.timing.lines_per_sec) / lines);
            std::string json;
            json_row(json, d.rows[0]);
            EXPECT_NE(json.find(std::string("\"mode\":\"") + row.cli_name + "\""), std::string::npos) << json;
        }
        const uint32_t beyond[] = {row.timing.frame_lines - 1, sns::slowest_frame_lines(row) + 1};
        for (const uint32_t lines : beyond) {
            const Decoded d = decode(frame_length(lines), opt);
            EXPECT_EQ(d.sum.checks[static_cast<int>(Check::FrameLength)], 1u) << row.cli_name << " " << lines;
            ASSERT_FALSE(d.rows.empty());
            ASSERT_GT(d.rows[0].nfindings, 0u);
            EXPECT_NE(std::string(d.rows[0].findings[0].text).find(std::string("the ") + row.cli_name + " range"),
                      std::string::npos)
                << d.rows[0].findings[0].text;
        }
    }
}

// ---- the simulated camera's script -------------------------------------------------------

const char kScript[] = "#!/bin/sh\n"
                       "# VM415K bus transactions of a simulated camera run: linear mode, 2 frames, pipe 0 on bus 4, "
                       "pipe 1 on bus 5.\n"
                       "set -e\n"
                       "# pipe 0, set-up (the firmware's own descriptor)\n"
                       "# open /dev/i2c-4 (descriptor 1)\n"
                       "# pipe 1, set-up (the firmware's own descriptor)\n"
                       "# open /dev/i2c-5 (descriptor 3)\n"
                       "# pipe 0, frame 0\n"
                       "i2ctransfer -y 4 w3@0x30 0x3e 0x09 0x43\n"
                       "# pipe 1, frame 0\n"
                       "i2ctransfer -y 5 w3@0x30 0x3e 0x09 0x40\n"
                       "# pipe 0, frame 7\n"
                       "i2ctransfer -y 4 w2@0x30 0x01 0x00 r1\n"
                       "# failed (Remote I/O error): i2ctransfer -y 4 w3@0x30 0x3e 0x07 0x90\n"
                       "sleep 0.033333\n";

TEST(TraceDecode, ScriptFramesComeFromItsComments)
{
    DecodeOptions bus4;
    bus4.bus_given = true;
    bus4.bus = 4;
    const Decoded d = decode(kScript, bus4);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].frame, 0);
    EXPECT_EQ(q(d.rows[0], sns::kQuantityAgain), 0x43u);
    EXPECT_EQ(d.rows[1].frame, 7);
    EXPECT_EQ(d.rows[1].reads, 1u);
    EXPECT_EQ(d.rows[1].failed, 1u);
    EXPECT_NE(std::strstr(d.rows[1].findings[0].text, "Remote I/O error"), nullptr) << d.rows[1].findings[0].text;
    EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Failed)], 1u);
    EXPECT_TRUE(decode(kScript).ambiguous);
}

// ---- input that cannot be read -----------------------------------------------------------

struct BadLine {
    // The whole input, the number of the line that must be refused, counted from 1, and a part of
    // the expected message.
    const char *text;
    long line;
    const char *why;
};

TEST(TraceDecode, LinesThatCannotBeReadAreNamedByNumber)
{
    const BadLine cases[] = {
        {"# tracer: nop\n  cam-1 [000] ..... 1.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-00]\n", 2,
         "a malformed i2c_write event"},
        {"cam-1 [000] 1.0: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-00-0]\n", 1, "malformed i2c_write"},
        {"cam-1 [000] 1.0: i2c_result: i2c-0 n=1 ret=x\n", 1, "malformed i2c_result"},
        {"cam-1 [000] 1.0: i2c_read: i2c-0 #1 a=030 f=0001\n", 1, "malformed i2c_read"},
        {"cam-1 [000] x: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]\n", 1, "without a timestamp"},
        {"cam-1 [000] 1.0: sched_switch: a\nthis is not a trace\n", 2, "not a line of a kernel trace"},
        {"cam-1 [000] 1.0: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]\x01\n", 1, "not text"},
        {"#!/bin/sh\ni2ctransfer -y 0 w3@0x30 0x3e 0x01\n", 2, "missing or malformed data byte"},
        {"#!/bin/sh\ni2ctransfer -y 0 w3@0x130 0x3e 0x01 0x00\n", 2, "malformed message"},
        {"#!/bin/sh\nrm -rf /\n", 2, "not a line of an i2ctransfer script"},
        {"i2ctransfer -y 0 w3@0x30 0x3e 0x01 0x00\nsleep x\n", 2, "malformed sleep"},
    };
    for (const BadLine &c : cases) {
        const Decoded d = decode(c.text);
        EXPECT_FALSE(d.ok) << c.text;
        EXPECT_EQ(d.bad_line, c.line) << c.text;
        // Searched for as a part, since the message may say more than the words given here.
        EXPECT_NE(d.why.find(c.why), std::string::npos) << d.why << " for " << c.text;
    }
}

// Other events, trace-cmd's header and the tracer's notes are not errors.
TEST(TraceDecode, OtherLinesOfATraceAreSkipped)
{
    const std::string text = "cpus=2\nversion = 6\n"
                             "  cam-1 [000] d..1. 1.000000: sched_switch: prev_comm=a\n"
                             "sched_wakeup: comm=b\n"
                             "CPU 1 is empty\n" +
                             kwrite("1.000100", "3e-09-43") + "CPU:1 [LOST 12 EVENTS]\n" +
                             kwrite("1.100000", "3e-09-40");
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why << " at " << d.bad_line;
    // One gap in the trace, although the tracer says that 12 events are missing from it. The note
    // goes to the row after the gap, whose values may be affected by it.
    EXPECT_EQ(d.sum.lost, 1u);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_NE(std::strstr(d.rows[1].notes, "lost events"), nullptr);
}

// Hostile input: lines of the fixture with bytes replaced, cut, doubled or
// moved, in both forms. Each decode either succeeds or names the line it
// cannot read; under the sanitizers nothing reads or writes out of bounds.
TEST(TraceDecode, MangledTracesNeverCrashAndAreNamedWhenUnreadable)
{
    const std::string forms[] = {fixture("linear_bringup.trace"), std::string(kScript)};
    // A fixed seed makes every run mangle the texts in the same way, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so they are dropped before
        // the callers take a remainder.
        return seed >> 8;
    };
    const char noise[] = "0123456789abcdef[]-#:= .\txyz\xff\x01\n";
    int unreadable = 0;
    for (int round = 0; round < 600; ++round) {
        std::string t = forms[round % 2];
        // The limit is drawn anew at each pass, so the number of edits varies from one to six,
        // with fewer more likely.
        for (int k = 0; k < 1 + static_cast<int>(next() % 6); ++k) {
            // Needs a text that is not empty. Six edits can remove at most 6 x 39 = 234
            // characters, and both texts are longer than that.
            const size_t at = next() % t.size();
            switch (next() % 4) {
            // The minus 1 leaves the string's closing zero byte out of the noise.
            case 0: t[at] = noise[next() % (sizeof noise - 1)]; break;
            case 1: t.erase(at, next() % 40); break;
            case 2: t.insert(at, t.substr(at, next() % 200)); break;
            default: t.insert(next() % t.size(), t.substr(at, next() % 120)); break;
            }
        }
        const Decoded d = decode(t);
        if (!d.ok) {
            ++unreadable;
            EXPECT_GT(d.bad_line, 0);
            EXPECT_FALSE(d.why.empty());
        }
        // Checked for refused texts too, as the rows before the bad line were still delivered. The
        // notes must stay below their capacity, which leaves room for the closing zero byte, while
        // the findings may fill theirs.
        for (const Row &r : d.rows) {
            EXPECT_LT(r.notes_len, kRowNotes);
            EXPECT_LE(r.nfindings, kRowFindings);
            std::string j;
            json_row(j, r);
            EXPECT_EQ(j.back(), '\n');
        }
    }
    EXPECT_GT(unreadable, 0); // the mangling does reach the parser's refusals
}

// A frame in words, and the phases and the WDR frame likewise.
TEST(TraceReport, RowsInWords)
{
    const Decoded d = decode(fixture("linear_bringup.trace"));
    ASSERT_EQ(d.rows.size(), 5u);
    // The sentences round for reading: 1121 / 33750 s is 33.2 ms, and a digital gain of 1.71875
    // becomes 1.72x.
    const char *want[] = {
        "bring-up: exposure 1121.0 lines (33.2 ms), analogue 1.00x, digital 1.00x, 1125 lines = 30 fps",
        "frame 0: exposure 1083.5 lines (32.1 ms), analogue 7.24x, digital 1.72x, 1125 lines = 30 fps",
        "frame 1: exposure 846.5 lines (25.1 ms), analogue 1.81x, digital 2.00x, 1350 lines = 25 fps",
    };
    for (size_t i = 0; i < 3; ++i) {
        std::string text;
        row_sentence(text, d.rows[i]);
        EXPECT_EQ(text, want[i]);
    }
    const Decoded w = decode(kwrite("1.000000", "32-0e-08") + kwrite("1.000100", "32-0f-ca") +
                             kwrite("1.000200", "3e-04-08") + kwrite("1.000300", "3e-05-80") +
                             kwrite("1.000400", "3e-23-00") + kwrite("1.000500", "3e-24-88"));
    std::string text;
    row_sentence(text, w.rows[0]);
    // This trace wrote no gain and no long exposure, so the sentence leaves them out. In WDR 68
    // lines at 67500 per second last 1.0 ms.
    EXPECT_EQ(text, "frame 0: short exposure 68.0 lines (1.0 ms), 2250 lines = 30 fps, short limit 136 lines");
}

// The plot keeps a fixed number of buckets however many frames come, and the
// frames between two rows keep the earlier row's values.
TEST(TracePlot, FixedBucketsHoldValuesBetweenRows)
{
    const Decoded d = decode(fixture("linear_bringup.trace"));
    const Row *f0 = frame_row(d, 0);
    const Row *f1 = frame_row(d, 1);
    ASSERT_TRUE(f0 != nullptr && f1 != nullptr);
    static TracePlot plot;
    Row late = *f1;
    late.frame = 300000;
    trace_plot_add(plot, *f0);
    trace_plot_add(plot, late);
    EXPECT_EQ(plot.frames, 300001);
    EXPECT_EQ(plot.span, 512); // the first power of two with 1000 buckets spanning the frames
    const vplot::Bucket &mid = plot.buckets[kPlotFps][150000 / plot.span];
    ASSERT_TRUE(mid.used);
    EXPECT_DOUBLE_EQ(mid.lo, 30.0);
    EXPECT_DOUBLE_EQ(mid.hi, 30.0);
    const vplot::Bucket &end = plot.buckets[kPlotFps][300000 / plot.span]; // held frames and the new one
    EXPECT_DOUBLE_EQ(end.lo, 25.0);
    EXPECT_DOUBLE_EQ(end.hi, 30.0);
    ASSERT_EQ(plot.markers.size(), 1u);
    EXPECT_EQ(plot.markers[0].frame, 300000);
    EXPECT_EQ(plot.markers[0].label, "25 fps");
    const std::string svg = trace_plot_svg(plot, 0, *vt::kLinear);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("300001 frames"), std::string::npos);
}

// ---- JSON text ---------------------------------------------------------------------------

TEST(TraceReport, JsonStringsAreAlwaysValidUtf8)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Quotes, backslashes and control characters are escaped, and valid UTF-8 goes through
    // unchanged. Where a sequence is invalid, each of its bytes becomes one U+FFFD: a lone lead
    // byte gives one, a cut or overlong sequence of two bytes gives two, a surrogate three, and a
    // code point above U+10FFFF four. The text after it is kept, as the z in "bad" shows.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"tab\tnl", "\"tab\\u0009nl\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad\xe9z", "\"bad\\ufffdz\""},
        {"cut\xe2\x82", "\"cut\\ufffd\\ufffd\""},
        {"over\xc0\xaf", "\"over\\ufffd\\ufffd\""},
        {"surr\xed\xa0\x80", "\"surr\\ufffd\\ufffd\\ufffd\""},
        {"hi\xf4\x90\x80\x80", "\"hi\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    };
    for (const Case &c : cases) {
        std::string out;
        json_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

} // namespace
