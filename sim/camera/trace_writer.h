// The simulated camera's bus trace, in one of two forms:
// - script: every transaction as an i2ctransfer command (i2c-tools), with a
//   sleep where the library paused and a comment where the phase, the frame
//   or the pipe changes: a shell script that replays the run on a board;
// - ftrace: the lines Linux's i2c tracepoints print into tracefs
//   (events/i2c: i2c_write, i2c_read, i2c_reply and i2c_result), for the
//   tools that read a board's trace. The times are those of the simulated
//   run: the bus at 400 kHz, the library's pauses, the frames at the rate
//   their frame length gives.
// Both follow the bus log as it is made, so that nothing of a long run has
// to be kept.
#ifndef VM415K_SIM_CAMERA_TRACE_WRITER_H
#define VM415K_SIM_CAMERA_TRACE_WRITER_H

#include <cstdint>
#include <map>
#include <string>

#include "sim/camera/camera.h"
#include "sim/camera/trace.h"

namespace simcam {

enum class TraceFormat { Script, Ftrace };

// The bits one message of `len` data bytes puts on the wire: its start (or
// repeated start), the address byte and the data bytes, each with its
// acknowledge. A stop, one bit more, ends the transfer.
constexpr uint64_t message_bits(uint64_t len)
{
    return 1 + 9 * (1 + len);
}

// "script" or "ftrace"; false for another name.
bool trace_format_of(const std::string &name, TraceFormat &format);
const char *trace_format_name(TraceFormat format);

struct TraceWriter {
    TraceFormat format = TraceFormat::Script;
    // script
    TraceFormatter formatter;
    bool have_head = false;
    Phase phase = Phase::Setup;
    int frame = -2;
    int32_t pipe = -1;
    // ftrace: the task the events are logged for and the simulated clock.
    int pid = 0;
    std::map<unsigned, int> target; // descriptor -> 7-bit address (0 until set, as i2c-dev starts)
    uint64_t clock_ns = 0;          // now
    bool frames_started = false;
    uint64_t frame_start_ns = 0;    // start of the frame under way (the next once one is done)
    // ftrace: time each transfer by when the bus served it (BusEvent::t_ns,
    // from the first transfer on) instead of by the simulated clock, as a
    // kernel stamps a real run: for the bus log of a run another process
    // made on a node this one serves (sim_camera --device).
    bool served_times = false;
    bool have_first = false;
    uint64_t first_served_ns = 0;
};

// A writer of the form, for the process pid (the task of the ftrace lines).
TraceWriter trace_writer(TraceFormat format, int pid);

// The head of the trace: what was run (and for a script how to replay it).
std::string trace_head(const RunConfig &cfg, TraceFormat format, bool realtime);
std::string trace_head(const RunConfig &cfg, bool realtime); // the script's
std::string trace_lines(TraceWriter &w, const LoggedEvent &le);
// Frame 'frame' of every pipe is over; it took 'seconds' (the longest of
// the pipes' frame periods). The kernel's form moves its clock on by it.
void trace_frame_done(TraceWriter &w, double seconds);
// "sleep 0.033333": one frame period, between frames of a real-time script.
std::string trace_frame_pause(double seconds);
// A frame's period from the frame length its registers held.
double frame_period(const FrameRecord &f, const RunConfig &cfg);

// Whole traces of a run kept with keep_history.
std::string trace_script(const RunResult &result, const RunConfig &cfg);
std::string trace_text(const RunResult &result, const RunConfig &cfg, TraceFormat format, int pid);

} // namespace simcam

#endif
