// Google Benchmark's start-up for the benchmark programs: the runs' own
// defaults first, the command line's flags after them (so that they win).
#ifndef VM415K_BENCH_ARGS_H
#define VM415K_BENCH_ARGS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Repetitions in random order, so that the baseline and the cases share the
// machine's state. False when the command line holds a flag nobody knows.
inline bool initialise(int argc, char **argv, int repetitions, const char *min_time)
{
    char reps[48];
    char min[48];
    std::snprintf(reps, sizeof reps, "--benchmark_repetitions=%d", repetitions);
    std::snprintf(min, sizeof min, "--benchmark_min_time=%s", min_time);
    // Google Benchmark keeps pointers into the arguments for the whole run.
    static std::vector<std::string> args;
    args = {argv[0], reps, "--benchmark_enable_random_interleaving=true",
                                     "--benchmark_display_aggregates_only=true", min};
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    static std::vector<char *> cargs;
    cargs.clear();
    for (std::string &a : args) {
        cargs.push_back(a.data());
    }
    int cargc = static_cast<int>(cargs.size());
    benchmark::Initialize(&cargc, cargs.data());
    return !benchmark::ReportUnrecognizedArguments(cargc, cargs.data());
}

} // namespace bench

#endif
