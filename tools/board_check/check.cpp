// The five steps of vm415k-check, each a function on the run's state. A step
// that cannot run because an earlier one failed stays "skipped".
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
#include "tools/board_check/registers.h"
#include "tools/board_check/result.h"
#include "tools/board_check/watch.h"
#include "vm415k/sns_ae.h"
#include "vm415k/sns_vm415k.h"

namespace bc {
namespace {

namespace sensor = vm415k::sensor;

// The library's line for a refused register write.
constexpr const char *kWriteErrorLine = "I2C_WRITE error!";
// Library lines quoted in a step's details at most.
constexpr unsigned kQuotedLines = 4;

// One step of the per-frame sweep, as the AE library would ask for it.
struct SweepStep {
    float fps;
    uint16_t exposure_permille; // of the way from the shortest to the longest exposure of the frame
    uint32_t again;             // 1/128
    uint32_t dgain;             // 1/128
};

// Frame rate, exposure and both gains each move at least once, up and down.
constexpr SweepStep kSweep[] = {
    {30.0f, 1000, 128, 128},
    {30.0f, 500, 256, 128},
    {25.0f, 1000, 1024, 128},
    {15.0f, 250, 128, 512},
    {30.0f, 0, 128, 128},
};

struct Run {
    const Options *opt = nullptr;
    CheckResult *res = nullptr;
    host::Library lib;
    char node[32] = {};
    bool registered = false;
    const host::PipeTables *tables = nullptr;
    SnsRegsInfo record{};   // the firmware's copy of the register-sync record
    AeSnsDefault ae_default{};
    Watch watch;
    host::FirmwareBus fw_bus;  // the firmware's own bus descriptor
    host::WriteQueue queue;    // its writes waiting for their frame
    int32_t streaming_before = -1; // the streaming register as step 2 read it, before bring-up
};

// Stand-ins for the handles of the platform's AE and AWB libraries: the
// library only checks them for null and hands them back to the platform.
int g_ae_handle;
int g_awb_handle;

Step &step(Run &run, StepId id)
{
    return run.res->steps[id];
}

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

// Runs fn with the library's output and writes watched; false when the
// output cannot be taken (a set-up error).
template <typename Fn>
bool watched(Run &run, Fn fn)
{
    if (!watch_begin(run.watch, kWriteErrorLine)) {
        setup_error(*run.res, "cannot take the library's output: %s", strerror(errno));
        return false;
    }
    fn();
    watch_end(run.watch);
    return true;
}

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

// ---- step 3: bring-up through the library ----------------------------------------

// The platform's part before bring-up: registration, modes, the AE default
// record and the firmware's start-up collection, as the ISP platform does it.
bool platform_start(Run &run, Step &s)
{
    const Options &opt = *run.opt;
    SnsInitAttr init{};
    run.lib.obj->set_init(opt.pipe, &init);
    int32_t status = -1;
    int32_t wdr_status = -1;
    int32_t image_status = -1;
    int32_t collect_status = -1;
    const bool ok = watched(run, [&] {
        status = run.lib.obj->register_callback(opt.pipe, &g_ae_handle, &g_awb_handle);
        run.tables = &host::platform_pipe(opt.pipe);
        if (status != 0 || run.tables == nullptr || !run.tables->isp || !run.tables->ae) {
            return;
        }
        run.registered = true;
        const IspSnsCallbacks &isp = run.tables->isp_cb;
        isp.sensor_global_init(opt.pipe);
        // The mode's own row: its WDR mode, and its full size at its top rate.
        wdr_status = isp.set_wdr_mode(opt.pipe, opt.mode->wdr_mode);
        const SnsImageMode req{opt.mode->width, opt.mode->height, opt.mode->timing.fps_max};
        image_status = isp.set_image_mode(opt.pipe, &req);
        memset(&run.ae_default, 0, sizeof run.ae_default);
        run.tables->ae_cb.get_ae_default(opt.pipe, &run.ae_default);
        memset(&run.record, 0, sizeof run.record);
        collect_status = isp.get_sns_regs_info(opt.pipe, &run.record);
    });
    if (!ok) {
        return false;
    }
    if (!run.registered) {
        quote_library_lines(run, s, false);
        step_fail(s, "the library refused registration with the check's own platform: reinstall the library package",
                  "sensor_register_callback returned %d", static_cast<int>(status));
        return false;
    }
    if (wdr_status != 0 || image_status != 0 || collect_status != 0) {
        quote_library_lines(run, s, false);
        char fix[kTextSize];
        snprintf(fix, sizeof fix, "the library refused %ux%u at %g fps in this mode: reinstall the library package",
                 opt.mode->width, opt.mode->height, static_cast<double>(opt.mode->timing.fps_max));
        step_fail(s, fix, "cmos_set_wdr_mode %d, cmos_set_image_mode %d, cmos_get_sns_regs_info %d",
                  static_cast<int>(wdr_status), static_cast<int>(image_status), static_cast<int>(collect_status));
        return false;
    }
    return true;
}

// Names write n (from 0) of bring-up: a power-on write or a re-written slot.
void describe_write(Run &run, size_t n, char *out, size_t out_size)
{
    const size_t seq_len = run.opt->mode->power_on_count;
    if (n < seq_len) {
        snprintf(out, out_size, "power-on write %zu of %zu", n + 1, seq_len);
    } else {
        snprintf(out, out_size, "register-sync slot %zu", n - seq_len);
    }
}

// Whether the sensor was streaming before bring-up, and a detail that says
// so: a register that reads "streaming" afterwards proves nothing then.
bool note_streaming_before(Run &run, Step &s)
{
    if (run.streaming_before != sensor::kStreamingOn) {
        return false;
    }
    step_detail(s, "0x%04x read 0x%02x before bring-up: the sensor was streaming before the check (left so by an "
                   "earlier run or a camera process)",
                sensor::kRegStreaming.addr, static_cast<unsigned>(run.streaming_before));
    return true;
}

// The library wrote no start of its own. In WDR that is the library's by
// design: it has no power-on sequence there.
void fail_not_started(Run &run, Step &s, int32_t value, bool was_streaming)
{
    const unsigned reg = sensor::kRegStreaming.addr;
    const char *before = was_streaming ? ", which was streaming before the check" : "";
    if (run.opt->mode->power_on_count > 0 && run.watch.write_count == 0) {
        step_fail(s, "put the sensor in standby (0x0100 = 0) or power it off and on, then run the check again",
                  "the library's register writes could not be watched, and the sensor was not in standby before the "
                  "check: whether the library starts it cannot be told");
        return;
    }
    step_detail(s, "0x%04x reads 0x%02x after vm415k_init%s; the library wrote no 0x%04x = 0x%02x", reg,
                static_cast<unsigned>(value), value == sensor::kStreamingOff ? ": standby" : "", reg,
                sensor::kStreamingOn);
    if (run.opt->mode->power_on_count == 0) {
        const char *fix = "in 2-to-1 line WDR the camera process must start the sensor itself after vm415k_init "
                          "(0x0100 = 1 through the sensor object's register write) and set up the WDR timing; or "
                          "run linear mode";
        if (value == sensor::kStreamingOff && !was_streaming) {
            step_fail(s, fix, "this library writes no power-on sequence for 2-to-1 line WDR: the sensor stays in "
                              "standby");
        } else {
            step_fail(s, fix, "this library writes no power-on sequence for 2-to-1 line WDR: it does not start the "
                              "sensor%s", before);
        }
        return;
    }
    step_fail(s, "the library's power-on sequence must end by starting the sensor: reinstall the library package",
              "the power-on sequence wrote no 0x%04x = 0x%02x: the library does not start the sensor%s", reg,
              sensor::kStreamingOn, before);
}

// The library started the sensor, yet it does not stream, or bring-up's
// last read failed.
void fail_start(Run &run, Step &s, StartVerdict v, int32_t value, int err)
{
    const unsigned reg = sensor::kRegStreaming.addr;
    const unsigned got = static_cast<unsigned>(value);
    const bool was_streaming = note_streaming_before(run, s);
    quote_library_lines(run, s, false);
    switch (v) {
    case StartVerdict::ReadFailed:
        step_fail(s, "the sensor stopped answering after bring-up: check its supplies and reset line during the "
                     "power-on sequence",
                  "reading the streaming register 0x%04x after bring-up failed: %s", reg,
                  err != 0 ? strerror(err) : "the library's read returned -1");
        return;
    case StartVerdict::NotStarted: fail_not_started(run, s, value, was_streaming); return;
    case StartVerdict::Standby:
        step_fail(s, "the power-on sequence's last write starts streaming and was acknowledged: a sensor that "
                     "resets itself at once points at its supplies or reset line, or a second master on the bus",
                  "the sensor stays in standby: 0x%04x reads 0x%02x after the power-on sequence started it", reg, got);
        return;
    case StartVerdict::Neither:
    case StartVerdict::Streams: break;
    }
    step_fail(s, "a streaming register that holds neither 0 nor 1 points at a sensor of another kind or revision, "
                 "or a second master on the bus",
              "0x%04x reads 0x%02x after the power-on sequence started it: neither standby (0x%02x) nor streaming "
              "(0x%02x)",
              reg, got, sensor::kStreamingOff, sensor::kStreamingOn);
}

bool bring_up_writes(Run &run, Step &s);

// Bring-up through the library, then one read of the streaming register:
// the step passes only when every write was acknowledged, the library itself
// wrote the start and the sensor streams. Whatever the sensor did before the
// check, the verdict is the library's.
void check_bring_up(Run &run)
{
    Step &s = step(run, kStepBringUp);
    if (!platform_start(run, s)) {
        return;
    }
    int32_t streaming = -1;
    int read_err = 0;
    const bool ok = watched(run, [&] {
        run.tables->isp_cb.sensor_init(run.opt->pipe);
        errno = 0;
        streaming = run.lib.read_register(run.opt->pipe, sensor::kRegStreaming.addr);
        read_err = errno;
    });
    if (!ok || !bring_up_writes(run, s)) {
        return;
    }
    const WatchedWrite &start = run.watch.streaming_write;
    bool started = run.watch.streaming_written && start.ok && start.value == sensor::kStreamingOn;
    if (run.watch.write_count == 0 && run.opt->mode->power_on_count > 0) {
        // Writes not seen one by one: only a sensor in standby before shows,
        // by streaming afterwards, that the power-on sequence started it.
        started = run.streaming_before == sensor::kStreamingOff;
    }
    const StartVerdict v = judge_start(started, streaming);
    if (v != StartVerdict::Streams) {
        fail_start(run, s, v, streaming, read_err);
        return;
    }
    step_pass(s, "vm415k_init: %zu register writes, all acknowledged; the sensor streams (0x%04x reads 0x%02x)",
              run.watch.write_count, sensor::kRegStreaming.addr, static_cast<unsigned>(streaming));
    if (note_streaming_before(run, s)) {
        step_detail(s, "the library's own start (0x%04x = 0x%02x) was written and acknowledged",
                    sensor::kRegStreaming.addr, sensor::kStreamingOn);
    }
    quote_library_lines(run, s, false); // its banner: which sequence it wrote
}

// Judges the writes of vm415k_init; false (the step failed) when any was
// refused.
bool bring_up_writes(Run &run, Step &s)
{
    const Watch &w = run.watch;
    const unsigned error_lines = w.needle_lines;
    const size_t kept = w.write_count < kMaxWatchedWrites ? w.write_count : kMaxWatchedWrites;
    size_t refused = 0;
    size_t first = kept;
    for (size_t i = 0; i < kept; ++i) {
        if (!w.writes[i].ok) {
            refused += 1;
            first = first == kept ? i : first;
        }
    }
    if (error_lines == 0 && refused == 0) {
        return true;
    }
    char where[64] = "";
    char first_reg[32] = "";
    if (first < kept) {
        describe_write(run, first, where, sizeof where);
        snprintf(first_reg, sizeof first_reg, "; first: register 0x%04x", w.writes[first].reg);
        step_detail(s, "first refused: register 0x%04x = 0x%02x (%s): %s", w.writes[first].reg, w.writes[first].value,
                    where, w.writes[first].err != 0 ? strerror(w.writes[first].err) : "short write");
    }
    if (refused != error_lines && w.write_count > 0) {
        // A short write is no failure to the library: it prints nothing.
        step_detail(s, "the library printed %u \"%s\" line(s) for %zu refused write(s)", error_lines, kWriteErrorLine,
                    refused);
    }
    quote_library_lines(run, s, true);
    // The library's lines count the failures when its writes could not be
    // watched one by one.
    const size_t failures = w.write_count > 0 ? refused : error_lines;
    step_fail(s, "writes that fail after the sensor answered point at the bus: its pull-ups, its clock rate (try 100 "
                 "kHz), the wiring, or the sensor's supplies dropping during the sequence",
              "%zu of %zu register writes refused (the library's \"%s\" lines)%s", failures, w.write_count,
              kWriteErrorLine, first_reg);
    return false;
}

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

// ---- step 5: the per-frame path ----------------------------------------------------

// The firmware's descriptor, on the check's bus, addressed to addr7.
bool firmware_open(Run &run, uint8_t addr7, Step &s)
{
    switch (host::firmware_bus_open(run.fw_bus, run.opt->bus, addr7)) {
    case host::BusStage::Ok: return true;
    case host::BusStage::Open:
        step_detail(s, "the firmware's descriptor: cannot open %s: %s", run.node, strerror(errno));
        return false;
    case host::BusStage::SlaveForce:
        step_detail(s, "the firmware's descriptor: I2C_SLAVE_FORCE 0x%02x: %s", addr7, strerror(errno));
        return false;
    }
    return false;
}

// What one firmware frame counts.
struct FrameTally {
    Run *run;
    Step *step;
    unsigned writes;
    unsigned faults;
    unsigned delayed;
};

// Performs one write as the firmware does (address then data, high byte
// first) and reads it back; true when it went out and holds.
bool firmware_write(Run &run, const host::QueuedWrite &p, int frame, Step &s)
{
    if (!firmware_open(run, p.addr7, s)) {
        return false;
    }
    const uint16_t reg = static_cast<uint16_t>(p.reg);
    const uint8_t value = static_cast<uint8_t>(p.data);
    uint8_t bytes[8];
    const size_t n = host::write_bytes(p, bytes);
    const ssize_t r = write(run.fw_bus.fd, bytes, n);
    if (r != static_cast<ssize_t>(n)) {
        step_detail(s, "slot %u: 0x%04x = 0x%02x (collected at frame %d, written at frame %d): refused: %s", p.slot,
                    reg, value, p.collected, frame, r < 0 ? strerror(errno) : "short write");
        return false;
    }
    char what[64];
    snprintf(what, sizeof what, "slot %u at frame %d wrote", p.slot, frame);
    return read_back(run, s, reg, value, what);
}

// The firmware takes only slots for this sensor: a slot naming another
// device means the library is not this sensor's.
bool take_slot(void *ctx, uint32_t slot, const SnsRegSlot &sl, int frame)
{
    FrameTally &t = *static_cast<FrameTally *>(ctx);
    if (sl.dev_addr != sensor::kBusAddr8) {
        step_detail(*t.step, "frame %d: slot %u names device 0x%02x; the sensor is at 0x%02x (8-bit form)", frame,
                    slot, sl.dev_addr, sensor::kBusAddr8);
        t.faults += 1;
        return false;
    }
    t.delayed += sl.delay_frames > 0 ? 1 : 0;
    return true;
}

void perform_write(void *ctx, const host::QueuedWrite &w, int frame)
{
    FrameTally &t = *static_cast<FrameTally *>(ctx);
    t.writes += 1;
    t.faults += firmware_write(*t.run, w, frame, *t.step) ? 0 : 1;
}

// The firmware's frame: collect, queue the flagged slots for their frame,
// perform what is due. Counts writes and faults.
void firmware_frame(Run &run, int frame, bool collect, FrameTally &t)
{
    if (collect) {
        if (host::firmware_collect(run.tables->isp_cb.get_sns_regs_info, run.opt->pipe, 1, run.record) != 0) {
            step_detail(*t.step, "frame %d: cmos_get_sns_regs_info failed", frame);
            t.faults += 1;
        } else {
            host::queue_collected(run.queue, run.record, frame, take_slot, &t);
        }
    }
    // Due writes go out oldest first; the rest stay queued in order.
    host::perform_due(run.queue, frame, perform_write, &t);
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// One sweep step through the AE callbacks, as the AE library calls them.
void ae_step(Run &run, const SweepStep &st)
{
    const AeSnsCallbacks &ae = run.tables->ae_cb;
    AeSnsDefault &d = run.ae_default;
    ae.fps_set(run.opt->pipe, st.fps, &d);
    const uint32_t lo = d.int_time_min;
    const uint32_t hi = d.int_time_max > lo ? d.int_time_max : lo;
    const uint32_t exposure =
        lo + static_cast<uint32_t>((static_cast<uint64_t>(hi - lo) * st.exposure_permille) / 1000);
    if (sensor::has_short_frame(*run.opt->mode)) {
        // The short frame's exposure comes first, then the long frame's.
        ae.inttime_update(run.opt->pipe, exposure / 16 > lo ? exposure / 16 : lo);
    }
    ae.inttime_update(run.opt->pipe, exposure);
    ae.gains_update(run.opt->pipe, clamp(st.again, d.again_min, d.again_max),
                    clamp(st.dgain, d.dgain_min, d.dgain_max));
}

void check_per_frame(Run &run)
{
    Step &s = step(run, kStepPerFrame);
    FrameTally t{&run, &s, 0, 0, 0};
    int frame = 0;
    const bool ok = watched(run, [&] {
        for (const SweepStep &st : kSweep) {
            ae_step(run, st);
            firmware_frame(run, frame++, true, t);
        }
        // Frames until the delayed writes are out.
        for (int extra = 0; extra <= run.record.delay_max && run.queue.count > 0; ++extra) {
            firmware_frame(run, frame++, true, t);
        }
    });
    const unsigned writes = t.writes;
    const unsigned faults = t.faults;
    const unsigned delayed = t.delayed;
    if (!ok) {
        return;
    }
    quote_library_lines(run, s, false);
    const unsigned collections = static_cast<unsigned>(frame);
    if (writes == 0) {
        step_fail(s, "the library's AE callbacks changed no register: reinstall the library package",
                  "%u collections of the register-sync record flagged no register to write", collections);
        return;
    }
    if (faults > 0) {
        step_fail(s, "per-frame writes that fail or do not hold after a good bring-up point at the bus under load "
                     "(its clock rate, pull-ups) or at a sensor that drops out while streaming (supplies, heat)",
                  "%u of %u firmware writes refused or not read back", faults, writes);
        return;
    }
    step_pass(s, "%u collections, %u firmware writes (%u after a frame delay), each acknowledged and read back",
              collections, writes, delayed);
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
