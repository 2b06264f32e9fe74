#include "tools/trace/parse.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string.h> // memmem

namespace vmtrace {
namespace {

// A cursor over one line.
struct Cur {
    const char *p;
    const char *e;
};

bool at_end(const Cur &c)
{
    return c.p >= c.e;
}

bool starts(const char *p, size_t n, const char *lit)
{
    const size_t k = std::strlen(lit);
    return n >= k && std::memcmp(p, lit, k) == 0;
}

// A literal's length is known where it is written: no strlen per call.
template <size_t N>
bool take(Cur &c, const char (&lit)[N])
{
    constexpr size_t k = N - 1;
    if (static_cast<size_t>(c.e - c.p) < k || std::memcmp(c.p, lit, k) != 0) {
        return false;
    }
    c.p += k;
    return true;
}

void skip_spaces(Cur &c)
{
    while (c.p < c.e && (*c.p == ' ' || *c.p == '\t')) {
        ++c.p;
    }
}

bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The value of every byte as a hex digit, -1 for the others.
struct HexTable {
    int8_t v[256];
};

constexpr HexTable make_hex_table()
{
    HexTable t{};
    for (int i = 0; i < 256; ++i) {
        t.v[i] = static_cast<int8_t>(i >= '0' && i <= '9'   ? i - '0'
                                     : i >= 'a' && i <= 'f' ? i - 'a' + 10
                                     : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                            : -1);
    }
    return t;
}

constexpr HexTable kHex = make_hex_table();

int hex_digit(char ch)
{
    return kHex.v[static_cast<unsigned char>(ch)];
}

// A decimal number up to max; the bound is checked before each digit is
// added, so nothing wraps on a 32-bit long or a 64-bit one.
bool take_dec(Cur &c, uint64_t max, uint64_t &v)
{
    if (at_end(c) || !is_digit(*c.p)) {
        return false;
    }
    v = 0;
    while (c.p < c.e && is_digit(*c.p)) {
        const uint64_t digit = static_cast<uint64_t>(*c.p - '0');
        if (v > (max - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
        ++c.p;
    }
    return true;
}

// A decimal int: -2147483648 to 2147483647.
bool take_signed(Cur &c, int64_t &v)
{
    const bool neg = c.p < c.e && *c.p == '-';
    if (neg) {
        ++c.p;
    }
    uint64_t u = 0;
    if (!take_dec(c, neg ? 0x80000000ull : 0x7fffffffull, u)) {
        return false;
    }
    v = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
}

bool take_hex(Cur &c, uint64_t max, uint64_t &v)
{
    const char *start = c.p;
    v = 0;
    int h = 0;
    while (c.p < c.e && (h = hex_digit(*c.p)) >= 0) {
        const uint64_t digit = static_cast<uint64_t>(h);
        if (v > (max - digit) / 16) {
            return false;
        }
        v = v * 16 + digit;
        ++c.p;
    }
    return c.p > start;
}

// A word ends at a space or the end of the line.
bool word_end(const Cur &c)
{
    return at_end(c) || *c.p == ' ' || *c.p == '\t';
}

void set_why(char *why, size_t size, const char *text)
{
    std::snprintf(why, size, "%s", text);
}

// Bytes that no trace line holds: control characters other than a tab.
// Eight bytes at a time where none is below 0x20 (the usual case).
bool is_text(const char *p, size_t n)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (((w - kOnes * 0x20) & ~w & kHigh) != 0) {
            break; // a byte below 0x20 in this word: look closer
        }
    }
    for (; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(p[i]);
        if ((ch < 0x20 && ch != '\t') || ch == 0x7f) {
            return false;
        }
    }
    return true;
}

// ---- the kernel's form ------------------------------------------------------------

// Why an event's fields could not be read: the cause, shown before the
// layout expected.
struct Bad {
    char text[96] = {};
};

void bad(Bad &b, const char *f, ...) __attribute__((format(printf, 2, 3)));
void bad(Bad &b, const char *f, ...)
{
    va_list args;
    va_start(args, f);
    std::vsnprintf(b.text, sizeof b.text, f, args);
    va_end(args);
}

// "[3e-00-03]": hex bytes separated by '-', at most 64 of them as the kernel
// prints them; the first kMsgData are kept. "[0xb6f2d664hD]" is what a
// libtraceevent before mid-2020 printed for them (a pointer): no bytes.
bool take_bytes(Cur &c, Msg &m, Bad &why)
{
    if (!take(c, "[")) {
        bad(why, "no bytes in [] after l=%u", m.len);
        return false;
    }
    {
        Cur q = c;
        uint64_t ptr = 0;
        if (take(q, "0x") && take_hex(q, ~0ull, ptr) && take(q, "hD]")) {
            c = q;
            m.no_bytes = true;
            return true;
        }
    }
    unsigned count = 0;
    while (!at_end(c) && *c.p != ']') {
        if (count > 0 && !take(c, "-")) {
            bad(why, "the bytes are not hex pairs joined by '-'");
            return false;
        }
        const int hi = c.e - c.p >= 2 ? hex_digit(c.p[0]) : -1;
        const int lo = hi >= 0 ? hex_digit(c.p[1]) : -1;
        if (lo < 0) {
            bad(why, "the bytes are not hex pairs joined by '-'");
            return false;
        }
        if (count < kMsgData) {
            m.data[count] = static_cast<uint8_t>(hi * 16 + lo);
        }
        ++count;
        c.p += 2;
    }
    if (!take(c, "]")) {
        bad(why, "the bytes' ']' is missing");
        return false;
    }
    m.ndata = static_cast<uint8_t>(count < kMsgData ? count : kMsgData);
    m.has_data = true;
    // The kernel prints at most 64 bytes of a longer message.
    if (count == m.len || (m.len > 64 && count == 64)) {
        return true;
    }
    bad(why, "%u bytes where l=%u", count, m.len);
    return false;
}

// "i2c-%d #%u a=%03x f=%04x l=%u", then " [bytes]" for a write or a reply.
bool take_message(Cur &c, Event &ev, bool with_bytes, Bad &why)
{
    uint64_t bus = 0;
    uint64_t nr = 0;
    uint64_t addr = 0;
    uint64_t flags = 0;
    uint64_t len = 0;
    if (!take(c, "i2c-") || !take_dec(c, 0xffff, bus) || !take(c, " #") || !take_dec(c, 0xffff, nr) ||
        !take(c, " a=") || !take_hex(c, 0x3ff, addr) || !take(c, " f=") || !take_hex(c, 0xffff, flags) ||
        !take(c, " l=") || !take_dec(c, 0xffff, len)) {
        bad(why, "a field missing or beyond its range");
        return false;
    }
    ev.bus = static_cast<int>(bus);
    ev.msg_nr = static_cast<unsigned>(nr);
    ev.msg.addr = static_cast<uint16_t>(addr);
    ev.msg.flags = static_cast<uint16_t>(flags);
    ev.msg.len = static_cast<uint16_t>(len);
    ev.msg.ndata = 0;
    ev.msg.has_data = false;
    ev.msg.no_bytes = false;
    if (with_bytes && (!take(c, " ") || !take_bytes(c, ev.msg, why))) {
        if (why.text[0] == '\0') {
            bad(why, "no bytes after l=%u", ev.msg.len);
        }
        return false;
    }
    skip_spaces(c);
    if (!at_end(c)) {
        bad(why, "more after the %s", with_bytes ? "bytes" : "length");
        return false;
    }
    return true;
}

// "i2c-%d n=%u ret=%d".
bool take_result(Cur &c, Event &ev, Bad &why)
{
    uint64_t bus = 0;
    uint64_t n = 0;
    int64_t ret = 0;
    if (!take(c, "i2c-") || !take_dec(c, 0xffff, bus) || !take(c, " n=") || !take_dec(c, 0xffff, n) ||
        !take(c, " ret=") || !take_signed(c, ret)) {
        bad(why, "a field missing or beyond its range");
        return false;
    }
    skip_spaces(c);
    ev.bus = static_cast<int>(bus);
    ev.nmsgs = static_cast<unsigned>(n);
    ev.ret = static_cast<int>(ret);
    if (!at_end(c)) {
        bad(why, "more after ret=");
        return false;
    }
    return true;
}

// trace-cmd report -R: the raw fields, "name=value" apart by spaces, numbers
// in decimal, the bytes "ARRAY[01, 00, 00]" (all of them, not cut at 64).
struct RawFields {
    uint64_t adapter = 0, msg_nr = 0, addr = 0, flags = 0, len = 0, nr_msgs = 0;
    int64_t ret = 0;
    unsigned have = 0; // bit per field below
    Msg bytes;
};
enum : unsigned { kRawAdapter = 1, kRawMsgNr = 2, kRawAddr = 4, kRawFlags = 8, kRawLen = 16, kRawBuf = 32,
                  kRawNrMsgs = 64, kRawRet = 128 };

bool take_raw_array(Cur &c, Msg &m)
{
    if (!take(c, "ARRAY[")) {
        return false;
    }
    unsigned count = 0;
    while (!at_end(c) && *c.p != ']') {
        if (count > 0 && !take(c, ", ")) {
            return false;
        }
        uint64_t b = 0;
        const char *start = c.p;
        if (!take_hex(c, 0xff, b) || c.p - start != 2) {
            return false;
        }
        if (count < kMsgData) {
            m.data[count] = static_cast<uint8_t>(b);
        }
        ++count;
    }
    m.ndata = static_cast<uint8_t>(count < kMsgData ? count : kMsgData);
    m.has_data = true;
    m.len = static_cast<uint16_t>(count > 0xffff ? 0xffff : count);
    return take(c, "]");
}

bool take_raw_fields(Cur &c, RawFields &f)
{
    struct Field {
        const char *name;
        size_t len;
        unsigned bit;
        uint64_t max;
        uint64_t RawFields::*where;
    };
    static const Field kFields[] = {
        {"adapter_nr=", 11, kRawAdapter, 0xffff, &RawFields::adapter},
        {"msg_nr=", 7, kRawMsgNr, 0xffff, &RawFields::msg_nr},
        {"addr=", 5, kRawAddr, 0x3ff, &RawFields::addr},
        {"flags=", 6, kRawFlags, 0xffff, &RawFields::flags},
        {"len=", 4, kRawLen, 0xffff, &RawFields::len},
        {"nr_msgs=", 8, kRawNrMsgs, 0xffff, &RawFields::nr_msgs},
    };
    while (!at_end(c)) {
        const size_t left = static_cast<size_t>(c.e - c.p);
        bool known = false;
        for (const Field &k : kFields) {
            if (left >= k.len && std::memcmp(c.p, k.name, k.len) == 0) {
                c.p += k.len;
                if (!take_dec(c, k.max, f.*k.where)) {
                    return false;
                }
                f.have |= k.bit;
                known = true;
                break;
            }
        }
        if (!known && take(c, "ret=")) {
            if (!take_signed(c, f.ret)) {
                return false;
            }
            f.have |= kRawRet;
            known = true;
        } else if (!known && take(c, "buf=")) {
            if (!take_raw_array(c, f.bytes)) {
                return false;
            }
            f.have |= kRawBuf;
            known = true;
        }
        if (!known) {
            // A field this does not use (a later kernel's): up to the next space.
            while (!at_end(c) && *c.p != ' ') {
                ++c.p;
            }
        } else if (!word_end(c)) {
            return false;
        }
        skip_spaces(c);
    }
    return true;
}

bool take_raw(Cur &c, Event &ev, Bad &why)
{
    RawFields f;
    if (!take_raw_fields(c, f)) {
        bad(why, "a raw field beyond its range or malformed");
        return false;
    }
    const unsigned need = ev.kind == EventKind::Result ? kRawAdapter | kRawNrMsgs | kRawRet
                          : ev.kind == EventKind::Read ? kRawAdapter | kRawMsgNr | kRawAddr | kRawFlags | kRawLen
                                                       : kRawAdapter | kRawMsgNr | kRawAddr | kRawFlags | kRawLen |
                                                             kRawBuf;
    if ((f.have & need) != need) {
        bad(why, "a raw field missing");
        return false;
    }
    ev.bus = static_cast<int>(f.adapter);
    if (ev.kind == EventKind::Result) {
        ev.nmsgs = static_cast<unsigned>(f.nr_msgs);
        ev.ret = static_cast<int>(f.ret);
        return true;
    }
    ev.msg_nr = static_cast<unsigned>(f.msg_nr);
    ev.msg = ev.kind == EventKind::Read ? Msg{} : f.bytes;
    if (ev.kind != EventKind::Read && f.bytes.len != f.len) {
        bad(why, "%u bytes where len=%u", f.bytes.len, static_cast<unsigned>(f.len));
        return false;
    }
    ev.msg.addr = static_cast<uint16_t>(f.addr);
    ev.msg.flags = static_cast<uint16_t>(f.flags);
    ev.msg.len = static_cast<uint16_t>(f.len);
    return true;
}

// The time of a line, from the text just before the ':' that ends it, in
// the layouts' forms:
//   1234.567890 (seconds; .nanoseconds with trace-cmd -t, perf --ns)
//   123456789   (an integer clock: counter, uptime, x86-tsc)
//   123us!      (latency-format: microseconds since the buffer's start, and a delay mark)
//   12.345ms (+0.012ms) (latency-format with options/verbose)
//   1234.567890 (+12)   (trace-cmd --ts-diff)
enum class TimeRead { Ok, None, Bad, Range };

constexpr int64_t kNsPerS = 1000000000;
constexpr int64_t kMaxNs = 0x7fffffffffffffffLL;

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
    if (e > line + 2 && std::strchr("+!#*@$", e[-1]) != nullptr && e[-2] == 's') {
        --e; // latency-format's delay mark
    }
    int64_t unit_ns = 0; // 0: seconds, or an integer clock
    if (e - line >= 3 && (e[-2] == 'u' || e[-2] == 'm') && e[-1] == 's') {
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
    const int64_t scale = unit_ns == 0 ? kNsPerS : unit_ns;
    int64_t frac = 0;
    if (take(c, ".")) {
        int64_t step = scale / 10;
        while (!at_end(c) && is_digit(*c.p)) {
            frac += (*c.p - '0') * step; // digits past the nanosecond add nothing
            step /= 10;
            ++c.p;
        }
    }
    if (!at_end(c)) {
        return TimeRead::Bad; // a second '.'
    }
    if (whole > static_cast<uint64_t>((kMaxNs - frac) / scale)) {
        return TimeRead::Range;
    }
    out.has_ts = true;
    out.ts_ns = static_cast<int64_t>(whole) * scale + frac;
    return TimeRead::Ok;
}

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
    out.has_ts = false;
    out.has_tick = false;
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

// A kernel line as it is, leading spaces included (the task name is padded
// to a column: skipping them costs more than finding the event does).
bool parse_kernel(const char *p, size_t n, const ParseOptions &opt, Line &out, char *why, size_t why_size)
{
    const char *e = p + n;
    if (p[0] == '#') {
        header_line(p, n, out);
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
                std::snprintf(why, why_size, "not a line of a kernel trace (no event in it); %s", kLineLayout);
                return false;
            }
            return true;
        }
    }
    return kernel_event_line(p, e, at, opt, out, Parsed{why, why_size});
}

// ---- the simulated camera's script ------------------------------------------------

// An unsigned number in C notation (0x hex, 0 octal, decimal) up to max,
// ending at a space or the end.
bool take_c_number(Cur &c, uint64_t max, uint64_t &v)
{
    if (at_end(c) || !is_digit(*c.p)) {
        return false;
    }
    bool ok = false;
    if (c.e - c.p >= 2 && c.p[0] == '0' && (c.p[1] == 'x' || c.p[1] == 'X')) {
        c.p += 2;
        ok = take_hex(c, max, v);
    } else if (c.p[0] == '0' && c.e - c.p >= 2 && is_digit(c.p[1])) {
        v = 0;
        ok = true;
        for (++c.p; c.p < c.e && *c.p >= '0' && *c.p <= '7'; ++c.p) {
            const uint64_t digit = static_cast<uint64_t>(*c.p - '0');
            ok = ok && v <= (max - digit) / 8;
            v = ok ? v * 8 + digit : v;
        }
    } else {
        ok = take_dec(c, max, v);
    }
    return ok && word_end(c);
}

// "w3@0x30" or "r1" (the address of the message before).
bool take_msg_desc(Cur &c, Msg &m, int &addr)
{
    if (at_end(c) || (*c.p != 'r' && *c.p != 'w')) {
        return false;
    }
    const bool rd = *c.p == 'r';
    ++c.p;
    uint64_t len = 0;
    if (!take_dec(c, 0xffff, len)) {
        return false;
    }
    if (take(c, "@")) {
        uint64_t a = 0;
        if (!take_c_number(c, 0x7f, a)) {
            return false;
        }
        addr = static_cast<int>(a);
    }
    if (addr < 0 || !word_end(c)) {
        return false;
    }
    m = Msg{};
    m.addr = static_cast<uint16_t>(addr);
    m.flags = rd ? kMsgRead : 0;
    m.len = static_cast<uint16_t>(len);
    return true;
}

bool parse_sleep(const char *p, size_t n, Line &out)
{
    Cur c{p + 6, p + n};
    uint64_t whole = 0;
    if (!take_dec(c, 100000, whole)) {
        return false;
    }
    int64_t ns = static_cast<int64_t>(whole) * 1000000000LL;
    if (take(c, ".")) {
        int64_t scale = 100000000LL;
        while (!at_end(c) && is_digit(*c.p)) {
            ns += (*c.p - '0') * scale;
            scale /= 10;
            ++c.p;
        }
    }
    skip_spaces(c);
    out.kind = LineKind::Sleep;
    out.sleep_ns = ns;
    return at_end(c);
}

enum class MarkerRead { Ok, NotOne, Range };

// "# pipe P, frame N" or "# pipe P, bring-up (vm415k_init)" and the like.
MarkerRead parse_marker(const char *p, size_t n, Line &out)
{
    Cur c{p + 7, p + n};
    uint64_t pipe = 0;
    if (!take_dec(c, 255, pipe) || !take(c, ", ")) {
        return MarkerRead::NotOne;
    }
    Marker &m = out.marker;
    m.pipe = static_cast<int>(pipe);
    m.frame = -1;
    if (take(c, "frame ")) {
        uint64_t frame = 0;
        if (at_end(c) || !is_digit(*c.p)) {
            return MarkerRead::NotOne;
        }
        if (!take_dec(c, 0x7fffffffull, frame)) {
            return MarkerRead::Range; // a frame number no run reaches: never one taken modulo 2^32
        }
        m.phase = Phase::Frame;
        m.frame = static_cast<long>(frame);
    } else {
        const size_t left = static_cast<size_t>(c.e - c.p);
        m.phase = starts(c.p, left, "bring-up")     ? Phase::BringUp
                  : starts(c.p, left, "stream start") ? Phase::Start
                  : starts(c.p, left, "set-up")       ? Phase::Setup
                  : starts(c.p, left, "shut-down")    ? Phase::Teardown
                                                      : Phase::Other;
    }
    out.kind = LineKind::Marker;
    return MarkerRead::Ok;
}

bool parse_script_comment(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    out.kind = LineKind::Ignored;
    if (starts(p, n, "# pipe ")) {
        const MarkerRead m = parse_marker(p, n, out);
        if (m == MarkerRead::Range) {
            set_why(why, why_size, "a frame number beyond 2147483647 in the script's comment");
            return false;
        }
        if (m == MarkerRead::NotOne) {
            out.kind = LineKind::Ignored; // a comment that only looks like one
        }
        return true;
    }
    if (starts(p, n, "# open /dev/i2c-")) {
        Cur c{p + 16, p + n};
        uint64_t bus = 0;
        if (take_dec(c, 0xffff, bus)) {
            out.kind = LineKind::Bind;
            out.bind_bus = static_cast<int>(bus);
        }
        return true;
    }
    if (starts(p, n, "# failed (")) {
        const char *cmd = static_cast<const char *>(memmem(p, n, "): i2ctransfer", 14));
        if (cmd == nullptr) {
            return true;
        }
        Transfer &x = out.xfer;
        x.failed = true;
        const int cause = static_cast<int>(cmd - (p + 10));
        std::snprintf(x.why, sizeof x.why, "%.*s", cause, p + 10);
        if (!parse_i2ctransfer(cmd + 3, static_cast<size_t>(p + n - (cmd + 3)), x, why, why_size)) {
            return false;
        }
        x.has_result = true;
        x.ret = -1;
        out.kind = LineKind::Transfer;
        return true;
    }
    const char *hint = "# VM415K bus transactions of a simulated camera run: ";
    if (starts(p, n, hint)) {
        const size_t k = std::strlen(hint);
        if (starts(p + k, n - k, "wdr mode") || starts(p + k, n - k, "linear mode")) {
            out.kind = LineKind::ModeHint;
            out.hint_wdr = starts(p + k, n - k, "wdr mode");
        }
    }
    return true;
}

bool parse_script(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    out.has_ts = false;
    if (p[0] == '#') {
        return parse_script_comment(p, n, out, why, why_size);
    }
    if (starts(p, n, "set -e") && n == 6) {
        out.kind = LineKind::Ignored;
        return true;
    }
    if (starts(p, n, "sleep ")) {
        if (!parse_sleep(p, n, out)) {
            set_why(why, why_size, "a malformed sleep");
            return false;
        }
        return true;
    }
    if (starts(p, n, "i2ctransfer ")) {
        out.xfer.failed = false;
        out.xfer.why[0] = '\0';
        if (!parse_i2ctransfer(p, n, out.xfer, why, why_size)) {
            return false;
        }
        out.xfer.has_result = true;
        out.xfer.ret = static_cast<int>(out.xfer.nmsgs);
        out.kind = LineKind::Transfer;
        return true;
    }
    set_why(why, why_size, "not a line of an i2ctransfer script");
    return false;
}

} // namespace

Form form_of_first_line(const char *p, size_t n)
{
    while (n > 0 && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    if (starts(p, n, "#!") || starts(p, n, "i2ctransfer ") || starts(p, n, "sleep ") || starts(p, n, "set -e") ||
        starts(p, n, "# VM415K bus transactions") || starts(p, n, "# pipe ")) {
        return Form::Script;
    }
    return Form::Kernel;
}

bool parse_i2ctransfer(const char *p, size_t n, Transfer &xfer, char *why, size_t why_size)
{
    Cur c{p, p + n};
    if (!take(c, "i2ctransfer")) {
        set_why(why, why_size, "not an i2ctransfer command");
        return false;
    }
    skip_spaces(c);
    while (c.e - c.p >= 2 && c.p[0] == '-') {
        if (!(take(c, "-y") || take(c, "-f") || take(c, "-v") || take(c, "-a")) || !word_end(c)) {
            set_why(why, why_size, "i2ctransfer: an unknown flag");
            return false;
        }
        skip_spaces(c);
    }
    uint64_t bus = 0;
    if (!take_c_number(c, 0xffff, bus)) {
        set_why(why, why_size, "i2ctransfer: no bus number");
        return false;
    }
    xfer.bus = static_cast<int>(bus);
    xfer.nmsgs = 0;
    int addr = -1;
    skip_spaces(c);
    while (!at_end(c)) {
        Msg m;
        if (!take_msg_desc(c, m, addr)) {
            set_why(why, why_size, "i2ctransfer: a malformed message (rLEN@ADDR or wLEN@ADDR BYTES...)");
            return false;
        }
        if (!msg_is_read(m)) {
            for (unsigned k = 0; k < m.len; ++k) {
                skip_spaces(c);
                uint64_t b = 0;
                if (!take_c_number(c, 0xff, b)) {
                    set_why(why, why_size, "i2ctransfer: a missing or malformed data byte");
                    return false;
                }
                if (k < kMsgData) {
                    m.data[k] = static_cast<uint8_t>(b);
                }
            }
            m.ndata = static_cast<uint8_t>(m.len < kMsgData ? m.len : kMsgData);
            m.has_data = true;
        }
        if (xfer.nmsgs < kXferMsgs) {
            xfer.msgs[xfer.nmsgs] = m;
        }
        ++xfer.nmsgs;
        skip_spaces(c);
    }
    if (xfer.nmsgs == 0) {
        set_why(why, why_size, "i2ctransfer: no message");
        return false;
    }
    return true;
}

namespace {

// Files that are no text trace, by their first bytes, with the command that
// gives one.
struct Magic {
    const char *bytes;
    size_t len;
    const char *hint;
};
constexpr Magic kMagic[] = {
    {"\x17\x08\x44tracing", 10, "a trace-cmd data file: decode its text, trace-cmd report FILE | vm415k-trace -"},
    {"PERFILE2", 8, "a perf data file: decode its text, perf script -i FILE | vm415k-trace -"},
    {"\x1f\x8b", 2, "a gzip file: zcat FILE | vm415k-trace -"},
    {"\x28\xb5\x2f\xfd", 4, "a zstd file: zstdcat FILE | vm415k-trace -"},
};

// Appends the line, quoted and cut to fit, to why: control characters and
// bytes that are not ASCII as \xNN.
void quote_line(const char *p, size_t n, char *why, size_t why_size)
{
    size_t len = std::strlen(why);
    constexpr size_t kShown = 120;
    if (len + 16 >= why_size) {
        return;
    }
    len += static_cast<size_t>(std::snprintf(why + len, why_size - len, ": \""));
    size_t shown = 0;
    size_t i = 0;
    for (; i < n && shown < kShown && len + 8 < why_size; ++i) {
        const unsigned char ch = static_cast<unsigned char>(p[i]);
        if (ch >= 0x20 && ch < 0x7f) {
            why[len++] = static_cast<char>(ch);
            ++shown;
        } else {
            len += static_cast<size_t>(std::snprintf(why + len, why_size - len, "\\x%02x", ch));
            shown += 4;
        }
    }
    std::snprintf(why + len, why_size - len, "%s\"", i < n ? "..." : "");
}

} // namespace

bool parse_line(Form form, const ParseOptions &opt, const char *p, size_t n, Line &out, char *why,
                size_t why_size)
{
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == ' ' || p[n - 1] == '\t')) {
        --n;
    }
    if (n == 0) {
        out.kind = LineKind::Blank;
        return true;
    }
    bool ok = false;
    if (form == Form::Script) {
        // A script's lines are few and their text may reach the report: each
        // is checked. A kernel line is checked where it fails to parse (an
        // event's fields are checked by parsing them; a task name is never
        // shown).
        if (!is_text(p, n)) {
            set_why(why, why_size, "not text (control characters in the line)");
            quote_line(p, n, why, why_size);
            return false;
        }
        size_t lead = 0;
        while (lead < n && (p[lead] == ' ' || p[lead] == '\t')) {
            ++lead;
        }
        if (lead == n) {
            out.kind = LineKind::Blank;
            return true;
        }
        ok = parse_script(p + lead, n - lead, out, why, why_size);
    } else {
        ok = parse_kernel(p, n, opt, out, why, why_size);
    }
    if (ok) {
        return true;
    }
    if (!is_text(p, n)) {
        set_why(why, why_size, "not text (control characters in the line)");
        for (const Magic &m : kMagic) {
            if (n >= m.len && std::memcmp(p, m.bytes, m.len) == 0) {
                std::snprintf(why, why_size, "not text (control characters in the line): %s", m.hint);
            }
        }
    }
    quote_line(p, n, why, why_size);
    return false;
}

} // namespace vmtrace
