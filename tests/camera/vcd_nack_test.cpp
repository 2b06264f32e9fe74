// A refused write on the wire: a run with a frame's write refused by the bus
// (the sensor's NACK), dumped as a VCD and decoded by sigrok-cli's i2c
// decoder, gives the run's script transfer by transfer, the refused one as a
// NACK on its address.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/bus/sim_bus.h"
#include "sim/camera/camera.h"
#include "sim/camera/trace_writer.h"
#include "sim/camera/vcd_writer.h"
#include "tests/common/lib_fixture.h"

namespace {

constexpr unsigned kBus = 0;

std::string run_command(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

// The script's transfers as the decode prints them: a refused one as the
// NACK of its address.
std::string script_transfers(const std::string &script)
{
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        at = end == std::string::npos ? script.size() : end + 1;
        const size_t failed = line.find("): i2ctransfer -y ");
        if (line.rfind("i2ctransfer ", 0) == 0) {
            out += line + "\n";
        } else if (line.rfind("# failed (", 0) == 0 && failed != std::string::npos) {
            const size_t addr = line.find('@', failed);
            out += "nack " + line.substr(addr + 1, 4) + "\n";
        }
    }
    return out;
}

TEST(VcdSigrok, RefusedFrameWriteIsANackOnItsAddress)
{
    ASSERT_EQ(sim::bus_start(), "");
    simcam::RunConfig cfg;
    cfg.lib_path = vt::test_library_path();
    cfg.frames = 12;
    // After the first write of frame 0, the next write finds no device.
    bool armed = false;
    simcam::RunObserver observer;
    observer.on_event = [&armed](const simcam::LoggedEvent &le) {
        if (!armed && le.phase == simcam::Phase::Frame && le.event.op == sim::BusOp::Write) {
            armed = true;
            sim::fault_write(le.event.bus, 1, ENXIO);
        }
    };
    const simcam::RunResult result = simcam::run_camera(cfg, observer);
    sim::bus_stop();
    ASSERT_TRUE(armed) << "no frame wrote the sensor";
    ASSERT_EQ(result.status, simcam::RunStatus::Ok) << result.error;

    simcam::VcdWriter w;
    std::string vcd = simcam::vcd_head(cfg);
    for (const simcam::LoggedEvent &le : result.events) {
        vcd += simcam::vcd_lines(w, le);
    }
    vcd += simcam::vcd_tail(w);
    const std::string path = ::testing::TempDir() + "vcd_nack_test.vcd";
    std::ofstream(path) << vcd;
    const std::string decoded = run_command(std::string(VM415K_SIGROK_CLI) + " -I vcd -i " + path +
                                            " -P i2c:scl=scl:sda=sda -A i2c | sh " VM415K_VCD_ANNOTATIONS " 0");
    const std::string expected = script_transfers(simcam::trace_script(result, cfg));
    EXPECT_NE(expected.find("nack 0x30\n"), std::string::npos) << "no write was refused";
    EXPECT_EQ(decoded, expected);
    std::remove(path.c_str());
}

// A combined read as I2C_RDWR puts it on the wire, and two refused writes,
// read by sigrok-cli: the repeated start, the read's address and bytes, the
// host's NACK of the last byte read, the refused address's NACK, and a NACK
// on the first byte written, after which the master stops.
TEST(VcdSigrok, CombinedReadAndRefusedWrite)
{
    simcam::RunConfig cfg;
    cfg.pipes = {{0, 0}};
    simcam::VcdWriter w;
    std::string vcd = simcam::vcd_head(cfg);
    vcd += simcam::vcd_transfer(w, 100, {{0x30, false, {0x3e, 0x00}}, {0x30, true, {0x12, 0x34}}});
    vcd += simcam::vcd_transfer(w, 2000, {{0x30, false, {0x01, 0x00, 0x01}}}, simcam::Refusal::Address);
    vcd += simcam::vcd_transfer(w, 3000, {{0x30, false, {0x3e, 0x01, 0x8c}}}, simcam::Refusal::Data);
    vcd += simcam::vcd_tail(w);
    const std::string path = ::testing::TempDir() + "vcd_read_test.vcd";
    std::ofstream(path) << vcd;
    const std::string ann = run_command(std::string(VM415K_SIGROK_CLI) + " -I vcd -i " + path +
                                        " -P i2c:scl=scl:sda=sda -A i2c=start:repeat-start:stop:ack:nack:address-read:"
                                        "address-write:data-read:data-write");
    EXPECT_EQ(ann, "i2c-1: Start\ni2c-1: Write\ni2c-1: Address write: 30\ni2c-1: ACK\ni2c-1: Data write: 3E\n"
                   "i2c-1: ACK\ni2c-1: Data write: 00\ni2c-1: ACK\ni2c-1: Start repeat\ni2c-1: Read\n"
                   "i2c-1: Address read: 30\ni2c-1: ACK\ni2c-1: Data read: 12\ni2c-1: ACK\ni2c-1: Data read: 34\n"
                   "i2c-1: NACK\ni2c-1: Stop\ni2c-1: Start\ni2c-1: Write\ni2c-1: Address write: 30\n"
                   "i2c-1: NACK\ni2c-1: Stop\ni2c-1: Start\ni2c-1: Write\ni2c-1: Address write: 30\n"
                   "i2c-1: ACK\ni2c-1: Data write: 3E\ni2c-1: NACK\ni2c-1: Stop\n");
    // The decode of the project's tests reads it as the script gives it.
    const std::string decoded = run_command(std::string(VM415K_SIGROK_CLI) + " -I vcd -i " + path +
                                            " -P i2c:scl=scl:sda=sda -A i2c | sh " VM415K_VCD_ANNOTATIONS " 0");
    EXPECT_EQ(decoded, "i2ctransfer -y 0 w2@0x30 0x3e 0x00 r2\nnack 0x30\nnack 0x30\n");
    std::remove(path.c_str());
}

} // namespace
