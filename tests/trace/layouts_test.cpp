// vm415k-trace's reading of the i2c events in every layout the kernel,
// trace-cmd and perf print them (one table, each entry the same short
// sequence rendered in that layout and decoded to the same transfers as its
// tracefs twin); the extreme values a line can carry (one table, each read
// exactly or refused, never wrapped); the lines it cannot read, quoted in
// the message; and the pairing's guards against silent misreads.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/text.h"
#include "tests/trace/decoded.h"
#include "tools/trace/decode.h"

namespace {

using namespace vmtrace;
using vmtrace_test::Decoded;
using vmtrace_test::decode;

// ---- the sequence -------------------------------------------------------------------------

// One event of the sequence: its name, its fields as the kernel prints them
// and as trace-cmd -R does, and when (microseconds from the sequence's start).
struct Ev {
    // Becomes the test's key for nothing but the text: render() prints it bare, padded, prefixed
    // with "i2c:" or inside a comment, as the layout's name_style asks.
    const char *name;
    // Numbers follow the kernel's bases: a= and f= are hexadecimal, l=, n= and ret= decimal. The
    // same values in raw are all decimal except the bytes, so a=030 f=0201 stands beside addr=48
    // flags=513.
    const char *body;
    // Must describe the same event as body: the trace_cmd_raw layout renders this text and is
    // still compared with the twin, which renders body.
    const char *raw;
    // Must not decrease along kSeq, since render() prints differences from the previous event and
    // the layout test expects no backward step. Equal times are fine: the two messages of the
    // combined read share 12000.
    long us;
};

// A power-on write, a combined read (I2C_RDWR: f=0200/f=0201, as i2c-dev
// sets on a real kernel) with its reply, the results, a transfer the sensor
// did not acknowledge (ret=-6, ENXIO, as the emulated board's kernel gives
// without a device), and a write to the EEPROM on the same bus.
const Ev kSeq[] = {
    {"i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [01-00-00]",
     "adapter_nr=0 msg_nr=0 addr=48 flags=0 len=3 buf=ARRAY[01, 00, 00]", 100},
    {"i2c_result", "i2c-0 n=1 ret=1", "adapter_nr=0 nr_msgs=1 ret=1", 150},
    {"i2c_write", "i2c-0 #0 a=030 f=0200 l=2 [01-00]", "adapter_nr=0 msg_nr=0 addr=48 flags=512 len=2 buf=ARRAY[01, 00]",
     12000},
    {"i2c_read", "i2c-0 #1 a=030 f=0201 l=1", "adapter_nr=0 msg_nr=1 addr=48 flags=513 len=1", 12000},
    {"i2c_reply", "i2c-0 #1 a=030 f=0201 l=1 [01]", "adapter_nr=0 msg_nr=1 addr=48 flags=513 len=1 buf=ARRAY[01]",
     12300},
    {"i2c_result", "i2c-0 n=2 ret=2", "adapter_nr=0 nr_msgs=2 ret=2", 12310},
    {"i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]",
     "adapter_nr=0 msg_nr=0 addr=48 flags=0 len=3 buf=ARRAY[3e, 09, 43]", 45000},
    {"i2c_result", "i2c-0 n=1 ret=-6", "adapter_nr=0 nr_msgs=1 ret=-6", 45900},
    {"i2c_write", "i2c-0 #0 a=050 f=0000 l=1 [00]", "adapter_nr=0 msg_nr=0 addr=80 flags=0 len=1 buf=ARRAY[00]",
     47000},
    {"i2c_result", "i2c-0 n=1 ret=1", "adapter_nr=0 nr_msgs=1 ret=1", 47100},
};

using host::fmt;

// ---- the layouts ------------------------------------------------------------------------

enum class Clock {
    Sec6,    // %5lu.%06lu seconds (local, global, mono, boot; trace-cmd's default; perf's)
    Sec9,    // seconds.nanoseconds (trace-cmd -t, perf --ns)
    LatUs,   // latency-format: " %4lldus%c: " microseconds since the buffer's start
    Ticks,   // %12llu: the counter and x86-tsc clocks (and uptime without --hz)
    Jiffies, // %12llu of the uptime clock, decoded with --hz 1000
    GraphAbs, // function_graph's funcgraph-abstime: seconds before the '|' (in the context)
    None,    // no time: context-info off; function_graph without abstime
};

// How the event's name stands before its fields. render() has one case for each style, so a new
// style needs a case there as well as an entry here.
enum class Name {
    Plain,    // "i2c_write: "
    Padded,   // trace-cmd: the name and its ':' padded to 20, "i2c_write:            "
    Perf,     // perf script: "%*s: " the name with its system, right-aligned: " i2c:i2c_write: "
    PerfPeriod, // perf script -F +period: the sample's period before the name
    Comment,  // function_graph: "/* i2c_write: ... */"
};

// One way of printing the sequence. render() joins context, time, separator, name and fields in
// that order, and render_all() adds the header, the line ends and the noise. Only the text differs
// between layouts; the events come from kSeq.
struct Layout {
    const char *name;
    // The walk over this list stops at its nullptr, so a list without one would be read past its
    // end.
    const char *const *header;  // lines before the events (nullptr-ended), or nullptr
    // Takes the event's time because function_graph's absolute time stands inside the prefix; the
    // other context functions ignore the argument.
    std::string (*context)(long us); // what comes before the time (or the whole prefix where no time)
    Clock clock;
    // Read only when ts_diff is 0. The two layouts with a difference leave it empty and render()
    // writes the colon itself.
    const char *after_time;     // between the time and the name: ": ", " (+N): " is made by ts_diff
    int ts_diff;                // 0; 1: "(+N)" before the colon; 2: after it
    Name name_style;
    bool raw;                   // trace-cmd report -R
    const char *eol;            // "\n", or a serial console's "\r\n"
    // Repeated after each event, so these lines also fall between a transfer's messages and its
    // result and must not break the pairing.
    const char *const *noise;   // lines after every event (nullptr-ended), or nullptr
    // Checked only when noise is not nullptr; the layouts without noise carry Skip::Header here as
    // a filler.
    Skip noise_kind;            // what they count as
    bool time_base;             // seconds counted from a large base (tai: since 1970)
};

// Seven lines, which the twin's test counts as skipped headers. The 10/10 matters too: entries
// kept equal entries written, so the decoder must report no loss. A figure such as 8/10 would
// count as two overwritten events.
const char *const kTraceHeader[] = {"# tracer: nop", "#",
                                    "# entries-in-buffer/entries-written: 10/10   #P:2", "#",
                                    "#                                _-----=> irqs-off/BH-disabled",
                                    "#           TASK-PID     CPU#  |||||  TIMESTAMP  FUNCTION",
                                    "#              | |         |   |||||     |         |", nullptr};
const char *const kTraceCmdHeader[] = {"cpus=2", nullptr};
// Two more kinds of preamble line than kTraceCmdHeader has; both have to be passed over without
// the decoder refusing the text.
const char *const kTraceCmdOldHeader[] = {"version = 6", "CPU 0 is empty", "cpus=2", nullptr};
// The tracer version line and the column art hold digits, colons and bars, yet none of it may be
// taken for an event or a timestamp.
const char *const kLatencyHeader[] = {"# tracer: nop", "#", "# nop latency trace v1.1.5 on 6.1.0-28-armmp",
                                      "#                  _------=> CPU#", "#     cmd     pid   |||||| time  |   caller",
                                      "#        \\   /    ||||||  \\    |    /", nullptr};
const char *const kGraphHeader[] = {"# tracer: function_graph", "#", "# CPU  DURATION                  FUNCTION CALLS",
                                    "# |     |   |                     |   |   |   |", nullptr};

// One event with a full prefix and one with no prefix at all, both to be counted as Skip::Event.
// The stamped line repeats the same early time after every event of the sequence, and the test
// still wants no backward step, so the times of skipped lines must not reach the pairing.
const char *const kOtherEvents[] = {
    "          <idle>-0       [000] d..2.   100.000101: sched_switch: prev_comm=swapper/0 prev_pid=0 ==> next_comm=camera",
    "sched_wakeup: comm=camera pid=812 prio=120 target_cpu=001", nullptr};
// Function names that contain i2c_transfer but are no i2c events: they must count as
// Skip::Function and add no transfer.
const char *const kFunctionLines[] = {
    "          camera-812     [001] .....   100.000102: i2c_transfer <-i2cdev_ioctl_rdwr",
    "          camera-812     [001] .....   100.000103: __i2c_transfer <-i2c_transfer", nullptr};
// The heading line has a prefix and a timestamp, its frames have neither; all four lines count as
// Skip::Stack.
const char *const kStackLines[] = {"          camera-812     [001] .....   100.000104: <stack trace>",
                                   " => __i2c_transfer", " => i2c_transfer", " => i2cdev_ioctl_rdwr", nullptr};
// What a serial console mixes into a capture. The third line is the hard one: it contains
// "i2c_write:" inside a kernel log message, and must count as console output, not be refused as a
// malformed event.
const char *const kConsoleLines[] = {"root@board:~# cat /sys/kernel/tracing/trace",
                                     "[  104.151201] random: crng init done",
                                     "<3>[  104.151300] i2c i2c-0: i2c_write: transfer timed out", "/ # ", nullptr};
// SMBus events on another bus and address. They are counted as Skip::Smbus and must not add a
// transfer or a device, since the test compares both counts with the twin's.
const char *const kSmbusLines[] = {
    "          camera-812     [001] .....   100.000105: smbus_write: i2c-1 a=01a f=0000 c=10 BYTE_DATA l=1 [80]",
    "          camera-812     [001] .....   100.000106: smbus_result: i2c-1 a=01a f=0000 c=10 BYTE_DATA wr res=0",
    nullptr};
// Calls, a closing brace with its duration and a separator rule: the graph tracer's own lines, all
// counted as Skip::Function around the events printed as comments.
const char *const kGraphLines[] = {" 1)   0.345 us    |  mutex_lock();", " 1)               |  i2c_transfer() {",
                                   " 1) + 12.250 us   |  }", " ------------------------------------------", nullptr};

// The reference prefix, also used by twin_line(). It gives "          camera-812     [001] ..... "
// with the pid padded to seven columns and five flag characters.
std::string ctx_tracefs(long) { return fmt("%16s-%-7d [%03d] ..... ", "camera", 812, 1); }
// Differs from ctx_tracefs in width only: the pid in five columns and four flag characters, so the
// decoder cannot count on fixed columns.
std::string ctx_old4(long) { return fmt("%16s-%-5d [%03d] .... ", "camera", 812, 1); }
// No flags between the CPU and the time.
std::string ctx_noirq(long) { return fmt("%16s-%-7d [%03d] ", "camera", 812, 1); }
std::string ctx_tgid(long) { return fmt("%16s-%-7d (%7d) [%03d] ..... ", "camera", 812, 812, 1); }
// Dashes fill the thread group's place when it was not recorded, so that field cannot be required
// to be a number.
std::string ctx_tgid_none(long) { return fmt("%16s-%-7d (-------) [%03d] d..1. ", "camera", 812, 1); }
// The task name holds both a blank and a dash, so neither can be taken as its end, and the
// seven-digit pid fills its column with no padding left.
std::string ctx_spaces(long) { return fmt("%16s-%-7d [%03d] .N... ", "cam ctl-thread", 1234567, 0); }
std::string ctx_unknown(long) { return fmt("%16s-%-7d [%03d] ..... ", "<...>", 812, 1); }
// The name is cut to eight characters and the CPU runs straight into the flags, "  1d..1. ", with
// no brackets around it.
std::string ctx_latency(long) { return fmt("%8.8s-%-7d %3dd..1. ", "camera", 812, 1); }
std::string ctx_cmd(long) { return fmt("%16s-%-5d [%03d] ", "camera", 812, 1); }
std::string ctx_cmd_flags(long) { return fmt("%16s-%-5d [%03d] d..1. ", "camera", 812, 1); }
// As ctx_latency, but with the pid in five columns and four flag characters instead of five.
std::string ctx_cmd_l(long) { return fmt("%8.8s-%-5d %3dd..1 ", "camera", 812, 1); }
// perf separates the task and its pid with blanks where the tracers write a dash.
std::string ctx_perf(long) { return fmt("%16s %7d [%03d] ", "camera", 812, 1); }
std::string ctx_perf5(long) { return fmt("%16s %5d [%03d] ", "camera", 812, 1); }
std::string ctx_none(long) { return ""; }
// The graph tracer's prefix names only the CPU: there is no task, pid or time, which is why its
// layout has Clock::None.
std::string ctx_graph(long) { return " 1)               |  "; }
// Writes the time itself, ahead of the first bar, so time_text() returns nothing for
// Clock::GraphAbs. The 100 must match time_text()'s base only for readability; the test compares
// differences.
std::string ctx_graph_abs(long us) { return fmt(" %5ld.%06ld |   1)               |  ", 100 + us / 1000000, us % 1000000); }

// Entry 0 has to stay the plain tracefs layout: the tests decode kLayouts[0] as the reference, and
// twin_line() takes its time format from it. A new entry is tested without further code, but its
// name must be unique and made of letters, digits and underscores, since it becomes part of the
// test's name.
const Layout kLayouts[] = {
    // The twin: tracefs trace, current kernels.
    {"tracefs", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header, false},
    {"trace_pipe", nullptr, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header, false},
    {"flags_4_pid_5", kTraceHeader, ctx_old4, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header,
     false},
    {"irq_info_off", kTraceHeader, ctx_noirq, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header,
     false},
    {"record_tgid", kTraceHeader, ctx_tgid, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header,
     false},
    {"record_tgid_unknown", kTraceHeader, ctx_tgid_none, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr,
     Skip::Header, false},
    {"task_spaces_pid_7", kTraceHeader, ctx_spaces, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr,
     Skip::Header, false},
    {"task_unknown", kTraceHeader, ctx_unknown, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header,
     false},
    {"clock_tai", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", nullptr, Skip::Header,
     true},
    {"context_info_off", nullptr, ctx_none, Clock::None, "", 0, Name::Plain, false, "\n", nullptr, Skip::Header, false},
    {"latency_format", kLatencyHeader, ctx_latency, Clock::LatUs, " : ", 0, Name::Plain, false, "\n", nullptr,
     Skip::Header, false},
    {"clock_counter", kTraceHeader, ctx_tracefs, Clock::Ticks, ": ", 0, Name::Plain, false, "\n", nullptr,
     Skip::Header, false},
    {"clock_uptime_hz", kTraceHeader, ctx_tracefs, Clock::Jiffies, ": ", 0, Name::Plain, false, "\n", nullptr,
     Skip::Header, false},
    {"other_events", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", kOtherEvents,
     Skip::Event, false},
    {"smbus_events", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", kSmbusLines,
     Skip::Smbus, false},
    {"function_tracer", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", kFunctionLines,
     Skip::Function, false},
    {"stacktrace", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\n", kStackLines,
     Skip::Stack, false},
    {"serial_console_crlf", kTraceHeader, ctx_tracefs, Clock::Sec6, ": ", 0, Name::Plain, false, "\r\n",
     kConsoleLines, Skip::Console, false},
    {"function_graph", kGraphHeader, ctx_graph, Clock::None, "", 0, Name::Comment, false, "\n", kGraphLines,
     Skip::Function, false},
    {"function_graph_abstime", kGraphHeader, ctx_graph_abs, Clock::GraphAbs, "", 0, Name::Comment, false, "\n",
     kGraphLines, Skip::Function, false},
    {"trace_cmd_2", kTraceCmdOldHeader, ctx_cmd, Clock::Sec6, ": ", 0, Name::Padded, false, "\n", nullptr,
     Skip::Header, false},
    {"trace_cmd_3_flags", kTraceCmdHeader, ctx_cmd_flags, Clock::Sec6, ": ", 0, Name::Padded, false, "\n", nullptr,
     Skip::Header, false},
    {"trace_cmd_l", kTraceCmdHeader, ctx_cmd_l, Clock::Sec6, ": ", 0, Name::Padded, false, "\n", nullptr,
     Skip::Header, false},
    {"trace_cmd_t", kTraceCmdHeader, ctx_cmd, Clock::Sec9, ": ", 0, Name::Padded, false, "\n", nullptr, Skip::Header,
     false},
    {"trace_cmd_ts_diff", kTraceCmdHeader, ctx_cmd, Clock::Sec6, "", 1, Name::Padded, false, "\n", nullptr,
     Skip::Header, false},
    {"trace_cmd_ts_diff_after", kTraceCmdHeader, ctx_cmd, Clock::Sec6, "", 2, Name::Padded, false, "\n", nullptr,
     Skip::Header, false},
    {"trace_cmd_raw", kTraceCmdHeader, ctx_cmd, Clock::Sec6, ": ", 0, Name::Padded, true, "\n", nullptr,
     Skip::Header, false},
    {"perf_script", nullptr, ctx_perf, Clock::Sec6, ": ", 0, Name::Perf, false, "\n", nullptr, Skip::Header, false},
    {"perf_script_pid_5", nullptr, ctx_perf5, Clock::Sec6, ": ", 0, Name::Perf, false, "\n", nullptr, Skip::Header,
     false},
    {"perf_script_ns", nullptr, ctx_perf, Clock::Sec9, ": ", 0, Name::Perf, false, "\n", nullptr, Skip::Header, false},
    {"perf_script_period", nullptr, ctx_perf, Clock::Sec6, ": ", 0, Name::PerfPeriod, false, "\n", nullptr,
     Skip::Header, false},
};

// In nanoseconds this is about 1.8e18, well inside the int64_t maximum of about 9.2e18, so the
// decoder can hold it exactly.
constexpr long kTaiBase = 1798761600; // seconds since 1970 in 2027

// Prints the event's offset in the layout's own clock. For us = 12300 the seconds clock gives "
// 100.012300", the latency format " 12300us" and the counter "     5036900". The origins differ on
// purpose, so only differences between transfers can be compared across layouts.
std::string time_text(const Layout &l, long us)
{
    const long base = l.time_base ? kTaiBase : 100;
    switch (l.clock) {
    case Clock::Sec6: return fmt("%5ld.%06ld", base + us / 1000000, us % 1000000);
    // The last three digits are fixed zeros: the sequence is in whole microseconds, so nanosecond
    // layouts must decode to exactly the same differences as the others.
    case Clock::Sec9: return fmt("%5ld.%06ld%03d", base + us / 1000000, us % 1000000, 0);
    // Counts from zero and not from base. The blank that follows comes from after_time and stands
    // where the kernel puts its delay mark.
    case Clock::LatUs: return fmt(" %4ld", us) + "us";
    // Three ticks to a microsecond: events at 100 and 12000 print 5000300 and 5036000, a
    // difference of 35700. The test multiplies by the same 3, so the two must change together.
    case Clock::Ticks: return fmt("%12ld", 5000000 + us * 3); // a counter of its own pace
    // 4294667296 is 2^32 - 300000, five minutes before a 32-bit count wraps, and 100000 more ticks
    // are 100 s. The division drops what is below a millisecond: the events at 12000 and 12300 us
    // print the same tick.
    case Clock::Jiffies: return fmt("%12lld", 4294667296LL + 100000 + us / 1000); // HZ=1000 from INITIAL_JIFFIES
    case Clock::GraphAbs:
    case Clock::None: return "";
    }
    return "";
}

// Returns one event's line without its line end, which render_all() adds. prev_us is used only by
// the layouts that print a difference.
std::string render(const Layout &l, const Ev &ev, long prev_us)
{
    // For function_graph with absolute time the time is already in the context, and without a
    // clock there is none, so the second part may be empty.
    std::string line = l.context(ev.us) + time_text(l, ev.us);
    // The second event of the sequence gives " (+50): ", from 150 - 100. This number stands
    // between the time and the name and must not be read as either.
    if (l.ts_diff == 1) {
        line += fmt(" (+%ld): ", ev.us - prev_us);
    } else if (l.ts_diff == 2) {
        // The same difference after the colon, so the text following the time's colon is not yet
        // the event's name.
        line += fmt(": (+%ld) ", ev.us - prev_us);
    } else {
        line += l.after_time;
    }
    const char *body = l.raw ? ev.raw : ev.body;
    switch (l.name_style) {
    case Name::Plain: line += fmt("%s: %s", ev.name, body); break;
    // The colon is part of the padded text: "i2c_write:" has 10 characters, so 10 blanks of
    // padding and one separator come before the fields.
    case Name::Padded: line += fmt("%-20s %s", (std::string(ev.name) + ":").c_str(), body); break;
    // "i2c:i2c_write" has 13 characters and gets one blank of padding; "i2c:i2c_result" has 14 and
    // gets none. Both must lead to the same event name.
    case Name::Perf: line += fmt("%14s: %s", (std::string("i2c:") + ev.name).c_str(), body); break;
    // Puts a bare number, the period 1, between the time and the name, which the decoder has to
    // step over.
    case Name::PerfPeriod: line += fmt("%10d %14s: %s", 1, (std::string("i2c:") + ev.name).c_str(), body); break;
    case Name::Comment: line += fmt("/* %s: %s */", ev.name, body); break;
    }
    return line;
}

// The whole trace as one text: the header once, then each event followed by all the noise lines.
// Every line, header and noise included, gets the layout's line end, so the CRLF layout is CRLF
// throughout.
std::string render_all(const Layout &l)
{
    std::string text;
    // The first condition covers a layout without a header, the second ends the list at its
    // nullptr.
    for (const char *const *h = l.header; h != nullptr && *h != nullptr; ++h) {
        text += std::string(*h) + l.eol;
    }
    // The first event has no predecessor, so its printed difference is its own offset, (+100).
    long prev = 0;
    for (const Ev &ev : kSeq) {
        text += render(l, ev, prev) + l.eol;
        // Set only after the event is rendered; earlier, every printed difference would be 0.
        prev = ev.us;
        for (const char *const *n = l.noise; n != nullptr && *n != nullptr; ++n) {
            text += std::string(*n) + l.eol;
        }
    }
    return text;
}

// How many lines one pass over the noise adds. The layout test multiplies it by the number of
// events, since render_all() repeats the noise after each.
unsigned noise_lines(const Layout &l)
{
    unsigned k = 0;
    for (const char *const *n = l.noise; n != nullptr && *n != nullptr; ++n) {
        ++k;
    }
    return k;
}

// Compares what went over the bus and how it ended, and leaves the times to the caller because
// they depend on the clock. An ASSERT failing in here leaves only this function; the calling test
// goes on to its own checks.
void expect_same_messages(const Transfer &got, const Transfer &want, const std::string &where)
{
    EXPECT_EQ(got.bus, want.bus) << where;
    ASSERT_EQ(got.nmsgs, want.nmsgs) << where;
    // The second bound keeps the index inside the messages a Transfer holds, should nmsgs count
    // more than kXferMsgs.
    for (unsigned m = 0; m < want.nmsgs && m < kXferMsgs; ++m) {
        const Msg &a = got.msgs[m];
        const Msg &b = want.msgs[m];
        EXPECT_EQ(a.addr, b.addr) << where << " #" << m;
        EXPECT_EQ(a.flags, b.flags) << where << " #" << m;
        EXPECT_EQ(a.len, b.len) << where << " #" << m;
        EXPECT_EQ(a.has_data, b.has_data) << where << " #" << m;
        // Has to be an ASSERT: the memcmp below uses b.ndata for both sides, which is meaningful
        // only when the counts agree.
        ASSERT_EQ(a.ndata, b.ndata) << where << " #" << m;
        EXPECT_EQ(0, std::memcmp(a.data, b.data, b.ndata)) << where << " #" << m;
    }
    EXPECT_EQ(got.has_result, want.has_result) << where;
    EXPECT_EQ(got.ret, want.ret) << where;
    EXPECT_EQ(got.failed, want.failed) << where;
}

// The twin itself, stated once: what every layout must come to.
TEST(TraceLayouts, TheTracefsTwinDecodesToTheSequence)
{
    // Every other layout is compared with this decode, so an error common to all layouts would
    // pass there. The literal values below are what pins them down.
    const Decoded t = decode(render_all(kLayouts[0]));
    ASSERT_TRUE(t.ok) << t.why;
    // Ten events make four transfers: the power-on write, the combined read, the write not
    // acknowledged and the EEPROM's write.
    ASSERT_EQ(t.xfers.size(), 4u);
    const Transfer &on = t.xfers[0];
    EXPECT_EQ(on.nmsgs, 1u);
    EXPECT_EQ(on.msgs[0].addr, 0x30);
    EXPECT_EQ(on.msgs[0].ndata, 3u);
    EXPECT_EQ(on.msgs[0].data[0], 0x01);
    EXPECT_EQ(on.ret, 1);
    EXPECT_FALSE(on.failed);
    const Transfer &rd = t.xfers[1];
    ASSERT_EQ(rd.nmsgs, 2u);
    EXPECT_EQ(rd.msgs[0].flags, 0x0200);
    EXPECT_EQ(rd.msgs[1].flags, 0x0201);
    // The i2c_read event carries no bytes; they arrive with the i2c_reply for message 1, so this
    // shows that the reply was joined to its read.
    EXPECT_TRUE(rd.msgs[1].has_data);
    EXPECT_EQ(rd.msgs[1].data[0], 0x01);
    EXPECT_EQ(rd.ret, 2);
    EXPECT_TRUE(t.xfers[2].failed);
    EXPECT_EQ(t.xfers[2].ret, -6);
    EXPECT_EQ(t.xfers[3].msgs[0].addr, 0x50);
    EXPECT_TRUE(on.has_ts);
    // 12000 - 100 = 11900 us. The stamp of a transfer is thus that of its first message, not of
    // its result, which would give 12310 - 150 = 12160.
    EXPECT_EQ(rd.ts_ns - on.ts_ns, 11900000);
    // Only transfers with the sensor at 0x30 are counted, and the failed one is among them. The
    // EEPROM's write appears under devices instead.
    EXPECT_EQ(t.sum.transfers, 3u);
    EXPECT_EQ(t.sum.failed, 1u);
    EXPECT_EQ(t.sum.reads, 1u);
    ASSERT_EQ(t.sum.ndevices, 1u);
    EXPECT_EQ(t.sum.devices[0].addr, 0x50);
    EXPECT_EQ(t.sum.lost, 0u);
    // The seven lines of kTraceHeader.
    EXPECT_EQ(t.sum.skipped[static_cast<int>(Skip::Header)], 7u);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Layout's namespace.
// Without it a failing case would print the structure's raw bytes instead of the layout's name.
void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.name;
}

// Has no state of its own; it exists to give TEST_P its parameter type.
class TraceLayout : public testing::TestWithParam<Layout> {};

// Decodes the layout and the reference side by side and compares them transfer by transfer, then
// by summary. The reference is itself one of the parameters and is then compared with itself.
TEST_P(TraceLayout, DecodesAsItsTracefsTwin)
{
    const Layout &l = GetParam();
    const Decoded twin = decode(render_all(kLayouts[0]));
    DecodeOptions opt;
    // The rate is given for the jiffies layout alone. The counter layout prints the same kind of
    // integer with no rate, and must stay a count of ticks.
    opt.hz = l.clock == Clock::Jiffies ? 1000 : 0;
    const std::string text = render_all(l);
    const Decoded got = decode(text, opt);
    ASSERT_TRUE(got.ok) << got.why << " at line " << got.bad_line;
    // An ASSERT, because the loop indexes both lists by the reference's size.
    ASSERT_EQ(got.xfers.size(), twin.xfers.size());
    for (size_t i = 0; i < twin.xfers.size(); ++i) {
        const std::string where = std::string(l.name) + " transfer " + std::to_string(i);
        expect_same_messages(got.xfers[i], twin.xfers[i], where);
        const Transfer &a = got.xfers[i];
        const Transfer &first = got.xfers[0];
        // Taken from the first transfer, because the layouts start at 100 s, at a 2027 date or
        // near zero. Only the distances are common to them.
        const int64_t twin_ns = twin.xfers[i].ts_ns - twin.xfers[0].ts_ns;
        switch (l.clock) {
        case Clock::Sec6:
        case Clock::Sec9:
        case Clock::LatUs:
        case Clock::GraphAbs:
            ASSERT_TRUE(a.has_ts) << where;
            EXPECT_FALSE(a.has_tick) << where;
            EXPECT_EQ(a.ts_ns - first.ts_ns, twin_ns) << where;
            break;
        case Clock::Jiffies: {
            ASSERT_TRUE(a.has_ts) << where; // --hz makes them time, at a millisecond's grain
            // Both ends are cut to milliseconds before subtracting, as the rendering did. For the
            // read, 12000 us gives 12 and 100 us gives 0, so 12 ms is expected; cutting the
            // difference of 11900 us instead would give 11.
            const int64_t ms_i = (twin.xfers[i].ts_ns - 100000000000LL) / 1000000;
            const int64_t ms_0 = (twin.xfers[0].ts_ns - 100000000000LL) / 1000000;
            EXPECT_EQ(a.ts_ns - first.ts_ns, (ms_i - ms_0) * 1000000) << where;
            break;
        }
        case Clock::Ticks:
            EXPECT_FALSE(a.has_ts) << where; // a count of unknown unit is no time
            ASSERT_TRUE(a.has_tick) << where;
            // For the read, 11900000 ns / 1000 * 3 = 35700 ticks, the inverse of what time_text()
            // prints for Clock::Ticks.
            EXPECT_EQ(a.tick - first.tick, static_cast<uint64_t>(twin_ns / 1000 * 3)) << where;
            break;
        case Clock::None:
            // Without a clock the transfers must still pair and decode; they just carry no time of
            // either kind.
            EXPECT_FALSE(a.has_ts) << where;
            EXPECT_FALSE(a.has_tick) << where;
            break;
        }
    }
    EXPECT_EQ(got.sum.transfers, twin.sum.transfers);
    EXPECT_EQ(got.sum.failed, twin.sum.failed);
    EXPECT_EQ(got.sum.reads, twin.sum.reads);
    EXPECT_EQ(got.sum.writes, twin.sum.writes);
    EXPECT_EQ(got.sum.ndevices, twin.sum.ndevices);
    EXPECT_EQ(got.sum.lost, 0u);
    EXPECT_EQ(got.sum.no_bytes, 0u);
    // Holds although some noise lines repeat a time earlier than the events around them.
    EXPECT_EQ(got.sum.pairing.backwards, 0u);
    if (l.noise != nullptr) {
        // For example, the four stack lines after each of ten events must count 40. An exact count
        // shows that no noise line was filed under another kind, and none was silently dropped.
        EXPECT_EQ(got.sum.skipped[static_cast<int>(l.noise_kind)],
                  noise_lines(l) * (sizeof kSeq / sizeof kSeq[0]))
            << text;
    }
}

// The lambda makes the layout's name the suffix of the test's name, so a single layout can be
// selected with a filter.
INSTANTIATE_TEST_SUITE_P(Each, TraceLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout> &i) { return std::string(i.param.name); });

// Every layout mangled (bytes replaced, cut, doubled, moved): each decode
// succeeds or names its line with a quoted message that fits; under the
// sanitizers nothing reads or writes out of bounds or overflows.
TEST(TraceLayouts, MangledLayoutsNeverCrashAndAreQuotedWhenUnreadable)
{
    // A fixed seed, so the same build mangles the same way each run and a failure can be repeated.
    uint32_t seed = 4242;
    auto next = [&seed]() {
        // A linear congruential step in unsigned arithmetic, where wrapping at 32 bits is defined.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, and the callers take small
        // remainders, so the lowest eight bits are dropped.
        return seed >> 8;
    };
    // Mostly the characters that give a line its structure, so that a replaced byte often yields
    // something nearly valid, plus a byte above ASCII, a control character and a line break. The
    // draws use sizeof noise - 1 to leave out the terminating zero.
    const char noise[] = "0123456789abcdef[]-#:=+() .\tsuxyz/*|>\xff\x01\n";
    int unreadable = 0;
    for (const Layout &l : kLayouts) {
        const std::string base = render_all(l);
        for (int round = 0; round < 60; ++round) {
            // Each round starts from the intact text, so damage does not build up from one round
            // to the next.
            std::string t = base;
            // The bound is drawn again at each check. The first pass always runs, as the bound is
            // at least 1, and k can reach 4 at most, so a text takes one to five changes.
            for (int k = 0; k < 1 + static_cast<int>(next() % 5); ++k) {
                // The remainder needs a text that is not empty. Five changes remove at most 5 * 29
                // = 145 bytes, far less than the sequence's text in any layout.
                const size_t at = next() % t.size();
                switch (next() % 4) {
                case 0: t[at] = noise[next() % (sizeof noise - 1)]; break;
                case 1: t.erase(at, next() % 30); break;
                // substr() returns a separate string, so inserting a piece of t into t is well
                // defined. It may repeat a line break and thereby part of a line.
                case 2: t.insert(at, t.substr(at, next() % 80)); break;
                default: t.insert(next() % t.size(), std::string(next() % 24, noise[next() % (sizeof noise - 1)])); break;
                }
            }
            DecodeOptions opt;
            // Every third round reads integer stamps as jiffies at 250 a second, which sends
            // mangled numbers through the conversion to nanoseconds too.
            opt.hz = round % 3 == 0 ? 250 : 0;
            const Decoded d = decode(t, opt);
            if (!d.ok) {
                ++unreadable;
                EXPECT_GT(d.bad_line, 0);
                // Strictly less, because the buffer of kWhySize also holds the terminating zero.
                EXPECT_LT(d.why.size(), kWhySize);
                EXPECT_NE(d.why.find(": \""), std::string::npos) << d.why;
            }
        }
    }
    // Were no text refused, the checks on the message would never have run and the test would pass
    // without testing them.
    EXPECT_GT(unreadable, 0);
}

// A libtraceevent before mid-2020 printed the bytes as a pointer: the
// transfers are all there, their bytes are not, and the decoder says so
// instead of taking them for zeros.
TEST(TraceLayouts, BytesPrintedAsAPointerAreMissingNotZero)
{
    std::string text = "cpus=2\n";
    for (const Ev &ev : kSeq) {
        std::string body = ev.body;
        // Only events with bytes have a bracket. The read and the results have none and stay as
        // they are.
        const size_t at = body.find('[');
        if (at != std::string::npos) {
            // Everything from the bracket on is replaced, but l= before it remains. The power-on
            // write still says l=3, so its length is known while its bytes are not.
            body = body.substr(0, at) + "[0xb6f2d664hD]";
        }
        text += ctx_cmd(ev.us) + time_text(kLayouts[0], ev.us) + ": " +
                fmt("%-20s %s", (std::string(ev.name) + ":").c_str(), body.c_str()) + "\n";
    }
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    ASSERT_EQ(got.xfers.size(), 4u);
    for (const Transfer &x : got.xfers) {
        // Message 0 is a write in all four transfers, so each of them lost its bytes here.
        EXPECT_FALSE(x.msgs[0].has_data);
        EXPECT_TRUE(x.msgs[0].no_bytes);
        EXPECT_EQ(x.msgs[0].ndata, 0u);
    }
    // The length comes from the l= field and survives, so a missing payload can be told from an
    // empty one.
    EXPECT_EQ(got.xfers[0].msgs[0].len, 3u);
    EXPECT_TRUE(got.xfers[2].failed);
    EXPECT_EQ(got.sum.transfers, 3u);
    EXPECT_EQ(got.sum.writes, 0u);    // no register write is made up
    EXPECT_EQ(got.sum.no_bytes, 2u);  // the power-on write and the register pointer of the read
    ASSERT_FALSE(got.rows.empty());
    EXPECT_NE(std::strstr(got.rows[0].notes, "the trace does not hold (printed as a pointer)"), nullptr)
        << got.rows.size() << ": " << got.rows[0].notes << " | " << (got.rows.size() > 1 ? got.rows[1].notes : "");
    for (const Row &r : got.rows) {
        // No bytes means no register value, so no row may claim to know whether the sensor
        // streams.
        EXPECT_FALSE(r.v.known[sns::kQuantityStreaming]);
    }
}

// Lines as the emulated board's real kernel writes them: a write() of a
// register (f=0000), an I2C_RDWR read of it (f=0200/f=0201), and a write to
// 0x30 with no device there (ret=-6, ENXIO).
TEST(TraceLayouts, TheBoardKernelsLinesDecode)
{
    const std::string text =
        "    vm415k-check-102     [000] .....     4.151201: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [36-e9-80]\n"
        "    vm415k-check-102     [000] .....     4.153903: i2c_result: i2c-0 n=1 ret=1\n"
        "    vm415k-check-102     [000] .....     4.160112: i2c_write: i2c-0 #0 a=030 f=0200 l=2 [36-e9]\n"
        "    vm415k-check-102     [000] .....     4.160112: i2c_read: i2c-0 #1 a=030 f=0201 l=1\n"
        "    vm415k-check-102     [000] .....     4.163010: i2c_reply: i2c-0 #1 a=030 f=0201 l=1 [80]\n"
        "    vm415k-check-102     [000] .....     4.163021: i2c_result: i2c-0 n=2 ret=2\n"
        "    vm415k-check-102     [000] .....     4.171201: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [01-00-01]\n"
        "    vm415k-check-102     [000] .....     4.173990: i2c_result: i2c-0 n=1 ret=-6\n";
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    ASSERT_EQ(got.xfers.size(), 3u);
    // 4.151201 s in nanoseconds: the stamp of the write's own line, not of its result 2.7 ms
    // later.
    EXPECT_EQ(got.xfers[0].ts_ns, 4151201000LL);
    EXPECT_EQ(got.xfers[1].msgs[1].data[0], 0x80);
    // The acknowledged write of 0xe980 data aside, the refused one to 0x0100 is counted under
    // failed and not here.
    EXPECT_EQ(got.sum.writes, 1u);
    EXPECT_EQ(got.sum.reads, 1u);
    EXPECT_EQ(got.sum.failed, 1u);
    bool said = false;
    // Looks through every finding of every row, since the test asks only that the failure is
    // reported, not where.
    for (const Row &r : got.rows) {
        for (unsigned k = 0; k < r.nfindings; ++k) {
            // From the bytes 01-00-01: the first two are the register, high byte first, 0x0100,
            // and the third is the value 0x01.
            said = said || std::strstr(r.findings[k].text, "the write of 0x01 to 0x0100 failed (ret=-6") != nullptr;
        }
    }
    EXPECT_TRUE(said);
}

// ---- lost events and a wrapped buffer --------------------------------------------------

std::string twin_line(long us, const char *name, const char *body)
{
    // One line in the reference layout at a chosen offset: twin_line(140, ...) is stamped
    // 100.000140. It lets the tests below state only what differs, the time, the event and its
    // fields.
    return ctx_tracefs(us) + time_text(kLayouts[0], us) + ": " + name + ": " + body + "\n";
}

TEST(TraceLayouts, LostEventsInEitherMarkerAreCountedWithTheirNumber)
{
    struct Case {
        // Stands on a line of its own in the trace, with no task or time before it.
        const char *marker;
        LossKind kind;
        // A marker without a number still has to count as a loss; only the size of the loss is
        // unknown.
        bool count_known;
        uint64_t count;
    };
    const Case cases[] = {
        {"CPU:1 [LOST 30 EVENTS]", LossKind::Lost, true, 30},
        {"CPU:1 [30 EVENTS DROPPED]", LossKind::Dropped, true, 30},
        {"CPU:0 [EVENTS DROPPED]", LossKind::Dropped, false, 0},
    };
    for (const Case &c : cases) {
        // The marker falls inside a transfer: its write came, its result did not.
        const std::string text = twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]") +
                                 std::string(c.marker) + "\n" +
                                 twin_line(40000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-40]") +
                                 twin_line(40040, "i2c_result", "i2c-0 n=1 ret=1");
        const Decoded got = decode(text);
        ASSERT_TRUE(got.ok) << got.why;
        EXPECT_EQ(got.sum.lost, 1u) << c.marker;
        // 0 for the marker without a number, which is why the separate flag checked next is needed
        // to tell it from a loss of nothing.
        EXPECT_EQ(got.sum.lost_events, c.count) << c.marker;
        EXPECT_EQ(got.sum.lost_count_unknown, !c.count_known) << c.marker;
        ASSERT_EQ(got.xfers.size(), 2u) << c.marker; // the cut transfer kept, not dropped
        // The second write must not take over the first one's place as if the two were one
        // transfer, nor may the result at 40040 be given to the first.
        EXPECT_TRUE(got.xfers[0].lost_end) << c.marker;
        EXPECT_FALSE(got.xfers[0].has_result) << c.marker;
        EXPECT_EQ(got.sum.lost_ends, 1u) << c.marker;
        ASSERT_EQ(got.rows.size(), 2u) << c.marker;
        // The note belongs to the second row because the marker stands between the two writes. The
        // first row was complete before anything was lost.
        EXPECT_NE(std::strstr(got.rows[1].notes, "the tracer lost events before this row"), nullptr)
            << got.rows[1].notes;
        // Only a marker that gave a number may lead to one in the note.
        if (c.count_known) {
            EXPECT_NE(std::strstr(got.rows[1].notes, "(30 events)"), nullptr) << got.rows[1].notes;
        }
    }
}

TEST(TraceLayouts, AWrappedBufferIsSaidWithWhatWasOverwritten)
{
    // 812 entries were written and 752 remain, so 812 - 752 = 60 were overwritten before the first
    // line shown.
    const std::string head = "# tracer: nop\n#\n# entries-in-buffer/entries-written: 752/812   #P:2\n#\n";
    const std::string text = head + twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]") +
                             twin_line(140, "i2c_result", "i2c-0 n=1 ret=1");
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    // The header counts as one loss, although no marker line appears in the trace.
    EXPECT_EQ(got.sum.lost, 1u);
    EXPECT_EQ(got.sum.overwritten, 60u);
    EXPECT_EQ(got.sum.lost_events, 60u);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_NE(std::strstr(got.rows[0].notes, "60 older events were overwritten before this row"), nullptr)
        << got.rows[0].notes;
    // A buffer that held everything written says nothing.
    const Decoded full = decode("# entries-in-buffer/entries-written: 812/812   #P:2\n" +
                            twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]"));
    // 812/812 leaves a difference of 0, which must not be recorded as a loss of zero events.
    EXPECT_EQ(full.sum.lost, 0u);
}

// ---- pairing: never silently wrong ------------------------------------------------------

// I2C_M_TEN: a 10-bit address 0x030 is another device than the sensor.
TEST(TracePairing, ATenBitAddressIsAnotherDevice)
{
    // Both writes name address 030 and the same register; only the flag 0010 in the first tells
    // the two devices apart.
    const std::string text = twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0010 l=3 [3e-09-43]") +
                             twin_line(140, "i2c_result", "i2c-0 n=1 ret=1") +
                             twin_line(200, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-40]") +
                             twin_line(240, "i2c_result", "i2c-0 n=1 ret=1");
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    EXPECT_EQ(got.sum.transfers, 1u);
    ASSERT_EQ(got.sum.ndevices, 1u);
    EXPECT_EQ(got.sum.devices[0].addr, 0x30);
    EXPECT_TRUE(got.sum.devices[0].ten_bit);
    ASSERT_EQ(got.rows.size(), 1u);
    // The value from the seven-bit write. 0x43 here would mean that the other device's write had
    // reached the sensor's state.
    EXPECT_EQ(got.rows[0].v.value[sns::kQuantityAgain], 0x40u);
    // Alone, it is no transfer to the sensor at all.
    EXPECT_EQ(decode(text.substr(0, text.find("ret=1\n") + 6)).sum.transfers, 0u);
}

// A reply fills only a read message of its own address and length; aimed at
// the write (or of another length) it is counted and the write stays whole.
TEST(TracePairing, AReplyFillsOnlyAReadOfItsLength)
{
    struct Case {
        // The fields of the reply event; the write, the read and the result around it are the same
        // in each case.
        const char *reply;
        bool taken;
    };
    const Case cases[] = {
        {"i2c-0 #1 a=030 f=0001 l=1 [5a]", true},
        {"i2c-0 #0 a=030 f=0000 l=1 [5a]", false},    // aimed at the write
        {"i2c-0 #1 a=030 f=0001 l=2 [5a-5b]", false}, // another length
        {"i2c-0 #1 a=031 f=0001 l=1 [5a]", false},    // another address
        {"i2c-0 #2 a=030 f=0001 l=1 [5a]", false},    // no such message
    };
    for (const Case &c : cases) {
        // A complete read of register 0x0100: the write sends its address, 01-00, and message 1
        // asks for one byte. n=2 in the result matches the two messages.
        const std::string text = twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0000 l=2 [01-00]") +
                                 twin_line(100, "i2c_read", "i2c-0 #1 a=030 f=0001 l=1") +
                                 twin_line(300, "i2c_reply", c.reply) +
                                 twin_line(310, "i2c_result", "i2c-0 n=2 ret=2");
        const Decoded got = decode(text);
        ASSERT_TRUE(got.ok) << got.why;
        ASSERT_EQ(got.xfers.size(), 1u) << c.reply;
        const Transfer &x = got.xfers[0];
        // The write keeps its two bytes even when the reply names message 0, otherwise the
        // register address of the read would be lost.
        EXPECT_EQ(x.msgs[0].ndata, 2u) << c.reply;
        EXPECT_EQ(x.msgs[0].data[0], 0x01) << c.reply;
        EXPECT_EQ(x.msgs[0].data[1], 0x00) << c.reply;
        EXPECT_EQ(x.msgs[1].has_data, c.taken) << c.reply;
        // Counted on the transfer and again in the summary, so a refused reply can be traced to
        // where it happened.
        EXPECT_EQ(x.odd_replies, c.taken ? 0u : 1u) << c.reply;
        EXPECT_EQ(got.sum.pairing.odd_replies, c.taken ? 0u : 1u) << c.reply;
        ASSERT_EQ(got.rows.size(), 1u);
        // It stays a read whose value is unknown; refusing the reply must neither drop the read
        // nor turn it into a write.
        EXPECT_EQ(got.rows[0].reads, 1u) << c.reply;
        EXPECT_EQ(got.rows[0].writes, 0u) << c.reply;
        // The accepted reply is shown with the register taken from the write's bytes; a refused
        // one must be mentioned in the row rather than pass unnoticed.
        EXPECT_NE(std::strstr(got.rows[0].notes, c.taken ? "read 0x0100 = 0x5a" : "matching no read message"),
                  nullptr)
            << got.rows[0].notes;
    }
    // A reply at a lone write never overwrites it (it was "the first
    // 4294967295 decoded" once).
    const Decoded w = decode(twin_line(100, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]") +
                         twin_line(200, "i2c_reply", "i2c-0 #0 a=030 f=0000 l=1 [00]") +
                         twin_line(210, "i2c_result", "i2c-0 n=1 ret=1"));
    ASSERT_EQ(w.rows.size(), 1u);
    // Still the value the write carried, 0x43 from its third byte, and not the reply's 00.
    EXPECT_EQ(w.rows[0].v.value[sns::kQuantityAgain], 0x43u);
    EXPECT_EQ(std::strstr(w.rows[0].notes, "4294967295"), nullptr) << w.rows[0].notes;
}

// More buses with a transfer waiting for its result than the table holds:
// the others end early, the sensor's transfers are all decoded.
TEST(TracePairing, ManyBusesWithoutResultsNeverDropTheSensor)
{
    std::string text;
    // Buses 1 to kMaxBuses + 1, one more than the table holds, all before the sensor's bus 0
    // appears.
    for (unsigned bus = 1; bus <= kMaxBuses + 1; ++bus) {
        // No result follows, so each of these transfers stays open and keeps its place until it is
        // pushed out or the trace ends.
        text += twin_line(100 + bus, "i2c_write", fmt("i2c-%u #0 a=050 f=0000 l=1 [00]", bus).c_str());
    }
    // One sensor transfer with its result and a last one without. The last is still open when the
    // text ends and is completed by the decoder_finish() in decode().
    text += twin_line(200, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]") +
            twin_line(240, "i2c_result", "i2c-0 n=1 ret=1") +
            twin_line(40000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-40]");
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    EXPECT_EQ(got.sum.transfers, 2u);
    // The same address on another bus is another device, so 0x50 counts once for each of the
    // buses.
    EXPECT_EQ(got.sum.ndevices, kMaxBuses + 1);
    // At least one open transfer had to be ended before its result to make room.
    EXPECT_GE(got.sum.pairing.early_flushes, 1u);
    ASSERT_FALSE(got.rows.empty());
    EXPECT_EQ(got.rows.back().v.value[sns::kQuantityAgain], 0x40u);
}

// Time stepping back (two traces joined, or a clock's skew between CPUs) is
// recorded once with its line; the transfers' times keep going forwards.
TEST(TracePairing, TimeGoingBackwardsIsRecordedAndNeverNegative)
{
    const std::string text = twin_line(10000000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]") +
                             twin_line(10000040, "i2c_result", "i2c-0 n=1 ret=1") +
                             twin_line(1241000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-40]") +
                             twin_line(1241040, "i2c_result", "i2c-0 n=1 ret=1") +
                             twin_line(1274000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-41]") +
                             twin_line(1200000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-47]");
    const Decoded got = decode(text);
    ASSERT_TRUE(got.ok) << got.why;
    ASSERT_EQ(got.xfers.size(), 4u);
    EXPECT_EQ(got.sum.pairing.backwards, 2u);
    // The line of the first step, although a second one follows.
    EXPECT_EQ(got.sum.pairing.backwards_line, 3);
    EXPECT_FALSE(got.sum.pairing.backwards_ticks);
    // 10000000 - 1241000 = 8759000 us: measured from the earlier transfer's write, not from its
    // result at 10000040. The second step of 74 ms is not added.
    EXPECT_EQ(got.sum.pairing.backwards_by, 8759000000u);
    for (size_t i = 1; i < got.xfers.size(); ++i) {
        EXPECT_GE(got.xfers[i].ts_ns, got.xfers[i - 1].ts_ns) << i;
    }
    // Within a stretch after the step, the trace's own differences hold.
    EXPECT_EQ(got.xfers[2].ts_ns - got.xfers[1].ts_ns, 33000000);
    for (const Row &r : got.rows) {
        EXPECT_GE(r.t_end, r.t_start);
    }
    // Lines a little out of order (a CPU read late): each takes the latest
    // time, and the times after them are the trace's own, without drift.
    std::string skew;
    // Each round writes on bus 0 and then, 6 us earlier by its stamp, on bus 1: 1000 then 994,
    // 1010 then 1004. That is one step back per round.
    for (int k = 0; k < 50; ++k) {
        skew += twin_line(1000 + 10 * k, "i2c_write", "i2c-0 #0 a=050 f=0000 l=1 [00]");
        skew += twin_line(1000 + 10 * k - 6, "i2c_write", "i2c-1 #0 a=050 f=0000 l=1 [00]");
    }
    skew += twin_line(100000, "i2c_write", "i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]");
    const Decoded s = decode(skew);
    ASSERT_TRUE(s.ok) << s.why;
    EXPECT_EQ(s.sum.pairing.backwards, 50u);
    // The size of a single step, 6 us, and not the sum of the 50.
    EXPECT_EQ(s.sum.pairing.backwards_by, 6000u);
    // Two writes in each of 50 rounds and the sensor's one at the end.
    ASSERT_EQ(s.xfers.size(), 101u);
    long late = 0; // bus 1's writes, each 6 us before the one before it on bus 0
    for (const Transfer &x : s.xfers) {
        if (x.msgs[0].addr == 0x30) {
            // 100 s + 100000 us, the stamp exactly as printed. Had each small step been added to a
            // running shift, this would be 50 * 6 = 300 us late.
            EXPECT_EQ(x.ts_ns, 100100000000LL);
        } else if (x.bus == 1) {
            // Bus 1's write takes the time of the bus 0 write before it: in the first round 994 is
            // raised to 1000. late then moves on to the next round's expected time.
            EXPECT_EQ(x.ts_ns, 100000000000LL + (1000 + 10 * late++) * 1000) << late;
        }
    }
    // Makes sure the branch for bus 1 was taken for every round.
    EXPECT_EQ(late, 50);
    // Ticks of an integer clock likewise.
    const std::string ticks = "cam-1 [000] .....     5000: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-09-43]\n"
                              "cam-1 [000] .....     4000: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-09-40]\n";
    const Decoded t = decode(ticks);
    ASSERT_EQ(t.xfers.size(), 2u);
    EXPECT_EQ(t.sum.pairing.backwards, 1u);
    EXPECT_TRUE(t.sum.pairing.backwards_ticks);
    EXPECT_EQ(t.sum.pairing.backwards_by, 1000u);
    // Held at the latest tick seen instead of falling back to 4000.
    EXPECT_EQ(t.xfers[1].tick, 5000u);
}

// ---- extreme values: read exactly, or refused; never wrapped -------------------------------

enum class Field { TsNs, Tick, Bus, Ret, Addr, Len, Frame, LostCount, Refused };

// One line given to the parser by itself, with either the single field it must yield or the words
// of its refusal.
struct Extreme {
    const char *name;
    // Chooses how the line is parsed: true for a script's lines, false for a kernel trace's.
    bool script;
    // The tick rate for integer stamps; with 0 they stay ticks.
    uint32_t hz;
    const char *line;
    Field field;
    // Signed, so the largest unsigned 64-bit values are written as -1 and cast back where they are
    // compared.
    int64_t want;       // the value, for Field != Refused
    const char *words;  // in the message, for Refused
};

constexpr int64_t kI64Max = 0x7fffffffffffffffLL;

// Most limits come in pairs, the last value accepted and the first refused. The int64_t maximum is
// 9223372036854775807 ns, so 9223372036.854775 s fits and one microsecond more exceeds it by 193
// ns. Other entries would look valid if cut to 32 bits: ret=-4294967302 would become -6, frame
// 4294967297 would become 1 and bus 4294967296 would become 0. One jiffy at 300 a second is
// 3333333 ns, rounded down.
const Extreme kExtremes[] = {
    {"seconds_zero", false, 0, "c-1 [000] .....     0.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]",
     Field::TsNs, 0, nullptr},
    {"seconds_largest", false, 0,
     "c-1 [000] ..... 9223372036.854775: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::TsNs,
     9223372036854775000LL, nullptr},
    {"seconds_past_int64", false, 0,
     "c-1 [000] ..... 9223372036.854776: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"seconds_9300000000", false, 0,
     "c-1 [000] ..... 9300000000.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"seconds_20_digits", false, 0,
     "c-1 [000] ..... 99999999999999999999.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"nanoseconds_cut_at_9", false, 0,
     "c-1 [000] .....     1.999999999999: i2c_read: i2c-0 #1 a=030 f=0001 l=1", Field::TsNs, 1999999999, nullptr},
    {"leading_zeros", false, 0, "c-1 [000] ..... 000000000001.5: i2c_read: i2c-0 #1 a=030 f=0001 l=1", Field::TsNs,
     1500000000, nullptr},
    {"tick_largest", false, 0,
     "c-1 [000] ..... 18446744073709551615: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Tick, -1, nullptr},
    {"tick_past_uint64", false, 0,
     "c-1 [000] ..... 18446744073709551616: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"jiffies_largest", false, 100, "c-1 [000] ..... 922337203599: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]",
     Field::TsNs, 9223372035990000000LL, nullptr},
    {"jiffies_past_int64", false, 100,
     "c-1 [000] ..... 18446744073709551615: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"jiffies_hz_300", false, 300, "c-1 [000] .....            1: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]",
     Field::TsNs, 3333333, nullptr},
    {"latency_us_largest", false, 0,
     "  c-1     0d..1. 9223372036854775us : i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::TsNs,
     9223372036854775000LL, nullptr},
    {"latency_us_past_int64", false, 0,
     "  c-1     0d..1. 9223372036854776us!: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond what this reads (9223372036 s"},
    {"latency_verbose_ms", false, 0,
     "  camera     812   1 1 00000000 00000001 [000001c4a1f2e8a0] 5123.456ms (+0.012ms): i2c_read: i2c-0 #1 a=030 "
     "f=0001 l=1",
     Field::TsNs, 5123456000LL, nullptr},
    {"bus_largest", false, 0, "i2c_write: i2c-65535 #0 a=030 f=0000 l=1 [00]", Field::Bus, 65535, nullptr},
    {"bus_past_16_bits", false, 0, "i2c_write: i2c-65536 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond its range"},
    {"bus_past_32_bits", false, 0, "i2c_write: i2c-4294967296 #0 a=030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond its range"},
    {"bus_past_64_bits", false, 0, "i2c_write: i2c-18446744073709551616 #0 a=030 f=0000 l=1 [00]", Field::Refused,
     0, "beyond its range"},
    {"addr_ten_bit_largest", false, 0, "i2c_write: i2c-0 #0 a=3ff f=0010 l=1 [00]", Field::Addr, 0x3ff, nullptr},
    {"addr_past_ten_bits", false, 0, "i2c_write: i2c-0 #0 a=400 f=0010 l=1 [00]", Field::Refused, 0,
     "beyond its range"},
    {"addr_past_32_bits", false, 0, "i2c_write: i2c-0 #0 a=100000030 f=0000 l=1 [00]", Field::Refused, 0,
     "beyond its range"},
    {"flags_past_16_bits", false, 0, "i2c_write: i2c-0 #0 a=030 f=10000 l=1 [00]", Field::Refused, 0,
     "beyond its range"},
    {"len_largest", false, 0, "i2c_read: i2c-0 #1 a=030 f=0001 l=65535", Field::Len, 65535, nullptr},
    {"len_past_16_bits", false, 0, "i2c_read: i2c-0 #1 a=030 f=0001 l=65536", Field::Refused, 0, "beyond its range"},
    {"ret_smallest", false, 0, "i2c_result: i2c-0 n=1 ret=-2147483648", Field::Ret, -2147483648LL, nullptr},
    {"ret_largest", false, 0, "i2c_result: i2c-0 n=1 ret=2147483647", Field::Ret, 2147483647, nullptr},
    {"ret_past_int", false, 0, "i2c_result: i2c-0 n=1 ret=2147483648", Field::Refused, 0, "beyond its range"},
    {"ret_below_int", false, 0, "i2c_result: i2c-0 n=1 ret=-2147483649", Field::Refused, 0, "beyond its range"},
    {"ret_wraps_32_bits_to_enxio", false, 0, "i2c_result: i2c-0 n=1 ret=-4294967302", Field::Refused, 0,
     "beyond its range"},
    {"raw_addr_ten_bits", false, 0,
     "i2c_write: adapter_nr=0 msg_nr=0 addr=1023 flags=16 len=1 buf=ARRAY[00]", Field::Addr, 1023, nullptr},
    {"raw_addr_past_ten_bits", false, 0, "i2c_write: adapter_nr=0 msg_nr=0 addr=1024 flags=0 len=1 buf=ARRAY[00]",
     Field::Refused, 0, "beyond its range"},
    {"raw_bus_past_32_bits", false, 0,
     "i2c_write: adapter_nr=4294967296 msg_nr=0 addr=48 flags=0 len=1 buf=ARRAY[00]", Field::Refused, 0,
     "beyond its range"},
    {"lost_count_largest", false, 0, "CPU:1 [LOST 18446744073709551615 EVENTS]", Field::LostCount, -1, nullptr},
    {"wrapped_count_largest", false, 0, "# entries-in-buffer/entries-written: 0/18446744073709551615   #P:1",
     Field::LostCount, -1, nullptr},
    {"frame_largest", true, 0, "# pipe 0, frame 2147483647", Field::Frame, 2147483647, nullptr},
    {"frame_wraps_32_bits_to_1", true, 0, "# pipe 0, frame 4294967297", Field::Refused, 0,
     "a frame number beyond 2147483647"},
    {"script_bus_wraps_32_bits", true, 0, "i2ctransfer -y 4294967296 w1@0x30 0x00", Field::Refused, 0,
     "no bus number"},
};

// Prints the case's name in a failure, as the overload for Layout does, and has to stay beside its
// type for the same reason.
void PrintTo(const Extreme &e, std::ostream *os)
{
    *os << e.name;
}

class TraceExtreme : public testing::TestWithParam<Extreme> {};

// Calls parse_line() directly, so a single value is checked without pairing, state or earlier
// lines having a part in it.
TEST_P(TraceExtreme, ReadExactlyOrRefused)
{
    const Extreme &e = GetParam();
    ParseOptions opt;
    opt.hz = e.hz;
    Line line;
    // Starts empty so that printing it is defined even when the parser accepts the line and leaves
    // it untouched.
    char why[kWhySize] = "";
    const bool ok = parse_line(e.script ? Form::Script : Form::Kernel, opt, e.line, std::strlen(e.line), line, why,
                               sizeof why);
    if (e.field == Field::Refused) {
        ASSERT_FALSE(ok) << e.line;
        EXPECT_NE(std::strstr(why, e.words), nullptr) << why;
        // The whole line must be in the message. This works because the refused lines in the table
        // are short enough to be quoted uncut.
        EXPECT_NE(std::strstr(why, e.line), nullptr) << why; // quoted
        // After a refusal the contents of line mean nothing, so none of the checks below apply.
        return;
    }
    ASSERT_TRUE(ok) << why;
    switch (e.field) {
    case Field::TsNs:
        ASSERT_TRUE(line.has_ts);
        // A stamp is either a time or a count of ticks, and a line must not claim both.
        EXPECT_FALSE(line.has_tick);
        EXPECT_EQ(line.ts_ns, e.want);
        break;
    case Field::Tick:
        EXPECT_FALSE(line.has_ts);
        ASSERT_TRUE(line.has_tick);
        // The cast turns -1 into 18446744073709551615, the largest tick.
        EXPECT_EQ(line.tick, static_cast<uint64_t>(e.want));
        break;
    case Field::Bus: EXPECT_EQ(line.event.bus, e.want); break;
    case Field::Ret: EXPECT_EQ(line.event.ret, e.want); break;
    case Field::Addr: EXPECT_EQ(line.event.msg.addr, e.want); break;
    case Field::Len: EXPECT_EQ(line.event.msg.len, e.want); break;
    case Field::Frame:
        // An ASSERT first, because the frame number has meaning only in a line of this kind.
        ASSERT_EQ(line.kind, LineKind::Marker);
        EXPECT_EQ(line.marker.frame, e.want);
        break;
    case Field::LostCount:
        ASSERT_EQ(line.kind, LineKind::Lost);
        EXPECT_TRUE(line.loss.count_known);
        // Also serves the header saying 0/18446744073709551615: the whole count is then the number
        // overwritten, and it must not wrap or turn negative.
        EXPECT_EQ(line.loss.count, static_cast<uint64_t>(e.want));
        break;
    // Returned above already; the case is listed so that the switch names every Field.
    case Field::Refused: break;
    }
    (void)kI64Max;
}

// As with the layouts, each name must be unique and usable as part of a test's name.
INSTANTIATE_TEST_SUITE_P(Each, TraceExtreme, testing::ValuesIn(kExtremes),
                         [](const testing::TestParamInfo<Extreme> &i) { return std::string(i.param.name); });

// ---- lines it cannot read: quoted, with the layout expected ---------------------------------

struct Unreadable {
    const char *text;   // the trace; the last line is the one refused
    // Counted from 1 over all lines of the text, including the ones accepted before it.
    long line;
    // Compared with the beginning of the message, so it may be shortened at its end but not at its
    // start.
    const char *cause;  // what is wrong
    // May stand anywhere in the message; nullptr skips this check.
    const char *layout; // the layout expected, or the command that gives one
    const char *quote;  // how the line is quoted, at the message's end (nullptr: its first 120 bytes and "...")
};

// The first entry announces three bytes, l=3, and lists two, 3e-00, and the message has to give
// both numbers. Control characters are expected back as escapes such as \\x17, so the message
// stays printable. The entry with l=100 has a line too long to quote whole, and its nullptr quote
// asks for the cut form.
const Unreadable kUnreadable[] = {
    {"  cam-1 [000] ..... 1.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-00]\n", 1,
     "a malformed i2c_write event (2 bytes where l=3)", "expected the kernel's \"i2c-N #N a=ADDR f=FLAGS l=LEN",
     ": \"  cam-1 [000] ..... 1.000000: i2c_write: i2c-0 #0 a=030 f=0000 l=3 [3e-00]\""},
    {"cam-1 [000] 1.0: i2c_result: i2c-0 n=1 ret=x\n", 1, "a malformed i2c_result event (a field missing",
     "trace-cmd report -R's \"adapter_nr=N", ": \"cam-1 [000] 1.0: i2c_result: i2c-0 n=1 ret=x\""},
    {"i2c_write: adapter_nr=0 msg_nr=0 addr=48 flags=0 len=3 buf=ARRAY[01, 00]\n", 1,
     "a malformed i2c_write event (2 bytes where len=3)", "expected the kernel's",
     ": \"i2c_write: adapter_nr=0 msg_nr=0 addr=48 flags=0 len=3 buf=ARRAY[01, 00]\""},
    {"cam-1 [000] x: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]\n", 1,
     "an i2c_write event without a timestamp before it that this reads",
     "seconds (1234.567890, the ns clocks), an integer clock's ticks",
     ": \"cam-1 [000] x: i2c_write: i2c-0 #0 a=030 f=0000 l=1 [00]\""},
    {"cpus=1\nthis is not a trace\n", 2, "not a line of a kernel trace (no event in it)",
     "expected the kernel's (tracefs trace or trace_pipe", ": \"this is not a trace\""},
    {"\x17\x08\x44tracing6\n", 1, "not text (control characters in the line)",
     "a trace-cmd data file: decode its text, trace-cmd report FILE | vm415k-trace -", ": \"\\x17\\x08Dtracing6\""},
    {"PERFILE2\x01\n", 1, "not text", "perf script -i FILE | vm415k-trace -", ": \"PERFILE2\\x01\""},
    {"i2c_write: i2c-0 #0 a=030 f=0000 l=100 [00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-"
     "00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00]\n",
     1, "a malformed i2c_write event (41 bytes where l=100)", "expected the kernel's", nullptr},
    {"     camera-812 [001] ..... 1.000000: i2c_result: i2c-0 n=1 ret=1\n812 1 1000000000 type: 302\n", 2,
     "not a line of a kernel trace", "(this is options/raw: echo 0 > /sys/kernel/tracing/options/raw)",
     ": \"812 1 1000000000 type: 302\""},
    {"0000032c 00000001 3b9aca00 0000012e\n", 1, "not a line of a kernel trace",
     "(this looks like options/hex: echo 0 > /sys/kernel/tracing/options/hex)",
     ": \"0000032c 00000001 3b9aca00 0000012e\""},
    {"#!/bin/sh\ni2ctransfer -y 0 w3@0x30 0x3e 0x01\n", 2, "i2ctransfer: a missing or malformed data byte", nullptr,
     ": \"i2ctransfer -y 0 w3@0x30 0x3e 0x01\""},
};

TEST(TraceLayouts, UnreadableLinesAreQuotedWithTheLayoutExpected)
{
    for (const Unreadable &c : kUnreadable) {
        const Decoded got = decode(c.text);
        ASSERT_FALSE(got.ok) << c.text;
        EXPECT_EQ(got.bad_line, c.line) << c.text;
        // rfind() with position 0 matches only at the very start, so this is a test for a prefix.
        EXPECT_EQ(got.why.rfind(c.cause, 0), 0u) << got.why;
        if (c.layout != nullptr) {
            EXPECT_NE(got.why.find(c.layout), std::string::npos) << got.why;
        }
        std::string last = c.text;
        // Removes the final line break, which every text here has; otherwise the search for the
        // last line would find an empty one.
        last.pop_back();
        // Takes what follows the last remaining line break, or the whole text when there is one
        // line: "cpus=1\\nthis is not a trace" leaves "this is not a trace".
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        // The cut form is the first 120 bytes of the line followed by three dots inside the
        // quotes, which show that the line went on.
        const std::string q = c.quote != nullptr ? std::string(c.quote) : ": \"" + last.substr(0, 120) + "...\"";
        // Guards the subtraction below: the sizes are unsigned, and a message shorter than the
        // quote would make it wrap to a huge position.
        ASSERT_GE(got.why.size(), q.size()) << got.why;
        // Compares the end of the message, so nothing may follow the quoted line.
        EXPECT_EQ(got.why.substr(got.why.size() - q.size()), q) << got.why;
        EXPECT_LT(got.why.size(), kWhySize);
    }
}

} // namespace
