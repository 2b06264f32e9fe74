// The limits the benchmark holds the per-frame path to, and their verdict.
//
// A collection may cost what its budget allows: two copies of the 1056-byte
// register-sync record and at most 15 comparisons (1.0 x the baseline, which
// is exactly those copies and the comparisons of the 15 slots). One AE frame (exposure and gain updates, then the
// collection) may cost half as much again (1.5 x). Against an earlier build
// of the library timed beside it, no case may cost more than 1.75 x: the
// plain compare loop of the collection costs more than the unrolled layouts
// of earlier builds in WDR by decision, and the margin above that is what
// separates a real slow-down from the machine's drift between blocks.
// The default callbacks run once per mode change, not per frame: they have
// no limit against the baseline.
#ifndef VM415K_BENCH_GUARDS_H
#define VM415K_BENCH_GUARDS_H

#include <cstring>

namespace bench {

// No limit against the baseline.
constexpr double kNoLimit = 0.0;

// Every case, the other library's included, against the same case of it.
constexpr double kLimitAgainst = 1.75;

struct Guard {
    const char *prefix;  // the cases whose name starts with it
    double max_baseline; // x the budget; kNoLimit for none
};

constexpr Guard kGuards[] = {
    {"collection/", 1.0},
    {"ae_frame/", 1.5},
};

// The limit against the baseline of a case, by its name.
inline double baseline_limit(const char *name)
{
    for (const Guard &g : kGuards) {
        if (std::strncmp(name, g.prefix, std::strlen(g.prefix)) == 0) {
            return g.max_baseline;
        }
    }
    return kNoLimit;
}

// Whether the ratios of one case hold its limits. The ratio to the other
// library counts only when one was loaded; the baseline's ratio to itself is
// no measurement of the library and is not held to the baseline's limit.
inline bool guard_holds(const char *name, double x_baseline, double x_against, bool against_loaded)
{
    const double limit = baseline_limit(name);
    if (limit != kNoLimit && !(x_baseline <= limit)) {
        return false;
    }
    if (against_loaded && !(x_against <= kLimitAgainst)) {
        return false;
    }
    return true;
}

} // namespace bench

#endif
