#include "tools/trace/parse.h"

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

// A decimal number up to max.
bool take_dec(Cur &c, unsigned long max, unsigned long &v)
{
    if (at_end(c) || !is_digit(*c.p)) {
        return false;
    }
    v = 0;
    while (c.p < c.e && is_digit(*c.p)) {
        v = v * 10 + static_cast<unsigned long>(*c.p - '0');
        if (v > max) {
            return false;
        }
        ++c.p;
    }
    return true;
}

bool take_signed(Cur &c, long &v)
{
    const bool neg = c.p < c.e && *c.p == '-';
    if (neg) {
        ++c.p;
    }
    unsigned long u = 0;
    if (!take_dec(c, 0x7fffffffUL, u)) {
        return false;
    }
    v = neg ? -static_cast<long>(u) : static_cast<long>(u);
    return true;
}

bool take_hex(Cur &c, unsigned long max, unsigned long &v)
{
    const char *start = c.p;
    v = 0;
    int h = 0;
    while (c.p < c.e && (h = hex_digit(*c.p)) >= 0) {
        v = v * 16 + static_cast<unsigned long>(h);
        if (v > max) {
            return false;
        }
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

// "[3e-00-03]": hex bytes separated by '-', at most 64 of them as the kernel
// prints them; the first kMsgData are kept.
bool take_bytes(Cur &c, Msg &m)
{
    if (!take(c, "[")) {
        return false;
    }
    unsigned count = 0;
    while (!at_end(c) && *c.p != ']') {
        if (count > 0 && !take(c, "-")) {
            return false;
        }
        const int hi = c.e - c.p >= 2 ? hex_digit(c.p[0]) : -1;
        const int lo = hi >= 0 ? hex_digit(c.p[1]) : -1;
        if (lo < 0) {
            return false;
        }
        if (count < kMsgData) {
            m.data[count] = static_cast<uint8_t>(hi * 16 + lo);
        }
        ++count;
        c.p += 2;
    }
    if (!take(c, "]")) {
        return false;
    }
    m.ndata = static_cast<uint8_t>(count < kMsgData ? count : kMsgData);
    m.has_data = true;
    // The kernel prints at most 64 bytes of a longer message.
    return count == m.len || (m.len > 64 && count == 64);
}

// "i2c-%d #%u a=%03x f=%04x l=%u", then " [bytes]" for a write or a reply.
bool take_message(Cur &c, Event &ev, bool with_bytes)
{
    unsigned long bus = 0;
    unsigned long nr = 0;
    unsigned long addr = 0;
    unsigned long flags = 0;
    unsigned long len = 0;
    if (!take(c, "i2c-") || !take_dec(c, 0xffff, bus) || !take(c, " #") || !take_dec(c, 0xffff, nr) ||
        !take(c, " a=") || !take_hex(c, 0x3ff, addr) || !take(c, " f=") || !take_hex(c, 0xffff, flags) ||
        !take(c, " l=") || !take_dec(c, 0xffff, len)) {
        return false;
    }
    ev.bus = static_cast<int>(bus);
    ev.msg_nr = static_cast<unsigned>(nr);
    ev.msg.addr = static_cast<uint16_t>(addr);
    ev.msg.flags = static_cast<uint16_t>(flags);
    ev.msg.len = static_cast<uint16_t>(len);
    ev.msg.ndata = 0;
    ev.msg.has_data = false;
    if (with_bytes) {
        if (!take(c, " ") || !take_bytes(c, ev.msg)) {
            return false;
        }
    }
    skip_spaces(c);
    return at_end(c);
}

// "i2c-%d n=%u ret=%d".
bool take_result(Cur &c, Event &ev)
{
    unsigned long bus = 0;
    unsigned long n = 0;
    long ret = 0;
    if (!take(c, "i2c-") || !take_dec(c, 0xffff, bus) || !take(c, " n=") || !take_dec(c, 0xffff, n) ||
        !take(c, " ret=") || !take_signed(c, ret)) {
        return false;
    }
    skip_spaces(c);
    ev.bus = static_cast<int>(bus);
    ev.nmsgs = static_cast<unsigned>(n);
    ev.ret = static_cast<int>(ret);
    return at_end(c);
}

// The timestamp that ends just before `colon` ("1234.567890"), searched
// backwards; false when there is none.
bool timestamp_before(const char *line, const char *colon, bool &has_ts, int64_t &ns)
{
    static const int64_t kPow10[10] = {1,         10,         100,         1000,         10000,
                                       100000,    1000000,    10000000,    100000000,    1000000000};
    const char *s = colon;
    const char *dot = nullptr;
    while (s > line && (is_digit(s[-1]) || s[-1] == '.')) {
        --s;
        if (*s == '.') {
            if (dot != nullptr) {
                return false;
            }
            dot = s;
        }
    }
    if (s == colon || (s > line && s[-1] != ' ' && s[-1] != '\t') || !is_digit(*s)) {
        return false;
    }
    const char *whole_end = dot != nullptr ? dot : colon;
    if (whole_end - s > 10) {
        return false; // beyond any uptime in seconds
    }
    int64_t whole = 0;
    for (const char *p = s; p < whole_end; ++p) {
        whole = whole * 10 + (*p - '0');
    }
    if (dot == nullptr) {
        // A counter, not a time of day: no time to measure with.
        has_ts = false;
        ns = 0;
        return true;
    }
    int64_t frac = 0;
    int digits = 0;
    for (const char *p = dot + 1; p < colon && digits < 9; ++p, ++digits) {
        frac = frac * 10 + (*p - '0');
    }
    has_ts = true;
    ns = whole * 1000000000LL + frac * kPow10[9 - digits];
    return true;
}

bool is_ident_char(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_';
}

// Length of an event name ("sched_switch") at p, followed by ':'; 0 if none.
size_t event_name_at(const char *p, const char *e)
{
    const char *q = p;
    while (q < e && is_ident_char(*q)) {
        ++q;
    }
    return q > p && q < e && *q == ':' ? static_cast<size_t>(q - p) : 0;
}

// A line of another event, with a prefix ("...  1234.567890: name: ...") or
// bare ("name: ..."); or the tracer's report of lost events.
LineKind other_line(const char *p, size_t n)
{
    const char *e = p + n;
    if (memmem(p, n, "[LOST", 5) != nullptr || (starts(p, n, "CPU") && memmem(p, n, "LOST", 4))) {
        return LineKind::Lost;
    }
    if (starts(p, n, "CPU ") && memmem(p, n, "is empty", 8) != nullptr) {
        return LineKind::Ignored;
    }
    if (event_name_at(p, e) > 0) {
        return LineKind::Ignored;
    }
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, ':', static_cast<size_t>(e - q)))) != nullptr;
         ++q) {
        bool has_ts = false;
        int64_t ns = 0;
        if (q + 1 < e && q[1] == ' ' && timestamp_before(p, q, has_ts, ns)) {
            Cur c{q + 1, e};
            skip_spaces(c);
            if (event_name_at(c.p, e) > 0) {
                return LineKind::Ignored;
            }
        }
    }
    // Headers of trace-cmd report ("version = 6", "cpus=4").
    const char *eq = static_cast<const char *>(std::memchr(p, '=', n));
    if (eq != nullptr && event_name_at(p, e) == 0) {
        const char *q = p;
        while (q < eq && (is_ident_char(*q) || *q == ' ')) {
            ++q;
        }
        if (q == eq && eq > p) {
            return LineKind::Ignored;
        }
    }
    return LineKind::Blank; // not a trace line
}

// Where ": i2c_" is in the line, or nullptr: the first ':' is the
// timestamp's in nearly every line (a task's name may hold one too).
const char *find_event(const char *p, size_t n)
{
    const char *e = p + n;
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, ':', static_cast<size_t>(e - q)))) != nullptr;
         ++q) {
        if (e - q >= 6 && std::memcmp(q, ": i2c_", 6) == 0) {
            return q;
        }
    }
    return nullptr;
}

// A kernel line as it is, leading spaces included (the task name is padded
// to a column: skipping them costs more than finding the event does).
bool parse_kernel(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    if (p[0] == '#') {
        out.kind = LineKind::Ignored;
        return true;
    }
    const char *e = p + n;
    const char *name = nullptr;
    out.has_ts = false;
    out.ts_ns = 0;
    // The prefix first: a task's name may itself start with "i2c_".
    const char *hit = find_event(p, n);
    if (hit == nullptr) {
        while (p < e && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        n = static_cast<size_t>(e - p);
        if (n == 0) {
            out.kind = LineKind::Blank;
            return true;
        }
        if (p[0] == '#') {
            out.kind = LineKind::Ignored;
            return true;
        }
    }
    if (hit != nullptr) {
        // A timestamp must be there; its value is needed only where a
        // transfer starts (a write or a read), parsed below.
        if (hit == p || !is_digit(hit[-1])) {
            set_why(why, why_size, "an i2c event without a timestamp before it");
            return false;
        }
        name = hit + 2;
    } else if (starts(p, n, "i2c_")) {
        name = p; // a bare event
    }
    if (name == nullptr) {
        out.kind = other_line(p, n);
        if (out.kind == LineKind::Blank) {
            set_why(why, why_size, "not a line of a kernel trace (no event in it)");
            return false;
        }
        return true;
    }
    // The four events by name ("i2c_" is known to be there).
    Cur c{name + 4, e};
    Event &ev = out.event;
    bool ok = true;
    size_t len = 0;
    if (take(c, "write:")) {
        ev.kind = EventKind::Write;
        len = 9;
    } else if (take(c, "read:")) {
        ev.kind = EventKind::Read;
        len = 8;
    } else if (take(c, "reply:")) {
        ev.kind = EventKind::Reply;
        len = 9;
    } else if (take(c, "result:")) {
        ev.kind = EventKind::Result;
        len = 10;
    } else {
        out.kind = LineKind::Ignored; // another i2c event
        return true;
    }
    if (hit != nullptr && (ev.kind == EventKind::Write || ev.kind == EventKind::Read) &&
        !timestamp_before(p, hit, out.has_ts, out.ts_ns)) {
        set_why(why, why_size, "an i2c event without a timestamp before it");
        return false;
    }
    skip_spaces(c);
    ok = ev.kind == EventKind::Result ? take_result(c, ev)
                                       : take_message(c, ev, ev.kind != EventKind::Read);
    if (!ok) {
        std::snprintf(why, why_size, "a malformed %.*s event", static_cast<int>(len), name);
        return false;
    }
    out.kind = LineKind::Event;
    return true;
}

// ---- the simulated camera's script ------------------------------------------------

// An unsigned number in C notation (0x hex, 0 octal, decimal) up to max,
// ending at a space or the end.
bool take_c_number(Cur &c, unsigned long max, unsigned long &v)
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
            v = v * 8 + static_cast<unsigned long>(*c.p - '0');
            ok = ok && v <= max;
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
    unsigned long len = 0;
    if (!take_dec(c, 0xffff, len)) {
        return false;
    }
    if (take(c, "@")) {
        unsigned long a = 0;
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
    unsigned long whole = 0;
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

// "# pipe P, frame N" or "# pipe P, bring-up (vm415k_init)" and the like.
bool parse_marker(const char *p, size_t n, Line &out)
{
    Cur c{p + 7, p + n};
    unsigned long pipe = 0;
    if (!take_dec(c, 255, pipe) || !take(c, ", ")) {
        return false;
    }
    Marker &m = out.marker;
    m.pipe = static_cast<int>(pipe);
    m.frame = -1;
    if (take(c, "frame ")) {
        unsigned long frame = 0;
        if (!take_dec(c, 0x7fffffffUL, frame)) {
            return false;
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
    return true;
}

bool parse_script_comment(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    out.kind = LineKind::Ignored;
    if (starts(p, n, "# pipe ")) {
        if (!parse_marker(p, n, out)) {
            out.kind = LineKind::Ignored; // a comment that only looks like one
        }
        return true;
    }
    if (starts(p, n, "# open /dev/i2c-")) {
        Cur c{p + 16, p + n};
        unsigned long bus = 0;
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
    unsigned long bus = 0;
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
                unsigned long b = 0;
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

bool parse_line(Form form, const ParseOptions &opt, const char *p, size_t n, Line &out, char *why,
                size_t why_size)
{
    (void)opt;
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
        ok = parse_kernel(p, n, out, why, why_size);
    }
    if (!ok && !is_text(p, n)) {
        set_why(why, why_size, "not text (control characters in the line)");
    }
    return ok;
}

} // namespace vmtrace
