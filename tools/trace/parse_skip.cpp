// The lines of the kernel's form that hold no i2c event: headers, the lost-events
// markers, other events, the function tracers, stack traces and a serial
// console's lines, each told apart for the summary.
#include "tools/trace/parse_parts.h"

#include <cstring>

namespace vmtrace {

using namespace scan;

namespace {

bool is_ident_char(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_';
}

// Length of an identifier at p; 0 if none.
size_t ident_at(const char *p, const char *e)
{
    const char *q = p;
    while (q < e && is_ident_char(*q)) {
        ++q;
    }
    return static_cast<size_t>(q - p);
}

// The lost-events markers: "CPU:%d [LOST %lu EVENTS]" (the kernel),
// "CPU:%d [%lld EVENTS DROPPED]" and "CPU:%d [EVENTS DROPPED]" (trace-cmd).
bool lost_line(const char *p, size_t n, Line &out)
{
    Cur c{p, p + n};
    uint64_t cpu = 0;
    if (!take(c, "CPU:") || !take_dec(c, 0xffff, cpu) || !take(c, " [")) {
        return false;
    }
    Loss &l = out.loss;
    l = Loss{};
    l.cpu = static_cast<int>(cpu);
    uint64_t count = 0;
    if (take(c, "LOST ")) {
        l.kind = LossKind::Lost;
        if (take_dec(c, ~0ull, count) && take(c, " EVENTS]")) {
            l.count_known = true;
        } else if (!take(c, "EVENTS]")) {
            return false;
        }
    } else {
        l.kind = LossKind::Dropped;
        if (take_dec(c, ~0ull, count)) {
            if (!take(c, " EVENTS DROPPED]")) {
                return false;
            }
            l.count_known = true;
        } else if (!take(c, "EVENTS DROPPED]")) {
            return false;
        }
    }
    l.count = count;
    out.kind = LineKind::Lost;
    return true;
}

} // namespace

// "# entries-in-buffer/entries-written: 752/812   #P:4": fewer in the buffer
// than written means it wrapped, and the oldest were overwritten.
void header_line(const char *p, size_t n, Line &out)
{
    out.kind = LineKind::Ignored;
    out.skip = Skip::Header;
    const char *h = static_cast<const char *>(memmem(p, n, "entries-in-buffer/entries-written:", 34));
    if (h == nullptr) {
        return;
    }
    Cur c{h + 34, p + n};
    skip_spaces(c);
    uint64_t in = 0;
    uint64_t written = 0;
    if (take_dec(c, ~0ull, in) && take(c, "/") && take_dec(c, ~0ull, written) && in < written) {
        out.kind = LineKind::Lost;
        out.loss = Loss{};
        out.loss.kind = LossKind::Wrapped;
        out.loss.count_known = true;
        out.loss.count = written - in;
    }
}

namespace {

} // namespace

// A kernel log line on a serial console: "[    4.151201] text" (with or
// without a "<6>" level before it).
bool kernel_log_line(const char *p, const char *e)
{
    Cur c{p, e};
    if (take(c, "<")) {
        uint64_t level = 0;
        if (!take_dec(c, 7, level) || !take(c, ">")) {
            return false;
        }
    }
    if (!take(c, "[")) {
        return false;
    }
    skip_spaces(c);
    uint64_t v = 0;
    return take_dec(c, ~0ull, v) && take(c, ".") && take_dec(c, ~0ull, v) && take(c, "]");
}

namespace {

// A shell prompt: "root@board:~# cat trace", "/ # cat trace", "$ cat trace":
// a first word (maybe with one space after it) ending in '#' or '$'.
bool prompt_line(const char *p, const char *e)
{
    const char *q = p;
    while (q < e && *q != ' ' && *q != '#' && *q != '$') {
        ++q;
    }
    if (q < e && *q == ' ' && q + 1 < e && (q[1] == '#' || q[1] == '$')) {
        ++q;
    }
    return q < e && (*q == '#' || *q == '$') && (q + 1 == e || q[1] == ' ');
}

// function_graph: " 0)   0.345 us    |  mutex_lock();", " 0)  cam-1  =>  sh-2 ",
// with funcgraph-abstime "1234.567890 |   0) ...", and its "-------" rules.
bool graph_line(const char *p, const char *e)
{
    Cur c{p, e};
    uint64_t v = 0;
    Cur abs = c;
    if (take_dec(abs, ~0ull, v) && take(abs, ".") && take_dec(abs, ~0ull, v)) {
        skip_spaces(abs);
        if (!take(abs, "|")) {
            return false;
        }
        skip_spaces(abs);
        c = abs;
    }
    Cur cpu = c;
    if (take_dec(cpu, 0xffff, v) && take(cpu, ")")) {
        return true;
    }
    while (c.p < e && *c.p == '-') {
        ++c.p;
    }
    return at_end(c) && e - p >= 8;
}

} // namespace

// Other events and the tracers' own lines, after a prefix or bare.
Skip skip_of_name(const char *name, const char *e)
{
    const size_t k = ident_at(name, e);
    if (k == 0) {
        return Skip::Count;
    }
    if (name + k < e && name[k] == ':') {
        return starts(name, static_cast<size_t>(e - name), "smbus") ? Skip::Smbus : Skip::Event;
    }
    // The function tracer: "func <-parent", or "func" alone without print-parent.
    if (name + k == e || (e - (name + k) >= 3 && std::memcmp(name + k, " <-", 3) == 0)) {
        return Skip::Function;
    }
    return Skip::Count;
}

namespace {

} // namespace

// A line of the kernel's form without an i2c event in it: what it is, or
// false for a line of no layout this knows.
bool other_line(const char *p, size_t n, Line &out)
{
    const char *e = p + n;
    if (lost_line(p, n, out)) {
        return true;
    }
    out.kind = LineKind::Ignored;
    if (memmem(p, n, "[LOST", 5) != nullptr) {
        out.kind = LineKind::Lost; // a marker of another wording: lost, how many unsaid
        out.loss = Loss{};
        return true;
    }
    if (starts(p, n, "=> ")) {
        out.skip = Skip::Stack;
        return true;
    }
    if (starts(p, n, "CPU ") && memmem(p, n, "is empty", 8) != nullptr) {
        out.skip = Skip::Header;
        return true;
    }
    if (graph_line(p, e)) {
        out.skip = Skip::Function;
        return true;
    }
    if (kernel_log_line(p, e)) {
        out.skip = Skip::Console;
        return true;
    }
    out.skip = skip_of_name(p, e);
    if (out.skip != Skip::Count) {
        return true;
    }
    // After a prefix: "... 1234.567890: name: ..." (perf: "... sys:name: ...").
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, ':', static_cast<size_t>(e - q)))) != nullptr;
         ++q) {
        Line probe;
        if (q + 1 < e && q[1] == ' ' && time_before(p, q, ParseOptions{}, probe) != TimeRead::Bad) {
            Cur c{q + 1, e};
            skip_spaces(c);
            if (take(c, "(+")) {
                while (!at_end(c) && *c.p != ')') {
                    ++c.p;
                }
                take(c, ")");
                skip_spaces(c);
            }
            if (starts(c.p, static_cast<size_t>(e - c.p), "<stack trace>") ||
                starts(c.p, static_cast<size_t>(e - c.p), "<user stack trace>")) {
                out.skip = Skip::Stack;
                return true;
            }
            out.skip = skip_of_name(c.p, e);
            if (out.skip != Skip::Count) {
                return true;
            }
        }
    }
    if (prompt_line(p, e)) {
        out.skip = Skip::Console;
        return true;
    }
    // Headers of trace-cmd report ("version = 6", "cpus=4").
    const char *eq = static_cast<const char *>(std::memchr(p, '=', n));
    if (eq != nullptr && eq > p) {
        const char *q = p;
        while (q < eq && (is_ident_char(*q) || *q == ' ')) {
            ++q;
        }
        if (q == eq) {
            out.skip = Skip::Header;
            return true;
        }
    }
    return false;
}

} // namespace vmtrace
