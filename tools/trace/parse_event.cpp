// The bodies of the i2c events: the kernel's "i2c-N #N a=ADDR f=FLAGS l=LEN
// [BYTES]" and "i2c-N n=N ret=N", and trace-cmd report -R's raw fields.
#include "tools/trace/parse_parts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vmtrace {

using namespace scan;

namespace {

} // namespace

// The attribute has the compiler check each caller's arguments against the format: parameter 2 is
// the format, and the variadic ones begin at 3. GCC does not accept it after the declarator of a
// definition, hence the separate declaration. Text too long for b.text is cut, and a later call
// replaces an earlier cause.
void bad(Bad &b, const char *f, ...) __attribute__((format(printf, 2, 3)));
void bad(Bad &b, const char *f, ...)
{
    va_list args;
    va_start(args, f);
    std::vsnprintf(b.text, sizeof b.text, f, args);
    va_end(args);
}

namespace {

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
        // The pointer form is tried on a copy, so c still stands at the first pair when it does
        // not match: in "3e-00-03]" the hex number 3e is followed by '-', not "hD]", and the loop
        // below starts again from 3e.
        Cur q = c;
        uint64_t ptr = 0;
        take(q, "0x");
        if (take_hex(q, ~0ull, ptr) && take(q, "hD]")) {
            c = q;
            m.no_bytes = true;
            return true;
        }
    }
    // Counts every pair, including those not kept, because the check against l= at the end needs
    // the full number. "[]" gives 0 and passes only with l=0.
    unsigned count = 0;
    while (!at_end(c) && *c.p != ']') {
        if (count > 0 && !take(c, "-")) {
            bad(why, "the bytes are not hex pairs joined by '-'");
            return false;
        }
        // The length is tested before either character is read, and a bad first digit makes lo
        // negative too, so the one test of lo covers a cut pair and a wrong digit in either place.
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
    // With l=20 and 20 pairs, ndata is 16 while m.len stays 20. With l=100, 64 pairs are accepted
    // but 63 are refused.
    m.ndata = static_cast<uint8_t>(count < kMsgData ? count : kMsgData);
    m.has_data = true;
    // The kernel prints at most 64 bytes of a longer message.
    if (count == m.len || (m.len > 64 && count == 64)) {
        return true;
    }
    bad(why, "%u bytes where l=%u", count, m.len);
    return false;
}

} // namespace

// "i2c-%d #%u a=%03x f=%04x l=%u", then " [bytes]" for a write or a reply.
bool take_message(Cur &c, Event &ev, bool with_bytes, Bad &why)
{
    uint64_t bus = 0;
    uint64_t nr = 0;
    uint64_t addr = 0;
    uint64_t flags = 0;
    uint64_t len = 0;
    // The fields are read into locals first, so a line that fails here leaves ev as it was. The
    // address may go up to 0x3ff to leave room for 10-bit ones.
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
    // Cleared before the bytes are read: take_bytes sets only no_bytes for a pointer, so a
    // has_data left from an earlier use of ev would otherwise survive beside it.
    ev.msg.ndata = 0;
    ev.msg.has_data = false;
    ev.msg.no_bytes = false;
    if (with_bytes && (!take(c, " ") || !take_bytes(c, ev.msg, why))) {
        // take_bytes names its own cause, so the text is still empty only when the space before
        // '[' was missing. This relies on the caller passing why with empty text.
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

namespace {

} // namespace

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
    // ev is already filled when trailing text is found, so its contents count only if this returns
    // true.
    if (!at_end(c)) {
        bad(why, "more after ret=");
        return false;
    }
    return true;
}

namespace {

// trace-cmd report -R: the raw fields, "name=value" apart by spaces, numbers
// in decimal, the bytes "ARRAY[01, 00, 00]" (all of them, not cut at 64).
struct RawFields {
    uint64_t adapter = 0, msg_nr = 0, addr = 0, flags = 0, len = 0, nr_msgs = 0;
    int64_t ret = 0;
    // Tells a field given as 0 from one that is absent, which the zero defaults above cannot.
    unsigned have = 0; // bit per field below
    Msg bytes;
};
// Each value is a separate bit, so take_raw can test a whole set of required fields with one mask.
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
        // The range alone would let "1" or "001" through; each element must be exactly two digits.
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
    // The number of bytes found, not the kept ones, for take_raw to compare with len=.
    m.len = static_cast<uint16_t>(count > 0xffff ? 0xffff : count);
    return take(c, "]");
}

// Fields may come in any order, and a repeated one overwrites the earlier value. Whether the
// needed ones came is left to take_raw, since that depends on the event.
bool take_raw_fields(Cur &c, RawFields &f)
{
    struct Field {
        const char *name;
        size_t len;
        unsigned bit;
        uint64_t max;
        // A pointer to member, so one loop can store each unsigned field in its own place.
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
            // c stands at the start of a word here, so a name matches only as a whole and never as
            // the tail of a longer one.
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
        // ret= and buf= are outside the table because a signed number and an array do not fit its
        // uint64_t members.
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
            // A known field's value must fill its word: "len=3x" is malformed, not 3.
            return false;
        }
        skip_spaces(c);
    }
    return true;
}

} // namespace

// ev.kind must be set before the call, as it decides which fields are required and which are
// copied.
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
    // A write needs all six message bits, 63. Without buf= it has 31, and 31 & 63 is not 63, so it
    // is refused; a read needs just those 31. Extra fields do no harm.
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
    // Replaces the whole message, so it must come before addr, flags and len are set below. A read
    // carries no bytes yet, and a buf= on its line is dropped.
    ev.msg = ev.kind == EventKind::Read ? Msg{} : f.bytes;
    if (ev.kind != EventKind::Read && f.bytes.len != f.len) {
        bad(why, "%u bytes where len=%u", f.bytes.len, static_cast<unsigned>(f.len));
        return false;
    }
    // The raw address was read as decimal: addr=48 becomes 0x30, the same value as a=030 in the
    // formatted layout.
    ev.msg.addr = static_cast<uint16_t>(f.addr);
    ev.msg.flags = static_cast<uint16_t>(f.flags);
    ev.msg.len = static_cast<uint16_t>(f.len);
    return true;
}

} // namespace vmtrace
