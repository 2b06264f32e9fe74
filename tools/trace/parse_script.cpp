// The simulated camera's trace script: i2ctransfer commands, sleeps, and the
// comments that name the pipe, the frame and the mode.
#include "tools/trace/parse_parts.h"

#include <cstdio>
#include <cstring>

namespace vmtrace {

using namespace scan;

namespace {

// The highest bus i2ctransfer takes (beyond it: "I2C bus out of range!"), the
// kernel's limit of i2c-dev minor numbers.
constexpr uint64_t kI2cBusMax = 0xfffff;

// An unsigned number in C notation (0x hex, 0 octal, decimal) up to max,
// ending at a space or the end.
bool take_c_number(Cur &c, uint64_t max, uint64_t &v)
{
    if (at_end(c) || !is_digit(*c.p)) {
        return false;
    }
    bool ok = false;
    // A lone "0" at the line's end has no p[1] to look at; the length test sends it to the decimal
    // case, which gives 0.
    if (c.e - c.p >= 2 && c.p[0] == '0' && (c.p[1] == 'x' || c.p[1] == 'X')) {
        c.p += 2;
        ok = take_hex(c, max, v);
    } else if (c.p[0] == '0' && c.e - c.p >= 2 && is_digit(c.p[1])) {
        v = 0;
        ok = true;
        // Octal as in C: "010" gives 1, then 8. An 8 or 9 stops the loop, and word_end below then
        // refuses the word.
        for (++c.p; c.p < c.e && *c.p >= '0' && *c.p <= '7'; ++c.p) {
            const uint64_t digit = static_cast<uint64_t>(*c.p - '0');
            // Tested before multiplying, so v stays within max: with max 255, "0377" goes 3, 31,
            // 255, while "0400" reaches 32, which is more than 255 / 8, and fails.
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
        // Kept in the caller's variable for the messages that follow: in "w2@0x30 0x02 0x10 r1"
        // the read goes to 0x30 too. It is still -1 if no message gave an address yet, and a first
        // "r1" is refused.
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

// The caller has matched "sleep ", which p + 6 skips. "sleep 0.0333" gives 3 * 10000000 + 3 *
// 1000000 + 3 * 100000 = 33300000 ns. Text after the number makes it return false, though kind and
// sleep_ns are set by then.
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
            // Reaches 0 after nine digits, so finer ones are read but add nothing.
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
        // Checked first, so that a failing take_dec below means a number too big and not a missing
        // one.
        if (at_end(c) || !is_digit(*c.p)) {
            return MarkerRead::NotOne;
        }
        if (!take_dec(c, 0x7fffffffull, frame)) {
            return MarkerRead::Range; // a frame number no run reaches: never one taken modulo 2^32
        }
        m.phase = Phase::Frame;
        m.frame = static_cast<long>(frame);
    } else {
        // Only the start of the text counts; wording not listed here becomes Other and is still a
        // marker.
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

// Starts from Ignored and changes the kind only for comments it knows. It returns false just for a
// frame number out of range and for a failed command that cannot be parsed.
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
        if (take_dec(c, kI2cBusMax, bus)) {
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
        // Not negative: p[9] is the '(', so the ')' found is at p + 10 or later. The precision is
        // needed because no zero ends the cause within the line.
        const int cause = static_cast<int>(cmd - (p + 10));
        std::snprintf(x.why, sizeof x.why, "%.*s", cause, p + 10);
        // cmd + 3 steps over "): " to the command itself. parse_i2ctransfer leaves failed and why
        // as set above.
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

} // namespace

bool parse_script(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    out.has_ts = false;
    out.has_tick = false;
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
        // parse_i2ctransfer does not touch these two, so a Line used again after a failed command
        // would keep its failure.
        out.xfer.failed = false;
        out.xfer.why[0] = '\0';
        if (!parse_i2ctransfer(p, n, out.xfer, why, why_size)) {
            return false;
        }
        out.xfer.has_result = true;
        // The command counts as done in full: the number of messages, as the kernel's i2c_transfer
        // returns on success, against -1 for a failed one.
        out.xfer.ret = static_cast<int>(out.xfer.nmsgs);
        out.kind = LineKind::Transfer;
        return true;
    }
    set_why(why, why_size, "not a line of an i2ctransfer script");
    return false;
}

// Serves plain commands and those in a "# failed" comment alike. "i2ctransfer -y 0 w2@0x30 0x02
// 0x10 r1" gives bus 0 and two messages at 0x30, a write of 2 bytes and a read of 1. The fields
// are written on the way, so after false they may hold part of a command.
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
    if (!take_c_number(c, kI2cBusMax, bus)) {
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
                // Bytes beyond kMsgData are still read, or the next message would start in the
                // middle of the data; len keeps the full count and ndata the number stored.
                if (k < kMsgData) {
                    m.data[k] = static_cast<uint8_t>(b);
                }
            }
            m.ndata = static_cast<uint8_t>(m.len < kMsgData ? m.len : kMsgData);
            m.has_data = true;
        }
        // nmsgs goes on counting past kXferMsgs while msgs stays full, so a reader of msgs has to
        // stop at the smaller of the two.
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

} // namespace vmtrace
