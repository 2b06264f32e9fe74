// The limits tools/bench.sh holds the per-frame path to: a collection within
// its budget (two copies and 15 comparisons), an AE frame within 1.5 x, and no case above
// 1.75 x an earlier build. A limit loosened or tightened by mistake, or a
// ratio that was not measured (NaN) passing, shows here without a timer.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/bench/guards.h"

namespace {

struct GuardCase {
    const char *name;
    double x_baseline;
    double x_against;
    bool against_loaded;
    bool holds;
};

constexpr double kNaN = NAN;

const GuardCase kGuardCases[] = {
    // A collection: its budget is exactly the baseline.
    {"collection/linear", 1.00, 1.00, true, true},
    {"collection/wdr", 1.01, 1.00, true, false},
    {"collection/wdr", 0.95, 1.70, true, true},
    // An AE frame: half as much again.
    {"ae_frame/linear", 1.50, 1.00, false, true},
    {"ae_frame/linear", 1.51, 1.00, false, false},
    {"ae_frame/wdr_short_long", 1.40, 1.75, true, true},
    {"ae_frame/wdr_short_long", 1.40, 1.76, true, false},
    // The ratio to the other library counts only when one was given.
    {"ae_frame/wdr_short_long", 1.40, 9.00, false, true},
    // The default callbacks: no limit against the baseline, 1.75 x against.
    {"default/ae/linear", 4.00, 1.20, true, true},
    {"default/isp/wdr", 4.00, 1.80, true, false},
    {"default/awb/linear", 4.00, 0.00, false, true},
    // The baseline against itself is no measurement of the library.
    {"baseline/budget", 1.03, 1.00, true, true},
    // A ratio that was not measured never passes a limit.
    {"collection/linear", kNaN, 1.00, true, false},
    {"default/ae/wdr", 1.00, kNaN, true, false},
};

TEST(BenchGuards, EachCaseHoldsExactlyItsLimits)
{
    for (const GuardCase &c : kGuardCases) {
        EXPECT_EQ(bench::guard_holds(c.name, c.x_baseline, c.x_against, c.against_loaded), c.holds)
            << c.name << " at " << c.x_baseline << " x baseline, " << c.x_against << " x against"
            << (c.against_loaded ? "" : " (no other library)");
    }
}

TEST(BenchGuards, LimitsAreTheDecidedOnes)
{
    EXPECT_DOUBLE_EQ(bench::baseline_limit("collection/linear"), 1.0);
    EXPECT_DOUBLE_EQ(bench::baseline_limit("collection/wdr"), 1.0);
    EXPECT_DOUBLE_EQ(bench::baseline_limit("ae_frame/linear"), 1.5);
    EXPECT_DOUBLE_EQ(bench::baseline_limit("ae_frame/wdr_short_long"), 1.5);
    EXPECT_EQ(bench::baseline_limit("default/ae/linear"), bench::kNoLimit);
    EXPECT_EQ(bench::baseline_limit("baseline/budget"), bench::kNoLimit);
    EXPECT_DOUBLE_EQ(bench::kLimitAgainst, 1.75);
}

} // namespace
