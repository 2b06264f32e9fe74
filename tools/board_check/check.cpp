// vm415k-check's run: loading the library, steps 1 (the device node), 2 (the
// sensor answers) and 4 (read-back), the table that runs the five steps in
// order, and teardown; steps 3 and 5 have files of their own. A step that
// cannot run because an earlier one failed stays "skipped".
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/firmware.h"
#include "host/library.h"
#include "host/platform.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "tools/board_check/board_check.h"
#include "tools/board_check/check_run.h"
#include "tools/board_check/registers.h"
#include "tools/board_check/result.h"
#include "tools/board_check/watch.h"

namespace bc {

// Registered in step 3, unregistered at teardown.
int g_ae_handle;
int g_awb_handle;

namespace {

namespace sensor = vm415k::sensor;

// Library lines quoted in a step's details at most.
constexpr unsigned kQuotedLines = 4;

// ---- set-up ------------------------------------------------------------------

// Whether the loader found no file for the library itself (not for a
// library it depends on): a path that does not exist, or a name the loader
// finds nowhere, as when the check runs from a build tree with nothing
// installed.
bool library_not_found(const host::LoadFailure &f, const char *path)
{
    if (f.error != host::LoadError::Open) {
        return false;
    }
    if (strchr(path, '/') != nullptr) {
        return access(path, F_OK) != 0 && errno == ENOENT;
    }
    // The loader's message names the file it could not open first.
    constexpr const char *kNotFound = ": cannot open shared object file";
    const size_t n = strlen(path);
    return strncmp(f.why, path, n) == 0 && strncmp(f.why + n, kNotFound, strlen(kNotFound)) == 0;
}

// Loads the library with every name the interface fixes checked, so that a
// file with the right names and other things behind them is refused here
// instead of crashing the check.
bool load_library(Run &run)
{
    host::LoadFailure f;
    const char *path = run.opt->lib_path;
    if (host::library_load(run.lib, path, f)) {
        return true;
    }
    char why[kTextSize];
    if (host::load_failure_text(f, path, why, sizeof why) >= sizeof why) {
        utf8_cut_partial(why); // a long path: cut at a character
    }
    setup_error(*run.res, "%s", why);
    if (library_not_found(f, path)) {
        setup_fix(*run.res, "give the sensor library's path with --lib PATH (in a build tree: --lib "
                            "BUILD/%s), or install the library package (%s), which puts %s where the loader finds it",
                  kDefaultLibrary, VM415K_LIBRARY_PACKAGE, kDefaultLibrary);
    }
    return false;
}

} // namespace

// The library's lines (all, or only its write failures), quoted in a step's
// details: the first few, then how many more.
void quote_library_lines(Run &run, Step &s, bool only_write_errors)
{
    char line[kTextSize];
    unsigned quoted = 0;
    for (unsigned i = 0; quoted < kQuotedLines && watch_line(run.watch, i, line, sizeof line); ++i) {
        if (only_write_errors && strstr(line, kWriteErrorLine) == nullptr) {
            continue;
        }
        step_detail(s, "library: %s", line);
        quoted += 1;
    }
    const unsigned total = only_write_errors ? run.watch.needle_lines : run.watch.lines;
    if (total > quoted) {
        step_detail(s, "library: ... %u more line(s)", total - quoted);
    }
}

namespace {

// ---- step 1: the device node -------------------------------------------------

// The node must be an i2c-dev adapter (it answers I2C_FUNCS) that does plain
// I2C transfers: the library's register read is one I2C_RDWR transfer.
void check_adapter(Run &run, Step &s, int fd)
{
    unsigned long funcs = 0;
    if (ioctl(fd, I2C_FUNCS, &funcs) < 0) {
        const int e = errno;
        step_fail(s, "give the bus number of the sensor's I2C controller (ls /sys/class/i2c-dev; i2cdetect -l), not "
                     "another device's node",
                  "%s is not an i2c-dev adapter: it refuses I2C_FUNCS: %s (errno %d)", run.node, strerror(e), e);
        return;
    }
    if ((funcs & I2C_FUNC_I2C) == 0) {
        step_fail(s, "the adapter does SMBus only: connect the sensor to a controller that does plain I2C "
                     "transfers (i2cdetect -F N shows them)",
                  "%s does no plain I2C transfers (I2C_FUNCS 0x%08lx lacks I2C_FUNC_I2C), which the library's "
                  "register reads need",
                  run.node, funcs);
        return;
    }
    step_pass(s, "%s opens read-write and is an i2c-dev adapter with plain I2C transfers", run.node);
}

void check_node(Run &run)
{
    Step &s = step(run, kStepNode);
    const int fd = open(run.node, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        check_adapter(run, s, fd);
        close(fd);
        return;
    }
    const int e = errno;
    const char *fix =
        e == ENOENT   ? "load i2c-dev (modprobe i2c-dev, or i2c-dev in /etc/modules) and check the bus number "
                        "(ls /dev/i2c-*; the bus the sensor's board wiring uses)"
        : e == EACCES ? "run as root, or give the user read-write access to the node (a udev rule or the i2c group)"
                      : "check that i2c-dev is loaded and the I2C controller's driver probed (dmesg)";
    step_fail(s, fix, "cannot open %s read-write: %s (errno %d)", run.node, strerror(e), e);
}

// ---- step 2: the sensor answers ------------------------------------------------

void check_answer(Run &run)
{
    Step &s = step(run, kStepAnswer);
    run.lib.obj->set_bus_info(run.opt->pipe, run.opt->bus);
    int32_t opened = -1;
    int32_t value = -1;
    int read_err = 0;
    const bool ok = watched(run, [&] {
        opened = run.lib.i2c_init(run.opt->pipe);
        if (opened == 0) {
            errno = 0;
            value = run.lib.read_register(run.opt->pipe, sensor::kRegStreaming.addr);
            read_err = errno;
        }
    });
    if (!ok) {
        return;
    }
    if (opened != 0) {
        quote_library_lines(run, s, false);
        step_fail(s, "the bus opened in step 1 but not for the library: check that nothing else holds it exclusively "
                     "and that the I2C controller accepts I2C_SLAVE_FORCE",
                  "the library could not open and address %s (vm415k_i2c_init returned %d)", run.node,
                  static_cast<int>(opened));
        return;
    }
    if (value < 0) {
        step_fail(s, "the sensor is absent or unpowered (check its supplies, reset and clock), answers at another "
                     "address (i2ctransfer -y N w2@ADDR 0x01 0x00 r1 on the candidates), or a kernel driver holds "
                     "it in reset or standby (unbind the driver of the address)",
                  "no answer at 0x%02x on %s: reading register 0x%04x failed: %s (errno %d)", sensor::kBusAddr,
                  run.node, sensor::kRegStreaming.addr, strerror(read_err), read_err);
        return;
    }
    run.streaming_before = value;
    step_pass(s, "register 0x%04x reads 0x%02x at address 0x%02x%s", sensor::kRegStreaming.addr,
              static_cast<unsigned>(value), sensor::kBusAddr,
              value == sensor::kStreamingOn ? ": the sensor is streaming before the check" : "");
}

} // namespace

// ---- step 4: read-back -----------------------------------------------------------

// Reads reg and records what the reading shows; true when it is no fault.
bool read_back(Run &run, Step &s, uint16_t reg, uint8_t written, const char *what)
{
    errno = 0;
    const int32_t got = run.lib.read_register(run.opt->pipe, reg);
    const int e = errno;
    switch (judge_register(reg, written, got)) {
    case RegVerdict::Holds: return true;
    case RegVerdict::SelfChanged:
        step_detail(s, "0x%04x: %s 0x%02x, reads 0x%02x: changed by the sensor itself (%s), not a fault", reg, what,
                    written, static_cast<unsigned>(got), self_changing_reason(reg));
        return true;
    case RegVerdict::Differs:
        step_detail(s, "0x%04x: %s 0x%02x, reads 0x%02x", reg, what, written, static_cast<unsigned>(got));
        return false;
    case RegVerdict::ReadFailed: break;
    }
    step_detail(s, "0x%04x: %s 0x%02x, read failed: %s", reg, what, written, strerror(e));
    return false;
}

namespace {

void check_read_back(Run &run)
{
    Step &s = step(run, kStepReadBack);
    const sensor::SensorMode &mode = *run.opt->mode;
    const bool sequence = mode.power_on_count > 0;
    ExpectedReg expected[kMaxExpected];
    const size_t n = expected_registers(mode.power_on, mode.power_on_count, &run.record, expected, kMaxExpected);
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i) {
        differ += read_back(run, s, expected[i].addr, expected[i].value, "wrote") ? 0 : 1;
    }
    const char *source = sequence ? "the power-on sequence and the register-sync record"
                                : "the register-sync record (the library has no WDR power-on sequence)";
    if (differ == 0) {
        step_pass(s, "%zu registers hold the last value %s wrote", n, source);
        return;
    }
    step_fail(s, "a register the sensor acknowledged but does not hold points at a sensor of another kind or "
                 "revision, a sensor that reset itself during bring-up (supply or reset line), or a second master "
                 "on the bus",
              "%zu of %zu registers do not hold the last value %s wrote", differ, n, source);
}

// ---- teardown ------------------------------------------------------------------------

void teardown(Run &run)
{
    host::firmware_bus_close(run.fw_bus);
    if (run.lib.handle == nullptr || run.lib.obj == nullptr) {
        return;
    }
    watched(run, [&] {
        if (run.registered) {
            run.tables->isp_cb.sensor_exit(run.opt->pipe);
            run.lib.obj->unregister_callback(run.opt->pipe, &g_ae_handle, &g_awb_handle);
        } else if (run.lib.i2c_exit != nullptr) {
            run.lib.i2c_exit(run.opt->pipe);
        }
    });
    host::library_unload(run.lib);
}

// Steps in order; a step runs only when the one it needs passed.
struct StepEntry {
    StepId id;
    void (*run)(Run &);
    StepId needs; // kStepCount: nothing
};

constexpr StepEntry kSteps[] = {
    {kStepNode, check_node, kStepCount},
    {kStepAnswer, check_answer, kStepNode},
    {kStepBringUp, check_bring_up, kStepAnswer},
    {kStepReadBack, check_read_back, kStepAnswer},
    {kStepPerFrame, check_per_frame, kStepAnswer},
};

// The two records of a run are large (the result keeps every detail line):
// on the heap, not on the caller's stack or in the program's data.
struct Records {
    CheckResult res;
    Run run;
};

int run_checks(const Options &opt, FILE *report)
{
    Records *rec = static_cast<Records *>(malloc(sizeof(Records)));
    if (rec == nullptr) {
        fprintf(report, "vm415k-check: out of memory\n");
        return kExitSetup;
    }
    CheckResult &res = rec->res;
    Run &run = rec->run;
    res = CheckResult{};
    res.library = opt.lib_path;
    res.bus = opt.bus;
    res.pipe = opt.pipe;
    res.mode = opt.mode;
    run = Run{};
    run.opt = &opt;
    run.res = &res;
    snprintf(run.node, sizeof run.node, "/dev/i2c-%u", opt.bus);

    if (load_library(run)) {
        for (const StepEntry &e : kSteps) {
            if (res.setup_failed) {
                break;
            }
            if (e.needs != kStepCount && res.steps[e.needs].status != StepStatus::Pass) {
                snprintf(res.steps[e.id].summary, kTextSize, "not run: step %d did not pass", e.needs + 1);
                continue;
            }
            // Read-back and the per-frame path need the pipe registered in step 3.
            if (e.id >= kStepReadBack && !run.registered) {
                snprintf(res.steps[e.id].summary, kTextSize, "not run: step %d could not register the pipe",
                         kStepBringUp + 1);
                continue;
            }
            e.run(run);
        }
    }
    teardown(run);
    if (opt.json) {
        write_json(res, report);
    } else {
        write_report(res, report);
    }
    fflush(report);
    const int status = exit_status(res);
    free(rec);
    return status;
}

} // namespace

int run_check(const Options &opt, FILE *report)
{
    return run_checks(opt, report);
}

} // namespace bc
