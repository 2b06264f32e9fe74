// Debian's i2c-tools against the virtual sensor: a client nobody here wrote,
// in a process of its own, reaching the emulated bus as it would a board's.
// A trace the library's run produced, replayed by the real i2ctransfer into
// a fresh sensor, must leave every register as the library's run left it;
// reads must return the register's value.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"
#include "sim/camera/camera.h"
#include "tests/camera/register_file.h"
#include "tests/camera/replay_cases.h"
#include "tests/common/lib_fixture.h"
#include "tests/common/modes.h"
#include "sim/camera/trace_writer.h"
#include "tools/sim_camera/csv.h"
#include "tools/sim_camera/plot.h"
#include "tools/sim_camera/summary.h"
#include "tools/sim_camera/table.h"

namespace {

using vt::Mode;
using simcam::RunConfig;
using simcam::RunResult;
using simcam::SceneKind;
using vt::differences;
using vt::Regs;
using vt::sensor_regs;

const std::string kI2ctransfer = VM415K_I2CTRANSFER;

struct Ran {
    int status = -1; // exit status, -1 if it did not exit
    std::string output;
};

// Runs a shell command in a child process (it inherits the testbed and the
// preload) and collects what it prints.
Ran shell(const std::string &cmd)
{
    Ran r;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        r.output.append(buf, n);
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class I2cTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(kI2ctransfer, "") << "i2ctransfer not found: tools/setup.sh test installs i2c-tools";
        ASSERT_EQ(sim::bus_start(), "");
    }
    void TearDown() override { sim::bus_stop(); }

    static RunResult run(const RunConfig &cfg)
    {
        vt::Capture quiet;
        RunResult r = simcam::run_camera(cfg);
        quiet.stop();
        EXPECT_EQ(r.status, simcam::RunStatus::Ok) << r.error;
        return r;
    }

    static RunConfig config(Mode mode, int frames)
    {
        RunConfig cfg;
        cfg.lib_path = vt::test_library_path();
        cfg.mode = mode;
        cfg.frames = frames;
        cfg.scene = {SceneKind::Step, 1.0, 100.0};
        return cfg;
    }
};

using vt::ReplayCase;

class I2ctransferReplay : public I2cTools, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(I2ctransferReplay, GivesAFreshSensorTheRegistersOfTheLibrarysRun)
{
    const ReplayCase &c = GetParam();
    RunConfig cfg = config(c.mode, 30);
    cfg.pipes = c.pipes;
    cfg.fps_changes = c.changes;
    const RunResult r = run(cfg);
    std::map<unsigned, Regs> expected;
    for (const simcam::PipeBus &pb : c.pipes) {
        expected[pb.bus] = sensor_regs(pb.bus);
    }
    const std::string script = simcam::trace_script(r, cfg);
    size_t commands = 0;
    for (size_t at = script.find("\ni2ctransfer "); at != std::string::npos; at = script.find("\ni2ctransfer ", at + 1)) {
        ++commands;
    }

    // Fresh sensors on the same buses: every register 0.
    sim::bus_stop();
    ASSERT_EQ(sim::bus_start(), "");
    for (const simcam::PipeBus &pb : c.pipes) {
        ASSERT_EQ(sim::bus_add(pb.bus), "");
    }
    char dir_template[] = "/tmp/vm415k-i2ctools-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    {
        std::ofstream out(dir + "/trace.sh");
        out << script;
    }
    const std::string tools_dir = kI2ctransfer.substr(0, kI2ctransfer.rfind('/'));
    const Ran ran = shell("PATH=\"" + tools_dir + ":$PATH\" sh \"" + dir + "/trace.sh\"");
    std::system(("rm -rf \"" + dir + "\"").c_str());
    ASSERT_EQ(ran.status, 0) << ran.output;

    // Every command reached the bus as one transfer, and left the registers
    // as the library's run did.
    size_t transfers = 0;
    for (const sim::BusEvent &e : sim::bus_events()) {
        transfers += e.op == sim::BusOp::Transfer && e.result == 1 ? 1 : 0;
    }
    EXPECT_EQ(transfers, commands);
    size_t bring_up = 0;
    for (const simcam::PipeRun &pr : r.pipes) {
        bring_up += pr.bringup_transactions + pr.start_transactions;
    }
    EXPECT_GT(commands, bring_up) << "the frames' writes are in the trace too";
    for (const simcam::PipeBus &pb : c.pipes) {
        const Regs actual = sensor_regs(pb.bus);
        EXPECT_EQ(actual, expected[pb.bus]) << "bus " << pb.bus << "\n" << differences(actual, expected[pb.bus]);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, I2ctransferReplay, vt::replay_cases(),
                         [](const auto &info) { return std::string(info.param.name); });

// Reads (w2@0x30 ADDR r1) return what the register holds after bring-up;
// a write shows in the register; an address nobody answers fails.
TEST_F(I2cTools, ReadsReturnTheRegistersValueAndWritesReachTheSensor)
{
    RunConfig cfg = config(vt::kLinear, 1);
    cfg.pipes = {{0, 5}};
    run(cfg);
    const uint16_t regs[] = {0x0100, 0x3e01, 0x3e02, 0x320e, 0x320f, 0x36e9, 0x37f9, 0x1234};
    for (uint16_t reg : regs) {
        char cmd[128];
        std::snprintf(cmd, sizeof cmd, "%s -y 5 w2@0x30 0x%02x 0x%02x r1", kI2ctransfer.c_str(), reg >> 8, reg & 0xff);
        const Ran ran = shell(cmd);
        char value[16];
        std::snprintf(value, sizeof value, "0x%02x\n", sim::sensor_reg(5, reg));
        EXPECT_EQ(ran.status, 0) << cmd << ": " << ran.output;
        EXPECT_EQ(ran.output, value) << cmd;
    }
    EXPECT_EQ(sim::sensor_reg(5, 0x0100), 0x01) << "bring-up started the stream";

    const Ran write = shell(kI2ctransfer + " -y 5 w3@0x30 0x3e 0x09 0x43");
    EXPECT_EQ(write.status, 0) << write.output;
    EXPECT_EQ(sim::sensor_reg(5, 0x3e09), 0x43);

    const Ran absent = shell(kI2ctransfer + " -y 5 w2@0x31 0x01 0x00 r1");
    EXPECT_NE(absent.status, 0) << absent.output;
    const Ran no_bus = shell(kI2ctransfer + " -y 6 w2@0x30 0x01 0x00 r1");
    EXPECT_NE(no_bus.status, 0) << no_bus.output;
}

} // namespace
