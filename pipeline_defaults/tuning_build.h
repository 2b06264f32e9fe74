/*
 * Compile-time tools for building the tuning tables.
 *
 * Everything here only initialises constexpr tables, so it runs inside the
 * compiler while the tables are being defined and leaves nothing behind in
 * the library but the finished bytes. The tables therefore stay plain
 * initialised read-only data and loading the library runs no code for them.
 */
#ifndef VM415K_TUNING_BUILD_H
#define VM415K_TUNING_BUILD_H

#include <stddef.h>
#include <stdint.h>

#include "sensor_ctl/vm415k_sensor.h"

namespace vm415k::tune {

/*
 * Declared, never defined, and not constexpr: when a builder reaches a call
 * to it the table is not a constant expression and the build stops (and a
 * builder called at run time would not link). Every builder uses it to
 * refuse a table that breaks its own constraints.
 */
void tuning_table_out_of_bounds();

constexpr void require(bool ok)
{
    if (!ok) {
        tuning_table_out_of_bounds();
    }
}

/* True when v survives the trip into T and back unchanged. */
template <typename T>
constexpr bool fits(long long v)
{
    return static_cast<long long>(static_cast<T>(v)) == v;
}

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr long long parse_number(const char *&p)
{
    require(is_digit(*p));
    long long v = 0;
    while (is_digit(*p)) {
        v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

/*
 * Writes a value list into count entries at dst. The list is written the way
 * the tuning sheets write it: values separated by commas, "v xN" for N equal
 * entries, a leading '-' for a negative value. The list must fill the
 * entries exactly and every value must fit the entry type.
 */
template <typename T>
constexpr void put_list(T *dst, size_t count, const char *text)
{
    size_t n = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == ',') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const bool negative = (*p == '-');
        if (negative) {
            ++p;
        }
        long long v = parse_number(p);
        if (negative) {
            v = -v;
        }
        while (*p == ' ') {
            ++p;
        }
        long long repeat = 1;
        if (*p == 'x') {
            ++p;
            repeat = parse_number(p);
        }
        require(repeat > 0 && fits<T>(v));
        for (long long i = 0; i < repeat; ++i) {
            require(n < count);
            dst[n++] = static_cast<T>(v);
        }
        require(*p == ',' || *p == ' ' || *p == '\0');
    }
    require(n == count);
}

template <typename T, size_t N>
constexpr void put_list(T (&dst)[N], const char *text)
{
    put_list(&dst[0], N, text);
}

/* Writes one value into entries [first, first + count) of dst. */
template <typename T, size_t N>
constexpr void put_run(T (&dst)[N], size_t first, size_t count, long long v)
{
    require(first + count <= N && fits<T>(v));
    for (size_t i = first; i < first + count; ++i) {
        dst[i] = static_cast<T>(v);
    }
}

/* ---- arithmetic ------------------------------------------------------------ */

inline constexpr double kLn2 = sensor::kLn2;

/* Nearest integer, halves away from zero. */
constexpr long long round_nearest(double v)
{
    return v >= 0.0 ? static_cast<long long>(v + 0.5) : -static_cast<long long>(-v + 0.5);
}

/* Natural logarithm of x > 0, the sensor description's (it needs no maths library). */
constexpr double ln_of(double x)
{
    require(x > 0.0);
    return sensor::ln_of(x);
}

/* e^x: x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor series. */
constexpr double exp_of(double x)
{
    long long k = round_nearest(x / kLn2);
    const double r = x - static_cast<double>(k) * kLn2;
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 22; ++i) { /* |r| < 0.35: 21 terms reach double precision */
        term *= r / i;
        sum += term;
    }
    for (; k > 0; --k) {
        sum *= 2.0;
    }
    for (; k < 0; ++k) {
        sum /= 2.0;
    }
    return sum;
}

/* a^b for a > 0. */
constexpr double pow_of(double a, double b)
{
    return exp_of(b * ln_of(a));
}

constexpr double abs_of(double v)
{
    return v < 0.0 ? -v : v;
}

/* ---- monotone cubic interpolation -------------------------------------------- */

/* One given point of a curve: entry index and value. */
struct Knot {
    double x;
    double y;
};

/* End slope of a monotone cubic: three-point formula, kept within the curve's shape. */
constexpr double monotone_end_slope(double h0, double h1, double d0, double d1)
{
    const double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (s * d0 <= 0.0) {
        return 0.0;
    }
    if (d0 * d1 <= 0.0 && abs_of(s) > abs_of(3.0 * d0)) {
        return 3.0 * d0;
    }
    return s;
}

/*
 * Slopes at the knots of a monotone piecewise cubic (Fritsch-Carlson, with
 * the weighted harmonic mean inside and the shape-preserving three-point
 * formula at both ends): between two knots the curve never leaves the range
 * of their values, so a rising run of knots gives a rising curve.
 */
template <size_t K>
constexpr void monotone_slopes(const Knot (&k)[K], double (&m)[K])
{
    static_assert(K >= 3, "three knots at least");
    double h[K - 1] = {};
    double d[K - 1] = {};
    for (size_t i = 0; i + 1 < K; ++i) {
        h[i] = k[i + 1].x - k[i].x;
        require(h[i] > 0.0);
        d[i] = (k[i + 1].y - k[i].y) / h[i];
    }
    for (size_t i = 1; i + 1 < K; ++i) {
        if (d[i - 1] * d[i] <= 0.0) {
            m[i] = 0.0;
        } else {
            const double w1 = 2.0 * h[i] + h[i - 1];
            const double w2 = h[i] + 2.0 * h[i - 1];
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
        }
    }
    m[0] = monotone_end_slope(h[0], h[1], d[0], d[1]);
    m[K - 1] = monotone_end_slope(h[K - 2], h[K - 3], d[K - 2], d[K - 3]);
}

/* Value of the monotone cubic at x, k[0].x <= x <= k[K-1].x. */
template <size_t K>
constexpr double monotone_at(const Knot (&k)[K], const double (&m)[K], double x)
{
    size_t s = 0;
    while (s + 2 < K && x >= k[s + 1].x) {
        ++s;
    }
    const double h = k[s + 1].x - k[s].x;
    const double t = (x - k[s].x) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2.0 * t3 - 3.0 * t2 + 1.0) * k[s].y + (t3 - 2.0 * t2 + t) * h * m[s] +
           (-2.0 * t3 + 3.0 * t2) * k[s + 1].y + (t3 - t2) * h * m[s + 1];
}

/*
 * Fills every entry of dst with the monotone cubic through the knots,
 * rounded to the nearest integer. The knots must start at entry 0 and end at
 * the last entry; each knot value comes out exactly.
 */
template <typename T, size_t N, size_t K>
constexpr void fill_monotone(T (&dst)[N], const Knot (&k)[K])
{
    require(k[0].x == 0.0 && k[K - 1].x == static_cast<double>(N - 1));
    double m[K] = {};
    monotone_slopes(k, m);
    for (size_t i = 0; i < N; ++i) {
        const long long v = round_nearest(monotone_at(k, m, static_cast<double>(i)));
        require(fits<T>(v));
        dst[i] = static_cast<T>(v);
    }
    for (size_t j = 0; j < K; ++j) {
        require(static_cast<double>(dst[static_cast<size_t>(k[j].x)]) == k[j].y);
    }
}

/* ---- checks on finished tables ------------------------------------------------ */

template <typename T, size_t N>
constexpr bool rises_strictly(const T (&v)[N], size_t from = 0)
{
    for (size_t i = from + 1; i < N; ++i) {
        if (!(v[i] > v[i - 1])) {
            return false;
        }
    }
    return true;
}

template <typename T, size_t N>
constexpr bool never_falls(const T (&v)[N])
{
    for (size_t i = 1; i < N; ++i) {
        if (v[i] < v[i - 1]) {
            return false;
        }
    }
    return true;
}

} /* namespace vm415k::tune */

#endif /* VM415K_TUNING_BUILD_H */
