// Step 5 of vm415k-check: the per-frame path. A sweep of frame rates,
// exposures and gains through the library's AE callbacks, each frame's
// register-sync record collected, queued and written as the ISP firmware
// does it, on a descriptor of its own, and every write read back.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "host/firmware.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "tools/board_check/check_run.h"
#include "tools/board_check/result.h"

namespace bc {
namespace {

namespace sensor = vm415k::sensor;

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

} // namespace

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

} // namespace bc
