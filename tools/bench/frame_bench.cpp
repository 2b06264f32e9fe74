// The per-frame path and the default callbacks of the real library, timed
// against the floor of the collection measured in the same run (its budget:
// two copies of the 1056-byte register-sync record with the C library's
// memcpy and a comparison of each of its 15 slots) and, when
// one is given, against the same cases of a second build of the library
// loaded beside it (an earlier revision, say).
//
//   vm415k_bench_frame [--against=LIB] [benchmark flags]
//        timings, then each case's ratio to the baseline and to the other
//        library, with the guards of the per-frame cases
//   vm415k_bench_frame [--against=LIB] --callgrind=N
//        N frames (calls) of each case between callgrind client requests, one
//        dump per case named after it (run under valgrind --tool=callgrind);
//        the other library's cases are named "against:<case>"
//
// Exit status 1 when a guard does not hold (timings; the limits are in
// guards.h) or the set-up fails.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/bench/bench_args.h"
#include "tools/bench/bench_host.h"
#include "tools/bench/guards.h"

namespace {

// Index of the two pipes of a library in Frame's tables.
constexpr int kLinear = 0;
constexpr int kWdr = 1;

// Everything the cases of one library touch, set up once. The built library
// drives pipes 0 and 1, the other one pipes 2 and 3.
struct Frame {
    bool loaded = false;
    int32_t pipe[2] = {};
    SnsCtx *ctx[2] = {};
    SnsRegsInfo *out = nullptr;     // the firmware's record
    size_t copy_size = 0;           // 1056, not known to the optimiser
    IspSnsCallbacks isp[2] = {};
    AeSnsCallbacks ae[2] = {};
    AwbSnsCallbacks awb[2] = {};
    AeSnsDefault *ae_rec = nullptr;
    IspSnsDefault *isp_rec = nullptr;
    AwbSnsDefault *awb_rec = nullptr;
    uint32_t tick = 0;
};

Frame g_frame;   // the built library
Frame g_against; // the library it is measured against, if any

// Two settings the AE loop alternates between, so that every frame changes
// exposure and gain slots.
constexpr uint32_t kIntTime[2] = {2242, 1500};
constexpr uint32_t kShortIntTime[2] = {200, 120};
constexpr uint32_t kAgain[2] = {1000, 3000};
constexpr uint32_t kDgain[2] = {128, 200};

inline void collect(Frame &f, int k)
{
    f.out->diff_only = 1; // the firmware asks for the changed slots only
    f.isp[k].get_sns_regs_info(f.pipe[k], f.out);
}

// ---- the cases -------------------------------------------------------------

// The floor of a collection, the budget the sensor's interface gives it: two
// 1056-byte copies and at most 15 comparisons, between the same records (the
// firmware's and pipe 0's state), so that the baseline meets the same memory
// layout as the collection. The comparisons are of each slot's data with the
// record handed out last, counted without a branch.
void baseline_budget(Frame &f)
{
    SnsCtx *ctx = f.ctx[kLinear];
    uint32_t changed = 0;
    for (uint32_t i = 0; i < SNS_REG_SLOTS_USED; ++i) {
        changed += ctx->regs[0].slots[i].data != ctx->regs[1].slots[i].data ? 1u : 0u;
    }
    benchmark::DoNotOptimize(changed);
    std::memcpy(f.out, &ctx->regs[0], f.copy_size);
    std::memcpy(&ctx->regs[1], &ctx->regs[0], f.copy_size);
}

// The compare path as the firmware meets it every frame.
void collection_linear(Frame &f)
{
    collect(f, kLinear);
}

void collection_wdr(Frame &f)
{
    collect(f, kWdr);
}

// One frame of the AE loop: exposure, gains, then the firmware collects.
void ae_frame_linear(Frame &f)
{
    const uint32_t k = f.tick++ & 1u;
    const int32_t pipe = f.pipe[kLinear];
    f.ae[kLinear].inttime_update(pipe, kIntTime[k]);
    f.ae[kLinear].gains_update(pipe, kAgain[k], kDgain[k]);
    collect(f, kLinear);
}

// In 2-to-1 line WDR the AE library hands over both exposures of a frame,
// the short frame's first (the library alternates between the two), then the
// gains that both frames share, and the firmware collects once.
void ae_frame_wdr(Frame &f)
{
    const uint32_t k = f.tick++ & 1u;
    const int32_t pipe = f.pipe[kWdr];
    f.ae[kWdr].inttime_update(pipe, kShortIntTime[k]);
    f.ae[kWdr].inttime_update(pipe, kIntTime[k]);
    f.ae[kWdr].gains_update(pipe, kAgain[k], kDgain[k]);
    collect(f, kWdr);
}

template <int K>
void ae_default(Frame &f)
{
    f.ae[K].get_ae_default(f.pipe[K], f.ae_rec);
}

template <int K>
void isp_default(Frame &f)
{
    f.isp[K].get_isp_default(f.pipe[K], f.isp_rec);
}

template <int K>
void awb_default(Frame &f)
{
    f.awb[K].get_awb_default(f.pipe[K], f.awb_rec);
}

// ---- running them ------------------------------------------------------------

// Steps per block. Each benchmark iteration is one block of the case, one of
// the baseline and one of the other library's case, timed apart: they share
// whatever the machine is doing at that moment, so their ratios hold even
// while the machine's speed drifts.
constexpr int kBlock = 1024;

using Clock = std::chrono::steady_clock;

template <void (*Step)(Frame &)>
double block_ns(Frame &f)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock; ++i) {
        Step(f);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

template <void (*Step)(Frame &)>
void timed(benchmark::State &state)
{
    double case_ns = 0.0;
    double base_ns = 0.0;
    double against_ns = 0.0;
    int first = 0;
    for (auto _ : state) {
        // Which block goes first rotates: the first after a switch pays for
        // the switch.
        double ns = 0.0;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((first + turn) % 3) {
            case 0:
                ns = block_ns<Step>(g_frame);
                break;
            case 1:
                base_ns += block_ns<baseline_budget>(g_frame);
                break;
            default:
                if (g_against.loaded) {
                    against_ns += block_ns<Step>(g_against);
                }
                break;
            }
        }
        first = (first + 1) % 3;
        case_ns += ns;
        state.SetIterationTime(ns * 1e-9); // one block: divided by kBlock below
    }
    state.counters["x_baseline"] = base_ns > 0.0 ? case_ns / base_ns : 0.0;
    state.counters["x_against"] = against_ns > 0.0 ? case_ns / against_ns : 0.0;
}

template <void (*Step)(Frame &)>
void counted(Frame &f, const std::string &name, long n)
{
    for (long i = 0; i < 100; ++i) { // warm: caches and branch history
        Step(f);
    }
    CALLGRIND_ZERO_STATS;
    for (long i = 0; i < n; ++i) {
        Step(f);
    }
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

struct Case {
    const char *name; // its limits follow from it (guards.h)
    void (*timed)(benchmark::State &);
    void (*counted)(Frame &, const std::string &, long);
};

#define VM415K_CASE(name, step) {name, &timed<step>, &counted<step>}

const Case kCases[] = {
    VM415K_CASE("baseline/budget", baseline_budget),
    VM415K_CASE("collection/linear", collection_linear),
    VM415K_CASE("collection/wdr", collection_wdr),
    VM415K_CASE("ae_frame/linear", ae_frame_linear),
    VM415K_CASE("ae_frame/wdr_short_long", ae_frame_wdr),
    VM415K_CASE("default/ae/linear", ae_default<kLinear>),
    VM415K_CASE("default/ae/wdr", ae_default<kWdr>),
    VM415K_CASE("default/isp/linear", isp_default<kLinear>),
    VM415K_CASE("default/isp/wdr", isp_default<kWdr>),
    VM415K_CASE("default/awb/linear", awb_default<kLinear>),
    VM415K_CASE("default/awb/wdr", awb_default<kWdr>),
};

/*
 * The firmware's record. Where it lies within a cache line moves the cost of
 * the copies a lot on some machines (two copies of 1056 bytes between the same
 * records took 27 to 45 ns on one, by placement alone), and the heap puts it
 * wherever earlier allocations leave room. So it is placed: at the start of a
 * line for the cases, and at each 16-byte step of a line in the placement
 * table.
 */
constexpr size_t kLine = 64;
constexpr size_t kPlacements[] = {0, 16, 32, 48};
unsigned char *g_record_lines = nullptr;

SnsRegsInfo *place_record(size_t offset)
{
    if (g_record_lines == nullptr) {
        g_record_lines = static_cast<unsigned char *>(std::aligned_alloc(kLine, 2 * sizeof(SnsRegsInfo)));
        if (g_record_lines == nullptr) {
            return nullptr;
        }
    }
    SnsRegsInfo *rec = reinterpret_cast<SnsRegsInfo *>(g_record_lines + offset);
    std::memset(rec, 0, sizeof *rec);
    return rec;
}

// Loads one library and sets up its two pipes, from first_pipe on. Both
// libraries hand out into the same firmware's record.
std::string set_up(bench::Host &host, const char *path, int32_t first_pipe, Frame &f)
{
    std::string err = bench::load(host, path);
    if (!err.empty()) {
        return std::string(path) + ": " + err;
    }
    for (int k : {kLinear, kWdr}) {
        const int32_t pipe = first_pipe + k;
        err = bench::setup_pipe(host, pipe,
                                k == kWdr ? vm415k::sensor::kModeWdr1080p30 : vm415k::sensor::kModeLinear1080p30);
        if (!err.empty()) {
            return std::string(path) + ": " + err;
        }
        f.pipe[k] = pipe;
        f.ctx[k] = host.ctx[pipe];
        f.isp[k] = bench::isp(pipe);
        f.ae[k] = bench::ae(pipe);
        f.awb[k] = bench::awb(pipe);
    }
    f.out = place_record(0);
    if (f.out == nullptr) {
        return "no memory for the firmware's record";
    }
    f.copy_size = sizeof(SnsRegsInfo);
    f.ae_rec = static_cast<AeSnsDefault *>(std::calloc(1, sizeof(AeSnsDefault)));
    f.isp_rec = static_cast<IspSnsDefault *>(std::calloc(1, sizeof(IspSnsDefault)));
    f.awb_rec = static_cast<AwbSnsDefault *>(std::calloc(1, sizeof(AwbSnsDefault)));
    // The AE library reads its defaults before the first frame.
    for (int k : {kLinear, kWdr}) {
        f.ae[k].get_ae_default(f.pipe[k], f.ae_rec);
    }
    f.loaded = true;
    return "";
}

// Keeps the console output, and the median and the fastest repetition of
// every case.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &r : reports) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate) {
                continue;
            }
            if (r.aggregate_name == "median") {
                median_[r.run_name.function_name] = r.GetAdjustedRealTime();
                const auto ratio = r.counters.find("x_baseline");
                if (ratio != r.counters.end()) {
                    ratio_[r.run_name.function_name] = ratio->second.value;
                }
                const auto against = r.counters.find("x_against");
                if (against != r.counters.end()) {
                    against_[r.run_name.function_name] = against->second.value;
                }
            } else if (r.aggregate_name == "min") {
                min_[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
    }

    // The table of ratios; false when a guard does not hold or a case is
    // missing. The times reported are those of a block of kBlock steps.
    bool summary(const char *against) const
    {
        bool held = true;
        std::printf("\nper frame (per call for the defaults); x baseline, x against: the median over the\n"
                    "repetitions of the case's time over the baseline's, and over the same case of\n"
                    "%s, timed in alternate blocks of %d steps;\n"
                    "guards: a collection <= %.2f x baseline (its budget: two copies and 15\n"
                    "comparisons), an AE frame <= %.2f x baseline",
                    g_against.loaded ? against : "(no other library given)", kBlock,
                    bench::baseline_limit("collection/"), bench::baseline_limit("ae_frame/"));
        if (g_against.loaded) {
            std::printf(", every case <= %.2f x against", bench::kLimitAgainst);
        }
        std::printf("\n");
        std::printf("%-24s %10s %10s %11s %11s  %s\n", "case", "median ns", "min ns", "x baseline", "x against",
                    "guard (limit x baseline)");
        for (const Case &c : kCases) {
            const auto m = median_.find(c.name);
            const auto lo = min_.find(c.name);
            const auto x = ratio_.find(c.name);
            const auto y = against_.find(c.name);
            if (m == median_.end() || lo == min_.end() || x == ratio_.end() || y == against_.end()) {
                std::printf("%-24s not measured\n", c.name);
                held = false;
                continue;
            }
            const double steps = static_cast<double>(kBlock);
            std::printf("%-24s %10.1f %10.1f %11.2f", c.name, m->second / steps, lo->second / steps, x->second);
            if (g_against.loaded) {
                std::printf(" %11.2f", y->second);
            } else {
                std::printf(" %11s", "-");
            }
            const double limit = bench::baseline_limit(c.name);
            if (limit == bench::kNoLimit && !g_against.loaded) {
                std::printf("  -\n");
                continue;
            }
            const bool ok = bench::guard_holds(c.name, x->second, y->second, g_against.loaded);
            held = held && ok;
            if (limit == bench::kNoLimit) {
                std::printf("  %s\n", ok ? "holds" : "DOES NOT HOLD");
            } else {
                std::printf("  %s (%.2f)\n", ok ? "holds" : "DOES NOT HOLD", limit);
            }
        }
        return held;
    }

private:
    std::map<std::string, double> median_;
    std::map<std::string, double> ratio_;
    std::map<std::string, double> against_;
    std::map<std::string, double> min_;
};

double minimum(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// ---- placement of the firmware's record ------------------------------------

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The case and the baseline in alternate blocks, as in the timings: the
// median block time of each per step and the median of their ratios.
struct PlacedRun {
    double case_ns, base_ns, ratio;
};

template <void (*Step)(Frame &)>
PlacedRun placed_run()
{
    constexpr int kPairs = 301;
    std::vector<double> c, b, r;
    for (int i = 0; i < 16; ++i) { // warm
        Step(g_frame);
        baseline_budget(g_frame);
    }
    for (int i = 0; i < kPairs; ++i) {
        const double x = block_ns<Step>(g_frame) / kBlock;
        const double y = block_ns<baseline_budget>(g_frame) / kBlock;
        c.push_back(x);
        b.push_back(y);
        r.push_back(x / y);
    }
    return {median(c), median(b), median(r)};
}

struct PlacedCase {
    const char *name;
    PlacedRun (*run)();
};

const PlacedCase kPlacedCases[] = {
    {"collection/linear", &placed_run<collection_linear>},
    {"collection/wdr", &placed_run<collection_wdr>},
    {"ae_frame/linear", &placed_run<ae_frame_linear>},
    {"ae_frame/wdr_short_long", &placed_run<ae_frame_wdr>},
};

// The per-frame cases with the firmware's record at each 16-byte step of a
// cache line (reported, no targets); the cases above ran at offset 0.
void placement_table()
{
    std::printf("\nthe firmware's record at each offset in a %zu-byte line: per frame, median ns of\n"
                "the case / of the baseline (its budget, between the same records), and x baseline\n",
                kLine);
    std::printf("%-24s", "case");
    for (size_t offset : kPlacements) {
        std::printf("  %14s %2zu", "offset", offset);
    }
    std::printf("\n");
    for (const PlacedCase &c : kPlacedCases) {
        std::printf("%-24s", c.name);
        for (size_t offset : kPlacements) {
            g_frame.out = place_record(offset);
            const PlacedRun run = c.run();
            std::printf("  %5.1f/%5.1f %5.2f", run.case_ns, run.base_ns, run.ratio);
        }
        std::printf("\n");
    }
    g_frame.out = place_record(0);
    g_against.out = g_frame.out;
}

int run_timings(int argc, char **argv, const char *against)
{
    if (!bench::initialise(argc, argv, 15, "0.05")) {
        return 1;
    }
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark(c.name, c.timed)
            ->UseManualTime()
            ->ComputeStatistics("min", minimum)
            ->Unit(benchmark::kNanosecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool held = reporter.summary(against);
    placement_table();
    return held ? 0 : 1;
}

int run_counts(long n)
{
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "--callgrind needs valgrind --tool=callgrind\n");
        return 1;
    }
    for (const Case &c : kCases) {
        c.counted(g_frame, c.name, n);
        if (g_against.loaded) {
            c.counted(g_against, std::string("against:") + c.name, n);
        }
    }
    return 0;
}

// Takes --against=LIB off the front of the arguments.
const char *take_against(int &argc, char **argv)
{
    constexpr char kFlag[] = "--against=";
    if (argc < 2 || std::strncmp(argv[1], kFlag, sizeof kFlag - 1) != 0) {
        return nullptr;
    }
    const char *path = argv[1] + sizeof kFlag - 1;
    for (int i = 1; i + 1 < argc; ++i) {
        argv[i] = argv[i + 1];
    }
    --argc;
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    const char *against = take_against(argc, argv);
    bench::Host host;
    bench::Host against_host;
    std::string err = set_up(host, VM415K_BENCH_LIB, 0, g_frame);
    if (err.empty() && against != nullptr) {
        err = set_up(against_host, against, 2, g_against);
    }
    if (!err.empty()) {
        std::fprintf(stderr, "set-up: %s\n", err.c_str());
        return 1;
    }
    g_against.out = g_frame.out;
    if (argc == 2 && std::strncmp(argv[1], "--callgrind=", 12) == 0) {
        const long n = std::strtol(argv[1] + 12, nullptr, 10);
        return n > 0 ? run_counts(n) : 1;
    }
    return run_timings(argc, argv, against != nullptr ? against : "");
}
