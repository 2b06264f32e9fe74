// The lines of a bus trace, one at a time, in the three forms vm415k-trace
// reads:
//  - the kernel's i2c tracepoints as tracefs prints them (trace, trace_pipe:
//    header lines starting with '#', each event after a "task-pid [cpu]
//    flags timestamp:" prefix, or bare events without one), or as
//    `trace-cmd report` prints them (a "cpus=N" line first, its own prefix);
//    the events:
//      i2c_write:  i2c-0 #0 a=030 f=0000 l=3 [3e-00-03]
//      i2c_read:   i2c-0 #1 a=030 f=0001 l=1
//      i2c_reply:  i2c-0 #1 a=030 f=0001 l=1 [01]
//      i2c_result: i2c-0 n=2 ret=2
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
// Messages kept of one transfer (the sensor's are 1 or 2 long).
constexpr unsigned kXferMsgs = 8;
// I2C_M_RD in a message's flags.
constexpr unsigned kMsgRead = 0x0001;

struct Msg {
    uint16_t addr = 0;
    uint16_t flags = 0;
    uint16_t len = 0;
    uint8_t ndata = 0;      // bytes kept in data (at most kMsgData)
    bool has_data = false;  // written bytes, or a read's reply
    uint8_t data[kMsgData] = {};
};

inline bool msg_is_read(const Msg &m)
{
    return (m.flags & kMsgRead) != 0;
}

// One transaction on a bus: its messages and how it ended.
struct Transfer {
    int bus = 0;
    unsigned nmsgs = 0;       // messages seen; the first kXferMsgs are kept
    Msg msgs[kXferMsgs];
    bool has_result = false;  // an i2c_result (or the script's verdict) came with it
    int ret = 0;              // the result: messages done, or a negative error
    bool failed = false;      // negative ret, fewer messages than sent, or a failed script line
    bool has_ts = false;
    int64_t ts_ns = 0;        // when its first message was traced
    long line = 0;            // input line of its first message
    char why[64] = {};        // the script's cause of a failure
};

enum class Form { Unknown, Kernel, Script };

enum class LineKind {
    Blank,     // nothing in it
    Ignored,   // a header, a comment, another event
    Event,     // a kernel i2c event (event)
    Lost,      // the tracer lost events here
    Transfer,  // a script command (xfer)
    Sleep,     // a script pause (sleep_ns)
    Marker,    // a script comment that opens a frame or a phase (marker)
    Bind,      // a script comment: the pipe opened bus `bind_bus`
    ModeHint,  // the script's header names the mode (hint_wdr)
};

enum class EventKind { Write, Read, Reply, Result };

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

struct Line {
    LineKind kind = LineKind::Blank;
    bool has_ts = false;
    int64_t ts_ns = 0;
    Event event;
    Transfer xfer;
    int64_t sleep_ns = 0;
    Marker marker;
    int bind_bus = 0;
    bool hint_wdr = false;
};

// The form of a trace from its first line that is not blank.
Form form_of_first_line(const char *p, size_t n);

// Parses one line (without its newline) of a trace of form `form`. False
// when the line cannot be read, with why set (no line number).
bool parse_line(Form form, const char *p, size_t n, Line &out, char *why, size_t why_size);

// The script's i2ctransfer command in p..p+n into xfer (failed stays as set).
bool parse_i2ctransfer(const char *p, size_t n, Transfer &xfer, char *why, size_t why_size);

} // namespace vmtrace

#endif
