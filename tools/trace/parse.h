// The lines of a bus trace, one at a time, in two forms:
//  - the kernel's i2c tracepoints as the kernel, trace-cmd and perf print
//    them (the "kernel" form). The events:
//      i2c_write:  i2c-0 #0 a=030 f=0000 l=3 [3e-00-03]
//      i2c_read:   i2c-0 #1 a=030 f=0001 l=1
//      i2c_reply:  i2c-0 #1 a=030 f=0001 l=1 [01]
//      i2c_result: i2c-0 n=2 ret=2
//    after whatever context the layout puts before them:
//      tracefs trace / trace_pipe "TASK-PID [CPU] FLAGS 1234.567890: " (with
//        or without the flags, with record-tgid's "(TGID)"), bare with
//        options/context-info off, latency-format's "TASK-PID CPU FLAGS
//        123us : ", function_graph's "/* i2c_write: ... */" comments;
//      the trace clocks: seconds.micro (local, global, mono, boot, tai), a
//        bare integer (counter, uptime, x86-tsc);
//      trace-cmd report (2.x to 3.x; -l, -t nanoseconds, --ts-diff "(+N)",
//        -R raw fields "adapter_nr=0 msg_nr=0 addr=48 flags=0 len=3
//        buf=ARRAY[01, 00, 00]" with a decimal address, and the pointer a
//        libtraceevent before mid-2020 printed for the bytes, "[0x...hD]");
//      perf script "TASK PID [CPU] 1234.567890: i2c:i2c_write: ...".
//    Lines of other events, of the function tracers, stack traces, headers,
//    and a serial console's prompt and kernel log are skipped and counted.
//  - the simulated camera's trace script: i2ctransfer commands, sleeps, and
//    the comments that say which pipe and frame the commands belong to.
// The form is recognised from the first line that is not blank.
#ifndef VM415K_TOOLS_TRACE_PARSE_H
#define VM415K_TOOLS_TRACE_PARSE_H

#include <cstddef>
#include <cstdint>

namespace vmtrace {

// Bytes kept of one message: more than any transfer to the sensor carries
// (2 address bytes and a few data bytes); longer messages keep their length.
constexpr unsigned kMsgData = 16;
// Messages kept of one transfer: as many as one I2C_RDWR may carry (the
// kernel's I2C_RDWR_IOCTL_MAX_MSGS), as i2ctransfer sends a bring-up's
// register writes in one. Those beyond are counted, never decoded.
constexpr unsigned kXferMsgs = 42;
// I2C_M_RD and I2C_M_TEN in a message's flags.
constexpr unsigned kMsgRead = 0x0001;
constexpr unsigned kMsgTenBit = 0x0010;
// Room for a message about a line that cannot be read: the cause, the layout
// expected, a hint, and the line quoted (cut to fit).
constexpr size_t kWhySize = 512;

struct Msg {
    uint16_t addr = 0;
    uint16_t flags = 0;
    uint16_t len = 0;
    uint8_t ndata = 0;      // bytes kept in data (at most kMsgData)
    bool has_data = false;  // written bytes, or a read's reply
    bool no_bytes = false;  // the trace printed a pointer, not the bytes (has_data false)
    uint8_t data[kMsgData] = {};
};

inline bool msg_is_read(const Msg &m)
{
    return (m.flags & kMsgRead) != 0;
}

// A 10-bit address is another device than the 7-bit one of the same number.
inline bool msg_is_ten_bit(const Msg &m)
{
    return (m.flags & kMsgTenBit) != 0;
}

// One transaction on a bus: its messages and how it ended.
struct Transfer {
    int bus = 0;
    unsigned nmsgs = 0;       // messages seen; the first kXferMsgs are kept
    Msg msgs[kXferMsgs];
    bool has_result = false;  // an i2c_result (or the script's verdict) came with it
    int ret = 0;              // the result: messages done, or a negative error
    bool failed = false;      // negative ret, fewer messages than sent, or a failed script line
    // When its first message was traced (see Line): a time in nanoseconds,
    // or a tick of a clock whose unit is unknown, or neither. For the
    // kernel's form the pairing keeps both going forwards: where the trace
    // steps back, later times carry on from the latest one (the step is in
    // the Summary), so no difference of two of them is negative.
    bool has_ts = false;
    int64_t ts_ns = 0;
    bool has_tick = false;
    uint64_t tick = 0;
    long line = 0;            // input line of its first message
    bool lost_end = false;    // events were lost before its result came
    unsigned odd_replies = 0; // i2c_reply events that matched none of its read messages (ignored)
    char why[64] = {};        // the script's cause of a failure
};

// Sigrok: sigrok-cli's i2c annotations; Logic2: the Logic 2 I2C export (CSV).
enum class Form { Unknown, Kernel, Script, Sigrok, Logic2 };

enum class LineKind {
    Blank,     // nothing in it
    Ignored,   // a header, a comment, another event (skip says which)
    Event,     // a kernel i2c event (event)
    Lost,      // the tracer lost events here, or its buffer wrapped (loss)
    Transfer,  // a script command (xfer)
    Sleep,     // a script pause (sleep_ns)
    Marker,    // a script comment that opens a frame or a phase (marker)
    Bind,      // a script comment: the pipe opened bus `bind_bus`
    ModeHint,  // the script's header names the mode (hint_wdr)
    Bus,       // a logic analyzer's decoded bus event (bus_ev)
};

// One event of a logic analyzer's decode of the bus.
enum class BusKind : uint8_t { Start, RepeatStart, Address, Data, Ack, Nack, Stop };
struct BusEvent {
    BusKind kind = BusKind::Start;
    uint8_t value = 0;     // an address (7 bits) or a byte
    bool read = false;     // an address: the read bit
    bool has_ack = false;  // the export gives the ACK on the address's or byte's own row
    bool nack = false;
};

enum class EventKind { Write, Read, Reply, Result };

// What a skipped line of the kernel's form was.
enum class Skip : uint8_t {
    Header,    // '#' lines, trace-cmd's "cpus=N", "version = 6", "CPU N is empty", a blank comment
    Event,     // another event (sched_switch:, irq:..., a smbus_* event is Smbus)
    Smbus,     // smbus_write, smbus_read, smbus_reply, smbus_result
    Function,  // the function tracer ("func <-parent") and function_graph ("0) ... |  func() {")
    Stack,     // options/stacktrace: "<stack trace>" and its " => func" lines
    Console,   // a serial console: a shell prompt, a kernel log line "[  4.151201] ..."
    Count
};
constexpr int kSkipCount = static_cast<int>(Skip::Count);

// Events the tracer lost at this point.
enum class LossKind : uint8_t {
    Lost,     // the kernel's "CPU:N [LOST N EVENTS]"
    Dropped,  // trace-cmd's "CPU:N [N EVENTS DROPPED]" (or "[EVENTS DROPPED]", count unknown)
    Wrapped,  // the header "# entries-in-buffer/entries-written: N/M" with N < M: the oldest
              // M-N events were overwritten before the first line of the trace
};

struct Loss {
    LossKind kind = LossKind::Lost;
    int cpu = -1;               // -1: not said (Wrapped)
    bool count_known = false;
    uint64_t count = 0;         // events lost or overwritten
};

struct Event {
    EventKind kind = EventKind::Write;
    int bus = 0;
    unsigned msg_nr = 0;  // #N of a message
    Msg msg;              // write, read, reply
    unsigned nmsgs = 0;   // n= of a result
    int ret = 0;          // ret= of a result
};

enum class Phase { Setup, BringUp, Start, Frame, Teardown, Other };

struct Marker {
    int pipe = 0;
    Phase phase = Phase::Other;
    long frame = -1;
};

// Time on a line of the kernel's form, filled for the i2c_write and i2c_read
// events (a transfer starts there; other lines leave it unset):
//  - has_ts: a time of known unit, in nanoseconds on the clock's own zero:
//    the nanosecond clocks' seconds.micro (trace-cmd -t, perf --ns: .nano),
//    latency-format's microseconds since the buffer's start, and an integer
//    clock's ticks when ParseOptions::hz says they are 1/hz s (uptime);
//  - has_tick: an integer clock of unknown unit (counter, x86-tsc, uptime
//    without hz): it orders the lines, it is no time;
//  - neither: bare events (context-info off), function_graph comments. Their
//    order is the order of the lines, and that is no time either.
// The script's lines carry no time (its sleeps are Sleep lines).
struct Line {
    LineKind kind = LineKind::Blank;
    bool has_ts = false;
    int64_t ts_ns = 0;
    bool has_tick = false;
    uint64_t tick = 0;
    Skip skip = Skip::Header;  // Ignored lines of the kernel's form
    Loss loss;                 // Lost
    Event event;
    Transfer xfer;
    int64_t sleep_ns = 0;
    Marker marker;
    int bind_bus = 0;
    bool hint_wdr = false;
    BusEvent bus_ev;
};

// The form of a trace from its first line that is not blank.
Form form_of_first_line(const char *p, size_t n);

struct ParseOptions {
    uint32_t hz = 0; // integer timestamps are ticks of 1/hz s (the uptime clock's jiffies); 0: unit unknown
    uint64_t samplerate = 0; // a logic analyzer's samples per second (--samplerate); 0: unknown
};

// Parses one line (without its newline) of a trace of form `form`. False
// when the line cannot be read, with why set (no line number): what is wrong,
// the layout expected, where one exists the option or command that gives a
// layout this reads, and the line quoted, cut to fit (kWhySize holds it).
bool parse_line(Form form, const ParseOptions &opt, const char *p, size_t n, Line &out, char *why,
                size_t why_size);

// The script's i2ctransfer command in p..p+n into xfer (failed stays as set).
bool parse_i2ctransfer(const char *p, size_t n, Transfer &xfer, char *why, size_t why_size);

} // namespace vmtrace

#endif
