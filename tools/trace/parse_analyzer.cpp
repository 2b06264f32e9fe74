// A logic analyzer's decode of the sensor's bus, one line at a time:
//  - sigrok-cli's i2c annotations (-A i2c, any of its rows), with or
//    without --protocol-decoder-samplenum's "START-END " before them:
//      1002-1002 i2c-1: Start
//      2000-2000 i2c-1: Start repeat
//      1010-1080 i2c-1: Address write: 30
//      1090-1100 i2c-1: ACK
//      1100-1180 i2c-1: Data write: 01
//    The rows of bits ("i2c-1: 0"), of the direction ("Write", "Read") and
//    the decoder's warnings carry nothing the bytes do not: skipped.
//  - the Logic 2 I2C analyzer's CSV export:
//      name,type,start_time,duration,ack,address,read,data
//      "I2C","address",0.0001,0.00002,true,0x30,false,
// Each line is one bus event; the Capture (capture.cpp) builds transfers.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/trace/parse_parts.h"

namespace vmtrace {

using namespace scan;

namespace {

// A sample number: up to 18 digits (a year at 10 GHz has 17).
uint64_t sample_of(const char *p, const char *e)
{
    uint64_t v = 0;
    for (; p < e; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return v;
}

// "NNN-NNN " before the annotation: where its two numbers are. They are
// read only for the events that may begin a transfer (start, address): the
// others' times are never used, and every line carries two.
struct Samples {
    const char *first, *first_end, *last, *last_end;
};

// Every line holds two sample numbers, most of its bytes: the digits are
// counted on a local pointer, which stays in a register (through the cursor,
// each digit cost a store).
bool take_digits(Cur &c)
{
    const char *q = c.p;
    while (q < c.e && is_digit(*q)) {
        ++q;
    }
    const bool ok = q > c.p && q - c.p <= 18;
    c.p = q;
    return ok;
}

bool take_samples(Cur &c, Samples &s)
{
    s.first = c.p;
    if (!take_digits(c)) {
        return false;
    }
    s.first_end = c.p;
    if (!take(c, "-")) {
        return false;
    }
    s.last = c.p;
    if (!take_digits(c)) {
        return false;
    }
    s.last_end = c.p;
    return take(c, " ");
}

// "i2c-N: " (the decoder's instance, not the kernel's bus number).
bool take_instance(Cur &c)
{
    uint64_t inst = 0;
    return take(c, "i2c-") && take_dec(c, 1000000, inst) && take(c, ": ");
}

// Two hex digits, the whole rest of the line.
bool take_byte(Cur &c, uint8_t &v)
{
    uint64_t x = 0;
    if (!take_hex(c, 0xff, x) || !at_end(c)) {
        return false;
    }
    v = static_cast<uint8_t>(x);
    return true;
}

bool rest_is(const Cur &c, const char *lit)
{
    const size_t n = std::strlen(lit);
    return static_cast<size_t>(c.e - c.p) == n && std::memcmp(c.p, lit, n) == 0;
}

constexpr const char *kSigrokLayout =
    " (expected sigrok-cli's i2c annotations, \"[START-END ]i2c-N: Start\", \"Address write: 30\", \"Data read: 5C\", "
    "\"ACK\", \"NACK\", \"Stop\"...)";

// The time of a sample: ns at the rate given, else a tick of no known unit.
void sample_time(uint64_t sample, const ParseOptions &opt, Line &out)
{
    if (opt.samplerate == 0) {
        out.has_tick = true;
        out.tick = sample;
        return;
    }
    const uint64_t whole = sample / opt.samplerate;
    const uint64_t part = sample % opt.samplerate;
    out.has_ts = true;
    out.ts_ns = static_cast<int64_t>(whole * 1000000000ULL +
                                     static_cast<uint64_t>(static_cast<double>(part) * 1e9 /
                                                           static_cast<double>(opt.samplerate)));
}

} // namespace

bool is_sigrok_line(const char *p, size_t n)
{
    Cur c{p, p + n};
    Samples s;
    return (n == 0 || !is_digit(*p) || take_samples(c, s)) && take_instance(c);
}

bool parse_sigrok(const char *p, size_t n, const ParseOptions &opt, Line &out, char *why, size_t why_size)
{
    Cur c{p, p + n};
    out.has_ts = false;
    out.has_tick = false;
    Samples smp;
    // A digit first: sample numbers (no annotation begins with one).
    const bool timed = is_digit(*p);
    if ((timed && !take_samples(c, smp)) || !take_instance(c)) {
        std::snprintf(why, why_size, "not a line of sigrok-cli's i2c annotations%s", kSigrokLayout);
        return false;
    }
    // The bits of each byte are most of the rows (32 of a 3-byte write's
    // 43): they are told apart first.
    if (c.e - c.p == 1 && (*c.p == '0' || *c.p == '1')) {
        out.kind = LineKind::Ignored;
        out.skip = Skip::Header;
        return true;
    }
    BusEvent &ev = out.bus_ev;
    ev = BusEvent{};
    out.kind = LineKind::Bus;
    if (rest_is(c, "Start")) {
        ev.kind = BusKind::Start;
    } else if (rest_is(c, "Start repeat") || rest_is(c, "Repeat start")) {
        // "Start repeat" is what Debian's sigrok-cli 0.7.2 prints.
        ev.kind = BusKind::RepeatStart;
    } else if (rest_is(c, "Stop")) {
        ev.kind = BusKind::Stop;
    } else if (rest_is(c, "ACK")) {
        ev.kind = BusKind::Ack;
    } else if (rest_is(c, "NACK")) {
        ev.kind = BusKind::Nack;
    } else if (rest_is(c, "Write") || rest_is(c, "Read") ||
               starts(c.p, static_cast<size_t>(c.e - c.p), "Warning: ")) {
        out.kind = LineKind::Ignored;
        out.skip = Skip::Header;
        return true;
    } else if (take(c, "Address write: ") || (ev.read = take(c, "Address read: "))) {
        ev.kind = BusKind::Address;
        if (!take_byte(c, ev.value) || ev.value > 0x7f) {
            std::snprintf(why, why_size, "sigrok-cli's i2c annotations: a malformed address (7 bits in hex)%s",
                          kSigrokLayout);
            return false;
        }
    } else if (take(c, "Data write: ") || take(c, "Data read: ")) {
        ev.kind = BusKind::Data;
        if (!take_byte(c, ev.value)) {
            std::snprintf(why, why_size, "sigrok-cli's i2c annotations: a malformed data byte (2 hex digits)%s",
                          kSigrokLayout);
            return false;
        }
    } else {
        std::snprintf(why, why_size, "sigrok-cli's i2c annotations: an unknown annotation%s", kSigrokLayout);
        return false;
    }
    if (timed && ev.kind != BusKind::Data && ev.kind != BusKind::Ack && ev.kind != BusKind::Nack &&
        ev.kind != BusKind::Stop) {
        const uint64_t first = sample_of(smp.first, smp.first_end);
        if (sample_of(smp.last, smp.last_end) < first) {
            std::snprintf(why, why_size, "sigrok-cli's i2c annotations: an event that ends before it starts%s",
                          kSigrokLayout);
            return false;
        }
        sample_time(first, opt, out);
    }
    return true;
}

namespace {

constexpr unsigned kCsvFields = 8;
constexpr const char *kCsvLayout =
    " (expected the Logic 2 I2C export's rows, name,type,start_time,duration,ack,address,read,data, of type "
    "start, address, data or stop)";

// Splits a CSV row at its commas; a field's double quotes are dropped.
unsigned split_csv(const char *p, const char *e, const char **f, const char **fe)
{
    unsigned k = 0;
    while (k < kCsvFields) {
        const char *q = p;
        bool quoted = q < e && *q == '"';
        if (quoted) {
            ++q;
            const char *close = static_cast<const char *>(std::memchr(q, '"', static_cast<size_t>(e - q)));
            if (close == nullptr) {
                return 0;
            }
            f[k] = q;
            fe[k] = close;
            p = close + 1;
        } else {
            const char *comma = static_cast<const char *>(std::memchr(q, ',', static_cast<size_t>(e - q)));
            f[k] = q;
            fe[k] = comma != nullptr ? comma : e;
            p = fe[k];
        }
        ++k;
        if (p == e) {
            return k;
        }
        if (*p != ',') {
            return 0;
        }
        ++p;
    }
    return k + 1; // too many fields
}

bool field_is(const char *f, const char *fe, const char *lit)
{
    const size_t n = std::strlen(lit);
    return static_cast<size_t>(fe - f) == n && std::memcmp(f, lit, n) == 0;
}

bool field_bool(const char *f, const char *fe, bool &v)
{
    if (field_is(f, fe, "true") || field_is(f, fe, "True") || field_is(f, fe, "TRUE")) {
        v = true;
        return true;
    }
    if (field_is(f, fe, "false") || field_is(f, fe, "False") || field_is(f, fe, "FALSE")) {
        v = false;
        return true;
    }
    return false;
}

// "0x30" or "30" (hex either way), up to max.
bool field_hex(const char *f, const char *fe, unsigned max, uint8_t &v)
{
    Cur c{f, fe};
    (void)(take(c, "0x") || take(c, "0X"));
    uint64_t x = 0;
    if (!take_hex(c, max, x) || !at_end(c)) {
        return false;
    }
    v = static_cast<uint8_t>(x);
    return true;
}

// Seconds, as the export prints them (decimal, perhaps with an exponent).
bool field_seconds(const char *f, const char *fe, int64_t &ns)
{
    char buf[40];
    const size_t n = static_cast<size_t>(fe - f);
    if (n == 0 || n >= sizeof buf) {
        return false;
    }
    std::memcpy(buf, f, n);
    buf[n] = '\0';
    for (size_t i = 0; i < n; ++i) {
        const char ch = buf[i];
        if (!is_digit(ch) && ch != '.' && ch != 'e' && ch != 'E' && ch != '-' && ch != '+') {
            return false;
        }
    }
    char *end = nullptr;
    errno = 0;
    const double s = std::strtod(buf, &end);
    if (end != buf + n || errno != 0 || !std::isfinite(s) || s < 0 || s > 9.2e9) {
        return false;
    }
    ns = static_cast<int64_t>(std::llround(s * 1e9));
    return true;
}

bool csv_bad(char *why, size_t why_size, const char *what)
{
    std::snprintf(why, why_size, "the Logic 2 I2C export: %s%s", what, kCsvLayout);
    return false;
}

} // namespace

bool parse_logic2(const char *p, size_t n, Line &out, char *why, size_t why_size)
{
    if (starts(p, n, "name,type,start_time,duration,")) {
        if (n != std::strlen("name,type,start_time,duration,ack,address,read,data") ||
            std::memcmp(p, "name,type,start_time,duration,ack,address,read,data", n) != 0) {
            return csv_bad(why, why_size, "a header of other columns");
        }
        out.kind = LineKind::Ignored;
        out.skip = Skip::Header;
        return true;
    }
    const char *f[kCsvFields];
    const char *fe[kCsvFields];
    if (split_csv(p, p + n, f, fe) != kCsvFields) {
        return csv_bad(why, why_size, "not 8 fields");
    }
    out.kind = LineKind::Bus;
    out.has_tick = false;
    out.has_ts = field_seconds(f[2], fe[2], out.ts_ns);
    if (!out.has_ts) {
        return csv_bad(why, why_size, "a malformed start_time (seconds)");
    }
    BusEvent &ev = out.bus_ev;
    ev = BusEvent{};
    if (field_is(f[1], fe[1], "start")) {
        ev.kind = BusKind::Start;
    } else if (field_is(f[1], fe[1], "stop")) {
        ev.kind = BusKind::Stop;
    } else if (field_is(f[1], fe[1], "address") || field_is(f[1], fe[1], "data")) {
        const bool addr = field_is(f[1], fe[1], "address");
        ev.kind = addr ? BusKind::Address : BusKind::Data;
        bool ack = false;
        if (!field_bool(f[4], fe[4], ack)) {
            return csv_bad(why, why_size, "a malformed ack (true or false)");
        }
        ev.has_ack = true;
        ev.nack = !ack;
        if (addr && (!field_hex(f[5], fe[5], 0x7f, ev.value) || !field_bool(f[6], fe[6], ev.read))) {
            return csv_bad(why, why_size, "a malformed address (7 bits, 0x30 or 30) or read (true or false)");
        }
        if (!addr && !field_hex(f[7], fe[7], 0xff, ev.value)) {
            return csv_bad(why, why_size, "a malformed data byte (0x5c or 5c)");
        }
    } else {
        return csv_bad(why, why_size, "an unknown type");
    }
    return true;
}

} // namespace vmtrace
