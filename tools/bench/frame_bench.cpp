// The per-frame path and the default callbacks of the real library, timed
// against the floor of the collection measured in the same run: two copies of
// the 1056-byte register-sync record with the C library's memcpy.
//
//   vm415k_bench_frame [benchmark flags]   timings, then each case's ratio to
//                                          the baseline and its target
//   vm415k_bench_frame --callgrind=N       N frames (calls) of each case between
//                                          callgrind client requests, one dump
//                                          per case named after it (run under
//                                          valgrind --tool=callgrind)
//
// Exit status 1 when a target is missed (timings) or the set-up fails.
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

namespace {

constexpr int32_t kLinearPipe = 0;
constexpr int32_t kWdrPipe = 1;

// Everything the cases touch, set up once.
struct Frame {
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

Frame g_frame;

// Two settings the AE loop alternates between, so that every frame changes
// exposure and gain slots.
constexpr uint32_t kIntTime[2] = {2242, 1500};
constexpr uint32_t kShortIntTime[2] = {200, 120};
constexpr uint32_t kAgain[2] = {1000, 3000};
constexpr uint32_t kDgain[2] = {128, 200};

inline void collect(Frame &f, int32_t pipe)
{
    f.out->diff_only = 1; // the firmware asks for the changed slots only
    f.isp[pipe].get_sns_regs_info(pipe, f.out);
}

// ---- the cases -------------------------------------------------------------

// The floor of a collection: the two 1056-byte copies it may make, between
// the same records (the firmware's and pipe 0's state), so that the baseline
// meets the same memory layout as the collection.
void baseline_two_copies(Frame &f)
{
    SnsCtx *ctx = f.ctx[kLinearPipe];
    std::memcpy(f.out, &ctx->regs[0], f.copy_size);
    std::memcpy(&ctx->regs[1], &ctx->regs[0], f.copy_size);
}

// The compare path as the firmware meets it every frame.
void collection_linear(Frame &f)
{
    collect(f, kLinearPipe);
}

void collection_wdr(Frame &f)
{
    collect(f, kWdrPipe);
}

// One frame of the AE loop: exposure, gains, then the firmware collects.
void ae_frame_linear(Frame &f)
{
    const uint32_t k = f.tick++ & 1u;
    f.ae[kLinearPipe].inttime_update(kLinearPipe, kIntTime[k]);
    f.ae[kLinearPipe].gains_update(kLinearPipe, kAgain[k], kDgain[k]);
    collect(f, kLinearPipe);
}

// In 2-to-1 line WDR the AE library hands over both exposures of a frame,
// the short frame's first (the library alternates between the two), then the
// gains that both frames share, and the firmware collects once.
void ae_frame_wdr(Frame &f)
{
    const uint32_t k = f.tick++ & 1u;
    f.ae[kWdrPipe].inttime_update(kWdrPipe, kShortIntTime[k]);
    f.ae[kWdrPipe].inttime_update(kWdrPipe, kIntTime[k]);
    f.ae[kWdrPipe].gains_update(kWdrPipe, kAgain[k], kDgain[k]);
    collect(f, kWdrPipe);
}

template <int32_t Pipe>
void ae_default(Frame &f)
{
    f.ae[Pipe].get_ae_default(Pipe, f.ae_rec);
}

template <int32_t Pipe>
void isp_default(Frame &f)
{
    f.isp[Pipe].get_isp_default(Pipe, f.isp_rec);
}

template <int32_t Pipe>
void awb_default(Frame &f)
{
    f.awb[Pipe].get_awb_default(Pipe, f.awb_rec);
}

// ---- running them ------------------------------------------------------------

// Steps per block. Each benchmark iteration is one block of the case and one
// block of the baseline right after it, timed apart: the two share whatever
// the machine is doing at that moment, so their ratio holds even while the
// machine's speed drifts.
constexpr int kBlock = 1024;

using Clock = std::chrono::steady_clock;

template <void (*Step)(Frame &)>
double block_ns()
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock; ++i) {
        Step(g_frame);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

template <void (*Step)(Frame &)>
void timed(benchmark::State &state)
{
    double case_ns = 0.0;
    double base_ns = 0.0;
    bool base_first = false;
    for (auto _ : state) {
        // Which block goes first alternates: the first after a switch pays
        // for the switch.
        double ns;
        if (base_first) {
            base_ns += block_ns<baseline_two_copies>();
            ns = block_ns<Step>();
        } else {
            ns = block_ns<Step>();
            base_ns += block_ns<baseline_two_copies>();
        }
        base_first = !base_first;
        case_ns += ns;
        state.SetIterationTime(ns * 1e-9); // one block: divided by kBlock below
    }
    state.counters["x_baseline"] = base_ns > 0.0 ? case_ns / base_ns : 0.0;
}

template <void (*Step)(Frame &)>
void counted(const char *name, long n)
{
    for (long i = 0; i < 100; ++i) { // warm: caches and branch history
        Step(g_frame);
    }
    CALLGRIND_ZERO_STATS;
    for (long i = 0; i < n; ++i) {
        Step(g_frame);
    }
    CALLGRIND_DUMP_STATS_AT(name);
}

struct Case {
    const char *name;
    void (*timed)(benchmark::State &);
    void (*counted)(const char *, long);
    double target; // largest ratio to the baseline; 0: reported only
};

#define VM415K_CASE(name, step, target) {name, &timed<step>, &counted<step>, target}

const Case kCases[] = {
    VM415K_CASE("baseline/two_copies", baseline_two_copies, 0.0),
    VM415K_CASE("collection/linear", collection_linear, 0.9),
    VM415K_CASE("collection/wdr", collection_wdr, 0.9),
    VM415K_CASE("ae_frame/linear", ae_frame_linear, 1.2),
    VM415K_CASE("ae_frame/wdr_short_long", ae_frame_wdr, 1.2),
    VM415K_CASE("default/ae/linear", ae_default<kLinearPipe>, 0.0),
    VM415K_CASE("default/ae/wdr", ae_default<kWdrPipe>, 0.0),
    VM415K_CASE("default/isp/linear", isp_default<kLinearPipe>, 0.0),
    VM415K_CASE("default/isp/wdr", isp_default<kWdrPipe>, 0.0),
    VM415K_CASE("default/awb/linear", awb_default<kLinearPipe>, 0.0),
    VM415K_CASE("default/awb/wdr", awb_default<kWdrPipe>, 0.0),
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

std::string set_up(bench::Host &host)
{
    std::string err = bench::load(host, VM415K_BENCH_LIB);
    if (!err.empty()) {
        return err;
    }
    for (int32_t pipe : {kLinearPipe, kWdrPipe}) {
        err = bench::setup_pipe(host, pipe, pipe == kWdrPipe);
        if (!err.empty()) {
            return err;
        }
        g_frame.ctx[pipe] = host.ctx[pipe];
        g_frame.isp[pipe] = bench::isp(pipe);
        g_frame.ae[pipe] = bench::ae(pipe);
        g_frame.awb[pipe] = bench::awb(pipe);
    }
    g_frame.out = place_record(0);
    if (g_frame.out == nullptr) {
        return "no memory for the firmware's record";
    }
    g_frame.copy_size = sizeof(SnsRegsInfo);
    g_frame.ae_rec = static_cast<AeSnsDefault *>(std::calloc(1, sizeof(AeSnsDefault)));
    g_frame.isp_rec = static_cast<IspSnsDefault *>(std::calloc(1, sizeof(IspSnsDefault)));
    g_frame.awb_rec = static_cast<AwbSnsDefault *>(std::calloc(1, sizeof(AwbSnsDefault)));
    // The AE library reads its defaults before the first frame.
    for (int32_t pipe : {kLinearPipe, kWdrPipe}) {
        g_frame.ae[pipe].get_ae_default(pipe, g_frame.ae_rec);
    }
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
            } else if (r.aggregate_name == "min") {
                min_[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
    }

    // The table of ratios; false when a target is missed or a case is missing.
    // The times reported are those of a block of kBlock steps.
    bool summary() const
    {
        bool met = true;
        std::printf("\nper frame (per call for the defaults); x baseline: the median over the repetitions of\n"
                    "the case's time over the baseline's, the two timed in alternate blocks of %d steps\n",
                    kBlock);
        std::printf("%-24s %10s %10s %11s %8s\n", "case", "median ns", "min ns", "x baseline", "target");
        for (const Case &c : kCases) {
            const auto m = median_.find(c.name);
            const auto lo = min_.find(c.name);
            const auto x = ratio_.find(c.name);
            if (m == median_.end() || lo == min_.end() || x == ratio_.end()) {
                std::printf("%-24s not measured\n", c.name);
                met = false;
                continue;
            }
            const double ratio = x->second;
            const double steps = static_cast<double>(kBlock);
            std::printf("%-24s %10.1f %10.1f %11.2f", c.name, m->second / steps, lo->second / steps, ratio);
            if (c.target > 0.0) {
                const bool ok = ratio <= c.target;
                met = met && ok;
                std::printf(" %8.2f %s\n", c.target, ok ? "met" : "missed");
            } else {
                std::printf(" %8s\n", "-");
            }
        }
        return met;
    }

private:
    std::map<std::string, double> median_;
    std::map<std::string, double> ratio_;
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
        baseline_two_copies(g_frame);
    }
    for (int i = 0; i < kPairs; ++i) {
        const double x = block_ns<Step>() / kBlock;
        const double y = block_ns<baseline_two_copies>() / kBlock;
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
                "the case / of the baseline (two copies between the same records), and x baseline\n",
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
}

int run_timings(int argc, char **argv)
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
    const bool met = reporter.summary();
    placement_table();
    return met ? 0 : 1;
}

int run_counts(long n)
{
    if (RUNNING_ON_VALGRIND == 0) {
        std::fprintf(stderr, "--callgrind needs valgrind --tool=callgrind\n");
        return 1;
    }
    for (const Case &c : kCases) {
        c.counted(c.name, n);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bench::Host host;
    const std::string err = set_up(host);
    if (!err.empty()) {
        std::fprintf(stderr, "set-up: %s\n", err.c_str());
        return 1;
    }
    if (argc == 2 && std::strncmp(argv[1], "--callgrind=", 12) == 0) {
        const long n = std::strtol(argv[1] + 12, nullptr, 10);
        return n > 0 ? run_counts(n) : 1;
    }
    return run_timings(argc, argv);
}
