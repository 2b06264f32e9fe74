// The context before an i2c event on a line of the kernel's form, as tracefs,
// trace-cmd report and perf script lay it out: where the event is, and the
// time before it.
#include "tools/trace/parse_parts.h"

#include <cstdio>
#include <cstring>
#include <string.h> // memmem

namespace vmtrace {

using namespace scan;

namespace {

constexpr int64_t kNsPerS = 1000000000;
constexpr int64_t kMaxNs = 0x7fffffffffffffffLL;

} // namespace

// The time of a line, from the text just before the ':' that ends it, in
// the layouts' forms:
//   1234.567890 (seconds; .nanoseconds with trace-cmd -t, perf --ns)
//   123456789   (an integer clock: counter, uptime, x86-tsc)
//   123us!      (latency-format: microseconds since the buffer's start, and a delay mark)
//   12.345ms (+0.012ms) (latency-format with options/verbose)
//   1234.567890 (+12)   (trace-cmd --ts-diff)
TimeRead time_before(const char *line, const char *colon, const ParseOptions &opt, Line &out)
{
    const char *e = colon;
    while (e > line && e[-1] == ' ') {
        --e;
    }
    if (e > line && e[-1] == ')') {
        // A difference after the time: "(+12)".
        const char *q = e - 1;
        while (q > line && *q != '(') {
            --q;
        }
        if (*q != '(' || q + 1 >= e || q[1] != '+') {
            return TimeRead::Bad;
        }
        e = q;
        while (e > line && e[-1] == ' ') {
            --e;
        }
    }
    if (e > line + 2 && e[-2] == 's' && std::strchr("+!#*@$", e[-1]) != nullptr) {
        --e; // latency-format's delay mark
    }
    int64_t unit_ns = 0; // 0: seconds, or an integer clock
    if (e - line >= 3 && e[-1] == 's' && (e[-2] == 'u' || e[-2] == 'm')) {
        unit_ns = e[-2] == 'u' ? 1000 : 1000000;
        e -= 2;
    }
    const char *s = e;
    while (s > line && (is_digit(s[-1]) || s[-1] == '.')) {
        --s;
    }
    if (s == e || !is_digit(*s) || (s > line && s[-1] != ' ' && s[-1] != '\t' && s[-1] != ']')) {
        return TimeRead::Bad;
    }
    Cur c{s, e};
    uint64_t whole = 0;
    if (!take_dec(c, ~0ull, whole)) {
        return TimeRead::Range;
    }
    if (at_end(c) && unit_ns == 0) {
        if (opt.hz == 0) {
            out.has_tick = true;
            out.tick = whole;
            return TimeRead::Ok;
        }
        // Jiffies: whole seconds and the ticks left, each within range.
        const uint64_t secs = whole / opt.hz;
        const uint64_t rest = whole % opt.hz;
        if (secs > static_cast<uint64_t>(kMaxNs / kNsPerS) - 1) {
            return TimeRead::Range;
        }
        out.has_ts = true;
        out.ts_ns = static_cast<int64_t>(secs) * kNsPerS +
                    static_cast<int64_t>(rest * static_cast<uint64_t>(kNsPerS) / opt.hz);
        return TimeRead::Ok;
    }
    static const int64_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int64_t scale = unit_ns == 0 ? kNsPerS : unit_ns;
    const int places = unit_ns == 0 ? 9 : unit_ns == 1000000 ? 6 : 3; // digits down to the nanosecond
    int64_t frac = 0;
    if (take(c, ".")) {
        int digits = 0;
        for (; !at_end(c) && is_digit(*c.p); ++c.p) {
            if (digits < places) { // digits past the nanosecond add nothing
                frac = frac * 10 + (*c.p - '0');
                ++digits;
            }
        }
        frac *= kPow10[places - digits];
    }
    if (!at_end(c)) {
        return TimeRead::Bad; // a second '.'
    }
    // Up to 9223372035 of any unit up to a second fits; only beyond, divide.
    if (whole > 9223372035ull && whole > static_cast<uint64_t>((kMaxNs - frac) / scale)) {
        return TimeRead::Range;
    }
    out.has_ts = true;
    out.ts_ns = static_cast<int64_t>(whole) * scale + frac;
    return TimeRead::Ok;
}

namespace {

// Where an i2c event's name is in a line: after the ':' that ends the
// context ("1234.567890: i2c_write:", perf's "...: i2c:i2c_write:", with
// trace-cmd --ts-diff's "(+12)" between), at the line's start (bare), or in
// function_graph's "/* i2c_write: ... */".
struct EventAt {
    const char *name = nullptr;  // "write:..." (after "i2c_")
    const char *colon = nullptr; // the context's ':' (time before it), or nullptr: no time
    bool comment = false;        // inside "/* ... */"
};

bool find_event(const char *p, const char *e, EventAt &at)
{
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, ':', static_cast<size_t>(e - q)))) != nullptr;
         ++q) {
        Cur c{q + 1, e};
        if (!take(c, " ")) {
            // perf without a time: "camera 812 [001] i2c:i2c_write:"
            if (q - p >= 4 && std::memcmp(q - 3, "i2c", 3) == 0 && q[-4] == ' ' && take(c, "i2c_")) {
                at.name = c.p;
                return true;
            }
            continue;
        }
        skip_spaces(c);
        if (take(c, "(+")) {
            while (!at_end(c) && *c.p != ')') {
                ++c.p;
            }
            if (!take(c, ")")) {
                continue;
            }
            skip_spaces(c);
        }
        if (take(c, "i2c_") || (take(c, "i2c:") && take(c, "i2c_"))) {
            at.name = c.p;
            at.colon = q;
            return true;
        }
        // perf script with the sample's period printed: "5123.456789:   1 i2c:i2c_write:".
        uint64_t period = 0;
        if (take_dec(c, ~0ull, period) && take(c, " ")) {
            skip_spaces(c);
            if (take(c, "i2c:i2c_")) {
                at.name = c.p;
                at.colon = q;
                return true;
            }
        }
    }
    return false;
}

bool comment_event(const char *p, size_t n, EventAt &at)
{
    const char *hit = static_cast<const char *>(memmem(p, n, "/* i2c_", 7));
    if (hit == nullptr) {
        return false;
    }
    at.name = hit + 7;
    at.comment = true;
    // funcgraph-abstime: "1234.567890 |   0)  ...": the time before the '|'.
    Cur c{p, hit};
    uint64_t v = 0;
    if (take_dec(c, ~0ull, v) && take(c, ".") && take_dec(c, ~0ull, v)) {
        skip_spaces(c);
        if (!at_end(c) && *c.p == '|') {
            at.colon = c.p;
        }
    }
    return true;
}

struct Parsed {
    char *why;
    size_t why_size;
};

// The layout an event's fields are read in, for the message.
const char kEventLayout[] =
    "expected the kernel's \"i2c-N #N a=ADDR f=FLAGS l=LEN [BYTES]\" (i2c_read without the bytes; i2c_result "
    "\"i2c-N n=N ret=N\"), or trace-cmd report -R's \"adapter_nr=N msg_nr=N addr=N flags=N len=N buf=ARRAY[..]\"";
const char kTimeLayout[] =
    "expected a time before the event's name: seconds (1234.567890, the ns clocks), an integer clock's ticks "
    "(counter, uptime, x86-tsc) or latency-format's microseconds (123us); trace_clock local gives seconds";
const char kLineLayout[] =
    "expected the kernel's (tracefs trace or trace_pipe, \"TASK-PID [CPU] FLAGS 1234.567890: i2c_write: ...\"), "
    "trace-cmd report's or perf script's lines of the i2c events";

// The tracefs options whose lines hold no event's text, by their look:
// options/raw "812 1 1234567890123 type: 302", options/hex "0000032c 00000001 ...".
const char *tracefs_option_hint(const char *p, const char *e)
{
    Cur c{p, e};
    uint64_t v = 0;
    if (take_dec(c, ~0ull, v) && take(c, " ") && take_dec(c, ~0ull, v) && take(c, " ") && take_dec(c, ~0ull, v) &&
        take(c, " type: ")) {
        return " (this is options/raw: echo 0 > /sys/kernel/tracing/options/raw)";
    }
    bool hex = e - p >= 8;
    for (const char *q = p; q < e && hex; ++q) {
        hex = hex_digit(*q) >= 0 || *q == ' ';
    }
    return hex ? " (this looks like options/hex: echo 0 > /sys/kernel/tracing/options/hex)" : "";
}

// Reads the event's fields after its name ("write:..." at at.name).
bool kernel_event_line(const char *p, const char *e, const EventAt &at, const ParseOptions &opt, Line &out,
                       const Parsed &w)
{
    Cur c{at.name, e};
    Event &ev = out.event;
    const char *name = nullptr;
    if (take(c, "write:")) {
        ev.kind = EventKind::Write;
        name = "i2c_write";
    } else if (take(c, "read:")) {
        ev.kind = EventKind::Read;
        name = "i2c_read";
    } else if (take(c, "reply:")) {
        ev.kind = EventKind::Reply;
        name = "i2c_reply";
    } else if (take(c, "result:")) {
        ev.kind = EventKind::Result;
        name = "i2c_result";
    } else {
        // Another i2c_ event, or a function ("i2c_transfer <-i2cdev_ioctl").
        out.kind = LineKind::Ignored;
        out.skip = skip_of_name(at.name, e);
        out.skip = out.skip == Skip::Count ? Skip::Event : out.skip;
        return true;
    }
    if (at.colon != nullptr && (ev.kind == EventKind::Write || ev.kind == EventKind::Read)) {
        const TimeRead t = time_before(p, at.colon, opt, out);
        if (t == TimeRead::Bad) {
            std::snprintf(w.why, w.why_size, "an %s event without a timestamp before it that this reads; %s", name,
                          kTimeLayout);
            return false;
        }
        if (t == TimeRead::Range) {
            std::snprintf(w.why, w.why_size, "an %s event whose timestamp is beyond what this reads (%lld s in "
                          "nanoseconds, 18446744073709551615 ticks)", name, static_cast<long long>(kMaxNs / kNsPerS));
            return false;
        }
    }
    skip_spaces(c);
    if (at.comment) {
        // function_graph's comment ends in " */".
        const char *end = static_cast<const char *>(memmem(c.p, static_cast<size_t>(e - c.p), " */", 3));
        if (end == nullptr) {
            std::snprintf(w.why, w.why_size, "a malformed %s event (function_graph's comment without its end)",
                          name);
            return false;
        }
        c.e = end;
    }
    Bad cause;
    cause.text[0] = '\0';
    bool ok = false;
    if (take(c, "adapter_nr=")) {
        c.p -= 11;
        ok = take_raw(c, ev, cause);
    } else {
        ok = ev.kind == EventKind::Result ? take_result(c, ev, cause)
                                           : take_message(c, ev, ev.kind != EventKind::Read, cause);
    }
    if (!ok) {
        std::snprintf(w.why, w.why_size, "a malformed %s event (%s); %s", name, cause.text, kEventLayout);
        return false;
    }
    out.kind = LineKind::Event;
    return true;
}

} // namespace

// A kernel line as it is, leading spaces included (the task name is padded
// to a column: skipping them costs more than finding the event does).
bool parse_kernel(const char *p, size_t n, const ParseOptions &opt, Line &out, char *why, size_t why_size)
{
    const char *e = p + n;
    out.has_ts = false;
    out.has_tick = false;
    if (p[0] == '#') {
        header_line(p, n, out);
        return true;
    }
    if ((p[0] == '[' || p[0] == '<') && kernel_log_line(p, e)) {
        // A kernel log line on a serial console, whatever it names
        // ("[  4.2] i2c i2c-0: i2c_transfer: ..."); no trace line starts so.
        out.kind = LineKind::Ignored;
        out.skip = Skip::Console;
        return true;
    }
    EventAt at;
    // The context first: a task's name may itself start with "i2c_".
    if (!find_event(p, e, at)) {
        while (p < e && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        n = static_cast<size_t>(e - p);
        if (n == 0) {
            out.kind = LineKind::Blank;
            return true;
        }
        if (p[0] == '#') {
            header_line(p, n, out);
            return true;
        }
        if (starts(p, n, "i2c_")) {
            at.name = p + 4; // a bare event (options/context-info off)
        } else if (!comment_event(p, n, at)) {
            if (!other_line(p, n, out)) {
                std::snprintf(why, why_size, "not a line of a kernel trace (no event in it); %s%s", kLineLayout,
                              tracefs_option_hint(p, e));
                return false;
            }
            return true;
        }
    }
    return kernel_event_line(p, e, at, opt, out, Parsed{why, why_size});
}

} // namespace vmtrace
