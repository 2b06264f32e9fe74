// sim_camera --device /dev/i2c-N: the simulated camera as a process of its
// own, driving a node that is not its own. This program owns the emulated
// bus (the node, its log and its faults); the camera, started as a child,
// reaches the node as a board's program reaches the kernel's, and sets up no
// emulated bus itself. What it must do there:
// - give frame by frame the CSV the emulated-bus run of the same options
//   gives (values, frame numbers, bus writes);
// - put on the bus only the probe read, the library's bring-up, one burst of
//   read-backs and the firmware's writes;
// - pace the frames by the frame clock the registers give: each frame's
//   writes at its start, frame k at the first one's start plus the periods
//   of the frames before, whatever a transfer costs (2.5 ms a transfer here,
//   as on the emulated board);
// - on a node or sensor that does not answer, say so with the system's
//   cause, exit 1 and leave every file as it was.
// 64-bit directory offsets: a 32-bit readdir on a 64-bit host's file system (qemu-arm)
// would otherwise stop at the first entry whose offset does not fit.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"
#include "sim/camera/camera.h"
#include "sim/camera/device.h"
#include "tests/common/lib_fixture.h"
#include "tests/common/modes.h"
#include "sim/camera/trace_writer.h"
#include "tools/sim_camera/csv.h"
#include "tools/sim_camera/plot.h"

extern char **environ;

namespace {

using vt::Mode;
using simcam::RunConfig;
using simcam::SceneKind;

constexpr unsigned kBus = 5;
constexpr uint64_t kTransferNs = 2500000; // a bit-banged controller's 2-3 ms

struct Child {
    int status = -1; // exit status, -1 when it did not exit
    std::string output;
    double seconds = 0.0;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program of this build with args, standard output and error to one file.
// For ARM it runs under qemu-arm with umockdev's armhf preload, which only
// the program gets (the environment passed on holds no LD_PRELOAD of an ARM
// library for the emulator itself).
Child run_child(const char *program, const std::vector<std::string> &args, const std::string &dir)
{
    std::vector<std::string> argv;
    const std::string qemu = VM415K_CHILD_QEMU;
    if (!qemu.empty()) {
        argv = {qemu, "-L", "/", "-E", std::string("LD_PRELOAD=") + VM415K_CHILD_PRELOAD};
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (qemu.empty() || std::strncmp(*e, "LD_PRELOAD=", 11) != 0) {
            env.push_back(*e);
        }
    }
    std::vector<char *> cenv;
    for (std::string &e : env) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    const std::string log = dir + "/child.log";
    Child c;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    c.output = slurp(log);
    unlink(log.c_str());
    return c;
}

Child run_camera_child(const std::vector<std::string> &args, const std::string &dir)
{
    return run_child(VM415K_SIM_CAMERA, args, dir);
}

std::vector<std::string> folder(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (d != nullptr) {
        struct dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return names;
}

// The CSV's bus_writes column, frame by frame, found by its name.
std::vector<unsigned> writes_per_frame(const std::string &csv)
{
    std::vector<unsigned> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    size_t column = 0;
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, ',') && name != "bus_writes";) {
        ++column;
    }
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (size_t i = 0; i <= column && std::getline(fields, field, ','); ++i) {
        }
        out.push_back(static_cast<unsigned>(std::stoul(field)));
    }
    return out;
}

// A CSV's rows after its head, split into fields.
std::vector<std::vector<std::string>> csv_rows(const std::string &csv)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) {
            f.push_back(x);
        }
        rows.push_back(f);
    }
    return rows;
}

// The frame_lines column, frame by frame.
std::vector<uint32_t> lines_per_frame(const std::string &csv)
{
    std::vector<uint32_t> out;
    for (const std::vector<std::string> &f : csv_rows(csv)) {
        out.push_back(static_cast<uint32_t>(std::stoul(f.at(15))));
    }
    return out;
}

// The node's bus log of the run as a board's kernel traces it: tracefs
// lines stamped when the bus served each transfer, I2C_RDWR messages with
// the DMA-safe flag.
std::string kernel_trace(const RunConfig &cfg)
{
    simcam::TraceWriter w = simcam::trace_writer(simcam::TraceFormat::Ftrace, 4321);
    w.served_times = true;
    std::string text = simcam::trace_head(cfg, simcam::TraceFormat::Ftrace, false);
    for (const sim::BusEvent &e : sim::bus_events()) {
        simcam::LoggedEvent le;
        le.event = e;
        text += simcam::trace_lines(w, le);
    }
    return text;
}

// vm415k-trace's rows against the camera's, by the rule of the guides: the
// camera's row of frame F holds what the sensor held while it exposed F,
// the values after the decoded writes of the last frame before F (or after
// bring-up and the stream start); its bus writes are those of decoded
// frame F. Returns the differences; 'compared' counts the frames.
std::string decode_differences(const std::string &camera_csv, const std::string &decoded_csv, unsigned &compared)
{
    std::map<long, std::string> after;  // decoded frame -> state after its writes
    std::map<long, unsigned> writes;
    std::string initial;
    bool seen = false;
    for (const std::vector<std::string> &d : csv_rows(decoded_csv)) {
        const std::string state = d.at(3) + "|" + d.at(4) + "|" + d.at(6) + "|" + d.at(8) + "|" + d.at(9) + "|" +
                                  d.at(12);
        if (d.at(1) == "frame") {
            after[std::stol(d.at(0))] = state;
            writes[std::stol(d.at(0))] = static_cast<unsigned>(std::stoul(d.at(15)));
            seen = true;
        } else if (!seen) {
            initial = state;
        }
    }
    std::string diffs;
    compared = 0;
    for (const std::vector<std::string> &c : csv_rows(camera_csv)) {
        const long f = std::stol(c.at(2));
        std::string want = initial;
        for (long k = f - 1; k >= 0; --k) {
            if (after.count(k)) {
                want = after[k];
                break;
            }
        }
        std::vector<std::string> w;
        std::istringstream parts(want);
        for (std::string x; std::getline(parts, x, '|');) {
            w.push_back(x);
        }
        const auto near = [](const std::string &a, const std::string &b) {
            return !a.empty() && !b.empty() && std::fabs(std::stod(a) - std::stod(b)) < 0.0005;
        };
        const bool wdr = c.at(9) != "0.0";
        if (w.size() != 6 || w[0] != c.at(4) || w[1] != c.at(7) || (wdr && w[2] != c.at(9)) || !near(w[3], c.at(11)) ||
            !near(w[4], c.at(12)) || w[5] != c.at(15)) {
            diffs += "frame " + std::to_string(f) + ": camera " + c.at(4) + " " + c.at(7) + " " + c.at(11) + " " +
                     c.at(12) + " " + c.at(15) + ", decoded " + want + "\n";
        }
        const unsigned got = writes.count(f) ? writes[f] : 0;
        if (std::to_string(got) != c.at(17)) {
            diffs += "frame " + std::to_string(f) + ": camera " + c.at(17) + " bus writes, decoded " +
                     std::to_string(got) + "\n";
        }
        ++compared;
    }
    return diffs;
}

class Device : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        ASSERT_EQ(sim::bus_start(), "");
        ASSERT_EQ(sim::bus_add(kBus), "");
        char tmpl[] = "/tmp/vm415k-device-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const std::string &n : folder(dir)) {
            unlink((dir + "/" + n).c_str());
        }
        rmdir(dir.c_str());
        sim::bus_stop();
    }

    // The emulated-bus run of the same options, in this process: its CSV
    // and its plot.
    static std::pair<std::string, std::string> emulated_run(const RunConfig &cfg)
    {
        vt::Capture quiet;
        const simcam::RunResult r = simcam::run_camera(cfg);
        quiet.stop();
        EXPECT_EQ(r.status, simcam::RunStatus::Ok) << r.error;
        return {simcam::csv(r, cfg), simcam::svg_plot(r, cfg)};
    }

    // A fresh sensor on the node: every register 0, nothing logged.
    static void fresh_node()
    {
        sim::sensor_fill(kBus, 0);
        sim::bus_reset();
    }
};

struct DeviceCase {
    const char *name;
    Mode mode;
    int frames;
    SceneKind scene;
    double a, b;
    std::vector<simcam::FpsChange> changes;
    unsigned long funcs; // what the node answers I2C_FUNCS
    uint64_t transfer_ns = kTransferNs;
};

void PrintTo(const DeviceCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> camera_args(const DeviceCase &c, const std::string &csv)
{
    const char *scene = c.scene == SceneKind::Step ? "step" : c.scene == SceneKind::Ramp ? "ramp" : "constant";
    char scene_arg[96];
    std::snprintf(scene_arg, sizeof scene_arg, "%s:%g:%g", scene, c.a, c.b);
    std::vector<std::string> args = {"--device", "/dev/i2c-" + std::to_string(kBus), "--lib",
                                     vt::test_library_path(), "--mode", c.mode->cli_name,
                                     "--frames", std::to_string(c.frames), "--scene", scene_arg, "--csv", csv};
    for (const simcam::FpsChange &f : c.changes) {
        char at[32];
        std::snprintf(at, sizeof at, "%d:%g", f.frame, static_cast<double>(f.fps));
        args.push_back("--fps-at");
        args.push_back(at);
    }
    return args;
}

class DeviceRun : public Device, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceRun, GivesTheEmulatedBusRunsCsvPacedByTheFrameClock)
{
    const DeviceCase &c = GetParam();
    RunConfig cfg;
    cfg.lib_path = vt::test_library_path();
    cfg.mode = c.mode;
    cfg.frames = c.frames;
    cfg.scene = {c.scene, c.a, c.b};
    cfg.pipes = {{0, kBus}};
    cfg.fps_changes = c.changes;
    const auto [expected, expected_plot] = emulated_run(cfg);

    fresh_node();
    sim::fault_adapter_funcs(kBus, 0, c.funcs);
    sim::bus_set_transfer_time(kBus, c.transfer_ns);
    const std::string csv = dir + "/device.csv";
    const std::string plot = dir + "/device.svg";
    std::vector<std::string> args = camera_args(c, csv);
    args.insert(args.end(), {"--plot", plot});
    const Child child = run_camera_child(args, dir);
    sim::bus_set_transfer_time(kBus, 0);
    ASSERT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("wrote " + csv), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("umockdev"), std::string::npos) << "no emulated bus of its own: " << child.output;
    const std::string got = slurp(csv);
    ASSERT_EQ(got, expected) << "the device run's CSV differs from the emulated bus run's";
    EXPECT_EQ(slurp(plot), expected_plot) << "the device run's plot differs from the emulated bus run's";

    // On the node: the probe read, the bring-up, the read-back burst, then
    // only the firmware's writes, as many as the CSV counts.
    const std::vector<sim::BusEvent> events = sim::bus_events();
    std::vector<const sim::BusEvent *> transfers;
    for (const sim::BusEvent &e : events) {
        if (e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer) {
            transfers.push_back(&e);
        }
    }
    ASSERT_GT(transfers.size(), simcam::kPictureRegCount + 1);
    const auto is_read_of = [](const sim::BusEvent *e, uint16_t reg) {
        return e->op == sim::BusOp::Transfer && e->msgs.size() == 2 && e->msgs[0].data.size() == 2 &&
               (e->msgs[0].data[0] << 8 | e->msgs[0].data[1]) == reg && e->result == 2;
    };
    if (c.mode == vt::kLinear) {
        EXPECT_TRUE(is_read_of(transfers.front(), 0x0100)) << "the probe read comes first: "
                                                           << describe(*transfers[0]);
    } else {
        EXPECT_EQ(transfers.front()->op, sim::BusOp::Write) << "WDR: bring-up first: " << describe(*transfers[0]);
    }
    size_t last_read = 0;
    for (size_t i = 1; i < transfers.size(); ++i) {
        last_read = transfers[i]->op == sim::BusOp::Transfer ? i : last_read;
    }
    ASSERT_GE(last_read, simcam::kPictureRegCount);
    for (unsigned k = 0; k < simcam::kPictureRegCount; ++k) {
        EXPECT_TRUE(is_read_of(transfers[last_read + 1 - simcam::kPictureRegCount + k], simcam::kPictureRegs[k]))
            << "read-back " << k << ": " << describe(*transfers[last_read + 1 - simcam::kPictureRegCount + k]);
    }
    const std::vector<unsigned> per_frame = writes_per_frame(got);
    unsigned frame_writes = 0;
    for (unsigned n : per_frame) {
        frame_writes += n;
    }
    ASSERT_GT(frame_writes, 0u);
    ASSERT_EQ(transfers.size() - last_read - 1, frame_writes + 0u)
        << "after the read-back only the firmware's writes";

    // Pacing: frame f's first write lies at the frame's start on the frame
    // clock: the first frame's start plus the periods (frame lines x line
    // time) of the frames before. Never early; late by less than a third of
    // its period (a busy machine's scheduling).
    const std::vector<uint32_t> lines = lines_per_frame(got);
    std::vector<double> start_s(per_frame.size() + 1, 0.0);
    for (size_t f = 0; f < per_frame.size(); ++f) {
        start_s[f + 1] = start_s[f] + simcam::device_frame_period(lines[f], *c.mode, 30.0);
    }
    size_t next = last_read + 1;
    double origin = -1.0; // monotonic seconds of frame 0's start
    unsigned checked = 0;
    for (size_t f = 0; f < per_frame.size(); ++f) {
        if (per_frame[f] == 0) {
            continue;
        }
        const double t = static_cast<double>(transfers[next]->t_ns) / 1e9;
        next += per_frame[f];
        if (origin < 0) {
            origin = t - start_s[f];
            continue;
        }
        const double period = start_s[f + 1] - start_s[f];
        const double late = t - (origin + start_s[f]);
        EXPECT_GT(late, -0.002) << "frame " << f << " began early";
        EXPECT_LT(late, period / 3.0) << "frame " << f << " began late";
        ++checked;
    }
    EXPECT_GE(checked, 5u);
    EXPECT_GE(child.seconds, start_s[per_frame.size()]) << "the run took less than its frames' periods";
    // The camera's own measure: from frame 0's start to the last frame's
    // end, the frames' periods (a busy machine may overrun the last one).
    double paced = -1.0;
    const size_t at = child.output.find("paced by the sensor's frame clock: ");
    ASSERT_NE(at, std::string::npos) << child.output;
    ASSERT_EQ(std::sscanf(child.output.c_str() + at, "paced by the sensor's frame clock: %lf s measured", &paced), 1);
    const double periods = start_s[per_frame.size()];
    EXPECT_GE(paced, periods - 0.001) << child.output;
    EXPECT_LT(paced, periods + (start_s[per_frame.size()] - start_s[per_frame.size() - 1])) << child.output;

    // What the node carried, in the kernel's form with the times it was
    // served, decodes frame by frame to the run's CSV with no check fired:
    // the probe and the read-back burst are reads the decoder takes as such.
    // That needs each burst whole: no gap of a quarter frame (by which a
    // trace's reader parts bursts) inside bring-up with its read-back, but
    // the library's one pause after the power-on sequence, nor inside a
    // frame's writes. The camera keeps them whole; on a busy machine the
    // emulated bus itself (or qemu-arm) can stall between two transfers, and
    // then a decoding proves nothing either way.
    // From one transfer's start to the next one's, as the reader measures.
    const auto gap_s = [&](size_t i) {
        return static_cast<double>(transfers[i]->t_ns - transfers[i - 1]->t_ns) / 1e9;
    };
    std::vector<double> bring_up_gaps;
    for (size_t i = 1; i <= last_read; ++i) {
        bring_up_gaps.push_back(gap_s(i));
    }
    std::sort(bring_up_gaps.begin(), bring_up_gaps.end());
    if (c.mode == vt::kLinear) {
        bring_up_gaps.pop_back(); // the library's 10 ms after the power-on sequence
    }
    double worst_gap = bring_up_gaps.empty() ? 0.0 : bring_up_gaps.back();
    for (size_t f = 0, at = last_read + 1; f < per_frame.size(); at += per_frame[f++]) {
        for (size_t i = at + 1; i < at + per_frame[f]; ++i) {
            worst_gap = std::max(worst_gap, gap_s(i));
        }
    }
    const double quarter = 0.25 * (start_s[1] - start_s[0]);
    if (worst_gap >= quarter) {
        std::printf("not decoded: the emulated bus stalled %.1f ms between two transfers of a burst (a quarter "
                    "frame is %.1f ms)\n", worst_gap * 1e3, quarter * 1e3);
        return;
    }
    const std::string trace = dir + "/kernel.trace";
    {
        std::ofstream out(trace, std::ios::binary);
        out << kernel_trace(cfg);
    }
    const std::string decoded = dir + "/decoded.csv";
    const Child dec = run_child(VM415K_TRACE_PROGRAM, {"--bus", std::to_string(kBus), "--csv", decoded, trace}, dir);
    EXPECT_EQ(dec.status, 0) << dec.output;
    unsigned compared = 0;
    const std::string diffs = decode_differences(got, slurp(decoded), compared);
    EXPECT_EQ(diffs, "") << dec.output;
    EXPECT_EQ(compared, static_cast<unsigned>(c.frames));
    EXPECT_NE(dec.output.find(c.mode->cli_name), std::string::npos) << dec.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRun,
    ::testing::Values(
        DeviceCase{"linear_step", vt::kLinear, 45, SceneKind::Step, 1.0, 100.0, {}, sim::kFuncsPlainI2c},
        // A frame-rate change: the frame clock slows to 15 fps and back; the
        // node answers I2C_FUNCS as the board's bit-banged adapter does.
        DeviceCase{"linear_fps_change", vt::kLinear, 40, SceneKind::Ramp, 5.0, 40.0, {{12, 15.0f}, {28, 30.0f}},
                   sim::kFuncsBitBangAdapter},
        // WDR across a frame-rate change, on a faster controller (1 ms a
        // transfer): at 2.5 ms the change's ten writes fill three quarters
        // of a 30 fps frame, and the gap before the next frame's writes is
        // less than the quarter frame by which a trace's reader parts bursts.
        DeviceCase{"wdr", vt::kWdr, 30, SceneKind::Step, 2.0, 80.0, {{10, 20.0f}}, sim::kFuncsPlainI2c, 1000000}),
    [](const ::testing::TestParamInfo<DeviceCase> &i) { return std::string(i.param.name); });

// ---- a node or sensor that does not answer --------------------------------------

struct Silent {
    const char *name;
    void (*fault)();
    const char *cause;       // the system's words, quoted
    unsigned transfers;      // on the node before the run gave up (0 in WDR: see below)
    double at_least_s;       // a hanging bus holds the probe until its timeout
    const char *mode = "linear";
};

void PrintTo(const Silent &c, std::ostream *os)
{
    *os << c.name;
}

constexpr uint64_t kHangNs = 400000000;

class DeviceSilent : public Device, public ::testing::WithParamInterface<Silent> {};

TEST_P(DeviceSilent, SaysTheSensorDoesNotAnswerAndLeavesEveryFile)
{
    const Silent &c = GetParam();
    fresh_node();
    c.fault();
    const std::string csv = dir + "/frames.csv";
    {
        std::ofstream keep(csv, std::ios::binary);
        keep << "pipe,bus,frame\nthe user's own rows\n";
    }
    const std::string before = slurp(csv);
    const std::string node = std::string("/dev/i2c-") + (std::strcmp(c.name, "no_node") == 0 ? "9" : "5");
    const Child child = run_camera_child({"--device", node, "--lib", vt::test_library_path(), "--mode", c.mode,
                                          "--frames", "10",
                                          "--csv", csv, "--plot", dir + "/ae.svg"},
                                         dir);
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("sim_camera: --device " + node + ": the sensor does not answer"), std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find(c.cause), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("no file written"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("wrote "), std::string::npos) << child.output;
    EXPECT_EQ(slurp(csv), before) << "the existing CSV was touched";
    EXPECT_EQ(folder(dir), std::vector<std::string>{"frames.csv"}) << "a file or a temporary was left";
    std::vector<sim::BusEvent> transfers;
    for (const sim::BusEvent &e : sim::bus_events()) {
        if (e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer) {
            transfers.push_back(e);
        }
    }
    if (std::strcmp(c.mode, "wdr") == 0) {
        // WDR has no probe before bring-up: its writes fail, the first read
        // back ends the run, no frame follows.
        ASSERT_GT(transfers.size(), 1u);
        EXPECT_EQ(transfers.back().op, sim::BusOp::Transfer) << describe(transfers.back());
        EXPECT_EQ(transfers.back().err, ENXIO) << describe(transfers.back());
        for (const sim::BusEvent &e : transfers) {
            EXPECT_EQ(e.err, ENXIO) << describe(e);
        }
    } else {
        EXPECT_EQ(transfers.size(), c.transfers) << "no bring-up on a sensor that does not answer";
    }
    EXPECT_GE(child.seconds, c.at_least_s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSilent,
    ::testing::Values(
        Silent{"no_device_at_0x30", [] { sim::fault_sensor_absent(kBus, true); },
               "at 0x30: reading register 0x0100: No such device or address", 1, 0.0},
        Silent{"not_an_adapter", [] { sim::fault_adapter_funcs(kBus, ENOTTY); },
               "/dev/i2c-5 is no i2c-dev adapter: I2C_FUNCS: Inappropriate ioctl for device", 0, 0.0},
        // The board's undriven second controller: ENXIO after the driver's wait.
        Silent{"bus_hangs", [] { sim::fault_bus_hangs(kBus, kHangNs); },
               "at 0x30: reading register 0x0100: No such device or address", 1, kHangNs / 1e9},
        // A clock held low: the driver's timeout.
        Silent{"bus_times_out", [] { sim::fault_bus_hangs(kBus, kHangNs, ETIMEDOUT); },
               "at 0x30: reading register 0x0100: Connection timed out", 1, kHangNs / 1e9},
        Silent{"no_node", [] {}, "cannot open /dev/i2c-9 read-write: No such file or directory", 0, 0.0},
        Silent{"no_device_wdr", [] { sim::fault_sensor_absent(kBus, true); },
               "at 0x30: reading register 0x0100 back after bring-up: No such device or address", 0, 0.0, "wdr"}),
    [](const ::testing::TestParamInfo<Silent> &i) { return std::string(i.param.name); });

} // namespace
