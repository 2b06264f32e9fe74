// The simulated camera end to end: the real library loaded by the host,
// registered with the simulated platform, bringing the virtual sensor up on
// the emulated bus and following the AE loop frame by frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cstdarg>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"
#include "sim/camera/camera.h"
#include "sim/camera/trace.h"
#include "tests/camera/register_file.h"
#include "tests/camera/replay_cases.h"
#include "tests/common/lib_fixture.h"
#include "tests/common/modes.h"
#include "tests/common/power_on_sequence.h"
#include "sim/camera/trace_writer.h"
#include "tools/sim_camera/csv.h"
#include "tools/sim_camera/options.h"
#include "tools/sim_camera/plot.h"
#include "tools/sim_camera/summary.h"
#include "tools/sim_camera/table.h"
#include "tools/plot/plot.h"
#include "tools/trace/parse.h"

namespace {

using simcam::LoggedEvent;
using vt::Mode;
using simcam::Phase;
using simcam::PipeRun;
using simcam::RunConfig;
using simcam::RunResult;
using simcam::Scene;
using simcam::SceneKind;

using vt::kLinearRuns;
using PowerOnRun = vt::PowerOnRun;

using vt::differences;
using vt::Regs;
using vt::sensor_regs;

struct RegValue {
    uint16_t addr;
    uint8_t value;
};

// Frames after a change of light within which the level must have settled.
constexpr int kSettleBound = 8;
// Mean error allowed once settled.
constexpr double kSteadyErrorBound = 0.025;

class Camera : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sim::bus_start(), ""); }
    void TearDown() override { sim::bus_stop(); }

    static RunConfig config(Mode mode, Scene scene = {SceneKind::Step, 1.0, 100.0}, int frames = 60)
    {
        RunConfig cfg;
        cfg.lib_path = vt::test_library_path();
        cfg.mode = mode;
        cfg.scene = scene;
        cfg.frames = frames;
        return cfg;
    }

    static RunResult run(const RunConfig &cfg)
    {
        vt::Capture quiet;
        RunResult r = simcam::run_camera(cfg);
        quiet.stop();
        EXPECT_EQ(r.status, simcam::RunStatus::Ok) << r.error;
        EXPECT_EQ(quiet.err(), "") << "the library reported something";
        return r;
    }
};

std::string levels_text(const PipeRun &pr)
{
    std::string text;
    for (const auto &f : pr.frames) {
        char v[32];
        std::snprintf(v, sizeof v, "%d:%.1f ", f.frame, f.image.level);
        text += v;
    }
    return text;
}

// ---- the loop settles ----------------------------------------------------------

struct SettleCase {
    const char *name;
    Mode mode;
};

void PrintTo(const SettleCase &c, std::ostream *os) { *os << c.name; }

class Settling : public Camera, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(Settling, StepFromDarkToBrightAndBackSettlesWithinTheBand)
{
    const RunResult r = run(config(GetParam().mode));
    ASSERT_EQ(r.pipes.size(), 1u);
    const PipeRun &pr = r.pipes[0];
    ASSERT_EQ(pr.frames.size(), 60u);
    ASSERT_EQ(pr.segments.size(), 3u);
    for (const simcam::Segment &s : pr.segments) {
        EXPECT_TRUE(s.settled) << "from frame " << s.start << ": " << levels_text(pr);
        EXPECT_LE(s.settle_frames, kSettleBound) << "from frame " << s.start << ": " << levels_text(pr);
        EXPECT_LE(std::fabs(s.mean_error), kSteadyErrorBound) << "from frame " << s.start;
    }
    // The steps did throw the level out of the band: far too bright after
    // the first, far too dark after the second.
    EXPECT_GE(pr.frames[20].image.level, 1023.0);
    EXPECT_LT(pr.frames[40].image.level, 0.1 * 400);
    // Dark: the longest exposure and analogue gain above 1; bright: gain 1
    // and a short exposure.
    const auto &dark = pr.frames[19];
    const auto &bright = pr.frames[39];
    EXPECT_GT(dark.regs.again, 4.0);
    EXPECT_EQ(bright.regs.again * bright.regs.dgain, 1.0);
    EXPECT_LT(bright.image.exposure * 5, dark.image.exposure);
    for (const auto &f : pr.frames) {
        EXPECT_TRUE(f.image.streaming) << "frame " << f.frame;
        EXPECT_NEAR(f.image.fps, 30.0, 1e-9) << "frame " << f.frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Settling,
                         ::testing::Values(SettleCase{"linear", vt::kLinear}, SettleCase{"wdr", vt::kWdr}),
                         [](const auto &info) { return std::string(info.param.name); });

// Constant light dim enough to need a given total gain at the longest
// exposure, so that every analogue step and the digital gain take part: a
// wrong code anywhere in the chain leaves the level off the target.
struct GainCase {
    Mode mode;
    double gain; // total gain the light needs
};

void PrintTo(const GainCase &c, std::ostream *os) { *os << c.mode->cli_name << " x" << c.gain; }

class GainRanges : public Camera, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainRanges, ConstantLightSettlesOnTarget)
{
    const GainCase &c = GetParam();
    // The longest exposure at 30 frames/s: 2242 half-lines linear, 4192 WDR.
    const double longest_ms = c.mode == vt::kWdr ? 4192 * 1e3 / 135000.0 : 2242 * 1e3 / 67500.0;
    const double light = 400.0 / (longest_ms * c.gain);
    const RunResult r = run(config(c.mode, {SceneKind::Constant, light, light}, 20));
    const PipeRun &pr = r.pipes[0];
    ASSERT_EQ(pr.segments.size(), 1u);
    EXPECT_TRUE(pr.segments[0].settled) << levels_text(pr);
    EXPECT_LE(pr.segments[0].settle_frames, kSettleBound) << levels_text(pr);
    EXPECT_LE(std::fabs(pr.segments[0].mean_error), kSteadyErrorBound);
    const auto &last = pr.frames.back();
    EXPECT_NEAR(last.regs.again * last.regs.dgain, c.gain, c.gain * 0.1);
}

INSTANTIATE_TEST_SUITE_P(Steps, GainRanges,
                         ::testing::Values(GainCase{vt::kLinear, 1.3}, GainCase{vt::kLinear, 2.5},
                                           GainCase{vt::kLinear, 5.0}, GainCase{vt::kLinear, 10.0},
                                           GainCase{vt::kLinear, 20.0}, GainCase{vt::kLinear, 50.0},
                                           GainCase{vt::kWdr, 2.5}, GainCase{vt::kWdr, 20.0},
                                           GainCase{vt::kWdr, 50.0}));

TEST_F(Camera, WdrShortExposureFollowsTheLongOneAtTheRatio)
{
    const RunResult r = run(config(vt::kWdr));
    const PipeRun &pr = r.pipes[0];
    for (const auto &f : pr.frames) {
        ASSERT_GT(f.regs.short_exposure, 0u) << "frame " << f.frame;
        // 16x, within the rounding of the short exposure.
        EXPECT_NEAR(static_cast<double>(f.regs.exposure) / f.regs.short_exposure, 16.0, 16.0 / f.regs.short_exposure)
            << "frame " << f.frame;
        // Both frames inside the limits cmos_get_inttime_max gave at 30 fps:
        // short up to 262, long up to 16 x 262.
        EXPECT_LE(f.regs.short_exposure, 262u);
        EXPECT_LE(f.regs.exposure, 4192u);
    }
}

TEST_F(Camera, SlowRampIsFollowedInsideTheBand)
{
    const RunResult r = run(config(vt::kLinear, {SceneKind::Ramp, 20.0, 40.0}, 80));
    const PipeRun &pr = r.pipes[0];
    ASSERT_EQ(pr.segments.size(), 1u);
    EXPECT_TRUE(pr.segments[0].settled) << levels_text(pr);
    EXPECT_LE(pr.segments[0].settle_frames, kSettleBound) << levels_text(pr);
    // The exposure did follow the light down: both frames are inside the
    // band, so the exposure ratio is the inverse light ratio within 10 %.
    const Scene ramp{SceneKind::Ramp, 20.0, 40.0};
    const double light = simcam::scene_radiance(ramp, 79, 80) / simcam::scene_radiance(ramp, 10, 80);
    const double exposure = pr.frames[79].image.exposure / pr.frames[10].image.exposure;
    EXPECT_NEAR(exposure * light, 1.0, 0.1);
    EXPECT_LT(exposure, 0.65);
}

TEST_F(Camera, SteadyLightCostsNoBusTraffic)
{
    const RunResult r = run(config(vt::kLinear, {SceneKind::Constant, 20.0, 20.0}, 40));
    const PipeRun &pr = r.pipes[0];
    ASSERT_TRUE(pr.segments[0].settled);
    unsigned late_writes = 0;
    for (const auto &f : pr.frames) {
        if (f.frame >= pr.segments[0].settle_frames + 2) {
            late_writes += f.bus_writes;
        }
    }
    EXPECT_EQ(late_writes, 0u) << "the firmware writes slots that did not change";
    // While settling it did write.
    unsigned early_writes = 0;
    for (int f = 0; f < 3; ++f) {
        early_writes += pr.frames[static_cast<size_t>(f)].bus_writes;
    }
    EXPECT_GT(early_writes, 0u);
}

// ---- bring-up --------------------------------------------------------------------

Regs power_on_end_state()
{
    Regs regs(sim::kSensorRegisters, 0);
    for (const PowerOnRun &run : kLinearRuns) {
        for (size_t i = 0; i < run.values.size(); ++i) {
            regs[run.first + i] = run.values[i];
        }
    }
    return regs;
}

struct BringUpCase {
    const char *name;
    Mode mode;
    bool power_on_sequence;
    unsigned transactions;
    std::vector<RegValue> record; // the slots vm415k_init writes again, with the AE's start values
};

void PrintTo(const BringUpCase &c, std::ostream *os) { *os << c.name; }

class BringUp : public Camera, public ::testing::WithParamInterface<BringUpCase> {};

TEST_P(BringUp, RegistersAreThePowerOnEndStatePlusTheRewrittenSlots)
{
    const BringUpCase &c = GetParam();
    RunConfig cfg = config(c.mode, {SceneKind::Constant, 20.0, 20.0}, 1);
    cfg.pipes = {{1, 6}};
    const RunResult r = run(cfg);
    ASSERT_EQ(r.pipes.size(), 1u);
    const PipeRun &pr = r.pipes[0];
    Regs expected = c.power_on_sequence ? power_on_end_state() : Regs(sim::kSensorRegisters, 0);
    for (const RegValue &v : c.record) {
        expected[v.addr] = v.value;
    }
    ASSERT_EQ(pr.regs_after_bringup.size(), expected.size());
    EXPECT_EQ(pr.regs_after_bringup, expected) << differences(pr.regs_after_bringup, expected);
    EXPECT_EQ(pr.bringup_transactions, c.transactions);
    // Bring-up went to the pipe's bus and nowhere else.
    for (const LoggedEvent &e : r.events) {
        EXPECT_EQ(e.event.bus, 6u) << sim::describe(e.event);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BringUp,
    ::testing::Values(
        // Exposure 2242 half-lines (x16 over 0x3e00..0x3e02), gain 1, 1125 lines.
        BringUpCase{"linear", vt::kLinear, true, 175 + 8,
                    {{0x3e00, 0x00}, {0x3e01, 0x8c}, {0x3e02, 0x20}, {0x3e06, 0x00}, {0x3e07, 0x80},
                     {0x3e09, 0x00}, {0x320e, 0x04}, {0x320f, 0x65}}},
        // No power-on sequence: only the 15 slots. Long 4192 (16 x 262), short
        // 262 half-lines, gain 1 on both frames, 2250 lines, short limit 136 lines.
        BringUpCase{"wdr", vt::kWdr, false, 15,
                    {{0x3e00, 0x01}, {0x3e01, 0x06}, {0x3e02, 0x00}, {0x3e06, 0x00}, {0x3e07, 0x80},
                     {0x3e09, 0x00}, {0x320e, 0x08}, {0x320f, 0xca}, {0x3e04, 0x10}, {0x3e05, 0x60},
                     {0x3e10, 0x00}, {0x3e11, 0x80}, {0x3e12, 0x00}, {0x3e23, 0x00}, {0x3e24, 0x88}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Camera, WdrStreamIsStartedByTheHost)
{
    const RunResult r = run(config(vt::kWdr, {SceneKind::Constant, 20.0, 20.0}, 2));
    const PipeRun &pr = r.pipes[0];
    EXPECT_EQ(pr.regs_after_bringup[0x0100], 0x00) << "the library has no WDR sequence that streams";
    EXPECT_EQ(pr.start_transactions, 1u);
    EXPECT_TRUE(pr.frames[0].image.streaming);
}

// ---- the trace -----------------------------------------------------------------

std::string temp_dir()
{
    char templ[] = "/tmp/vm415k-camera-XXXXXX";
    const char *dir = mkdtemp(templ);
    return dir ? dir : "";
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs the trace with sh and an i2ctransfer that only records its arguments,
// and returns the commands as the script issued them.
std::vector<std::string> replay_with_sh(const std::string &script)
{
    const std::string dir = temp_dir();
    EXPECT_NE(dir, "");
    write_file(dir + "/trace.sh", script);
    mkdir((dir + "/bin").c_str(), 0700);
    write_file(dir + "/bin/i2ctransfer", "#!/bin/sh\necho \"i2ctransfer $*\" >> \"$REPLAY_LOG\"\n");
    chmod((dir + "/bin/i2ctransfer").c_str(), 0700);
    const std::string cmd = "env -u LD_PRELOAD PATH=\"" + dir + "/bin:$PATH\" REPLAY_LOG=\"" + dir +
                            "/replayed\" sh \"" + dir + "/trace.sh\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::string> lines = read_lines(dir + "/replayed");
    std::system(("rm -rf \"" + dir + "\"").c_str());
    return lines;
}

using vt::ReplayCase;

class TraceReplay : public Camera, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(TraceReplay, ReplayingTheTraceIntoFreshRegistersGivesTheSameRegisters)
{
    const ReplayCase &c = GetParam();
    RunConfig cfg = config(c.mode, {SceneKind::Step, 1.0, 100.0}, 30);
    cfg.pipes = c.pipes;
    cfg.fps_changes = c.changes;
    const RunResult r = run(cfg);
    unsigned transactions = 0;
    for (const LoggedEvent &e : r.events) {
        transactions += simcam::is_transaction(e.event) ? 1u : 0u;
    }
    const std::vector<std::string> commands = replay_with_sh(simcam::trace_script(r, cfg));
    EXPECT_EQ(commands.size(), transactions);

    std::map<unsigned, Regs> replayed;
    for (const simcam::PipeBus &pb : c.pipes) {
        replayed[pb.bus] = Regs(sim::kSensorRegisters, 0);
    }
    for (const std::string &line : commands) {
        // Each command as the shipped decoder reads a script's line.
        vmtrace::Line read;
        char why[128] = "";
        ASSERT_TRUE(vmtrace::parse_line(vmtrace::Form::Script, vmtrace::ParseOptions{}, line.data(), line.size(),
                                        read, why, sizeof why))
            << line << ": " << why;
        ASSERT_EQ(read.kind, vmtrace::LineKind::Transfer) << line;
        const vmtrace::Transfer &x = read.xfer;
        const unsigned bus = static_cast<unsigned>(x.bus);
        ASSERT_EQ(replayed.count(bus), 1u) << line;
        ASSERT_EQ(x.nmsgs, 1u) << "no reads expected: " << line;
        const vmtrace::Msg &m = x.msgs[0];
        ASSERT_FALSE(vmtrace::msg_is_read(m)) << line;
        ASSERT_EQ(m.addr, sim::kSensorAddr) << line;
        ASSERT_EQ(m.len, 3u) << line;
        ASSERT_EQ(m.ndata, 3u) << line;
        replayed[bus][static_cast<uint16_t>(m.data[0] << 8 | m.data[1])] = m.data[2];
    }
    for (const simcam::PipeBus &pb : c.pipes) {
        const Regs actual = sensor_regs(pb.bus);
        EXPECT_EQ(replayed[pb.bus], actual) << "bus " << pb.bus << "\n" << differences(replayed[pb.bus], actual);
        // The run did change registers after bring-up, so the frames are in the trace too.
        EXPECT_NE(actual, r.pipes.front().regs_after_bringup);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TraceReplay, vt::replay_cases(),
                         [](const auto &info) { return std::string(info.param.name); });

// The trace pauses where the library paused: once per pipe, after the
// power-on sequence (175 writes in linear mode, none in WDR) and before the
// register-sync record's slots are written again.
TEST_F(Camera, TraceSleepsWhereTheLibraryPaused)
{
    struct Case {
        Mode mode;
        size_t before;  // transactions of the pipe's bring-up before the pause
        size_t after;
    };
    for (const Case &c : {Case{vt::kLinear, 175, 8}, Case{vt::kWdr, 0, 15}}) {
        RunConfig cfg = config(c.mode, {SceneKind::Constant, 20.0, 20.0}, 3);
        cfg.pipes = {{0, 1}, {2, 4}};
        std::stringstream in(simcam::trace_script(run(cfg), cfg));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::vector<size_t> sleeps;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("sleep", 0) == 0) {
                EXPECT_EQ(lines[i], "sleep 0.01");
                sleeps.push_back(i);
            }
        }
        ASSERT_EQ(sleeps.size(), 2u) << c.mode->cli_name;
        for (size_t k = 0; k < sleeps.size(); ++k) {
            // Count the pipe's bring-up transactions around the pause, up to the
            // comments that open and close its bring-up.
            size_t before = 0;
            size_t i = sleeps[k];
            while (i-- > 0 && lines[i].find("bring-up") == std::string::npos) {
                before += lines[i].rfind("i2ctransfer", 0) == 0 ? 1 : 0;
            }
            size_t after = 0;
            for (i = sleeps[k] + 1; i < lines.size() && lines[i][0] != '#'; ++i) {
                after += lines[i].rfind("i2ctransfer", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(before, c.before) << c.mode->cli_name << " pipe " << k;
            EXPECT_EQ(after, c.after) << c.mode->cli_name << " pipe " << k;
            if (c.mode == vt::kLinear) {
                EXPECT_EQ(lines[sleeps[k] - 1], "i2ctransfer -y " + std::to_string(k == 0 ? 1 : 4) +
                                                    " w3@0x30 0x01 0x00 0x01");
            }
        }
    }
}

// ---- the trace in the kernel's form --------------------------------------------------

struct FtraceLine {
    uint64_t us;
    std::string event; // i2c_write, i2c_read, i2c_reply, i2c_result
    std::string text;
};

std::string printed(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *f, ...)
{
    char text[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// One line of the tracefs text of Linux's i2c events, read back and printed
// again with the kernel's own formats: the line must come out the same.
// The context "%16s-%-7d [%03d] ..... %5llu.%06llu: ", then the event:
// i2c_write and i2c_reply "i2c-%d #%u a=%03x f=%04x l=%u [%*phD]" (as many
// bytes as l says), i2c_read the same without the bytes, i2c_result
// "i2c-%d n=%u ret=%d".
bool parse_ftrace(const std::string &line, FtraceLine &out)
{
    char comm[17] = "";
    int pid = 0;
    int cpu = 0;
    unsigned long long sec = 0;
    unsigned long long usec = 0;
    char event[16] = "";
    int used = 0;
    // The task's name fills 16 places, right-aligned, up to the dash.
    if (line.size() < 17 || line[16] != '-' ||
        std::sscanf(line.substr(0, 16).c_str(), "%16s", comm) != 1 ||
        std::sscanf(line.c_str() + 17, "%d [%d] ..... %llu.%llu: %15[a-z0-9_]: %n", &pid, &cpu, &sec, &usec, event,
                    &used) != 5 || used == 0) {
        return false;
    }
    const std::string head = printed("%16s-%-7d [%03d] ..... %5llu.%06llu: %s: ", comm, pid, cpu, sec, usec, event);
    if (line.compare(0, head.size(), head) != 0 || usec > 999999) {
        return false;
    }
    const std::string rest = line.substr(head.size());
    const std::string name = event;
    int bus = 0;
    unsigned n = 0;
    int ret = 0;
    unsigned index = 0;
    unsigned addr = 0;
    unsigned flags = 0;
    unsigned len = 0;
    std::string again;
    if (name == "i2c_result") {
        if (std::sscanf(rest.c_str(), "i2c-%d n=%u ret=%d", &bus, &n, &ret) != 3) {
            return false;
        }
        again = printed("i2c-%d n=%u ret=%d", bus, n, ret);
    } else if (name == "i2c_write" || name == "i2c_read" || name == "i2c_reply") {
        if (std::sscanf(rest.c_str(), "i2c-%d #%u a=%x f=%x l=%u%n", &bus, &index, &addr, &flags, &len, &used) != 5) {
            return false;
        }
        again = printed("i2c-%d #%u a=%03x f=%04x l=%u", bus, index, addr, flags, len);
        if (name != "i2c_read") {
            // The bytes: two hex digits each, between dashes.
            std::string bytes = rest.substr(static_cast<size_t>(used));
            if (bytes.size() < 3 || bytes.compare(0, 2, " [") != 0 || bytes.back() != ']') {
                return false;
            }
            bytes = bytes.substr(2, bytes.size() - 3);
            std::string data;
            for (unsigned i = 0; i < len && i < 64; ++i) {
                unsigned b = 0;
                if (std::sscanf(bytes.c_str() + 3 * i, "%2x", &b) != 1) {
                    return false;
                }
                data += printed("%s%02x", i ? "-" : "", b);
            }
            again += " [" + data + "]";
        }
        if (((flags & 1u) != 0) != (name != "i2c_write")) {
            return false; // reads and replies carry I2C_M_RD, writes do not
        }
    } else {
        return false;
    }
    if (rest != again) {
        return false;
    }
    out = {sec * 1000000 + usec, name, line};
    return true;
}

std::vector<FtraceLine> ftrace_events(const std::string &trace)
{
    std::vector<FtraceLine> out;
    std::stringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        FtraceLine l;
        if (parse_ftrace(line, l)) {
            out.push_back(l);
        } else {
            ADD_FAILURE() << "not a line of the kernel's form: '" << line << "'";
        }
    }
    return out;
}

// Golden lines: each kind of transfer as the kernel's tracepoints print it,
// the written bytes and the reply in %*phD form, and a failed transfer's
// negative errno with no reply; I2C_RDWR messages carry the kernel's DMA-safe
// flag (f=0200, f=0201), a write() none (f=0000). Times: the bus at 400 kHz, 9 clocks a byte
// with its acknowledge, one for each start and the stop (a 3-byte write 38
// clocks, 95 us; a register read 48, 120 us), and the library's 10 ms.
TEST(CameraFtrace, EachKindOfTransferPrintsAsTheKernelDoes)
{
    simcam::TraceWriter w = simcam::trace_writer(simcam::TraceFormat::Ftrace, 812);
    const auto event = [](sim::BusOp op, unsigned conn) {
        LoggedEvent le;
        le.event.op = op;
        le.event.bus = 3;
        le.event.conn = conn;
        le.phase = Phase::BringUp;
        return le;
    };
    std::string text;
    LoggedEvent open = event(sim::BusOp::Open, 1);
    LoggedEvent force = event(sim::BusOp::Ioctl, 1);
    force.event.request = 0x0706; // I2C_SLAVE_FORCE
    force.event.arg = 0x30;
    LoggedEvent write = event(sim::BusOp::Write, 1);
    write.event.bytes = {0x3e, 0x00, 0x03};
    write.event.result = 3;
    LoggedEvent read = event(sim::BusOp::Transfer, 2);
    read.event.msgs = {{0x30, 0, 2, {0x3e, 0x01}}, {0x30, 1, 1, {0x8c}}};
    read.event.result = 2;
    LoggedEvent nack = event(sim::BusOp::Write, 1);
    nack.event.bytes = {0x01, 0x00, 0x01};
    nack.event.result = -1;
    nack.event.err = ENXIO;
    LoggedEvent refused = event(sim::BusOp::Transfer, 2);
    refused.event.msgs = {{0x31, 0, 2, {0x01, 0x00}}, {0x31, 1, 1, {}}};
    refused.event.result = -1;
    refused.event.err = EREMOTEIO;
    LoggedEvent pause = event(sim::BusOp::Pause, 1);
    pause.event.arg = 10000000;
    for (const LoggedEvent *le : {&open, &force, &write, &read, &nack, &pause, &refused}) {
        text += simcam::trace_lines(w, *le);
    }
    EXPECT_EQ(text,
              "      sim_camera-812     [000] .....     0.000000: i2c_write: i2c-3 #0 a=030 f=0000 l=3 [3e-00-03]\n"
              "      sim_camera-812     [000] .....     0.000095: i2c_result: i2c-3 n=1 ret=1\n"
              "      sim_camera-812     [000] .....     0.000095: i2c_write: i2c-3 #0 a=030 f=0200 l=2 [3e-01]\n"
              "      sim_camera-812     [000] .....     0.000095: i2c_read: i2c-3 #1 a=030 f=0201 l=1\n"
              "      sim_camera-812     [000] .....     0.000215: i2c_reply: i2c-3 #1 a=030 f=0201 l=1 [8c]\n"
              "      sim_camera-812     [000] .....     0.000215: i2c_result: i2c-3 n=2 ret=2\n"
              "      sim_camera-812     [000] .....     0.000215: i2c_write: i2c-3 #0 a=030 f=0000 l=3 [01-00-01]\n"
              "      sim_camera-812     [000] .....     0.000310: i2c_result: i2c-3 n=1 ret=-6\n"
              "      sim_camera-812     [000] .....     0.010310: i2c_write: i2c-3 #0 a=031 f=0200 l=2 [01-00]\n"
              "      sim_camera-812     [000] .....     0.010310: i2c_read: i2c-3 #1 a=031 f=0201 l=1\n"
              "      sim_camera-812     [000] .....     0.010430: i2c_result: i2c-3 n=2 ret=-121\n");
    EXPECT_EQ(ftrace_events(text).size(), 11u) << "every golden line reads back in the kernel's formats";
    // The reader is strict: a field out of its form is no such line.
    FtraceLine l;
    EXPECT_FALSE(parse_ftrace("      sim_camera-812     [000] .....     0.000095: i2c_result: i2c-3 n=1 ret=1 ", l));
    EXPECT_FALSE(parse_ftrace("      sim_camera-812     [000] .....     0.000095: i2c_write: i2c-3 #0 a=30 f=0000 "
                              "l=3 [3e-00-03]", l));
    EXPECT_FALSE(parse_ftrace("      sim_camera-812     [000] .....     0.000095: i2c_write: i2c-3 #0 a=030 f=0000 "
                              "l=3 [3e-00]", l));
    EXPECT_FALSE(parse_ftrace("sim_camera-812 [000] ..... 0.000095: i2c_result: i2c-3 n=1 ret=1", l));
}

// A whole run in the kernel's form: a tracefs head, every line in the
// tracepoints' form, times that never go back, every transfer (the
// firmware's and the library's descriptors alike) as its messages followed by
// one i2c_result, the bytes of the bus log in order, the library's 10 ms
// after the power-on sequence, and each frame's writes at the frame's start
// on the simulated frame clock (across a change of frame rate).
TEST_F(Camera, FtraceTraceFollowsTheFrameClockAndPairsEveryTransfer)
{
    struct Case {
        Mode mode;
        std::vector<simcam::PipeBus> pipes;
    };
    for (const Case &c : {Case{vt::kLinear, {{0, 2}}}, Case{vt::kWdr, {{0, 1}, {3, 4}}}}) {
        RunConfig cfg = config(c.mode, {SceneKind::Step, 1.0, 100.0}, 24);
        cfg.pipes = c.pipes;
        cfg.fps_changes = {{12, c.mode == vt::kWdr ? 20.0f : 10.0f}};
        const RunResult r = run(cfg);
        const std::string trace = simcam::trace_text(r, cfg, simcam::TraceFormat::Ftrace, 4242);
        ASSERT_EQ(trace.rfind("# tracer: nop\n#\n", 0), 0u) << c.mode->cli_name;
        EXPECT_NE(trace.find("\n#           TASK-PID     CPU#  |||||  TIMESTAMP  FUNCTION\n"), std::string::npos);
        const std::vector<FtraceLine> lines = ftrace_events(trace);

        // The transfers of the bus log, in order, with the time of each.
        std::vector<const LoggedEvent *> transfers;
        for (const LoggedEvent &le : r.events) {
            if (simcam::is_transaction(le.event)) {
                transfers.push_back(&le);
            }
        }
        std::vector<uint64_t> start_us; // of each transfer
        size_t k = 0;
        uint64_t last = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_GE(lines[i].us, last) << lines[i].text;
            last = lines[i].us;
            if (lines[i].event == "i2c_result") {
                continue;
            }
            // A transfer: its messages, its replies, one result.
            ASSERT_LT(k, transfers.size()) << lines[i].text;
            const LoggedEvent &le = *transfers[k++];
            start_us.push_back(lines[i].us);
            const size_t n = le.event.op == sim::BusOp::Write ? 1 : le.event.msgs.size();
            std::string written;
            for (uint8_t b : le.event.op == sim::BusOp::Write ? le.event.bytes : le.event.msgs[0].data) {
                written += (written.empty() ? "" : "-") + (std::ostringstream() << std::hex << std::setw(2)
                                                                                 << std::setfill('0') << +b).str();
            }
            EXPECT_NE(lines[i].text.find("i2c-" + std::to_string(le.event.bus) + " #0 a=030 "), std::string::npos)
                << lines[i].text;
            EXPECT_NE(lines[i].text.find(" [" + written + "]"), std::string::npos) << lines[i].text;
            size_t j = i + 1;
            while (j < lines.size() && lines[j].event != "i2c_result") {
                ++j;
            }
            ASSERT_LT(j, lines.size());
            EXPECT_NE(lines[j].text.find(" n=" + std::to_string(n) + " ret=" + std::to_string(n)), std::string::npos)
                << lines[j].text;
            i = j;
            last = lines[j].us;
        }
        EXPECT_EQ(k, transfers.size()) << "every transfer of the bus log is in the trace";

        // The library's pause: 10 ms more between two writes of the bring-up.
        bool paused = false;
        for (size_t t = 0; t + 1 < transfers.size(); ++t) {
            if (transfers[t]->phase == Phase::BringUp && transfers[t + 1]->phase == Phase::BringUp) {
                paused = paused || start_us[t + 1] - start_us[t] >= 10000;
            }
        }
        EXPECT_TRUE(paused || c.mode == vt::kWdr) << "no 10 ms between the power-on sequence and the slots";

        // Frames: the first transfer of each frame lies at the frame's start,
        // the frames as long as their frame length made them.
        std::map<int, uint64_t> frame_first;
        for (size_t t = 0; t < transfers.size(); ++t) {
            if (transfers[t]->phase == Phase::Frame && frame_first.count(transfers[t]->frame) == 0) {
                frame_first[transfers[t]->frame] = start_us[t];
            }
        }
        ASSERT_GT(frame_first.size(), 3u);
        const auto period_us = [&](int f) {
            double p = 0.0;
            for (const PipeRun &pr : r.pipes) {
                p = std::max(p, simcam::frame_period(pr.frames[static_cast<size_t>(f)], cfg));
            }
            return p * 1e6;
        };
        const int first = frame_first.begin()->first;
        double expected = static_cast<double>(frame_first.begin()->second);
        for (int f = first; f < cfg.frames; ++f) {
            if (f > first && frame_first.count(f)) {
                EXPECT_NEAR(static_cast<double>(frame_first[f]), expected, 2.0) << "frame " << f;
            }
            expected += period_us(f);
        }
        // The change of frame rate shows in the frames' lengths.
        EXPECT_GT(period_us(23), period_us(2) * 1.4) << c.mode->cli_name;
    }
}

// ---- the files ---------------------------------------------------------------------

std::vector<std::string> split_fields(const std::string &line, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, sep);) {
        out.push_back(f);
    }
    return out;
}

TEST_F(Camera, CsvHasARowPerFrameAndPipe)
{
    RunConfig cfg = config(vt::kWdr, {SceneKind::Step, 1.0, 100.0}, 12);
    cfg.pipes = {{0, 0}, {3, 2}};
    const RunResult r = run(cfg);
    std::vector<std::string> rows;
    std::stringstream in(simcam::csv(r, cfg));
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 1u + 2u * 12u);
    const std::vector<std::string> head = split_fields(rows[0], ',');
    const auto column = [&](const char *name) {
        return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    ASSERT_LT(column("level"), head.size());
    ASSERT_LT(column("short_exposure_lines"), head.size());
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = split_fields(rows[i], ',');
        ASSERT_EQ(f.size(), head.size()) << rows[i];
        // Frame by frame, the pipes in turn.
        const PipeRun &pr = r.pipes[(i - 1) % 2];
        const auto &frame = pr.frames[(i - 1) / 2];
        EXPECT_EQ(std::stoi(f[column("pipe")]), pr.pipe);
        EXPECT_EQ(std::stoi(f[column("frame")]), frame.frame);
        EXPECT_NEAR(std::stod(f[column("level")]), frame.image.level, 0.001);
        EXPECT_NEAR(std::stod(f[column("short_exposure_lines")]), frame.image.short_exposure / 2.0, 0.05);
        EXPECT_EQ(std::stoul(f[column("bus_writes")]), frame.bus_writes);
    }

}

// The values of every polyline of an SVG, in order: each a list of (x, y).
using Points = std::vector<std::pair<double, double>>;
std::vector<Points> polylines(const std::string &svg)
{
    std::vector<Points> out;
    for (size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
        const size_t end = svg.find('"', at + 8);
        Points pts;
        for (const std::string &xy : split_fields(svg.substr(at + 8, end - at - 8), ' ')) {
            const size_t comma = xy.find(',');
            pts.emplace_back(std::stod(xy.substr(0, comma)), std::stod(xy.substr(comma + 1)));
        }
        out.push_back(pts);
    }
    return out;
}

// Every pipe gets a column of four panels (level, exposure, gain, frame
// rate), WDR two lines where there are long and short frames, and the level
// panel spans the 10-bit range: a clipped frame sits on the panel's top.
TEST_F(Camera, PlotHasAColumnPerPipeWithBothWdrFramesAndTheFrameRate)
{
    struct Case {
        Mode mode;
        size_t lines_per_pipe;
    };
    for (const Case &c : {Case{vt::kLinear, 4}, Case{vt::kWdr, 6}}) {
        RunConfig cfg = config(c.mode, {SceneKind::Step, 1.0, 100.0}, 12);
        cfg.pipes = {{0, 0}, {3, 2}};
        cfg.fps_changes = {{6, 20.0f}};
        const RunResult r = run(cfg);
        const std::string svg = simcam::svg_plot(r, cfg);
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
        EXPECT_NE(svg.find("<g id=\"pipe0\">"), std::string::npos);
        EXPECT_NE(svg.find("<g id=\"pipe3\">"), std::string::npos);
        EXPECT_NE(svg.find("frame rate (fps)"), std::string::npos);
        const std::vector<Points> lines = polylines(svg);
        ASSERT_EQ(lines.size(), 2 * c.lines_per_pipe) << c.mode->cli_name;
        for (const Points &pts : lines) {
            EXPECT_EQ(pts.size(), 12u);
        }
        // The second pipe's lines lie right of the first's.
        EXPECT_GT(lines[c.lines_per_pipe][0].first, lines[0].back().first);
        // Level: frame 4 (the light of the step) is clipped at 1023, the top
        // of the panel; the first frame's 33 lies near the bottom.
        const Points &level = lines[0];
        const double top = level[0].second - 150.0 * (1.0 - r.pipes[0].frames[0].image.level / 1023.0);
        EXPECT_NEAR(level[4].second, top, 0.2) << "the level axis ends at 1023";
        // Frame rate: 30, then 20 fps from the frame after the one it was
        // asked for in (the frame length goes out during that frame).
        const Points &fps = lines[c.lines_per_pipe - 1];
        EXPECT_EQ(fps[5].second, fps[6].second);
        EXPECT_NEAR(fps[7].second - fps[6].second, 150.0 * 10.0 / 30.0, 0.2);
        // The change of frame rate and the light's steps are marked.
        EXPECT_NE(svg.find(">20 fps</text>"), std::string::npos);
        EXPECT_NE(svg.find(">scene 100</text>"), std::string::npos);
    }
}

// A long run keeps a fixed number of points per line, the lowest and the
// highest value of each stretch of frames, so nothing of a peak is lost.
TEST(CameraPlot, LongRunIsDrawnAsTheExtremesOfEachStretch)
{
    RunConfig cfg;
    cfg.frames = 10 * simcam::kPlotBuckets;
    simcam::Plot plot;
    simcam::plot_start(plot, cfg);
    for (int frame = 0; frame < cfg.frames; ++frame) {
        simcam::FrameRecord f;
        f.frame = frame;
        f.image.streaming = true;
        f.image.level = frame == 4321 ? 1023.0 : 400.0;
        plot_add(plot, 0, f, cfg);
    }
    const std::vector<Points> lines = polylines(simcam::svg_plot(plot, cfg));
    ASSERT_FALSE(lines.empty());
    // One point per stretch, two where the level moved within it.
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(simcam::kPlotBuckets) + 1);
    double highest = 1e9;
    for (const auto &p : lines[0]) {
        highest = std::min(highest, p.second);
    }
    EXPECT_LT(highest, lines[0][0].second - 80.0) << "the peak at frame 4321 is drawn";
}

// The change labels of a plot, column by column: x and text.
struct Label {
    double x;
    double y; // baseline
    std::string text;
};
std::vector<std::vector<Label>> change_labels(const std::string &svg)
{
    std::vector<std::vector<Label>> columns;
    const std::string mark = "font-size=\"10\" fill=\"#555\">";
    for (size_t at = svg.find("<g id="); at != std::string::npos; at = svg.find("<g id=", at + 1)) {
        const size_t end = svg.find("</g>", at);
        columns.emplace_back();
        for (size_t t = svg.find(mark, at); t != std::string::npos && t < end; t = svg.find(mark, t + 1)) {
            const size_t x_at = svg.rfind("<text x=\"", t) + 9;
            const size_t y_at = svg.find(" y=\"", x_at) + 4;
            const size_t text_end = svg.find("</text>", t);
            columns.back().push_back({std::stod(svg.substr(x_at)), std::stod(svg.substr(y_at)),
                                      svg.substr(t + mark.size(), text_end - t - mark.size())});
        }
    }
    return columns;
}

// The baseline of each column's title (13 px, bold), in the order of the columns.
std::vector<double> column_title_baselines(const std::string &svg)
{
    std::vector<double> baselines;
    const std::string mark = "font-size=\"13\" font-weight=\"bold\">";
    for (size_t t = svg.find(mark); t != std::string::npos; t = svg.find(mark, t + 1)) {
        const size_t y_at = svg.rfind(" y=\"", t) + 4;
        baselines.push_back(std::stod(svg.substr(y_at)));
    }
    return baselines;
}

// Changes of light and frame rate close together, on adjacent frames, many
// in a row, at the last frame: no two labels of a column overlap (each label
// taken as wide as its text can be), none runs off its column, and every
// change is named or counted in a label.
TEST(CameraPlot, LabelsOfChangesCloseTogetherNeverOverlap)
{
    struct Case {
        const char *name;
        int frames;
        size_t pipes;
        std::vector<int> fps_frames;
    };
    const Case cases[] = {
        {"adjacent frames", 300, 1, {100, 101}},
        {"beside a step of the light", 60, 1, {19, 21, 39}},
        {"a change every frame", 200, 2, {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60}},
        {"at the last frames", 30, 4, {27, 28, 29}},
        {"spread out", 600, 1, {100, 300, 500}},
    };
    for (const Case &c : cases) {
        RunConfig cfg;
        cfg.frames = c.frames;
        cfg.pipes.clear();
        for (size_t p = 0; p < c.pipes; ++p) {
            cfg.pipes.push_back({static_cast<int32_t>(p), static_cast<unsigned>(p)});
        }
        for (size_t i = 0; i < c.fps_frames.size(); ++i) {
            cfg.fps_changes.push_back({c.fps_frames[i], i % 2 ? 20.0f : 25.0f});
        }
        simcam::Plot plot;
        simcam::plot_start(plot, cfg);
        const std::string svg = simcam::svg_plot(plot, cfg);
        const std::vector<std::vector<Label>> columns = change_labels(svg);
        ASSERT_EQ(columns.size(), c.pipes) << c.name;
        const std::vector<double> titles = column_title_baselines(svg);
        ASSERT_EQ(titles.size(), c.pipes) << c.name;
        const double column_width = c.pipes > 1 ? 560.0 : 960.0;
        const size_t changes = simcam::run_changes(cfg).size() - 1; // the start is not marked
        for (size_t col = 0; col < columns.size(); ++col) {
            const std::vector<Label> &labels = columns[col];
            size_t named = 0;
            for (size_t i = 0; i < labels.size(); ++i) {
                // A 10 px label's glyphs rise at most 10 px over its baseline;
                // the column's title must end above them.
                EXPECT_GT(labels[i].y - 10.0, titles[col]) << c.name << ": '" << labels[i].text
                                                           << "' runs into the column's title";
                const double end = labels[i].x + vplot::label_width(labels[i].text);
                EXPECT_LE(end, (col + 1) * column_width) << c.name << ": '" << labels[i].text << "' runs off";
                if (i + 1 < labels.size()) {
                    EXPECT_LT(end, labels[i + 1].x)
                        << c.name << ": '" << labels[i].text << "' runs into '" << labels[i + 1].text << "'";
                }
                const size_t n = labels[i].text.find(" changes)");
                named += n != std::string::npos
                             ? std::stoul(labels[i].text.substr(labels[i].text.rfind('(', n) + 1))
                             : static_cast<size_t>(std::count(labels[i].text.begin(), labels[i].text.end(), ';') + 1);
            }
            EXPECT_EQ(named, changes) << c.name << ": every change named or counted once";
        }
    }
    // Two changes on adjacent frames share one label that names both.
    RunConfig cfg;
    cfg.frames = 300;
    cfg.scene = {SceneKind::Constant, 5.0, 5.0};
    cfg.fps_changes = {{100, 20.0f}, {101, 25.0f}};
    simcam::Plot plot;
    simcam::plot_start(plot, cfg);
    const std::vector<std::vector<Label>> columns = change_labels(simcam::svg_plot(plot, cfg));
    ASSERT_EQ(columns.size(), 1u);
    ASSERT_EQ(columns[0].size(), 1u);
    EXPECT_EQ(columns[0][0].text, "frame 100: 20 fps; frame 101: 25 fps");
}

// Each pipe sees the scene of its own: the light, the marks of its changes,
// the summary's segments and the plot's columns differ.
TEST_F(Camera, EachPipeSeesItsOwnScene)
{
    RunConfig cfg = config(vt::kLinear, {SceneKind::Step, 1.0, 100.0}, 30);
    cfg.pipes = {{0, 0}, {2, 3}};
    cfg.pipe_scenes = {{SceneKind::Step, 1.0, 100.0}, {SceneKind::Constant, 5.0, 5.0}};
    const RunResult r = run(cfg);
    ASSERT_EQ(r.pipes.size(), 2u);
    EXPECT_EQ(r.pipes[0].frames[15].scene, 100.0);
    EXPECT_EQ(r.pipes[1].frames[15].scene, 5.0);
    EXPECT_NE(r.pipes[0].frames[15].regs.exposure, r.pipes[1].frames[15].regs.exposure);
    EXPECT_EQ(r.pipes[0].segments.size(), 3u);
    EXPECT_EQ(r.pipes[1].segments.size(), 1u);
    const std::string second = simcam::summary(r.pipes[1], cfg);
    EXPECT_NE(second.find("summary of pipe 2 (bus 3), linear, scene constant 5,"), std::string::npos) << second;
    EXPECT_NE(simcam::table_title(r.pipes[1], cfg).find("scene constant 5,"), std::string::npos);
    const std::string svg = simcam::svg_plot(r, cfg);
    EXPECT_NE(svg.find(">pipe 0, bus 0, scene step 1 -> 100 -> 1</text>"), std::string::npos);
    EXPECT_NE(svg.find(">VM415K simulated camera: linear, target 400, 30 frames</text>"), std::string::npos);
    EXPECT_NE(svg.find(">pipe 2, bus 3, scene constant 5</text>"), std::string::npos);
    const std::vector<std::vector<Label>> columns = change_labels(svg);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].size(), 2u) << "the step's two edges";
    EXPECT_EQ(columns[1].size(), 0u) << "constant light: nothing changes";
}

// ---- the summary ------------------------------------------------------------------------

// Settling is measured after every change of the light and of the frame
// rate: a change of frame rate disturbs the AE as a change of light does.
TEST_F(Camera, SummarySettlesAfterEveryChangeOfLightAndFrameRate)
{
    RunConfig cfg = config(vt::kLinear, {SceneKind::Constant, 5.0, 5.0}, 30);
    cfg.fps = 25.0f;
    cfg.fps_changes = {{10, 15.0f}, {20, 30.0f}};
    const RunResult r = run(cfg);
    const PipeRun &pr = r.pipes[0];
    ASSERT_EQ(pr.segments.size(), 3u);
    EXPECT_EQ(pr.segments[0].start, 0);
    EXPECT_EQ(pr.segments[1].start, 10);
    EXPECT_EQ(pr.segments[2].start, 20);
    for (const simcam::Segment &s : pr.segments) {
        EXPECT_TRUE(s.settled) << levels_text(pr);
        EXPECT_LE(s.settle_frames, kSettleBound) << "from frame " << s.start << ": " << levels_text(pr);
    }
    EXPECT_LE(pr.segments[0].settle_frames, 2) << levels_text(pr);
    const std::string text = simcam::summary(pr, cfg);
    EXPECT_NE(text.find("start at frame 0 (scene 5): settled after "), std::string::npos) << text;
    EXPECT_NE(text.find("change at frame 10 (15 fps): settled after "), std::string::npos) << text;
    EXPECT_NE(text.find("change at frame 20 (30 fps): settled after "), std::string::npos) << text;
}

TEST(CameraSummary, CountsAreSingularOrPluralAndScenesKeepTheirDigits)
{
    RunConfig cfg;
    cfg.frames = 3;
    cfg.scene = {SceneKind::Step, 0.001, 0.05};
    PipeRun pr;
    pr.frame_count = 3;
    pr.frame_writes = 1;
    pr.most_writes = 1;
    pr.stretched_frames = 1;
    pr.segments = {{0, 1, true, 1, 0.0, 0.0}, {1, 2, false, 0, 0.0, 0.0}, {2, 3, true, 0, 0.0, 0.0}};
    const std::string text = simcam::summary(pr, cfg);
    EXPECT_NE(text.find("scene step 0.001 -> 0.05 -> 0.001"), std::string::npos) << text;
    EXPECT_NE(text.find("start at frame 0 (scene 0.001): settled after 1 frame;"), std::string::npos) << text;
    EXPECT_NE(text.find("change at frame 1 (scene 0.05): not settled within 1 frame\n"), std::string::npos) << text;
    EXPECT_NE(text.find("settled after 0 frames;"), std::string::npos) << text;
    EXPECT_NE(text.find("in 1 of 3 frames"), std::string::npos) << text;

    const std::pair<double, const char *> scenes[] = {
        {0.001, "0.00100"}, {0.05, "0.0500"}, {0.123456, "0.123"}, {1.0, "1.00"}, {100000.0, "100000.00"},
    };
    for (const auto &[radiance, text_expected] : scenes) {
        EXPECT_EQ(simcam::scene_text(radiance), text_expected);
    }
}

// ---- the firmware's writes ---------------------------------------------------------

struct Wire {
    uint16_t reg;
    uint8_t data;
    bool operator==(const Wire &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Wire &w)
{
    char text[24];
    std::snprintf(text, sizeof text, "{0x%04x, 0x%02x}", w.reg, w.data);
    return os << text;
}

// The register writes that went over the bus in a frame.
std::vector<Wire> wire_writes(const RunResult &r, int frame)
{
    std::vector<Wire> out;
    for (const LoggedEvent &e : r.events) {
        if (e.phase == Phase::Frame && e.frame == frame && e.event.op == sim::BusOp::Write) {
            const auto &b = e.event.bytes;
            out.push_back(b.size() == 3 ? Wire{static_cast<uint16_t>(b[0] << 8 | b[1]), b[2]} : Wire{0xffff, 0xff});
        }
    }
    return out;
}

// What the collections of a run flag for a frame: delay-2 slots of the
// collection two frames before, then delay-0 slots of this frame's collection.
std::vector<Wire> flagged_for(const PipeRun &pr, int frame)
{
    std::vector<Wire> out;
    for (int from : {frame - 2, frame - 1, frame}) {
        for (const simcam::Collection &c : pr.collections) {
            if (c.frame != from || c.frame == simcam::kStartupCollection) {
                continue;
            }
            for (uint32_t i = 0; i < c.record.reg_count; ++i) {
                const SnsRegSlot &s = c.record.slots[i];
                if (s.update != 0 && from + s.delay_frames == frame) {
                    out.push_back({static_cast<uint16_t>(s.reg_addr), static_cast<uint8_t>(s.data)});
                }
            }
        }
    }
    return out;
}

bool writes_register(const std::vector<Wire> &writes, uint16_t reg)
{
    for (const Wire &w : writes) {
        if (w.reg == reg) {
            return true;
        }
    }
    return false;
}

struct DelayCase {
    const char *name;
    Mode mode;
};

void PrintTo(const DelayCase &c, std::ostream *os) { *os << c.name; }

class FirmwareWrites : public Camera, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FirmwareWrites, OnlyFlaggedSlotsGoOutAfterTheirDelay)
{
    RunConfig cfg = config(GetParam().mode, {SceneKind::Step, 1.0, 100.0}, 30);
    cfg.fps_changes = {{10, 15.0f}};
    const RunResult r = run(cfg);
    const PipeRun &pr = r.pipes[0];
    ASSERT_EQ(pr.collections.size(), 31u);
    for (const simcam::Collection &c : pr.collections) {
        EXPECT_EQ(c.status, 0) << "frame " << c.frame;
    }
    unsigned total = 0;
    for (int frame = 0; frame < 30; ++frame) {
        const std::vector<Wire> wire = wire_writes(r, frame);
        EXPECT_EQ(wire, flagged_for(pr, frame)) << "frame " << frame;
        total += static_cast<unsigned>(wire.size());
    }
    EXPECT_GT(total, 10u);
    // 15 frames/s: 2250 lines linear, 4500 in WDR, in the frame of the change.
    const bool wdr = GetParam().mode == vt::kWdr;
    const std::vector<Wire> frame_length =
        wdr ? std::vector<Wire>{{0x320e, 0x11}, {0x320f, 0x94}} : std::vector<Wire>{{0x320e, 0x08}, {0x320f, 0xca}};
    const std::vector<Wire> at_change = wire_writes(r, 10);
    EXPECT_NE(std::search(at_change.begin(), at_change.end(), frame_length.begin(), frame_length.end()),
              at_change.end());
    // The WDR short-frame limit (slots 13 and 14, 272 lines at 15 frames/s)
    // two frames later, and only then, ahead of that frame's own writes.
    const std::vector<Wire> limit = {{0x3e23, 0x01}, {0x3e24, 0x10}};
    for (int frame = 0; frame < 30; ++frame) {
        const std::vector<Wire> wire = wire_writes(r, frame);
        if (wdr && frame == 12) {
            ASSERT_GE(wire.size(), 2u);
            EXPECT_EQ(std::vector<Wire>(wire.begin(), wire.begin() + 2), limit);
        } else {
            EXPECT_FALSE(writes_register(wire, 0x3e23) || writes_register(wire, 0x3e24)) << "frame " << frame;
        }
    }
    EXPECT_EQ(sim::sensor_reg(0, 0x3e23), wdr ? 0x01 : 0x00);
    EXPECT_EQ(sim::sensor_reg(0, 0x3e24), wdr ? 0x10 : 0x00);
}

INSTANTIATE_TEST_SUITE_P(Modes, FirmwareWrites,
                         ::testing::Values(DelayCase{"linear", vt::kLinear}, DelayCase{"wdr", vt::kWdr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Camera, FirmwareWritesOverItsOwnDescriptorToTheRecordsAddress)
{
    RunConfig cfg = config(vt::kLinear, {SceneKind::Step, 1.0, 100.0}, 10);
    cfg.pipes = {{2, 4}};
    const RunResult r = run(cfg);
    unsigned bringup_conn = 0;
    unsigned frame_conn = 0;
    std::map<unsigned, unsigned long> target;
    for (const LoggedEvent &e : r.events) {
        if (e.event.op == sim::BusOp::Ioctl) {
            target[e.event.conn] = e.event.arg;
        }
        if (e.event.op != sim::BusOp::Write) {
            continue;
        }
        EXPECT_EQ(e.event.bus, 4u);
        EXPECT_EQ(target[e.event.conn], 0x30u) << sim::describe(e.event);
        (e.phase == Phase::Frame ? frame_conn : bringup_conn) = e.event.conn;
    }
    EXPECT_NE(frame_conn, 0u);
    EXPECT_NE(bringup_conn, 0u);
    EXPECT_NE(frame_conn, bringup_conn) << "the firmware writes on a descriptor of its own";
    EXPECT_EQ(r.pipes[0].collections.front().record.i2c_bus, 4u);
}

// ---- darkness, pipes, loading ----------------------------------------------------

TEST_F(Camera, DarkSceneStretchesTheFrameAndTheFrameRateComesBack)
{
    const RunResult r = run(config(vt::kLinear, {SceneKind::Step, 0.05, 100.0}, 60));
    const PipeRun &pr = r.pipes[0];
    for (const simcam::Segment &s : pr.segments) {
        EXPECT_TRUE(s.settled) << "from frame " << s.start << ": " << levels_text(pr);
        EXPECT_LE(s.settle_frames, kSettleBound + 4) << levels_text(pr);
    }
    // Settled in the dark: a frame longer than 1125 lines, the top gain.
    const auto &dark = pr.frames[19];
    EXPECT_GT(dark.regs.frame_lines, 1125u * 3);
    EXPECT_LT(dark.image.fps, 10.0);
    EXPECT_NEAR(dark.regs.again * dark.regs.dgain, 15.5 * 4.0, 1.0);
    EXPECT_TRUE(dark.ae.stretched);
    // Bright: the asked frame rate again.
    const auto &bright = pr.frames[39];
    EXPECT_EQ(bright.regs.frame_lines, 1125u);
    EXPECT_FALSE(bright.ae.stretched);
    EXPECT_GT(pr.frames[59].regs.frame_lines, 1125u * 3);
}

TEST_F(Camera, TwoWdrPipesRunSideBySideWithoutCrossTalk)
{
    RunConfig cfg = config(vt::kWdr);
    cfg.pipes = {{0, 1}, {2, 5}};
    const RunResult r = run(cfg);
    ASSERT_EQ(r.pipes.size(), 2u);
    for (const PipeRun &pr : r.pipes) {
        for (const simcam::Segment &s : pr.segments) {
            EXPECT_TRUE(s.settled) << "pipe " << pr.pipe << " from frame " << s.start << ": " << levels_text(pr);
        }
    }
    for (size_t f = 0; f < r.pipes[0].frames.size(); ++f) {
        EXPECT_EQ(r.pipes[0].frames[f].regs.exposure, r.pipes[1].frames[f].regs.exposure) << "frame " << f;
        EXPECT_EQ(r.pipes[0].frames[f].regs.short_exposure, r.pipes[1].frames[f].regs.short_exposure) << "frame " << f;
    }
    for (const LoggedEvent &e : r.events) {
        EXPECT_EQ(e.event.bus, e.pipe == 0 ? 1u : 5u) << sim::describe(e.event);
    }
}

TEST(CameraLoad, LibraryThatCannotBeLoadedOrLacksTheSensorObject)
{
    RunConfig cfg;
    cfg.lib_path = "/nonexistent/libsns_vm415k.so";
    RunResult r = simcam::run_camera(cfg);
    EXPECT_EQ(r.status, simcam::RunStatus::LoadFailed);
    EXPECT_NE(r.error.find("/nonexistent/libsns_vm415k.so: cannot open shared object file"), std::string::npos)
        << r.error;

    cfg.lib_path = "libm.so.6";
    r = simcam::run_camera(cfg);
    EXPECT_EQ(r.status, simcam::RunStatus::LoadFailed);
    EXPECT_NE(r.error.find("undefined symbol: stSnsVm415kObj"), std::string::npos) << r.error;
    EXPECT_FALSE(sim::bus_running()) << "nothing was set up";
}

// Every row of the sensor description is a mode of the camera by its
// command-line name, with the row's own frame-rate range: its ends are
// taken, a rate just beyond either is refused in the row's words.
TEST(CameraOptions, EveryModeOfTheDescriptionByItsNameWithItsFrameRates)
{
    auto parse = [](std::vector<std::string> words, simcam::Options &opt, std::string &why) {
        std::vector<const char *> argv{"sim_camera"};
        for (const std::string &w : words) {
            argv.push_back(w.c_str());
        }
        return simcam::parse_options(static_cast<int>(argv.size()), argv.data(), "lib.so", opt, why);
    };
    for (const vm415k::sensor::SensorMode &mode : vm415k::sensor::kModes) {
        SCOPED_TRACE(mode.cli_name);
        const vm415k::sensor::ModeTiming &t = mode.timing;
        for (float fps : {t.fps_min, t.fps_max}) {
            simcam::Options opt;
            std::string why;
            ASSERT_EQ(parse({"--mode", mode.cli_name, "--fps", std::to_string(fps)}, opt, why),
                      simcam::ParseResult::Run) << why;
            EXPECT_EQ(opt.run.mode, &mode);
            EXPECT_EQ(opt.run.fps, fps);
        }
        for (float fps : {t.fps_min - 0.5f, t.fps_max + 1.0f}) {
            simcam::Options opt;
            std::string why;
            ASSERT_EQ(parse({"--mode", mode.cli_name, "--fps", std::to_string(fps)}, opt, why),
                      simcam::ParseResult::Error);
            std::ostringstream range;
            range << " is outside " << t.fps_min << " to " << t.fps_max << " in " << mode.cli_name << " mode";
            EXPECT_NE(why.find(range.str()), std::string::npos) << why;
        }
    }
    simcam::Options opt;
    std::string why;
    EXPECT_EQ(parse({"--mode", "WDR"}, opt, why), simcam::ParseResult::Error);
    EXPECT_EQ(why, "--mode: 'WDR' is neither linear nor wdr");
    EXPECT_EQ(opt.run.mode, &vm415k::sensor::kModeDefault) << "a refused name changes nothing";
}

} // namespace
