// Step 3 of vm415k-check: bring-up through the library. The platform's part
// before it (registration, modes, the AE default record, the firmware's
// start-up collection), then vm415k_init with every write watched, and the
// verdict on its writes and on whether the library itself started the sensor.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "sensor_ctl/vm415k_sensor.h"
#include "tools/board_check/check_run.h"
#include "tools/board_check/registers.h"
#include "tools/board_check/result.h"
#include "tools/board_check/watch.h"

namespace bc {
namespace {

namespace sensor = vm415k::sensor;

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

} // namespace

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

} // namespace bc
