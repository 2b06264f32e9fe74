/*
 * The long tuning tables that are known from their calibration points only:
 * each builder here derives every entry from the measured points at compile
 * time and then proves the table keeps its shape, so a table that does not
 * meet its bounds cannot be built.
 */
#ifndef VM415K_TUNING_SHAPES_H
#define VM415K_TUNING_SHAPES_H

#include <stddef.h>
#include <stdint.h>

#include "pipeline_defaults/tuning_build.h"

namespace vm415k::tune {

/* ---- slot 0: 200-point curve ----------------------------------------------------
 *
 * Calibration: entries 0 to 11, entries 20, 40, ..., 180 and 199, and three
 * places where the step to the next entry halves, given as the step into
 * entry h-1 and the halved step into entry h. Between calibration points the curve grows by a
 * constant factor (geometric interpolation). At a halving point only the two
 * steps are known; the level there is the one at which the halved step
 * already grows by the same factor as the stretch that follows it, so the
 * curve settles into its new growth rate without a kink.
 */
struct CurveHalving {
    int entry;      /* h */
    double before;  /* entry h-1 minus entry h-2 */
    double after;   /* entry h minus entry h-1 */
    int next_entry; /* next calibrated entry after h; the one 20 entries before lies before h-2 */
};

inline constexpr int kSlot0Head[12] = {8, 8, 16, 24, 31, 39, 48, 56, 65, 75, 85, 95};
inline constexpr Knot kSlot0Points[10] = {
    {20, 218}, {40, 844}, {60, 2767}, {80, 8669}, {100, 21204},
    {120, 31309}, {140, 43784}, {160, 52592}, {180, 59783}, {199, 65234},
};
inline constexpr CurveHalving kSlot0Halving[3] = {
    {96, 823, 423, 100}, {136, 772, 390, 140}, {168, 515, 260, 180},
};

constexpr double point_value(const Knot *pts, size_t n, int entry)
{
    for (size_t i = 0; i < n; ++i) {
        if (pts[i].x == static_cast<double>(entry)) {
            return pts[i].y;
        }
    }
    require(false);
    return 0.0;
}

/*
 * Level of entry h-1 at a halving point (see above), by bisection between
 * the calibrated level before the halving and the one after it.
 */
constexpr double halving_level(const CurveHalving &hv, double prev_value, double next_value)
{
    const double span = static_cast<double>(hv.next_entry - hv.entry);
    /* f < 0: the halved step is too steep for the stretch after it. */
    auto mismatch = [&](double x) {
        return (1.0 + hv.after / x) - pow_of(next_value / (x + hv.after), 1.0 / span);
    };
    double lo = prev_value;
    double hi = next_value - hv.after;
    require(mismatch(lo) < 0.0 && mismatch(hi) > 0.0);
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mismatch(mid) < 0.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return static_cast<double>(round_nearest(0.5 * (lo + hi)));
}

struct Slot0Curve {
    uint16_t v[200];
};

constexpr Slot0Curve build_slot0_curve()
{
    /* Knots: entry 11, the calibrated entries and three per halving point. */
    constexpr size_t kKnots = 1 + 10 + 3 * 3;
    Knot k[kKnots] = {};
    size_t n = 0;
    k[n++] = {11, static_cast<double>(kSlot0Head[11])};
    for (const Knot &p : kSlot0Points) {
        k[n++] = p;
    }
    for (const CurveHalving &hv : kSlot0Halving) {
        const double level = halving_level(hv, point_value(kSlot0Points, 10, hv.next_entry - 20),
                                           point_value(kSlot0Points, 10, hv.next_entry));
        k[n++] = {static_cast<double>(hv.entry - 2), level - hv.before};
        k[n++] = {static_cast<double>(hv.entry - 1), level};
        k[n++] = {static_cast<double>(hv.entry), level + hv.after};
    }
    /* Order the knots by entry. */
    for (size_t i = 1; i < n; ++i) {
        for (size_t j = i; j > 0 && k[j].x < k[j - 1].x; --j) {
            const Knot t = k[j];
            k[j] = k[j - 1];
            k[j - 1] = t;
        }
    }

    Slot0Curve c = {};
    for (size_t i = 0; i < 12; ++i) {
        c.v[i] = static_cast<uint16_t>(kSlot0Head[i]);
    }
    for (size_t s = 0; s + 1 < n; ++s) {
        const int a = static_cast<int>(k[s].x);
        const int b = static_cast<int>(k[s + 1].x);
        const double growth = k[s + 1].y / k[s].y;
        for (int i = a; i <= b; ++i) {
            const double v = k[s].y * pow_of(growth, static_cast<double>(i - a) / (b - a));
            const long long r = round_nearest(v);
            require(fits<uint16_t>(r));
            c.v[i] = static_cast<uint16_t>(r);
        }
    }

    /* The shape: flat first step, then strictly rising; points and halvings exact. */
    require(c.v[0] == c.v[1] && rises_strictly(c.v, 1));
    for (const Knot &p : kSlot0Points) {
        require(c.v[static_cast<size_t>(p.x)] == p.y);
    }
    for (const CurveHalving &hv : kSlot0Halving) {
        const size_t h = static_cast<size_t>(hv.entry);
        require(c.v[h - 1] - c.v[h - 2] == hv.before && c.v[h] - c.v[h - 1] == hv.after);
    }
    /* Growth per entry: falling towards 1.045 up to entry 95, then held per stretch. */
    for (size_t i = 21; i < 200; ++i) {
        const double g = static_cast<double>(c.v[i]) / c.v[i - 1];
        if (i <= 95) {
            require(g > 1.04 && g < 1.10);
        } else if (i <= 135) {
            require(g > 1.015 && g < 1.025);
        } else if (i <= 167) {
            require(g > 1.0075 && g < 1.0115);
        } else {
            require(g > 1.004 && g < 1.0052);
        }
    }
    return c;
}

/* ---- slot 2: 258-point WDR curve -----------------------------------------------
 *
 * The curve rises in stretches: within a stretch the steps shrink, and at a
 * stretch boundary the step to the next entry nearly doubles. Calibration:
 * entries 0 to 9, every 32nd entry from 32 to 256, entry 257, and the steps
 * around the boundaries at 9 (1061, then 1920) and 249 (8686, then 17080).
 *
 * Each step from entry 10 to 249 is T(i) * P(i):
 * - P falls geometrically inside its stretch, from 1 on the first step to
 *   1/D on the last, so the steps shrink;
 * - T, the level of the first step, runs piecewise linearly through knots
 *   at the calibrated entries (and at boundary 233, which the last
 *   calibrated interval needs), from the given 1920 to the given 17080.
 * The knot values of T follow from the calibrated entries one interval after
 * the other. D of each stretch is set so that the jump at its end, D times
 * the growth of T across the boundary, runs evenly from the given 1.81 at
 * entry 9 to the given 1.97 at entry 249; since T depends on D, the two are
 * solved together by repeating until they agree. The last stretch (steps
 * 250 to 257) shrinks geometrically from the given 17080 to the given 14874.
 */
inline constexpr int kSlot2Head[10] = {0, 3821, 7131, 9741, 11691, 13307, 14713, 15971, 17118, 18179};
inline constexpr int kSlot2Boundary[11] = {9, 21, 37, 53, 69, 102, 134, 166, 202, 233, 249};
inline constexpr Knot kSlot2Points[7] = {
    {32, 50066}, {64, 105708}, {96, 182374}, {128, 269464}, {160, 381070}, {192, 529147}, {224, 716999},
};
inline constexpr double kSlot2FirstStep = 1920;  /* entry 10 minus entry 9 */
inline constexpr double kSlot2StepBefore249 = 8686;
inline constexpr double kSlot2StepAfter249 = 17080;
inline constexpr double kSlot2Entry256 = 1033701;
inline constexpr double kSlot2Entry257 = 1048575;

struct Slot2Curve {
    uint32_t v[258];
};

struct Slot2Model {
    double decay[11];    /* D of the stretch that ends at kSlot2Boundary[k], k >= 1 */
    double t_knot_x[10]; /* knots of T */
    double t_knot_y[10];
    double p[258];       /* P of each step */
};

constexpr double slot2_jump_target(int boundary)
{
    const double first = kSlot2FirstStep / (kSlot2Head[9] - kSlot2Head[8]);
    const double last = kSlot2StepAfter249 / kSlot2StepBefore249;
    return first + (last - first) * (boundary - 9) / (249 - 9);
}

constexpr void slot2_fill_p(Slot2Model &m)
{
    for (size_t k = 1; k < 11; ++k) {
        const int a = kSlot2Boundary[k - 1];
        const int b = kSlot2Boundary[k];
        const double per_step = pow_of(m.decay[k], -1.0 / (b - a - 1));
        double p = 1.0;
        for (int i = a + 1; i <= b; ++i) {
            m.p[i] = p;
            p *= per_step;
        }
    }
}

constexpr double slot2_t(const Slot2Model &m, int i)
{
    size_t s = 0;
    while (s + 2 < 10 && i > m.t_knot_x[s + 1]) {
        ++s;
    }
    const double u = (i - m.t_knot_x[s]) / (m.t_knot_x[s + 1] - m.t_knot_x[s]);
    return m.t_knot_y[s] * (1.0 - u) + m.t_knot_y[s + 1] * u;
}

/* Sum of P(i) * (1 - u) and of P(i) * u over steps (lo, hi], u across the T interval [a, b]. */
struct StepWeights {
    double w_a;
    double w_b;
};

constexpr StepWeights slot2_weights(const Slot2Model &m, int lo, int hi, double a, double b)
{
    StepWeights w = {0.0, 0.0};
    for (int i = lo + 1; i <= hi; ++i) {
        const double u = (i - a) / (b - a);
        w.w_a += m.p[i] * (1.0 - u);
        w.w_b += m.p[i] * u;
    }
    return w;
}

/* Knot values of T for the current decays; entry 249 is reached at level e249. */
constexpr void slot2_solve_t(Slot2Model &m, double e249)
{
    int lo = 9;
    double level = kSlot2Head[9];
    for (size_t k = 1; k <= 7; ++k) {
        const Knot &p = kSlot2Points[k - 1];
        const StepWeights w = slot2_weights(m, lo, static_cast<int>(p.x), m.t_knot_x[k - 1], p.x);
        m.t_knot_y[k] = (p.y - level - m.t_knot_y[k - 1] * w.w_a) / w.w_b;
        lo = static_cast<int>(p.x);
        level = p.y;
    }
    /* Interval 224..249 with knot 233 inside it: one unknown, T(233). */
    const StepWeights w1 = slot2_weights(m, 224, 233, 224, 233);
    const StepWeights w2 = slot2_weights(m, 233, 249, 233, 249);
    m.t_knot_y[8] = (e249 - level - m.t_knot_y[7] * w1.w_a - m.t_knot_y[9] * w2.w_b) / (w1.w_b + w2.w_a);
}

constexpr Slot2Curve build_slot2_curve()
{
    /* The last stretch first: it fixes the level at entry 249. */
    const double last_step = kSlot2Entry257 - kSlot2Entry256;
    const double q = pow_of(last_step / kSlot2StepAfter249, 1.0 / 7.0);
    double last[8] = {};
    double last_sum = 0.0;
    for (int j = 0; j < 8; ++j) {
        last[j] = kSlot2StepAfter249 * pow_of(q, j);
        last_sum += last[j];
    }
    const double e249 = kSlot2Entry257 - last_sum;

    Slot2Model m = {};
    const double knot_x[10] = {10, 32, 64, 96, 128, 160, 192, 224, 233, 249};
    for (size_t k = 0; k < 10; ++k) {
        m.t_knot_x[k] = knot_x[k];
    }
    m.t_knot_y[0] = kSlot2FirstStep;
    m.t_knot_y[9] = kSlot2StepAfter249;
    for (size_t k = 1; k < 11; ++k) {
        m.decay[k] = slot2_jump_target(kSlot2Boundary[k]);
    }
    m.decay[10] = kSlot2StepAfter249 / kSlot2StepBefore249;
    for (int pass = 0; pass < 16; ++pass) { /* settles to rounding noise in about ten */
        slot2_fill_p(m);
        slot2_solve_t(m, e249);
        for (size_t k = 1; k < 10; ++k) {
            const int b = kSlot2Boundary[k];
            m.decay[k] = slot2_jump_target(b) * slot2_t(m, b) / slot2_t(m, b + 1);
        }
    }
    slot2_fill_p(m);
    slot2_solve_t(m, e249);

    double e[258] = {};
    for (size_t i = 0; i < 10; ++i) {
        e[i] = kSlot2Head[i];
    }
    for (int i = 10; i <= 249; ++i) {
        e[i] = e[i - 1] + slot2_t(m, i) * m.p[i];
    }
    for (int j = 0; j < 8; ++j) {
        e[250 + j] = e[249 + j] + last[j];
    }

    Slot2Curve c = {};
    for (size_t i = 0; i < 258; ++i) {
        const long long r = round_nearest(e[i]);
        require(fits<uint32_t>(r));
        c.v[i] = static_cast<uint32_t>(r);
    }

    /* The shape. */
    require(c.v[0] == 0 && c.v[257] == kSlot2Entry257 && c.v[256] == kSlot2Entry256);
    require(rises_strictly(c.v));
    for (const Knot &p : kSlot2Points) {
        require(c.v[static_cast<size_t>(p.x)] == p.y);
    }
    require(c.v[10] - c.v[9] == kSlot2FirstStep);
    require(c.v[249] - c.v[248] == kSlot2StepBefore249 && c.v[250] - c.v[249] == kSlot2StepAfter249);
    size_t k = 0;
    for (size_t i = 2; i < 258; ++i) {
        const uint32_t step = c.v[i] - c.v[i - 1];
        const uint32_t prev = c.v[i - 1] - c.v[i - 2];
        const bool boundary = (k < 11 && i - 1 == static_cast<size_t>(kSlot2Boundary[k]));
        if (boundary) {
            /* "Nearly twice": between 1.75 and 2. */
            require(step > 1.75 * prev && step < 2.0 * prev);
            ++k;
        } else {
            require(step < prev);
        }
    }
    require(k == 11);
    return c;
}

/* ---- slot 3: 1025-point curves ----------------------------------------------------
 *
 * Calibration: entries 1, 2, 4, 8, 16, 32 and every 64th entry. A monotone
 * cubic through them rises wherever they rise and, with at least one code of
 * rise per entry everywhere on these curves, stays strictly rising after
 * rounding.
 */
struct Slot3Curve {
    uint16_t v[1025];
};

constexpr Slot3Curve build_slot3_curve(const int (&start)[6], const int (&every64)[17])
{
    Knot k[6 + 17] = {};
    k[0] = {0, static_cast<double>(every64[0])};
    const double start_x[6] = {1, 2, 4, 8, 16, 32};
    for (size_t i = 0; i < 6; ++i) {
        k[1 + i] = {start_x[i], static_cast<double>(start[i])};
    }
    for (size_t i = 1; i < 17; ++i) {
        k[6 + i] = {64.0 * static_cast<double>(i), static_cast<double>(every64[i])};
    }
    Slot3Curve c = {};
    fill_monotone(c.v, k);
    require(c.v[0] == 0 && c.v[1024] == 4095 && rises_strictly(c.v));
    return c;
}

/* ---- slot 4: tables 2 and 3, entries 0 to 11 --------------------------------------
 *
 * Entries 0 to 11 are calibrated on rows 0, 8, 16, 24 and 31; the rows in
 * between run linearly from one calibrated row to the next, entry by entry,
 * so they stay within the calibrated values.
 */
inline constexpr int kCalibratedRow[5] = {0, 8, 16, 24, 31};

constexpr void fill_rows_between(uint16_t (&table)[32][16], const int (&calibrated)[5][12])
{
    for (size_t s = 0; s < 4; ++s) {
        const int r0 = kCalibratedRow[s];
        const int r1 = kCalibratedRow[s + 1];
        for (int r = r0; r <= r1; ++r) {
            for (size_t e = 0; e < 12; ++e) {
                const double v = calibrated[s][e] +
                                 static_cast<double>(calibrated[s + 1][e] - calibrated[s][e]) * (r - r0) / (r1 - r0);
                table[r][e] = static_cast<uint16_t>(round_nearest(v));
            }
        }
    }
    for (size_t s = 0; s < 5; ++s) {
        for (size_t e = 0; e < 12; ++e) {
            require(table[kCalibratedRow[s]][e] == calibrated[s][e]);
        }
    }
}

/* ---- slot 7: eight 17 x 17 bowls ------------------------------------------------------
 *
 * Grid 0 is calibrated on rows 0 and 8; every grid on its centre, its
 * corners and its smallest value. The bowl is built from three key rows:
 * the calibrated row 0 (top), the calibrated row 8 (floor) and a bottom row,
 * which is row 0 scaled by a factor running from the bottom-left to the
 * bottom-right corner ratio. Along each column the value climbs from the
 * floor row to the top and bottom rows as t^p, t the distance from the floor
 * row over the distance to that edge. A grid is then its smallest value plus
 * this template times a scale that runs bilinearly between its four corner
 * ratios, so its corners come out exactly. Grids 0 to 3 have their floor on
 * row 8 and p = 2, which leaves grid 0 exactly the calibrated rows; grids 4
 * to 7 have their floor on row 7 and p set so that the centre, one row
 * below the floor, comes out at its calibrated value.
 */
struct BowlCalibration {
    int centre;
    int corner[4]; /* (0, 0), (0, 16), (16, 0), (16, 16) */
    int smallest;
    int floor_row;
};

inline constexpr int kBowlTop[17] = {619, 478, 377, 298, 238, 196, 162, 148, 148, 151, 173, 200, 269, 307, 388, 509, 644};
inline constexpr int kBowlFloor[17] = {413, 308, 232, 172, 117, 72, 52, 4, 0, 10, 37, 80, 126, 181, 248, 336, 445};
inline constexpr int kBowlBottomCorner[2] = {580, 610}; /* grid 0 at (16, 0) and (16, 16) */

inline constexpr BowlCalibration kBowls[8] = {
    {0, {619, 644, 580, 610}, 0, 8}, {1, {636, 683, 604, 645}, 1, 8},
    {0, {651, 689, 609, 655}, 0, 8}, {1, {654, 694, 610, 649}, 1, 8},
    {3, {921, 994, 895, 904}, 0, 7}, {5, {804, 914, 791, 855}, 1, 7},
    {5, {811, 909, 784, 864}, 1, 7}, {7, {752, 862, 720, 824}, 1, 7},
};

inline constexpr int kBowlMax = 994;

struct BowlGrids {
    uint16_t v[8][17][17];
};

constexpr double bowl_bottom(int c)
{
    const double left = static_cast<double>(kBowlBottomCorner[0]) / kBowlTop[0];
    const double right = static_cast<double>(kBowlBottomCorner[1]) / kBowlTop[16];
    return kBowlTop[c] * (left + (right - left) * c / 16.0);
}

/* How far row r has climbed from the floor row towards its edge row: t^p. */
constexpr double bowl_climb(int r, int floor_row, double p)
{
    if (r == floor_row) {
        return 0.0;
    }
    const double t = r < floor_row ? static_cast<double>(floor_row - r) / floor_row
                                   : static_cast<double>(r - floor_row) / (16 - floor_row);
    return pow_of(t, p);
}

constexpr double bowl_template(int r, int c, int floor_row, double climb)
{
    const double floor = kBowlFloor[c];
    const double edge = r < floor_row ? kBowlTop[c] : bowl_bottom(c);
    return floor + (edge - floor) * climb;
}

/* True when the values fall (or hold) to one lowest place and then rise (or hold). */
constexpr bool bowl_profile(const uint16_t (&v)[17])
{
    size_t i = 0;
    while (i + 1 < 17 && v[i + 1] <= v[i]) {
        ++i;
    }
    while (i + 1 < 17 && v[i + 1] >= v[i]) {
        ++i;
    }
    return i == 16;
}

constexpr BowlGrids build_bowls()
{
    BowlGrids out = {};
    const double template_corner[4] = {static_cast<double>(kBowlTop[0]), static_cast<double>(kBowlTop[16]),
                                       bowl_bottom(0), bowl_bottom(16)};
    for (size_t g = 0; g < 8; ++g) {
        const BowlCalibration &b = kBowls[g];
        double ratio[4] = {};
        for (size_t q = 0; q < 4; ++q) {
            ratio[q] = (b.corner[q] - b.smallest) / template_corner[q];
        }
        auto scale = [&](int r, int c) {
            const double u = c / 16.0;
            const double w = r / 16.0;
            return (ratio[0] * (1.0 - u) + ratio[1] * u) * (1.0 - w) + (ratio[2] * (1.0 - u) + ratio[3] * u) * w;
        };
        double p = 2.0;
        if (b.floor_row != 8) {
            /* Centre one row below the floor, t = 1 / (16 - floor row). */
            const double climb = (b.centre - b.smallest) / ((bowl_bottom(8) - kBowlFloor[8]) * scale(8, 8));
            p = ln_of(climb) / ln_of(1.0 / (16 - b.floor_row));
        }
        for (int r = 0; r < 17; ++r) {
            const double climb = bowl_climb(r, b.floor_row, p);
            for (int c = 0; c < 17; ++c) {
                const double v = b.smallest + bowl_template(r, c, b.floor_row, climb) * scale(r, c);
                out.v[g][r][c] = static_cast<uint16_t>(round_nearest(v));
            }
        }

        /* The shape: calibrated cells, one smallest cell, largest in a corner, bowl profiles. */
        const uint16_t(&grid)[17][17] = out.v[g];
        require(grid[8][8] == b.centre);
        require(grid[0][0] == b.corner[0] && grid[0][16] == b.corner[1]);
        require(grid[16][0] == b.corner[2] && grid[16][16] == b.corner[3]);
        int largest_corner = 0;
        for (int q : b.corner) {
            largest_corner = q > largest_corner ? q : largest_corner;
        }
        for (int r = 0; r < 17; ++r) {
            for (int c = 0; c < 17; ++c) {
                const bool floor_cell = (r == b.floor_row && c == 8);
                require(floor_cell ? grid[r][c] == b.smallest : grid[r][c] > b.smallest);
                require(grid[r][c] <= largest_corner && grid[r][c] <= kBowlMax);
            }
            uint16_t column[17] = {};
            for (int i = 0; i < 17; ++i) {
                column[i] = grid[i][r];
            }
            require(bowl_profile(grid[r]) && bowl_profile(column));
        }
    }
    for (size_t c = 0; c < 17; ++c) {
        require(out.v[0][0][c] == kBowlTop[c] && out.v[0][8][c] == kBowlFloor[c]);
    }
    return out;
}

/* ---- slot 11: 128-point curve -----------------------------------------------------------
 *
 * Calibration: entries 0 to 7 and every 16th entry to 112, and entry 127. A
 * monotone cubic through them never falls; where it climbs by less than a
 * code per entry, neighbours come out equal.
 */
inline constexpr Knot kSlot11Points[16] = {
    {0, 516}, {1, 525}, {2, 534}, {3, 544}, {4, 554}, {5, 563}, {6, 573}, {7, 583},
    {16, 674}, {32, 811}, {48, 881}, {64, 924}, {80, 964}, {96, 993}, {112, 1006}, {127, 1024},
};

struct Slot11Curve {
    uint16_t v[128];
};

constexpr Slot11Curve build_slot11_curve()
{
    Slot11Curve c = {};
    fill_monotone(c.v, kSlot11Points);
    require(never_falls(c.v) && c.v[0] == 516 && c.v[127] == 1024);
    return c;
}

} /* namespace vm415k::tune */

#endif /* VM415K_TUNING_SHAPES_H */
