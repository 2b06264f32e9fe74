#include "sim/camera/trace_writer.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/text.h"

namespace simcam {
namespace {

// The bus clock of the sensor's i2c (fast mode) and what a message costs on
// the wire: a start (or repeated start), the address byte, the data bytes,
// each with its acknowledge; a stop ends the transfer.
constexpr double kBusHz = 400000.0;
// The kernel's %*phD prints at most this many bytes of a message.
constexpr size_t kTraceBytesMax = 64;
// The task name of the simulated camera's events (a kernel task name has up
// to 15 characters).
constexpr const char *kTask = "sim_camera";
// i2c-dev marks every message of an I2C_RDWR as DMA-safe (its own kernel
// copy of the buffer), and the tracepoints print the flag: f=0200, f=0201.
// A write() goes out without it: f=0000.
constexpr uint16_t kMsgDmaSafe = 0x0200;

using host::fmt;

const char *phase_name(Phase p)
{
    switch (p) {
    case Phase::Setup: return "set-up (the firmware's own descriptor)";
    case Phase::BringUp: return "bring-up (vm415k_init)";
    case Phase::Start: return "stream start by the host";
    case Phase::Frame: return "frame";
    case Phase::Teardown: return "shut-down (vm415k_exit)";
    }
    return "?";
}

std::string script_lines(TraceWriter &w, const LoggedEvent &le)
{
    std::string out;
    if (!w.have_head || le.phase != w.phase || le.frame != w.frame || le.pipe != w.pipe) {
        w.have_head = true;
        w.phase = le.phase;
        w.frame = le.frame;
        w.pipe = le.pipe;
        out = le.phase == Phase::Frame ? fmt("# pipe %d, frame %d\n", le.pipe, le.frame)
                                       : fmt("# pipe %d, %s\n", le.pipe, phase_name(le.phase));
    }
    return out + w.formatter.line(le.event) + "\n";
}

// ---- the kernel's form ----------------------------------------------------------

uint64_t wire_ns(unsigned bits)
{
    return static_cast<uint64_t>(std::llround(bits * 1e9 / kBusHz));
}

// "3e-00-03", as %*phD prints a buffer.
std::string hex_dashed(const std::vector<uint8_t> &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < kTraceBytesMax; ++i) {
        out += fmt("%s%02x", i ? "-" : "", bytes[i]);
    }
    return out;
}

// The context the tracefs text puts before each event: task-pid, CPU,
// the irq/preemption flags and the time in seconds.
std::string context(const TraceWriter &w, uint64_t t_ns)
{
    return fmt("%16s-%-7d [000] ..... %5llu.%06llu: ", kTask, w.pid,
               static_cast<unsigned long long>(t_ns / 1000000000ull),
               static_cast<unsigned long long>(t_ns % 1000000000ull / 1000ull));
}

struct Msg {
    uint16_t addr;
    uint16_t flags;
    uint16_t len;
    const std::vector<uint8_t> *data; // written bytes, or the reply
};

std::string msg_event(const TraceWriter &w, uint64_t t, const char *name, unsigned bus, size_t index, const Msg &m,
                      bool with_data)
{
    std::string out = context(w, t) + fmt("%s: i2c-%u #%zu a=%03x f=%04x l=%u", name, bus, index, m.addr, m.flags,
                                          m.len);
    if (with_data) {
        out += " [" + (m.data != nullptr ? hex_dashed(*m.data) : std::string()) + "]";
    }
    return out + "\n";
}

// One transfer as __i2c_transfer traces it: every message before it goes
// out, the replies of the messages done and the result after it.
std::string transfer_events(TraceWriter &w, unsigned bus, const std::vector<Msg> &msgs, long ret)
{
    std::string out;
    unsigned bits = 1; // the stop
    for (size_t i = 0; i < msgs.size(); ++i) {
        const bool rd = (msgs[i].flags & I2C_M_RD) != 0;
        out += msg_event(w, w.clock_ns, rd ? "i2c_read" : "i2c_write", bus, i, msgs[i], !rd);
        bits += message_bits(msgs[i].len);
    }
    w.clock_ns += wire_ns(bits);
    for (long i = 0; i < ret && i < static_cast<long>(msgs.size()); ++i) {
        if ((msgs[static_cast<size_t>(i)].flags & I2C_M_RD) != 0) {
            out += msg_event(w, w.clock_ns, "i2c_reply", bus, static_cast<size_t>(i), msgs[static_cast<size_t>(i)],
                             true);
        }
    }
    return out + context(w, w.clock_ns) + fmt("i2c_result: i2c-%u n=%zu ret=%ld\n", bus, msgs.size(), ret);
}

// The system call's outcome as the kernel's transfer returned it.
long kernel_ret(const sim::BusEvent &e, long done)
{
    return e.result < 0 ? -static_cast<long>(e.err) : done;
}

std::string ftrace_lines(TraceWriter &w, const LoggedEvent &le)
{
    const sim::BusEvent &e = le.event;
    if ((le.phase == Phase::Frame || le.phase == Phase::Teardown) && !w.frames_started) {
        // The first frame starts as bring-up ends.
        w.frames_started = true;
        w.frame_start_ns = w.clock_ns;
    }
    if (le.phase == Phase::Frame || le.phase == Phase::Teardown) {
        // A frame's writes go out as it starts; the shut-down after the last.
        w.clock_ns = std::max(w.clock_ns, w.frame_start_ns);
    }
    if (w.served_times && is_transaction(e)) {
        if (!w.have_first) {
            w.have_first = true;
            w.first_served_ns = e.t_ns;
        }
        w.clock_ns = std::max(w.clock_ns, e.t_ns - w.first_served_ns);
    }
    const uint16_t addr = static_cast<uint16_t>(w.target.count(e.conn) ? w.target[e.conn] : 0);
    switch (e.op) {
    case sim::BusOp::Open:
        w.target[e.conn] = 0;
        return "";
    case sim::BusOp::Ioctl:
        if ((e.request == I2C_SLAVE_FORCE || e.request == I2C_SLAVE) && e.result >= 0) {
            w.target[e.conn] = static_cast<int>(e.arg);
        }
        return "";
    case sim::BusOp::Pause:
        w.clock_ns += e.arg;
        return "";
    case sim::BusOp::Write:
        // i2c-dev's write(): one message to the descriptor's address.
        return transfer_events(w, e.bus, {{addr, 0, static_cast<uint16_t>(e.bytes.size()), &e.bytes}},
                               kernel_ret(e, 1));
    case sim::BusOp::Read:
        return transfer_events(w, e.bus, {{addr, I2C_M_RD, static_cast<uint16_t>(e.arg), nullptr}}, kernel_ret(e, 1));
    case sim::BusOp::Transfer: {
        std::vector<Msg> msgs;
        for (const sim::I2cMsgRecord &m : e.msgs) {
            msgs.push_back({m.addr, static_cast<uint16_t>(m.flags | kMsgDmaSafe), m.len, &m.data});
        }
        return transfer_events(w, e.bus, msgs, kernel_ret(e, e.result));
    }
    }
    return "";
}

std::string script_head(const RunConfig &cfg, bool realtime)
{
    std::string pipes;
    for (const PipeBus &pb : cfg.pipes) {
        pipes += fmt("%spipe %d on bus %u", pipes.empty() ? "" : ", ", pb.pipe, pb.bus);
    }
    std::string out = "#!/bin/sh\n";
    out += fmt("# VM415K bus transactions of a simulated camera run: %s mode, %d frames, %s.\n", cfg.mode->cli_name,
               cfg.frames, pipes.c_str());
    out += realtime ? "# Every i2ctransfer line is one transaction (i2c-tools); sleep 0.01 is the library's pause,\n"
                      "# the other sleeps a frame period each. Replay it on a board with\n"
                    : "# Every i2ctransfer line is one transaction (i2c-tools), every sleep a pause of the library;\n"
                      "# replay it on a board with\n";
    out += "#   sh THIS_FILE\n"
           "# (add -f after -y where a kernel driver holds address 0x30; change -y N for another bus).\n"
           "set -e\n";
    return out;
}

// The head tracefs puts on its trace file (the nop tracer, one CPU), with a
// line saying where the events come from.
std::string ftrace_head(const RunConfig &cfg)
{
    std::string pipes;
    for (const PipeBus &pb : cfg.pipes) {
        pipes += fmt("%spipe %d on i2c-%u", pipes.empty() ? "" : ", ", pb.pipe, pb.bus);
    }
    return "# tracer: nop\n"
           "#\n" +
           fmt("# VM415K simulated camera run: %s mode, %d frames, %s; events/i2c, simulated times.\n",
               cfg.mode->cli_name, cfg.frames, pipes.c_str()) +
           "#\n"
           "#                                _-----=> irqs-off/BH-disabled\n"
           "#                               / _----=> need-resched\n"
           "#                              | / _---=> hardirq/softirq\n"
           "#                              || / _--=> preempt-depth\n"
           "#                              ||| / _-=> migrate-disable\n"
           "#                              |||| /     delay\n"
           "#           TASK-PID     CPU#  |||||  TIMESTAMP  FUNCTION\n"
           "#              | |         |   |||||     |         |\n";
}

} // namespace

bool trace_format_of(const std::string &name, TraceFormat &format)
{
    for (TraceFormat f : {TraceFormat::Script, TraceFormat::Ftrace}) {
        if (name == trace_format_name(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

const char *trace_format_name(TraceFormat format)
{
    return format == TraceFormat::Ftrace ? "ftrace" : "script";
}

TraceWriter trace_writer(TraceFormat format, int pid)
{
    TraceWriter w;
    w.format = format;
    w.pid = pid;
    return w;
}

std::string trace_head(const RunConfig &cfg, TraceFormat format, bool realtime)
{
    return format == TraceFormat::Ftrace ? ftrace_head(cfg) : script_head(cfg, realtime);
}

std::string trace_head(const RunConfig &cfg, bool realtime)
{
    return script_head(cfg, realtime);
}

std::string trace_lines(TraceWriter &w, const LoggedEvent &le)
{
    return w.format == TraceFormat::Ftrace ? ftrace_lines(w, le) : script_lines(w, le);
}

void trace_frame_done(TraceWriter &w, double seconds)
{
    if (!w.frames_started) {
        // The first frame starts when bring-up is over.
        w.frames_started = true;
        w.frame_start_ns = w.clock_ns;
    }
    w.frame_start_ns += static_cast<uint64_t>(std::llround(seconds * 1e9));
}

double frame_period(const FrameRecord &f, const RunConfig &cfg)
{
    const double fps = vm415k::sensor::frame_rate(f.regs.frame_lines, *cfg.mode);
    return fps > 0.0 ? 1.0 / fps : 1.0 / static_cast<double>(cfg.fps);
}

std::string trace_frame_pause(double seconds)
{
    return fmt("sleep %.6f\n", seconds);
}

std::string trace_text(const RunResult &result, const RunConfig &cfg, TraceFormat format, int pid)
{
    std::string out = trace_head(cfg, format, false);
    TraceWriter w = trace_writer(format, pid);
    int done = 0; // frames over
    // Frame f of every pipe is over before the first event of a later frame
    // or of the shut-down, as in a live run.
    const auto finish_frames = [&](int up_to) {
        for (; done < up_to; ++done) {
            double period = 0.0;
            for (const PipeRun &pr : result.pipes) {
                if (static_cast<size_t>(done) < pr.frames.size()) {
                    period = std::max(period, frame_period(pr.frames[static_cast<size_t>(done)], cfg));
                }
            }
            trace_frame_done(w, period);
        }
    };
    const int frames = result.pipes.empty() ? 0 : static_cast<int>(result.pipes.front().frames.size());
    for (const LoggedEvent &le : result.events) {
        if (le.phase == Phase::Frame) {
            finish_frames(le.frame);
        } else if (le.phase == Phase::Teardown) {
            finish_frames(frames);
        }
        out += trace_lines(w, le);
    }
    return out;
}

std::string trace_script(const RunResult &result, const RunConfig &cfg)
{
    return trace_text(result, cfg, TraceFormat::Script, 0);
}

} // namespace simcam
