// The simulated camera: a camera process with the library loaded, the ISP
// platform beside it and a VM415K on each pipe's bus, run frame by frame.
//
// The host part does what the camera process does: it loads the library,
// takes stSnsVm415kObj, sets each pipe's bus and initial values and registers
// the pipe. The platform part then runs its sequence per pipe:
// sensor_global_init, cmos_set_wdr_mode, cmos_set_image_mode, the default
// records (AE, ISP, black level, AWB), the AE start (cmos_fps_set, start
// exposure and gains), the firmware's start-up collection, and vm415k_init.
// Every frame: the sensor exposes, the AE loop measures and decides, the
// firmware collects the register-sync record and performs its writes. At the
// end vm415k_exit and sensor_unregister_callback.
//
// Must run under the umockdev preload (the emulated i2c-dev buses), unless it
// drives a kernel i2c-dev node (RunConfig::device, see device.h).
#ifndef VM415K_SIM_CAMERA_CAMERA_H
#define VM415K_SIM_CAMERA_CAMERA_H

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sensor_ctl/vm415k_sensor.h"
#include "sim/bus/sim_bus.h"
#include "sim/camera/ae_loop.h"
#include "sim/camera/analysis.h"
#include "sim/camera/firmware.h"
#include "sim/camera/scene.h"
#include "sim/camera/sensor_image.h"

namespace simcam {

struct PipeBus {
    int32_t pipe = 0;
    unsigned bus = 0;
};

// A frame rate asked for from a frame on.
struct FpsChange {
    int frame = 0;
    float fps = 30.0f;
};

// A fault planted on a pipe's bus for one frame's writes: the sensor does
// not answer its address (a NACK on the address byte: the writes fail with
// ENXIO and change nothing), or it refuses the frame's first write on its
// first data byte (a NACK there: that write fails with EREMOTEIO). What a
// loose wire, a sensor in reset or a glitch on SDA does at a board.
enum class NackKind { Address, Data };
struct NackAt {
    int frame = 0;
    NackKind kind = NackKind::Address;
};

struct RunConfig {
    std::string lib_path;
    // The mode the pipes run in: a row of the sensor description.
    const vm415k::sensor::SensorMode *mode = &vm415k::sensor::kModeDefault;
    int frames = 60;
    Scene scene;                     // what every pipe sees, unless...
    std::vector<Scene> pipe_scenes;  // ...each pipe has its own: one per entry of pipes
    float fps = 30.0f;
    double target = 400.0;
    std::vector<PipeBus> pipes{{0, 0}};
    std::vector<FpsChange> fps_changes;   // at most one per frame
    std::vector<NackAt> nacks;            // at most one per frame; emulated bus only
    // "/dev/i2c-N": drive the kernel's i2c-dev node instead of the emulated
    // bus (one pipe, whose bus is N): no emulated bus is set up, no bus log
    // is kept, the frames are paced by the sensor's frame clock.
    std::string device;
    // Keep every frame, collection, firmware write and bus event in the
    // result (tests look at them afterwards). Without it memory stays the
    // same however long the run: what happens goes to the functions below.
    bool keep_history = true;
    // When set and non-zero before a frame, the run stops there (a signal
    // handler's flag): the pipes are shut down as at the end.
    const volatile sig_atomic_t *stop = nullptr;
    // Called with every line of the run's log as it happens (the library's
    // own banners come in between on standard output).
    std::function<void(const std::string &)> on_log;
};

// What happens during a run, handed over as it happens.
struct LoggedEvent;
struct FrameRecord;
struct PipeRun;
struct RunObserver {
    std::function<void(const LoggedEvent &)> on_event;                    // every bus event, in order
    std::function<void(const PipeRun &, const FrameRecord &)> on_frame;  // each pipe's frame once done
    std::function<void()> on_frames_done;                                 // after the last frame, before shut-down
};

// Where a bus event happened.
enum class Phase {
    Setup,    // before bring-up (the firmware opening its descriptor)
    BringUp,  // vm415k_init
    Start,    // the host starting the stream itself (WDR)
    Frame,
    Teardown, // vm415k_exit and after
};

struct LoggedEvent {
    sim::BusEvent event;
    Phase phase = Phase::Setup;
    int32_t pipe = 0;
    int frame = -1;
};

// One row of the per-frame table.
struct FrameRecord {
    int frame = 0;
    double scene = 0.0;        // radiance
    SensorSettings regs;       // what the sensor's registers held for this frame
    Frame image;               // what it made of them
    double target = 0.0;
    AeOutput ae;               // what the AE loop handed over after this frame
    unsigned bus_writes = 0;   // register writes on the pipe's bus in this frame...
    unsigned failed_writes = 0; // ...and those of them the sensor did not take
};

struct PipeRun {
    int32_t pipe = 0;
    unsigned bus = 0;
    int32_t register_status = 0;
    int32_t wdr_mode_status = 0;
    int32_t image_mode_status = 0;
    int32_t ae_default_status = 0;
    int32_t isp_default_status = 0;
    int32_t black_level_status = 0;
    int32_t awb_default_status = 0;
    int32_t exit_status = 0;
    int32_t unregister_status = 0;
    AeSnsDefault ae_default{};            // as the library filled it, before the AE start
    unsigned bringup_transactions = 0;
    unsigned start_transactions = 0;      // the host's own stream start (WDR)
    std::vector<uint8_t> regs_after_bringup; // the whole register file right after vm415k_init
    // Summed up frame by frame, kept whatever keep_history says.
    int frame_count = 0;
    unsigned frame_writes = 0;            // register writes over all frames
    unsigned failed_writes = 0;           // of them, writes the sensor did not take
    unsigned most_writes = 0;             // in one frame
    unsigned stretched_frames = 0;
    SettleTracker settle;
    std::vector<Segment> segments;        // one per change (run_changes), at the end
    // Kept with keep_history only.
    std::vector<FrameRecord> frames;
    std::vector<Collection> collections;  // the firmware's, start-up first
    std::vector<FirmwareWrite> firmware_writes;
    // On a kernel node (RunConfig::device): how the frame clock went.
    bool on_device = false;
    unsigned late_frames = 0;             // frames begun after their start had passed
    double paced_s = 0.0;                 // measured, from the first frame's start to the last one's end
};

enum class RunStatus {
    Ok,
    LoadFailed,   // the library could not be loaded or lacks the sensor object
    BusFailed,    // the emulated bus could not be set up
    PipeFailed,   // the library refused a pipe (registration, the firmware's bus)
    NoAnswer,     // RunConfig::device: the node or the sensor behind it does not answer
    Stopped,      // RunConfig::stop was set
};

struct RunResult {
    RunStatus status = RunStatus::Ok;
    std::string error;
    std::vector<std::string> log;  // what the host and the platform did, line by line
    std::vector<PipeRun> pipes;
    std::vector<LoggedEvent> events; // the whole bus log, in order
};

RunResult run_camera(const RunConfig &cfg, const RunObserver &observer = {});

// Whether the run's mode has a short frame beside the long one (2-to-1 line WDR).
inline bool has_short_frame(const RunConfig &cfg)
{
    return vm415k::sensor::has_short_frame(*cfg.mode);
}

// A frame at which the light or the frame rate changes (frame 0 included).
struct RunChange {
    int frame = 0;
    bool light = false;  // the scene changed at once (the start counts)
    bool fps = false;    // cmos_fps_set with a new frame rate
    float fps_value = 0.0f;
};
// Rising, one per frame; the segments of the summary start at these frames.
// For the pipe at pipe_index in cfg.pipes (its scene's changes).
std::vector<RunChange> run_changes(const RunConfig &cfg, size_t pipe_index = 0);

// The scene in front of the pipe at pipe_index in cfg.pipes.
const Scene &scene_of(const RunConfig &cfg, size_t pipe_index);
// True when the pipes do not all see one scene.
bool scenes_differ(const RunConfig &cfg);
// The place of a pipe in cfg.pipes (0 for a pipe not there).
size_t pipe_index(const RunConfig &cfg, int32_t pipe);

} // namespace simcam

#endif
