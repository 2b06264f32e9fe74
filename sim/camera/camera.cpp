#include "sim/camera/camera.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "host/library.h"
#include "host/text.h"
#include "sim/camera/device.h"
#include "sim/camera/library_pause.h"
#include "sim/platform/sim_platform.h"
#include "vm415k/sns_awb.h"
#include "vm415k/sns_isp.h"

namespace simcam {
namespace {

constexpr uint16_t kRegStream = 0x0100;

// Stand-ins for the platform's AE and AWB library handles of a pipe.
int g_ae_handles[SNS_PIPE_COUNT];
int g_awb_handles[SNS_PIPE_COUNT];

// Registration and unregistration must pass the same address for a pipe, so it is derived from the
// pipe number. Just the low two bits count: pipe 5 would map to entry 1.
void *ae_handle(int32_t pipe) { return &g_ae_handles[pipe & 3]; }
void *awb_handle(int32_t pipe) { return &g_awb_handles[pipe & 3]; }

// The host's initial values: the AE start value and white-balance gains of a
// daylight scene; lines per 500 ms left to the library.
SnsInitAttr initial_values()
{
    SnsInitAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.ae_init_value = 148859;
    attr.lines_per_500ms = 0;
    attr.awb_init_gain[0] = 0x1c0;
    attr.awb_init_gain[1] = 0x100;
    attr.awb_init_gain[2] = 0x1a0;
    attr.awb_init_pair[0] = 0x100;
    attr.awb_init_pair[1] = 0x100;
    return attr;
}

// Everything the run keeps for one pipe besides its results.
struct PipeState {
    PipeRun *run = nullptr;
    size_t index = 0; // in cfg.pipes
    IspSnsCallbacks isp{};
    AeSnsCallbacks ae_cb{};
    AwbSnsCallbacks awb_cb{};
    AeLoop ae;
    Firmware fw;
    bool registered = false;
    bool firmware_up = false;
    DeviceRegs device; // on a kernel node: the registers as the run wrote them
};

struct Run {
    const RunConfig &cfg;
    const RunObserver &observer;
    RunResult &result;
    const SnsObj *obj = nullptr;
    const host::Library *lib = nullptr;
    bool on_device = false; // cfg.device: a kernel node, no emulated bus
    FrameClock clock;

    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        const std::string text = host::vfmt(fmt, args);
        va_end(args);
        if (cfg.keep_history) {
            result.log.push_back(text);
        }
        if (cfg.on_log) {
            cfg.on_log(text);
        }
    }

    // Moves what the bus served since the last call into the run's log and
    // returns the transactions on the given bus among it.
    // With 'writes', the plain writes on that bus among them, and in
    // 'failed' those that failed.
    unsigned drain(Phase phase, int32_t pipe, unsigned bus, int frame, unsigned *writes = nullptr,
                   unsigned *failed = nullptr)
    {
        std::vector<sim::BusEvent> events = sim::bus_events();
        sim::bus_clear_events();
        unsigned transactions = 0;
        unsigned write_count = 0;
        unsigned failed_count = 0;
        for (sim::BusEvent &e : events) {
            if (e.bus == bus && (e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer)) {
                ++transactions;
                write_count += e.op == sim::BusOp::Write ? 1u : 0u;
                failed_count += e.op == sim::BusOp::Write && e.result < 0 ? 1u : 0u;
            }
            LoggedEvent le{std::move(e), phase, pipe, frame};
            if (observer.on_event) {
                observer.on_event(le);
            }
            if (cfg.keep_history) {
                result.events.push_back(std::move(le));
            }
        }
        if (writes != nullptr) {
            *writes = write_count;
        }
        if (failed != nullptr) {
            *failed = failed_count;
        }
        return transactions;
    }
};

// The host kit loads the library and checks every name it exports.
bool load_library(const RunConfig &cfg, RunResult &result, host::Library &lib)
{
    host::LoadFailure f;
    if (host::library_load(lib, cfg.lib_path.c_str(), f)) {
        return true;
    }
    result.status = RunStatus::LoadFailed;
    if (f.error == host::LoadError::Open) {
        result.error = std::string("cannot load the library: ") + f.why;
    } else if (f.error == host::LoadError::Missing && f.symbol == host::kSymObj) {
        result.error = cfg.lib_path + " has no sensor object: " + f.why;
    } else {
        char why[512];
        host::load_failure_text(f, cfg.lib_path.c_str(), why, sizeof why);
        result.error = why;
    }
    return false;
}

bool start_buses(const RunConfig &cfg, RunResult &result)
{
    std::string why = sim::bus_start();
    for (const PipeBus &pb : cfg.pipes) {
        if (!why.empty()) {
            break;
        }
        // Two pipes may sit on one bus, which is then added once.
        if (!sim::bus_added(pb.bus)) {
            why = sim::bus_add(pb.bus);
        }
        // A sensor just powered: every register 0.
        sim::sensor_fill(pb.bus, 0);
    }
    if (!why.empty()) {
        result.status = RunStatus::BusFailed;
        result.error = "the emulated i2c-dev bus: " + why;
        return false;
    }
    // A hook left by an earlier run in the same process would otherwise still be called for this
    // run's writes.
    sim::bus_set_write_hook(nullptr);
    sim::bus_reset();
    return true;
}

// What the library does from now on concerns this pipe: its pauses (the
// 10 ms after the power-on sequence) are noted on the pipe's bus.
void drive(Run &run, const PipeState &ps)
{
    // On a kernel node there is no bus log to note them in.
    note_library_pauses(run.on_device ? nullptr : run.obj, static_cast<int>(ps.run->bus));
}

// A kernel node must be an i2c-dev adapter before anything is loaded.
bool check_device(const RunConfig &cfg, RunResult &result)
{
    const std::string why = device_check_node(cfg.device);
    if (why.empty()) {
        return true;
    }
    result.status = RunStatus::NoAnswer;
    result.error = "--device " + cfg.device + ": the sensor does not answer: " + why;
    return false;
}

void no_answer(Run &run, const std::string &why)
{
    run.result.status = RunStatus::NoAnswer;
    run.result.error = "--device " + run.cfg.device + ": the sensor does not answer at 0x30: " + why;
}

// Host: bus, initial values, registration.
bool host_register(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    const SnsInitAttr attr = initial_values();
    run.obj->set_bus_info(pr.pipe, pr.bus);
    run.obj->set_init(pr.pipe, &attr);
    pr.register_status = run.obj->register_callback(pr.pipe, ae_handle(pr.pipe), awb_handle(pr.pipe));
    run.log("host: pipe %d: bus %u, initial values set, sensor_register_callback: %d", pr.pipe, pr.bus,
            pr.register_status);
    // On failure the function returns with registered still false, so teardown skips sensor_exit
    // but still unregisters.
    if (pr.register_status != 0) {
        return false;
    }
    // A zero status is not enough: the library must also have handed the platform all three
    // tables. They are copied because the later steps make their calls through these copies.
    const sim::PipeTables &tables = sim::platform_pipe(pr.pipe);
    if (!tables.isp || !tables.ae || !tables.awb) {
        return false;
    }
    ps.isp = tables.isp_cb;
    ps.ae_cb = tables.ae_cb;
    ps.awb_cb = tables.awb_cb;
    ps.registered = true;
    return true;
}

// The three gain ranges in play, each named for what it is: what the AE may
// ask for (its default record, 1/128), what the library's quantising
// callbacks hand back (their table), and the analogue steps the sensor has.
void log_gain_ranges(Run &run, const PipeState &ps)
{
    const AeSnsDefault &d = *ps.ae.def;
    // sizeof serves as the number of steps, which holds as long as the table's codes are one byte
    // each. The last code is taken as the top step.
    const double sensor_top = again_of_code(kAgainStepCodes[sizeof kAgainStepCodes - 1]);
    run.log("platform: pipe %d: gain ranges: AE request range (its default record) analogue %.2fx to %.2fx, "
            "digital %.2fx to %.2fx; quantiser table span %zu analogue steps %.2fx to %.2fx, %zu digital steps "
            "%.2fx to %.2fx; sensor's analogue steps (0x3e09 codes) %zu from %.2fx to %.2fx",
            ps.run->pipe, d.again_min / 128.0, d.again_max / 128.0, d.dgain_min / 128.0, d.dgain_max / 128.0,
            ps.ae.again_steps.size(), ps.ae.again_steps.front() / 1024.0, ps.ae.again_steps.back() / 1024.0,
            ps.ae.dgain_steps.size(), ps.ae.dgain_steps.front() / 1024.0, ps.ae.dgain_steps.back() / 1024.0,
            sizeof kAgainStepCodes, again_of_code(kAgainStepCodes[0]), sensor_top);
}

// Platform: modes and default records.
void platform_setup(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    const vm415k::sensor::SensorMode &mode = *run.cfg.mode;
    const bool wdr = has_short_frame(run.cfg);
    ps.isp.sensor_global_init(pr.pipe);
    pr.wdr_mode_status = ps.isp.set_wdr_mode(pr.pipe, mode.wdr_mode);
    const SnsImageMode req{mode.width, mode.height, run.cfg.fps};
    pr.image_mode_status = ps.isp.set_image_mode(pr.pipe, &req);
    run.log("platform: pipe %d: sensor_global_init; cmos_set_wdr_mode(%u): %d; cmos_set_image_mode(%ux%u, %g fps): %d",
            pr.pipe, mode.wdr_mode, pr.wdr_mode_status, static_cast<unsigned>(mode.width),
            static_cast<unsigned>(mode.height),
            static_cast<double>(run.cfg.fps), pr.image_mode_status);

    AeConfig ae_cfg;
    ae_cfg.target = run.cfg.target;
    ae_cfg.fps = run.cfg.fps;
    ae_cfg.wdr = wdr;
    pr.ae_default_status = ae_get_default(ps.ae, pr.pipe, ps.ae_cb, ae_cfg);
    pr.ae_default = *ps.ae.def;
    auto isp_default = std::make_unique<IspSnsDefault>();
    std::memset(isp_default.get(), 0, sizeof *isp_default);
    pr.isp_default_status = ps.isp.get_isp_default(pr.pipe, isp_default.get());
    IspBlackLevel black{};
    pr.black_level_status = ps.isp.get_isp_black_level(pr.pipe, &black);
    AwbSnsDefault awb{};
    pr.awb_default_status = ps.awb_cb.get_awb_default(pr.pipe, &awb);
    const AeSnsDefault &d = pr.ae_default;
    run.log("platform: pipe %d: defaults AE %d, ISP %d, black level %d, AWB %d; exposure %u..%u half-lines, "
            "again %u..%u, dgain %u..%u (1/128); black level %u",
            pr.pipe, pr.ae_default_status, pr.isp_default_status, pr.black_level_status, pr.awb_default_status,
            d.int_time_min, d.int_time_max, d.again_min, d.again_max, d.dgain_min, d.dgain_max,
            static_cast<unsigned>(black.black_level[0]));

    ae_start(ps.ae);
    char short_text[48] = "";
    if (wdr) {
        std::snprintf(short_text, sizeof short_text, " (short %u)", ps.ae.out.short_exposure);
    }
    run.log("platform: pipe %d: AE start at %g fps: frame %u half-lines, exposure %u half-lines%s, gain 1", pr.pipe,
            static_cast<double>(run.cfg.fps), ps.ae.def->full_lines, ps.ae.out.exposure, short_text);
    log_gain_ranges(run, ps);
}

bool firmware_up(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    ps.firmware_up = firmware_start(ps.fw, pr.pipe, ps.isp.get_sns_regs_info, run.cfg.keep_history);
    if (run.on_device) {
        ps.fw.written_regs = ps.device.regs.data();
    }
    run.drain(Phase::Setup, pr.pipe, pr.bus, -1);
    if (!ps.firmware_up) {
        run.log("platform: pipe %d: %s", pr.pipe, ps.fw.error.c_str());
        return false;
    }
    const SnsRegsInfo &rec = ps.fw.last.record;
    run.log("platform: pipe %d: firmware: register-sync record of %u slots, bus %u, device 0x%02x",
            pr.pipe, rec.reg_count, rec.i2c_bus, rec.reg_count > 0 ? rec.slots[0].dev_addr >> 1 : 0);
    return true;
}

// On a kernel node: the registers that shape the picture, read back once
// right after bring-up (and the host's stream start), in the same burst.
bool read_back(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    const std::string why = device_read_back(run.obj, pr.pipe, ps.device);
    if (!why.empty()) {
        no_answer(run, why);
        return false;
    }
    pr.regs_after_bringup.assign(ps.device.regs.begin(), ps.device.regs.end());
    run.log("host: pipe %d: %u registers of the picture read back from %s", pr.pipe, kPictureRegCount,
            run.cfg.device.c_str());
    return true;
}

bool bring_up(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    if (run.on_device && run.cfg.mode->power_on_count > 0) {
        // The sensor answers, right before bring-up and in its burst: the
        // library's bus opened first (bring-up keeps an open bus as it is),
        // then the library's own read of the streaming register. In WDR the
        // library pauses 10 ms before its first write, which would part a
        // read before it from bring-up in a trace (a burst of its own, taken
        // for a frame); there the read-back after bring-up is the check.
        const std::string why = device_probe(*run.lib, pr.pipe);
        if (!why.empty()) {
            no_answer(run, why);
            return false;
        }
    }
    ps.isp.sensor_init(pr.pipe);
    pr.bringup_transactions = run.drain(Phase::BringUp, pr.pipe, pr.bus, -1);
    if (run.on_device) {
        run.log("platform: pipe %d: vm415k_init on %s (its transactions are in the kernel's i2c trace)", pr.pipe,
                run.cfg.device.c_str());
    } else {
        pr.regs_after_bringup.resize(sim::kSensorRegisters);
        for (size_t a = 0; a < sim::kSensorRegisters; ++a) {
            pr.regs_after_bringup[a] = sim::sensor_reg(pr.bus, static_cast<uint16_t>(a));
        }
        run.log("platform: pipe %d: vm415k_init: %u bus transactions", pr.pipe, pr.bringup_transactions);
    }
    if (run.cfg.mode->power_on_count == 0) {
        // The library has no power-on sequence for WDR, so nothing starts the
        // stream: the host does it through the sensor object's register write.
        const int32_t started = run.obj->write_register(pr.pipe, kRegStream, 1);
        pr.start_transactions = run.drain(Phase::Start, pr.pipe, pr.bus, -1);
        if (run.on_device) {
            pr.start_transactions = 1;
        }
        run.log("host: pipe %d: no WDR power-on sequence in the library; stream started by the host "
                "(0x0100 = 1 through the sensor object): %u bus transaction(s)%s",
                pr.pipe, pr.start_transactions, started != 0 ? ", which failed" : "");
    }
    return !run.on_device || read_back(run, ps);
}

// The fault planted for this frame's writes, if any (taken away by
// clear_nack once they are done).
const NackAt *nack_of(const RunConfig &cfg, int frame)
{
    for (const NackAt &n : cfg.nacks) {
        if (n.frame == frame) {
            return &n;
        }
    }
    return nullptr;
}

void plant_nack(const NackAt &n, unsigned bus)
{
    if (n.kind == NackKind::Address) {
        sim::fault_sensor_absent(bus, true);
    } else {
        sim::fault_write(bus, 1, EREMOTEIO);
    }
}

void clear_nack(unsigned bus)
{
    sim::fault_sensor_absent(bus, false);
    sim::fault_write(bus, 0);
}

void run_frame(Run &run, PipeState &ps, int frame)
{
    PipeRun &pr = *ps.run;
    const bool wdr = has_short_frame(run.cfg);
    FrameRecord rec;
    rec.frame = frame;
    rec.scene = scene_radiance(scene_of(run.cfg, ps.index), frame, run.cfg.frames);
    rec.target = run.cfg.target;
    const unsigned bus = pr.bus;
    if (run.on_device) {
        // The frame starts on the sensor's clock; the picture is the one
        // the registers written give.
        clock_wait_frame(run.clock);
        const DeviceRegs &dev = ps.device;
        rec.regs = decode_settings([&dev](uint16_t a) { return dev.regs[a]; });
    } else {
        rec.regs = decode_settings([bus](uint16_t a) { return sim::sensor_reg(bus, a); });
    }
    rec.image = expose(rec.regs, wdr, rec.scene);
    ae_frame(ps.ae, rec.image.streaming, rec.image.level);
    rec.ae = ps.ae.out;
    const NackAt *nack = run.on_device ? nullptr : nack_of(run.cfg, frame);
    if (nack != nullptr) {
        plant_nack(*nack, bus);
    }
    const unsigned performed = ps.firmware_up ? firmware_frame(ps.fw, frame) : 0;
    run.drain(Phase::Frame, pr.pipe, pr.bus, frame, &rec.bus_writes, &rec.failed_writes);
    if (nack != nullptr) {
        clear_nack(bus);
        run.log("sensor: frame %d: pipe %d: %s: %u of %u write(s) failed", frame, pr.pipe,
                nack->kind == NackKind::Address ? "no answer to its address (NACK)"
                                                : "the first write NACKed on its data",
                rec.failed_writes, rec.bus_writes);
    }
    if (run.on_device) {
        rec.bus_writes = performed;
        rec.failed_writes = ps.fw.frame_failed;
        clock_frame_done(run.clock, device_frame_period(rec.regs.frame_lines, *run.cfg.mode, run.cfg.fps));
    }
    ++pr.frame_count;
    pr.frame_writes += rec.bus_writes;
    pr.failed_writes += rec.failed_writes;
    pr.most_writes = std::max(pr.most_writes, rec.bus_writes);
    pr.stretched_frames += rec.ae.stretched ? 1u : 0u;
    settle_add(pr.settle, rec.image.level);
    if (run.observer.on_frame) {
        run.observer.on_frame(pr, rec);
    }
    if (run.cfg.keep_history) {
        pr.frames.push_back(rec);
    }
}

// Also runs for pipes that failed part way; the two flags select what there is to undo. The
// firmware stops before sensor_exit, so that it does not go on collecting from a pipe that has
// been shut down.
void teardown(Run &run, PipeState &ps)
{
    PipeRun &pr = *ps.run;
    if (ps.firmware_up) {
        firmware_stop(ps.fw);
    }
    pr.collections = ps.fw.collections;
    pr.firmware_writes = ps.fw.writes;
    if (ps.registered) {
        pr.exit_status = ps.isp.sensor_exit(pr.pipe);
        run.drain(Phase::Teardown, pr.pipe, pr.bus, -1);
    }
    pr.unregister_status = run.obj->unregister_callback(pr.pipe, ae_handle(pr.pipe), awb_handle(pr.pipe));
    run.log("platform: pipe %d: vm415k_exit: %d; host: sensor_unregister_callback: %d", pr.pipe, pr.exit_status,
            pr.unregister_status);
}

std::vector<int> change_frames(const RunConfig &cfg, size_t pipe_index)
{
    std::vector<int> frames;
    for (const RunChange &c : run_changes(cfg, pipe_index)) {
        frames.push_back(c.frame);
    }
    return frames;
}

} // namespace

// A pipe without a scene of its own uses the common one. The reference points into cfg, which must
// outlive its use.
const Scene &scene_of(const RunConfig &cfg, size_t pipe_index)
{
    return pipe_index < cfg.pipe_scenes.size() ? cfg.pipe_scenes[pipe_index] : cfg.scene;
}

// Comparing with pipe 0 is enough: if none differs from it, none differs from another. With fewer
// than two pipes the answer is false.
bool scenes_differ(const RunConfig &cfg)
{
    for (size_t i = 1; i < cfg.pipes.size(); ++i) {
        const Scene &a = scene_of(cfg, 0);
        const Scene &b = scene_of(cfg, i);
        if (a.kind != b.kind || a.a != b.a || a.b != b.b) {
            return true;
        }
    }
    return false;
}

// An unknown pipe number gives 0, the same as the first pipe, so the caller has to pass a
// configured one.
size_t pipe_index(const RunConfig &cfg, int32_t pipe)
{
    for (size_t i = 0; i < cfg.pipes.size(); ++i) {
        if (cfg.pipes[i].pipe == pipe) {
            return i;
        }
    }
    return 0;
}

// The map puts the changes in frame order and merges those on one frame. Light at 30 with frame
// rates at 30 and 60 gives two entries, the first with both flags set.
std::vector<RunChange> run_changes(const RunConfig &cfg, size_t pipe_index)
{
    std::map<int, RunChange> at;
    for (int f : scene_changes(scene_of(cfg, pipe_index), cfg.frames)) {
        at[f].frame = f;
        at[f].light = true;
    }
    for (const FpsChange &c : cfg.fps_changes) {
        // Frames outside 0 to frames - 1 are never stepped, so a change there would not take
        // place.
        if (c.frame < 0 || c.frame >= cfg.frames) {
            continue;
        }
        RunChange &rc = at[c.frame];
        rc.frame = c.frame;
        rc.fps = true;
        // With several rates for one frame the last in the list wins, as it does in run_camera,
        // which applies them in list order.
        rc.fps_value = c.fps;
    }
    std::vector<RunChange> out;
    for (const auto &entry : at) {
        out.push_back(entry.second);
    }
    return out;
}

RunResult run_camera(const RunConfig &cfg, const RunObserver &observer)
{
    RunResult result;
    host::Library lib;
    if (!load_library(cfg, result, lib)) {
        return result;
    }
    Run run{cfg, observer, result, lib.obj, &lib, false, FrameClock{}};
    run.on_device = !cfg.device.empty();
    run.log("host: loaded %s", cfg.lib_path.c_str());
    if (run.on_device ? !check_device(cfg, result) : !start_buses(cfg, result)) {
        host::library_unload(lib);
        return result;
    }
    sim::platform_reset();

    result.pipes.resize(cfg.pipes.size());
    std::vector<PipeState> states(cfg.pipes.size());
    bool ok = true;
    for (size_t i = 0; i < cfg.pipes.size(); ++i) {
        result.pipes[i].pipe = cfg.pipes[i].pipe;
        result.pipes[i].bus = cfg.pipes[i].bus;
        states[i].run = &result.pipes[i];
        states[i].index = i;
        settle_start(result.pipes[i].settle, cfg.target, change_frames(cfg, i));
        drive(run, states[i]);
        ok = host_register(run, states[i]) && ok;
    }
    for (size_t i = 0; ok && i < states.size(); ++i) {
        drive(run, states[i]);
        platform_setup(run, states[i]);
        ok = firmware_up(run, states[i]) && bring_up(run, states[i]);
    }
    if (!ok && result.status == RunStatus::Ok) {
        result.status = RunStatus::PipeFailed;
        result.error = "a pipe could not be brought up (see the log)";
    }
    for (int frame = 0; ok && frame < cfg.frames; ++frame) {
        if (cfg.stop != nullptr && *cfg.stop != 0) {
            // Shut down as at the end, but the run did not finish.
            ok = false;
            result.status = RunStatus::Stopped;
            result.error = "stopped before frame " + std::to_string(frame);
            break;
        }
        for (const FpsChange &change : cfg.fps_changes) {
            if (change.frame != frame) {
                continue;
            }
            for (PipeState &ps : states) {
                ae_set_fps(ps.ae, change.fps);
            }
            run.log("platform: frame %d: cmos_fps_set(%g)", frame, static_cast<double>(change.fps));
        }
        for (PipeState &ps : states) {
            drive(run, ps);
            run_frame(run, ps, frame);
        }
    }
    // On a kernel node the last frame lasts its period too, as the sensor's
    // does, before the pipes are shut down.
    const double paced_s = run.on_device ? clock_wait_end(run.clock) : 0.0;
    for (PipeState &ps : states) {
        ps.run->on_device = run.on_device;
        ps.run->late_frames = run.clock.late;
        ps.run->paced_s = paced_s;
    }
    if ((ok || result.status == RunStatus::Stopped) && observer.on_frames_done) {
        observer.on_frames_done();
    }
    for (PipeState &ps : states) {
        drive(run, ps);
        teardown(run, ps);
        ps.run->segments = settle_finish(ps.run->settle);
    }
    note_library_pauses(nullptr, -1);
    host::library_unload(lib);
    return result;
}

} // namespace simcam
