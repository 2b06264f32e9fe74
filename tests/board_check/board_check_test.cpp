// vm415k-check on the virtual sensor: the whole check in process, with the
// real library loaded, against a healthy sensor and against each fault a
// board can have (no node, no sensor, a refused write at a chosen position,
// a register that reads back wrong, a fault of the per-frame path).
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sensor_ctl/vm415k_sensor.h"
#include "sim/bus/sim_bus.h"
#include "tests/common/modes.h"
#include "tools/board_check/board_check.h"
#include "tools/board_check/registers.h"
#include "tools/board_check/result.h"
#include "tools/board_check/status.h"

namespace {

namespace sensor = vm415k::sensor;

// The sensor object's size on this processor: nine entry points.
#if __SIZEOF_POINTER__ == 8
#define SIZE_OF_SNS_OBJ "72"
#else
#define SIZE_OF_SNS_OBJ "36"
#endif

constexpr unsigned kBus = 3;
constexpr size_t kPowerOnWrites = sensor::kPowerOnLinear1080p30Count;
constexpr size_t kLinearSlots = 8;
constexpr size_t kWdrSlots = 15;

struct Outcome {
    int status = -1;
    std::string report;
};

// A register write that reached the sensor, from the bus log.
struct Written {
    uint16_t reg;
    uint8_t value;
};

class BoardCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim::bus_start(), "");
        ASSERT_EQ(sim::bus_add(kBus), "");
    }
    void TearDown() override
    {
        sim::bus_set_write_hook(nullptr);
        sim::bus_stop();
    }

    static bc::Options options(vt::Mode mode = vt::kLinear, int32_t pipe = 0, bool json = false)
    {
        bc::Options opt;
        opt.lib_path = VM415K_LIB_PATH;
        opt.bus = kBus;
        opt.bus_given = true;
        opt.pipe = pipe;
        opt.mode = mode;
        opt.json = json;
        return opt;
    }

    static Outcome run(const bc::Options &opt)
    {
        char *text = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&text, &len);
        Outcome o;
        o.status = bc::run_check(opt, out);
        fclose(out);
        o.report.assign(text, len);
        free(text);
        return o;
    }

    // The successful register writes of the log, in order.
    static std::vector<Written> writes_on_bus()
    {
        std::vector<Written> out;
        for (const sim::BusEvent &e : sim::bus_events()) {
            if (e.op == sim::BusOp::Write && e.result == 3 && e.bytes.size() == 3) {
                out.push_back({static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]), e.bytes[2]});
            }
        }
        return out;
    }
};

// The lines of a report, for finding one that starts with a step's header.
std::string line_starting(const std::string &report, const std::string &start)
{
    size_t pos = 0;
    while (pos < report.size()) {
        const size_t end = report.find('\n', pos);
        const std::string line = report.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.rfind(start, 0) == 0) {
            return line;
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return "";
}

const char *const kStepHeads[] = {
    "step 1 device node: ", "step 2 sensor answers: ", "step 3 bring-up: ", "step 4 read-back: ",
    "step 5 per-frame path: ",
};

// ---- a healthy sensor ------------------------------------------------------------

struct HealthyCase {
    vt::Mode mode;
    int32_t pipe;
    size_t bring_up_writes;
    size_t read_back_regs;
    const char *banner; // the library's, quoted under step 3
};

TEST_F(BoardCheck, EveryStepPassesOnAHealthySensor)
{
    // Linear: 175 power-on writes touch 172 registers (0x0100, 0x36e9 and
    // 0x37f9 twice); the 8 slots add 7 (0x3e01 is in the sequence). WDR: the
    // 15 slots only.
    const HealthyCase cases[] = {
        {vt::kLinear, 0, kPowerOnWrites + kLinearSlots, 179,
         "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!==="},
        {vt::kLinear, 2, kPowerOnWrites + kLinearSlots, 179,
         "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!==="},
        // A WDR bring-up leaves the sensor in standby: not healthy (the
        // fault table below has it).
    };
    for (const HealthyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode->cli_name << ", pipe "
                                        << c.pipe);
        sim::bus_reset();
        sim::sensor_fill(kBus, 0);
        const Outcome o = run(options(c.mode, c.pipe));
        EXPECT_EQ(o.status, bc::kExitPass) << o.report;
        for (const char *head : kStepHeads) {
            EXPECT_EQ(line_starting(o.report, head).rfind(std::string(head) + "PASS", 0), 0u) << head << "\n"
                                                                                               << o.report;
        }
        EXPECT_NE(o.report.find("vm415k_init: " + std::to_string(c.bring_up_writes) +
                                " register writes, all acknowledged; the sensor streams (0x0100 reads 0x01)"),
                  std::string::npos)
            << o.report;
        EXPECT_NE(o.report.find(std::to_string(c.read_back_regs) + " registers hold the last value"), std::string::npos)
            << o.report;
        EXPECT_NE(o.report.find("verdict: PASS"), std::string::npos);
        // The library's bring-up really ran on this sensor, and the check
        // took its banner (the report quotes it; it is not on the check's
        // own standard output).
        if (c.mode == vt::kLinear) {
            EXPECT_EQ(sim::sensor_reg(kBus, sensor::kRegStreaming.addr), 1);
            EXPECT_EQ(sim::sensor_reg(kBus, 0x3253), 0x0c);
        }
        EXPECT_NE(o.report.find(std::string("\n    library: ") + c.banner + "\n"), std::string::npos) << o.report;
        EXPECT_EQ(sim::bus_open_descriptors(kBus), 0) << "the check left a descriptor open";
    }
}

TEST_F(BoardCheck, ThePerFrameSweepMovesFrameLengthExposureAndBothGains)
{
    const Outcome o = run(options());
    ASSERT_EQ(o.status, bc::kExitPass) << o.report;
    // What the firmware wrote after bring-up (175 + 8 writes).
    const std::vector<Written> all = writes_on_bus();
    ASSERT_GT(all.size(), kPowerOnWrites + kLinearSlots);
    std::vector<uint16_t> regs;
    for (size_t i = kPowerOnWrites + kLinearSlots; i < all.size(); ++i) {
        regs.push_back(all[i].reg);
    }
    for (uint16_t reg : {0x320e, 0x320f, 0x3e01, 0x3e02, 0x3e07, 0x3e09}) {
        EXPECT_NE(std::find(regs.begin(), regs.end(), reg), regs.end()) << std::hex << "0x" << reg << " never written";
    }
    EXPECT_NE(o.report.find("firmware writes (0 after a frame delay), each acknowledged and read back"),
              std::string::npos)
        << o.report;
}

TEST_F(BoardCheck, WdrSlotsWithAFrameDelayGoOutTwoFramesLate)
{
    // The run fails at bring-up (standby, see the fault table); the
    // per-frame path runs all the same.
    const Outcome o = run(options(vt::kWdr));
    ASSERT_EQ(o.status, bc::kExitFail) << o.report;
    // Slots 13 and 14 (0x3e23/0x3e24) follow the frame rate with a delay of 2.
    const std::string line = line_starting(o.report, "step 5 per-frame path: PASS");
    ASSERT_NE(line, "") << o.report;
    EXPECT_EQ(line.find("(0 after a frame delay)"), std::string::npos) << line;
    bool limit_written = false;
    const std::vector<Written> all = writes_on_bus();
    for (size_t i = kWdrSlots; i < all.size(); ++i) {
        limit_written |= all[i].reg == 0x3e23 || all[i].reg == 0x3e24;
    }
    EXPECT_TRUE(limit_written);
}

// ---- the sensor's past ---------------------------------------------------------------

// The verdict is the library's, whatever the sensor did before the check: a
// sensor left streaming by an earlier run reads "streaming" after a bring-up
// that starts nothing, so the reading alone must not pass step 3.
TEST_F(BoardCheck, TheBringUpVerdictDoesNotDependOnTheSensorsPast)
{
    struct Past {
        const char *name;
        std::function<void()> make;
        bool streaming; // before the check
    };
    const Past pasts[] = {
        {"standby", [] { sim::sensor_poke(kBus, sensor::kRegStreaming.addr, sensor::kStreamingOff); }, false},
        {"streaming", [] { sim::sensor_poke(kBus, sensor::kRegStreaming.addr, sensor::kStreamingOn); }, true},
        // What a user meets: a linear check, then a WDR check on the same sensor.
        {"after a linear check", [] { ASSERT_EQ(run(options()).status, bc::kExitPass); }, true},
    };
    struct ModeCase {
        vt::Mode mode;
        int status;
        const char *step3; // from standby
        const char *step3_streaming; // from a streaming sensor
    };
    const ModeCase modes[] = {
        {vt::kLinear, bc::kExitPass,
         "step 3 bring-up: PASS: vm415k_init: 183 register writes, all acknowledged; the sensor streams (0x0100 reads "
         "0x01)",
         "step 3 bring-up: PASS: vm415k_init: 183 register writes, all acknowledged; the sensor streams (0x0100 reads "
         "0x01)"},
        {vt::kWdr, bc::kExitFail,
         "step 3 bring-up: FAIL: this library writes no power-on sequence for 2-to-1 line WDR: the sensor stays in "
         "standby",
         "step 3 bring-up: FAIL: this library writes no power-on sequence for 2-to-1 line WDR: it does not start the "
         "sensor, which was streaming before the check"},
    };
    for (const ModeCase &m : modes) {
        for (const Past &p : pasts) {
            SCOPED_TRACE(testing::Message() << m.mode->cli_name << ", " << p.name);
            sim::bus_reset();
            sim::sensor_fill(kBus, 0);
            p.make();
            const Outcome o = run(options(m.mode));
            EXPECT_EQ(o.status, m.status) << o.report;
            EXPECT_EQ(line_starting(o.report, "step 3 bring-up: "), p.streaming ? m.step3_streaming : m.step3)
                << o.report;
            const char *before = "0x0100 read 0x01 before bring-up: the sensor was streaming before the check";
            EXPECT_EQ(o.report.find(before) != std::string::npos, p.streaming) << o.report;
            EXPECT_EQ(o.report.find("the sensor is streaming before the check") != std::string::npos, p.streaming)
                << "step 2 says what it read\n"
                << o.report;
            if (m.mode == vt::kWdr) {
                EXPECT_NE(o.report.find("verdict: FAIL at step 3 (bring-up)"), std::string::npos) << o.report;
                EXPECT_NE(o.report.find("the library wrote no 0x0100 = 0x01"), std::string::npos) << o.report;
            }
            // The same verdict as JSON; in WDR the sensor stays as it was
            // found, since the library neither starts nor stops it there.
            const Outcome j = run(options(m.mode, 0, true));
            EXPECT_EQ(j.status, m.status) << j.report;
            EXPECT_EQ(sim::sensor_reg(kBus, sensor::kRegStreaming.addr),
                      m.mode == vt::kLinear || p.streaming ? sensor::kStreamingOn : sensor::kStreamingOff);
        }
    }
}

// ---- faults ----------------------------------------------------------------------

struct FaultCase {
    const char *name;
    std::function<void()> plant;
    int failed_step;                 // 1 to 5
    std::vector<const char *> text;  // in the report
    std::vector<int> passed;         // steps that still pass
    vt::Mode mode = vt::kLinear;
};

TEST_F(BoardCheck, EachFaultGivesItsStepMessageAndStatus)
{
    const FaultCase cases[] = {
        {"node absent", [] { sim::fault_node_absent(kBus, true); }, 1,
         {"step 1 device node: FAIL: cannot open /dev/i2c-3 read-write: No such file or directory (errno 2)",
          "fix: load i2c-dev", "step 2 sensor answers: SKIPPED: not run: step 1 did not pass",
          "step 5 per-frame path: SKIPPED", "verdict: FAIL at step 1 (device node)"},
         {}},
        {"sensor absent", [] { sim::fault_sensor_absent(kBus, true); }, 2,
         {"step 2 sensor answers: FAIL: no answer at 0x30 on /dev/i2c-3: reading register 0x0100 failed: No such "
          "device or address",
          "fix: the sensor is absent or unpowered", "step 3 bring-up: SKIPPED"},
         {1}},
        // The node opens, but the library cannot address the sensor on it.
        {"I2C_SLAVE_FORCE refused", [] { sim::fault_slave_force(kBus, EBUSY); }, 2,
         {"step 2 sensor answers: FAIL: the library could not open and address /dev/i2c-3 "
          "(vm415k_i2c_init returned -1)",
          "library: [Func]:vm415k_i2c_init [Line]:67 [Info]:I2C_SLAVE_FORCE error!"},
         {1}},
        // The node opens but is no i2c adapter (a serial port, a misnumbered
        // node), or one that does SMBus only.
        {"node is no i2c adapter", [] { sim::fault_adapter_funcs(kBus, ENOTTY); }, 1,
         {"step 1 device node: FAIL: /dev/i2c-3 is not an i2c-dev adapter: it refuses I2C_FUNCS: Inappropriate "
          "ioctl for device",
          "step 2 sensor answers: SKIPPED"},
         {}},
        {"adapter without plain I2C", [] { sim::fault_adapter_funcs(kBus, 0, 0x0eff0000ul); }, 1,
         {"step 1 device node: FAIL: /dev/i2c-3 does no plain I2C transfers (I2C_FUNCS 0x0eff0000 lacks "
          "I2C_FUNC_I2C)"},
         {}},
        // Read 1 is step 2's, read 2 the streaming register after bring-up,
        // read 3 the read-back of the first register.
        {"read-back read fails", [] { sim::fault_read(kBus, 3); }, 4,
         {"step 4 read-back: FAIL: 1 of 179 registers", "0x0100: wrote 0x01, read failed: Remote I/O error"},
         {1, 2, 3, 5}},
        {"streaming read after bring-up fails", [] { sim::fault_read(kBus, 2); }, 3,
         {"step 3 bring-up: FAIL: reading the streaming register 0x0100 after bring-up failed: Remote I/O error"},
         {1, 2, 4, 5}},
        // In WDR the library writes no power-on sequence: every write is
        // acknowledged and read back, and the sensor never streams.
        {"wdr: no power-on sequence",
         [] { sim::sensor_poke(kBus, sensor::kRegStreaming.addr, 0); }, 3,
         {"step 3 bring-up: FAIL: this library writes no power-on sequence for 2-to-1 line WDR: the sensor stays in "
          "standby",
          "0x0100 reads 0x00 after vm415k_init: standby",
          "library: === NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===",
          "verdict: FAIL at step 3 (bring-up): this library writes no power-on sequence for 2-to-1 line WDR"},
         {1, 2, 4, 5}, vt::kWdr},
        // Linear: the sequence starts streaming, but the sensor drops back
        // to standby at once.
        {"sensor falls back to standby",
         [] {
             sim::bus_set_write_hook([](unsigned bus, uint16_t addr, uint8_t value) {
                 if (addr == sensor::kRegStreaming.addr && value == sensor::kStreamingOn) {
                     sim::sensor_poke(bus, addr, sensor::kStreamingOff);
                 }
             });
         },
         3,
         {"step 3 bring-up: FAIL: the sensor stays in standby: 0x0100 reads 0x00 after the power-on sequence started "
          "it",
          "step 4 read-back: FAIL", "0x0100: wrote 0x01, reads 0x00"},
         {1, 2, 5}},
        // Position 6 is 0x3200 = 0x00: the register holds 0 anyway, so only
        // the write itself shows the fault.
        {"write 6 refused", [] { sim::fault_write(kBus, 6); }, 3,
         {"step 3 bring-up: FAIL: 1 of 183 register writes refused (the library's \"I2C_WRITE error!\" lines); "
          "first: register 0x3200",
          "first refused: register 0x3200 = 0x00 (power-on write 6 of 175): Remote I/O error",
          "library: [Func]:vm415k_write_register [Line]:202 [Info]:I2C_WRITE error!", "fix: writes that fail"},
         {1, 2, 4, 5}},
        // The first write of 0x0100 (standby) is refused: 0x0100 ends at 1
        // all the same, so read-back cannot see it.
        {"write 1 refused", [] { sim::fault_write(kBus, 1); }, 3,
         {"first refused: register 0x0100 = 0x00 (power-on write 1 of 175)"},
         {1, 2, 4, 5}},
        // The last power-on write starts streaming: refused, the sensor stays
        // in standby, which read-back shows as well.
        {"write 175 refused", [] { sim::fault_write(kBus, 175); }, 3,
         {"first refused: register 0x0100 = 0x01 (power-on write 175 of 175)",
          "step 4 read-back: FAIL: 1 of 179 registers do not hold the last value",
          "0x0100: wrote 0x01, reads 0x00"},
         {1, 2, 5}},
        {"slot re-write refused", [] { sim::fault_write(kBus, 176); }, 3,
         {"first refused: register 0x3e00 = 0x00 (register-sync slot 0)"},
         {1, 2, 4, 5}},
        {"every write refused", [] { sim::fault_write(kBus, sim::kEveryTransfer); }, 3,
         {"183 of 183 register writes refused", "library: ... 179 more line(s)",
          "step 4 read-back: FAIL", "step 5 per-frame path: FAIL"},
         {1, 2}},
        {"register reads back wrong",
         [] {
             sim::bus_set_write_hook([](unsigned bus, uint16_t addr, uint8_t value) {
                 if (addr == 0x3253) {
                     sim::sensor_poke(bus, addr, static_cast<uint8_t>(value ^ 0x01));
                 }
             });
         },
         4,
         {"step 4 read-back: FAIL: 1 of 179 registers do not hold the last value the power-on sequence and the "
          "register-sync record wrote",
          "0x3253: wrote 0x0c, reads 0x0d", "fix: a register the sensor acknowledged but does not hold"},
         {1, 2, 3, 5}},
        // The first write after bring-up is the firmware's first per-frame write.
        {"per-frame write refused", [] { sim::fault_write(kBus, 184); }, 5,
         {"step 5 per-frame path: FAIL: 1 of", "refused: Remote I/O error", "collected at frame 1"},
         {1, 2, 3, 4}},
        {"per-frame gain does not hold",
         [] {
             sim::bus_set_write_hook([](unsigned bus, uint16_t addr, uint8_t value) {
                 // Bring-up writes 0x3e09 = 0; a gain step later does not hold.
                 if (addr == 0x3e09 && value != 0) {
                     sim::sensor_poke(bus, addr, 0);
                 }
             });
         },
         5, {"step 5 per-frame path: FAIL", "0x3e09: slot 5 at frame"}, {1, 2, 3, 4}},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim::bus_reset();
        sim::bus_set_write_hook(nullptr);
        sim::sensor_fill(kBus, 0);
        c.plant();
        const Outcome o = run(options(c.mode));
        EXPECT_EQ(o.status, bc::kExitFail) << o.report;
        const std::string failed = line_starting(o.report, kStepHeads[c.failed_step - 1]);
        EXPECT_EQ(failed.find("FAIL"), std::string(kStepHeads[c.failed_step - 1]).size()) << o.report;
        EXPECT_NE(o.report.find("verdict: FAIL at step " + std::to_string(c.failed_step)), std::string::npos)
            << o.report;
        for (const char *t : c.text) {
            EXPECT_NE(o.report.find(t), std::string::npos) << "missing: " << t << "\n" << o.report;
        }
        for (int s : c.passed) {
            EXPECT_EQ(line_starting(o.report, kStepHeads[s - 1]).find("PASS"),
                      std::string(kStepHeads[s - 1]).size())
                << "step " << s << "\n" << o.report;
        }
        EXPECT_EQ(sim::bus_open_descriptors(kBus), 0) << "the check left a descriptor open";
    }
}

// ---- JSON and set-up errors ----------------------------------------------------------

TEST_F(BoardCheck, JsonCarriesTheSameResultAsOneObject)
{
    Outcome pass = run(options(vt::kLinear, 0, true));
    EXPECT_EQ(pass.status, bc::kExitPass);
    sim::fault_sensor_absent(kBus, true);
    Outcome fail = run(options(vt::kLinear, 0, true));
    EXPECT_EQ(fail.status, bc::kExitFail);
    for (const Outcome *o : {&pass, &fail}) {
        // One line, one object: a board farm reads it with any JSON parser.
        ASSERT_FALSE(o->report.empty());
        EXPECT_EQ(o->report.front(), '{');
        EXPECT_EQ(o->report.substr(o->report.size() - 2), "}\n");
        EXPECT_EQ(o->report.find('\n'), o->report.size() - 1) << o->report;
        EXPECT_NE(o->report.find("\"tool\":\"vm415k-check\",\"version\":\"" VM415K_VERSION "\""), std::string::npos);
    }
    EXPECT_NE(pass.report.find("\"verdict\":\"pass\",\"exit_status\":0,\"steps\":[{\"step\":1"), std::string::npos)
        << pass.report;
    EXPECT_NE(fail.report.find("\"verdict\":\"fail\",\"exit_status\":1,\"failed_step\":2"), std::string::npos)
        << fail.report;
    EXPECT_NE(fail.report.find("{\"step\":2,\"name\":\"sensor answers\",\"status\":\"fail\",\"summary\":\"no answer "
                               "at 0x30"),
              std::string::npos)
        << fail.report;
    EXPECT_NE(fail.report.find("{\"step\":3,\"name\":\"bring-up\",\"status\":\"skipped\""), std::string::npos);
    // The library's own lines land in JSON strings escaped, quotes included.
    sim::fault_sensor_absent(kBus, false);
    sim::fault_write(kBus, 6);
    const Outcome quoted = run(options(vt::kLinear, 0, true));
    EXPECT_NE(quoted.report.find("(the library's \\\"I2C_WRITE error!\\\" lines)"), std::string::npos)
        << quoted.report;
}

TEST_F(BoardCheck, ALibraryThatCannotBeUsedIsASetUpError)
{
    struct Case {
        const char *lib;
        const char *text;
    };
    const Case cases[] = {
        {"/nonexistent/libsns_vm415k.so.1",
         "verdict: ERROR: cannot load the sensor library: /nonexistent/libsns_vm415k.so.1: cannot open shared object "
         "file"},
        {"libm.so.6", "verdict: ERROR: libm.so.6 has no stSnsVm415kObj: not the VM415K sensor library"},
        // The right names with other things behind them: refused before
        // anything is called through them (the first used to crash).
        {VM415K_LOOKALIKE_small_object,
         "stSnsVm415kObj is 8 bytes where the interface gives " SIZE_OF_SNS_OBJ ": not the VM415K sensor library"},
        {VM415K_LOOKALIKE_short_table,
         "g_aunVm415kBusInfo is 16 bytes where the interface gives 4: not the VM415K sensor library"},
        {VM415K_LOOKALIKE_data_for_code, "vm415k_read_register is not code: not the VM415K sensor library"},
        {VM415K_LOOKALIKE_foreign, "takes stSnsVm415kObj from "},
    };
    for (const Case &c : cases) {
        bc::Options opt = options();
        opt.lib_path = c.lib;
        const Outcome o = run(opt);
        EXPECT_EQ(o.status, bc::kExitSetup) << o.report;
        EXPECT_NE(o.report.find(c.text), std::string::npos) << o.report;
        EXPECT_NE(o.report.find("step 1 device node: SKIPPED"), std::string::npos) << o.report;
        EXPECT_TRUE(sim::bus_events().empty()) << "nothing touches the bus before the library is there";
        // A file that is there, but not the library: no hint to install it.
        if (std::string(c.lib).rfind("/nonexistent/", 0) != 0) {
            EXPECT_EQ(o.report.find("fix:"), std::string::npos) << o.report;
        }
    }
}

// A library the loader cannot find (a build tree with nothing installed, a
// wrong path) gets the way out: --lib, or the package.
TEST_F(BoardCheck, ALibraryThatCannotBeFoundGetsAHint)
{
    const char *const absent[] = {
        "/nonexistent/libsns_vm415k.so.1",
        "libsns_vm415k_absent.so.1", // a name the loader searches for, as the installed default is
    };
    const std::string hint = "give the sensor library's path with --lib PATH (in a build tree: --lib "
                             "BUILD/libsns_vm415k.so.1), or install the library package (" VM415K_LIBRARY_PACKAGE ")";
    for (const char *lib : absent) {
        SCOPED_TRACE(lib);
        bc::Options opt = options();
        opt.lib_path = lib;
        const Outcome o = run(opt);
        EXPECT_EQ(o.status, bc::kExitSetup) << o.report;
        EXPECT_NE(o.report.find("cannot open shared object file"), std::string::npos) << o.report;
        EXPECT_NE(o.report.find("\n    fix: " + hint), std::string::npos) << o.report;
        opt.json = true;
        const Outcome j = run(opt);
        EXPECT_NE(j.report.find("\",\"fix\":\"" + hint), std::string::npos) << j.report;
        EXPECT_EQ(j.report.find('\n'), j.report.size() - 1) << "one line";
    }
}

// ---- the report in any state of the standard descriptors and file names -------------------

// Whether text is well-formed UTF-8, as iconv (not the check's own code) sees it.
bool valid_utf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv for UTF-8";
        return false;
    }
    std::string in = text;
    std::vector<char> out(in.size() * 4 + 4);
    char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r != static_cast<size_t>(-1) && il == 0;
}

TEST_F(BoardCheck, JsonIsValidUtf8WhateverTheLibraryPathHolds)
{
    // é: the error text is cut somewhere inside these; one more byte in front
    // moves the cut from between two characters into one.
    std::string long_name = "/nonexistent/";
    std::string long_odd = "/nonexistent/x";
    for (int i = 0; i < 200; ++i) {
        long_name += "\xc3\xa9";
        long_odd += "\xc3\xa9";
    }
    struct Case {
        const char *name;
        std::string lib;
        const char *in_json; // as the JSON shows the path
    };
    const Case cases[] = {
        {"Latin-1 byte", "/tmp/caf\xe9.so", "\"library\":\"/tmp/caf\\ufffd.so\""},
        {"stray continuation byte", "/tmp/x\x80y.so", "\"library\":\"/tmp/x\\ufffdy.so\""},
        {"cut 3-byte character", "/tmp/\xe2\x82.so", "\"library\":\"/tmp/\\ufffd\\ufffd.so\""},
        {"overlong slash", "/tmp/\xc0\xaf.so", "\"library\":\"/tmp/\\ufffd\\ufffd.so\""},
        {"control characters", "/tmp/a\tb\x01.so", "\"library\":\"/tmp/a\\u0009b\\u0001.so\""},
        {"UTF-8 kept", "/tmp/\xe2\x82\xac.so", "\"library\":\"/tmp/\xe2\x82\xac.so\""},
        {"long text cut", long_name, "\"error\":\"cannot load the sensor library: /nonexistent/\xc3\xa9"},
        {"long text cut inside a character", long_odd,
         "\"error\":\"cannot load the sensor library: /nonexistent/x\xc3\xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bc::Options opt = options(vt::kLinear, 0, true);
        opt.lib_path = c.lib.c_str();
        const Outcome o = run(opt);
        EXPECT_EQ(o.status, bc::kExitSetup);
        EXPECT_TRUE(valid_utf8(o.report)) << o.report;
        EXPECT_NE(o.report.find(c.in_json), std::string::npos) << o.report;
        EXPECT_EQ(o.report.find('\n'), o.report.size() - 1) << "one line";
        // The text report cuts the long error at a character too.
        opt.json = false;
        const Outcome text = run(opt);
        const std::string verdict = line_starting(text.report, "verdict: ERROR: ");
        if (c.lib == long_name || c.lib == long_odd) {
            // Cut at a character: no replaced half of one at the end.
            EXPECT_EQ(o.report.find("\\ufffd"), std::string::npos) << o.report;
            EXPECT_TRUE(valid_utf8(verdict)) << verdict;
            EXPECT_LT(verdict.size(), c.lib.size()) << "the error text is bounded";
        }
    }
}

TEST(CheckText, CutTextEndsOnACharacterBoundary)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"ab\xc3", "ab"},               // first byte of é
        {"ab\xc3\xa9", "ab\xc3\xa9"},    // é whole
        {"ab\xe2\x82", "ab"},           // two bytes of €
        {"ab\xf0\x9f\x98", "ab"},       // three bytes of a 4-byte character
        {"ab\xf0\x9f\x98\x80", "ab\xf0\x9f\x98\x80"},
        {"ab\xe9z", "ab\xe9z"},         // a Latin-1 byte inside is no cut character: JSON replaces it
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[16];
        snprintf(buf, sizeof buf, "%s", c.in);
        bc::utf8_cut_partial(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

std::string fd_name(int fd)
{
    char path[64];
    char target[512] = "";
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "closed";
}

// Whether fd is closed, or one of the bus emulation's own (its sockets and
// its event loop's eventfd, made on a worker thread of this process at any
// time and landing on the lowest free descriptor).
bool closed_or_emulation(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return true;
    }
    return S_ISSOCK(st.st_mode) || fd_name(fd).rfind("anon_inode:", 0) == 0;
}

// Runs the check with descriptor 1 on a file of the test's and descriptor 2
// closed, as "vm415k-check ... 2>&-" starts it; afterwards 1 must still be
// that file and 2 closed again, and the library's lines must be in neither.
TEST_F(BoardCheck, CaptureNeverTakesTheStandardDescriptors)
{
    struct Case {
        const char *name;
        bool close_out;
        bool close_err;
    };
    const Case cases[] = {
        {"standard error closed", false, true},
        {"standard output closed", true, false},
        {"both closed", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::bus_reset();
        sim::sensor_fill(kBus, 0);
        fflush(stdout);
        fflush(stderr);
        const int keep_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
        const int keep_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(keep_out, 0);
        ASSERT_GE(keep_err, 0);
        FILE *file = tmpfile();
        ASSERT_NE(file, nullptr);
        const int file_fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 10);
        if (c.close_out) {
            close(STDOUT_FILENO);
        } else {
            dup2(file_fd, STDOUT_FILENO);
        }
        if (c.close_err) {
            close(STDERR_FILENO);
        } else {
            dup2(file_fd, STDERR_FILENO);
        }
        const Outcome o = run(options());
        // Closed again afterwards; on the emulated bus the emulation may
        // have taken a closed one for itself meanwhile (a board has no
        // such thing; the program holds 0 to 2 on /dev/null).
        const bool out_closed = closed_or_emulation(STDOUT_FILENO);
        const bool err_closed = closed_or_emulation(STDERR_FILENO);
        const std::string err_fd_name = fd_name(STDERR_FILENO);
        if (!c.close_out) {
            (void)!write(STDOUT_FILENO, "marker\n", 7);
        }
        dup2(keep_out, STDOUT_FILENO);
        dup2(keep_err, STDERR_FILENO);
        close(keep_out);
        close(keep_err);
        EXPECT_EQ(out_closed, c.close_out) << "descriptor 1 as it was";
        EXPECT_EQ(err_closed, c.close_err) << "descriptor 2 as it was: " << err_fd_name;
        std::string in_file;
        char buf[4096];
        ssize_t n;
        for (off_t off = 0; (n = pread(file_fd, buf, sizeof buf, off)) > 0; off += n) {
            in_file.append(buf, static_cast<size_t>(n));
        }
        close(file_fd);
        fclose(file);
        EXPECT_EQ(in_file, c.close_out ? "" : "marker\n") << "the library's lines are the report's, not the file's";
        EXPECT_EQ(o.status, bc::kExitPass) << o.report;
        EXPECT_NE(o.report.find("library: === Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!==="), std::string::npos)
            << o.report;
    }
}

// ---- --status: the present state, read only ------------------------------------------------

struct RegPoke {
    uint16_t addr;
    uint8_t value;
};

// What --status prints and does to the bus.
struct StatusOutcome {
    int status = -1;
    std::string report;
    std::vector<sim::BusEvent> events;
    bool registers_unchanged = false;
};

StatusOutcome run_status(const bc::Options &opt)
{
    std::vector<uint8_t> before(sim::kSensorRegisters);
    for (size_t a = 0; a < before.size(); ++a) {
        before[a] = sim::sensor_reg(kBus, static_cast<uint16_t>(a));
    }
    sim::bus_clear_events();
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    StatusOutcome o;
    o.status = bc::run_status(opt, out);
    fclose(out);
    o.report.assign(text, len);
    free(text);
    o.events = sim::bus_events();
    o.registers_unchanged = true;
    for (size_t a = 0; a < before.size(); ++a) {
        o.registers_unchanged &= before[a] == sim::sensor_reg(kBus, static_cast<uint16_t>(a));
    }
    return o;
}

// Every transaction is one combined read of one register: a 2-byte address
// write and a 1-byte read to 0x30. Nothing else reaches the sensor.
void expect_read_only(const StatusOutcome &o, size_t registers)
{
    size_t transfers = 0;
    for (const sim::BusEvent &e : o.events) {
        EXPECT_NE(e.op, sim::BusOp::Write) << sim::describe(e);
        EXPECT_NE(e.op, sim::BusOp::Ioctl) << "no I2C_SLAVE_FORCE or other request: " << sim::describe(e);
        if (e.op != sim::BusOp::Transfer) {
            continue;
        }
        transfers += 1;
        ASSERT_EQ(e.msgs.size(), 2u) << sim::describe(e);
        EXPECT_EQ(e.msgs[0].addr, 0x30);
        EXPECT_EQ(e.msgs[0].flags, 0);
        EXPECT_EQ(e.msgs[0].len, 2);
        EXPECT_EQ(e.msgs[1].flags, 1); // I2C_M_RD
        EXPECT_EQ(e.msgs[1].len, 1);
    }
    EXPECT_EQ(transfers, registers);
    EXPECT_TRUE(o.registers_unchanged);
}

TEST_F(BoardCheck, StatusPrintsThePresentStateInSensorTermsAndWritesNothing)
{
    struct Case {
        const char *name;
        vt::Mode mode;
        std::vector<RegPoke> regs;
        std::vector<const char *> text;
        size_t registers; // read, one transfer each
    };
    // 0x3e00..0x3e02 = 00 87 70: 2167 half-lines; 0x320e/f = 04 65: 1125 lines.
    const std::vector<RegPoke> linear = {{0x0100, 0x01}, {0x3e00, 0x00}, {0x3e01, 0x87}, {0x3e02, 0x70},
                                         {0x3e06, 0x00}, {0x3e07, 0xdc}, {0x3e09, 0x43}, {0x320e, 0x04},
                                         {0x320f, 0x65}};
    std::vector<RegPoke> wdr = linear;
    for (const RegPoke &p : std::vector<RegPoke>{{0x320e, 0x08}, {0x320f, 0xca}, {0x3e04, 0x08}, {0x3e05, 0x80},
                                                 {0x3e10, 0x01}, {0x3e11, 0x80}, {0x3e12, 0x40}, {0x3e23, 0x00},
                                                 {0x3e24, 0x88}}) {
        wdr.push_back(p);
    }
    std::vector<RegPoke> odd = linear;
    odd.push_back({0x0100, 0x00});
    odd.push_back({0x3e09, 0x44});
    odd.push_back({0x3e01, 0xff}); // 0x0ff70 >> 4 = 4087 half-lines, beyond 2 x 1125 - 8
    const Case cases[] = {
        {"linear", vt::kLinear, linear,
         {"sensor state on /dev/i2c-3 at 0x30, linear mode (33750 lines/s); read only",
          "streaming:           on (0x0100 = 0x01)\n", "exposure:            1083.5 lines (32103.7 us)\n",
          "analogue gain:       7.24x (17.19 dB), code 0x43\n", "digital gain:        1.72x (4.70 dB), code 0x00dc\n",
          "total gain:          12.44x (21.90 dB)\n", "frame length:        1125 lines = 30.00 fps\n"},
         9},
        {"wdr", vt::kWdr, wdr,
         {"wdr mode (67500 lines/s)", "exposure:            1083.5 lines (16051.9 us)\n",
          "frame length:        2250 lines = 30.00 fps\n", "short exposure:      68.0 lines (1007.4 us)\n",
          "short analogue gain: 1.81x (5.15 dB), code 0x40\n", "short digital gain:  2.00x (6.02 dB), code 0x0180\n",
          "short limit:         136 lines (2014.8 us)\n"},
         16},
        {"standby, a code that is no step, an exposure beyond the frame", vt::kLinear, odd,
         {"streaming:           off, standby (0x0100 = 0x00)\n",
          "analogue gain:       code 0x44 is no gain the sensor takes\n",
          "exposure:            2043.5 lines (60548.1 us): longer than the frame allows (at most 1121.0 lines)\n"},
         9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::bus_reset();
        sim::sensor_fill(kBus, 0);
        for (const RegPoke &p : c.regs) {
            sim::sensor_poke(kBus, p.addr, p.value);
        }
        bc::Options opt = options(c.mode);
        opt.status = true;
        const StatusOutcome o = run_status(opt);
        EXPECT_EQ(o.status, bc::kExitPass) << o.report;
        for (const char *t : c.text) {
            EXPECT_NE(o.report.find(t), std::string::npos) << "missing: " << t << "\n" << o.report;
        }
        expect_read_only(o, c.registers);
    }
}

// A frame length the mode never runs at, and a streaming register that holds
// neither 0 nor 1, are flagged in the text and in JSON; the range is the
// mode's, from the standard frame at 30 fps to the frame at its lowest rate.
TEST_F(BoardCheck, StatusFlagsAFrameLengthOutsideTheModeAndAnOddStreamingRegister)
{
    struct Case {
        const char *name;
        vt::Mode mode;
        uint16_t frame_lines;
        uint8_t streaming;
        const char *text;    // the line, or a part of it
        const char *json;    // in the JSON object
        bool flagged;
    };
    const Case cases[] = {
        // A linear frame read with --mode wdr.
        {"wdr, a linear frame", vt::kWdr, 1125, 1,
         "frame length:        1125 lines = 60.00 fps: outside the wdr range 2250 to 4500 lines (15.00 to 30.00 fps)\n",
         "\"frame_lines\":1125,\"fps\":60.000,\"frame_lines_range\":[2250,4500]", true},
        {"wdr, 30 fps", vt::kWdr, 2250, 1, "frame length:        2250 lines = 30.00 fps\n",
         "\"frame_lines_range\":[2250,4500]", false},
        {"wdr, 15 fps", vt::kWdr, 4500, 1, "frame length:        4500 lines = 15.00 fps\n", "\"flags\":[]", false},
        {"wdr, one line beyond 15 fps", vt::kWdr, 4501, 1, "4501 lines = 15.00 fps: outside the wdr range",
         "\"flags\":[\"frame length 4501 lines: outside the wdr range 2250 to 4500 lines", true},
        {"wdr, one line short of 30 fps", vt::kWdr, 2249, 1, "2249 lines = 30.01 fps: outside the wdr range",
         "frame length 2249 lines: outside", true},
        {"linear, 30 fps", vt::kLinear, 1125, 1, "frame length:        1125 lines = 30.00 fps\n",
         "\"frame_lines_range\":[1125,13500],\"streaming_code\":1,\"flags\":[]", false},
        {"linear, 2.5 fps", vt::kLinear, 13500, 1, "frame length:        13500 lines = 2.50 fps\n",
         "\"flags\":[]", false},
        {"linear, beyond 2.5 fps", vt::kLinear, 13501, 1,
         "13501 lines = 2.50 fps: outside the linear range 1125 to 13500 lines (2.50 to 30.00 fps)\n",
         "frame length 13501 lines: outside the linear range", true},
        {"linear, above 30 fps", vt::kLinear, 1124, 1, "1124 lines = 30.03 fps: outside the linear range",
         "frame length 1124 lines", true},
        {"linear, no frame", vt::kLinear, 0, 1, "0 lines: no frame: outside the linear range",
         "frame length 0 lines: outside", true},
        // The streaming register: 0 and 1 are states, anything else is not "on".
        {"streaming 0x5a", vt::kLinear, 1125, 0x5a,
         "streaming:           unknown (0x0100 = 0x5a): 0x5a is neither standby (0x00) nor streaming (0x01)\n",
         "\"streaming\":null,\"exposure\"", true},
        {"streaming 0x5a, its code", vt::kLinear, 1125, 0x5a, "0x0100 = 0x5a",
         "\"streaming_code\":90,\"flags\":[\"streaming: 0x5a is neither standby (0x00) nor streaming (0x01)\"]",
         true},
        {"streaming 0x02", vt::kWdr, 2250, 0x02, "streaming:           unknown (0x0100 = 0x02)",
         "\"streaming_code\":2,\"flags\":[\"streaming: 0x02 is neither standby (0x00) nor streaming (0x01)\"]", true},
        {"streaming 0x01", vt::kLinear, 1125, 0x01, "streaming:           on (0x0100 = 0x01)\n",
         "\"streaming\":true,\"exposure\"", false},
        {"streaming 0x00", vt::kLinear, 1125, 0x00, "streaming:           off, standby (0x0100 = 0x00)\n",
         "\"streaming\":false,\"exposure\"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::bus_reset();
        sim::sensor_fill(kBus, 0);
        sim::sensor_poke(kBus, sensor::kRegStreaming.addr, c.streaming);
        sim::sensor_poke(kBus, 0x320e, static_cast<uint8_t>(c.frame_lines >> 8));
        sim::sensor_poke(kBus, 0x320f, static_cast<uint8_t>(c.frame_lines));
        sim::sensor_poke(kBus, 0x3e07, 0x80); // digital gain 1x
        bc::Options opt = options(c.mode);
        opt.status = true;
        const StatusOutcome o = run_status(opt);
        EXPECT_EQ(o.status, bc::kExitPass) << "the state was read\n" << o.report;
        EXPECT_NE(o.report.find(c.text), std::string::npos) << "missing: " << c.text << "\n" << o.report;
        EXPECT_EQ(o.report.find("outside the") != std::string::npos || o.report.find("unknown (") != std::string::npos,
                  c.flagged)
            << o.report;
        opt.json = true;
        const StatusOutcome j = run_status(opt);
        EXPECT_EQ(j.status, bc::kExitPass);
        EXPECT_NE(j.report.find(c.json), std::string::npos) << "missing: " << c.json << "\n" << j.report;
        EXPECT_EQ(j.report.find("\"flags\":[]") == std::string::npos, c.flagged) << j.report;
        EXPECT_EQ(j.report.find('\n'), j.report.size() - 1) << "one line";
    }
}

// After a whole check (bring-up and the sweep) the state --status prints is
// what the registers hold, decoded here on its own.
TEST_F(BoardCheck, StatusAfterACheckShowsWhatTheRegistersHold)
{
    ASSERT_EQ(run(options()).status, bc::kExitPass);
    auto r = [](uint16_t a) { return static_cast<uint32_t>(sim::sensor_reg(kBus, a)); };
    const uint32_t half_lines = (((r(0x3e00) & 0x0f) << 16) | (r(0x3e01) << 8) | r(0x3e02)) >> 4;
    const uint32_t frame = r(0x320e) << 8 | r(0x320f);
    const double dgain = (r(0x3e06) + 1) * r(0x3e07) / 128.0;
    char exposure[96];
    char frame_text[96];
    char dgain_text[96];
    snprintf(exposure, sizeof exposure, "exposure:            %.1f lines (%.1f us)\n", half_lines / 2.0,
             half_lines / 2.0 / 33750.0 * 1e6);
    snprintf(frame_text, sizeof frame_text, "frame length:        %u lines = %.2f fps\n", frame, 33750.0 / frame);
    snprintf(dgain_text, sizeof dgain_text, "digital gain:        %.2fx", dgain);
    bc::Options opt = options();
    opt.status = true;
    opt.json = false;
    const StatusOutcome o = run_status(opt);
    EXPECT_EQ(o.status, bc::kExitPass);
    for (const char *t : {"streaming:           on (0x0100 = 0x01)", static_cast<const char *>(exposure),
                          static_cast<const char *>(frame_text), static_cast<const char *>(dgain_text)}) {
        EXPECT_NE(o.report.find(t), std::string::npos) << "missing: " << t << "\n" << o.report;
    }
    // The same as one JSON object.
    opt.json = true;
    const StatusOutcome j = run_status(opt);
    EXPECT_EQ(j.report.find('\n'), j.report.size() - 1) << j.report;
    EXPECT_NE(j.report.find("\"status\":\"read\",\"exit_status\":0,\"node\":\"/dev/i2c-3\",\"mode\":\"linear\","
                            "\"lines_per_sec\":33750,\"streaming\":true,\"exposure\":{\"half_lines\":" +
                            std::to_string(half_lines)),
              std::string::npos)
        << j.report;
    EXPECT_NE(j.report.find("\"frame_lines\":" + std::to_string(frame) + ",\"fps\":"), std::string::npos) << j.report;
    expect_read_only(j, 9);
}

TEST_F(BoardCheck, StatusSaysWhichReadFailed)
{
    struct Case {
        const char *name;
        std::function<void()> plant;
        const char *text;
        const char *json;
    };
    const Case cases[] = {
        {"node absent", [] { sim::fault_node_absent(kBus, true); },
         "sensor state on /dev/i2c-3: cannot open /dev/i2c-3 read-write: No such file or directory (errno 2)",
         "\"status\":\"error\",\"exit_status\":1,\"node\":\"/dev/i2c-3\",\"error\":\"cannot open"},
        {"sensor absent", [] { sim::fault_sensor_absent(kBus, true); },
         "reading register 0x0100 (streaming) at 0x30 failed: No such device or address", "\"error\":\"reading register"},
        // The third read is 0x3e01, the exposure's middle register.
        {"third read fails", [] { sim::fault_read(kBus, 3); },
         "reading register 0x3e01 (exposure) at 0x30 failed: Remote I/O error", "(exposure)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool json : {false, true}) {
            sim::bus_reset();
            c.plant();
            bc::Options opt = options(vt::kLinear, 0, json);
            opt.status = true;
            const StatusOutcome o = run_status(opt);
            EXPECT_EQ(o.status, bc::kExitFail) << o.report;
            EXPECT_NE(o.report.find(json ? c.json : c.text), std::string::npos) << o.report;
            EXPECT_TRUE(o.registers_unchanged);
        }
    }
}

// ---- what bring-up leaves, and how a read-back is judged -------------------------------

TEST(CheckRegisters, TheLastWriteOfEachRegisterCounts)
{
    bc::ExpectedReg out[bc::kMaxExpected];
    const size_t n = bc::expected_registers(sensor::kPowerOnLinear1080p30, kPowerOnWrites, nullptr, out,
                                            bc::kMaxExpected);
    EXPECT_EQ(n, kPowerOnWrites - 3);
    auto value_of = [&](uint16_t reg) {
        for (size_t i = 0; i < n; ++i) {
            if (out[i].addr == reg) {
                return static_cast<int>(out[i].value);
            }
        }
        return -1;
    };
    EXPECT_EQ(value_of(0x0100), 0x01); // standby first, streaming last
    EXPECT_EQ(value_of(0x36e9), 0x20);
    EXPECT_EQ(value_of(0x37f9), 0x27);
    EXPECT_EQ(out[0].addr, 0x0100) << "kept in the order first written";

    // The record's slots come after the sequence and override it; only the
    // low 8 bits of a slot's data go out.
    SnsRegsInfo rec{};
    rec.reg_count = 2;
    rec.slots[0].reg_addr = 0x3e01;
    rec.slots[0].data = 0x1ab;
    rec.slots[1].reg_addr = 0x13e09;
    rec.slots[1].data = 0x07;
    const size_t m = bc::expected_registers(sensor::kPowerOnLinear1080p30, kPowerOnWrites, &rec, out, bc::kMaxExpected);
    EXPECT_EQ(m, n + 1);
    EXPECT_EQ(value_of(0x3e01), 0xab);
    EXPECT_EQ(out[m - 1].addr, 0x3e09);
    EXPECT_EQ(out[m - 1].value, 0x07);
}

// Only a start the library wrote itself makes a streaming sensor a pass.
TEST(CheckRegisters, TheSensorStreamsOnlyWhereTheLibraryStartedIt)
{
    struct Case {
        bool start_written;
        int32_t after;
        bc::StartVerdict verdict;
    };
    const Case cases[] = {
        {true, 0x01, bc::StartVerdict::Streams},
        {false, 0x01, bc::StartVerdict::NotStarted}, // streaming before, nothing started it
        {false, 0x00, bc::StartVerdict::NotStarted},
        {false, 0x5a, bc::StartVerdict::NotStarted},
        {true, 0x00, bc::StartVerdict::Standby},
        {true, 0x5a, bc::StartVerdict::Neither},
        {true, 0xff, bc::StartVerdict::Neither},
        {true, -1, bc::StartVerdict::ReadFailed},
        {false, -1, bc::StartVerdict::ReadFailed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bc::judge_start(c.start_written, c.after), c.verdict)
            << "start written " << c.start_written << ", reads " << c.after;
    }
}

TEST(CheckRegisters, ASelfChangingRegisterIsNoFault)
{
    struct Case {
        uint16_t reg;
        uint8_t written;
        int32_t read;
        bc::RegVerdict verdict;
    };
    const Case cases[] = {
        {0x0103, 0x01, 0x00, bc::RegVerdict::SelfChanged}, // soft reset clears itself
        {0x0103, 0x01, 0x01, bc::RegVerdict::Holds},
        {0x0103, 0x01, -1, bc::RegVerdict::ReadFailed},
        {0x3253, 0x0c, 0x0d, bc::RegVerdict::Differs},
        {0x3253, 0x0c, 0x0c, bc::RegVerdict::Holds},
        {0x3253, 0xff, 0xff, bc::RegVerdict::Holds},
        {0x0100, 0x01, 0x00, bc::RegVerdict::Differs}, // streaming does not stop by itself
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bc::judge_register(c.reg, c.written, c.read), c.verdict)
            << std::hex << "0x" << c.reg << " wrote 0x" << int(c.written) << " read " << std::dec << c.read;
    }
    // Every listed register says why it changes.
    for (const sensor::SelfChangingReg &r : sensor::kSelfChangingRegs) {
        ASSERT_NE(bc::self_changing_reason(r.addr), nullptr);
        EXPECT_GT(std::string(bc::self_changing_reason(r.addr)).size(), 10u);
    }
}

} // namespace
