// Reading one line of a trace: a cursor, literals, numbers that never wrap
// (a 32-bit long as well as a 64-bit one), and the test for text. Inline:
// every line of a long trace goes through these.
#ifndef VM415K_TOOLS_TRACE_SCAN_H
#define VM415K_TOOLS_TRACE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vmtrace::scan {

// A cursor over one line.
struct Cur {
    const char *p;
    const char *e;
};

inline bool at_end(const Cur &c)
{
    return c.p >= c.e;
}

inline bool starts(const char *p, size_t n, const char *lit)
{
    const size_t k = std::strlen(lit);
    return n >= k && std::memcmp(p, lit, k) == 0;
}

// A literal's length is known where it is written: no strlen per call.
template <size_t N>
inline bool take(Cur &c, const char (&lit)[N])
{
    constexpr size_t k = N - 1;
    if (static_cast<size_t>(c.e - c.p) < k || std::memcmp(c.p, lit, k) != 0) {
        return false;
    }
    c.p += k;
    return true;
}

inline void skip_spaces(Cur &c)
{
    while (c.p < c.e && (*c.p == ' ' || *c.p == '\t')) {
        ++c.p;
    }
}

inline bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The value of every byte as a hex digit, -1 for the others.
struct HexTable {
    int8_t v[256];
};

inline constexpr HexTable make_hex_table()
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

inline constexpr HexTable kHex = make_hex_table();

inline int hex_digit(char ch)
{
    return kHex.v[static_cast<unsigned char>(ch)];
}

// A decimal number up to max; the bound is checked before each digit is
// added, so nothing wraps on a 32-bit long or a 64-bit one.
inline __attribute__((always_inline)) bool take_dec(Cur &c, uint64_t max, uint64_t &v)
{
    if (at_end(c) || !is_digit(*c.p)) {
        return false;
    }
    v = 0;
    const uint64_t limit = max / 10;
    const uint64_t last = max % 10;
    while (c.p < c.e && is_digit(*c.p)) {
        const uint64_t digit = static_cast<uint64_t>(*c.p - '0');
        if (v > limit || (v == limit && digit > last)) {
            return false;
        }
        v = v * 10 + digit;
        ++c.p;
    }
    return true;
}

// A decimal int: -2147483648 to 2147483647.
inline bool take_signed(Cur &c, int64_t &v)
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

inline __attribute__((always_inline)) bool take_hex(Cur &c, uint64_t max, uint64_t &v)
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
inline bool word_end(const Cur &c)
{
    return at_end(c) || *c.p == ' ' || *c.p == '\t';
}

inline void set_why(char *why, size_t size, const char *text)
{
    std::snprintf(why, size, "%s", text);
}

// Bytes that no trace line holds: control characters other than a tab.
// Eight bytes at a time where none is below 0x20 (the usual case).
inline bool is_text(const char *p, size_t n)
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

} // namespace vmtrace::scan

#endif
