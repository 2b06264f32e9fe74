// The library's own cost of bringing the sensor up: vm415k_init on the
// emulated i2c-dev bus, less its 10 ms pause, against a loop of as many bare
// 3-byte writes on the same emulated device, measured in the same run.
//
//   vm415k_bench_bringup [benchmark flags]   (under umockdev-wrapper)
//
// The program's own nanosleep stands in for the C library's: the library
// binds it from the host, and the pause it asks for is counted and skipped,
// so that the time measured is the library's and the bus's alone.
// Exit status 1 when the target is missed or the bring-up is not as expected.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"
#include "tools/bench/bench_args.h"
#include "tools/bench/bench_host.h"

namespace {

long g_sleeps = 0;
long g_slept_ns = 0;
const void *g_library_base = nullptr; // set once the library is loaded

bool from_library(const void *caller)
{
    Dl_info info;
    return g_library_base != nullptr && dladdr(caller, &info) != 0 && info.dli_fbase == g_library_base;
}

} // namespace

// The library's pauses are counted and skipped; everyone else's are slept.
extern "C" int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (!from_library(__builtin_return_address(0))) {
        using Fn = int (*)(const struct timespec *, struct timespec *);
        static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "nanosleep"));
        return real(req, rem);
    }
    ++g_sleeps;
    g_slept_ns = req->tv_sec * 1000000000L + req->tv_nsec;
    if (rem != nullptr) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    return 0;
}

namespace {

constexpr int32_t kPipe = 0;
constexpr unsigned kBus = 0;
constexpr uint16_t kSensorAddr = 0x30;
constexpr double kTarget = 1.1;
constexpr int kPairs = 41;

bench::Host g_host;
unsigned g_writes_per_init = 0; // 175 + the record's slots in use
int g_bare_fd = -1;

// Bring-up as the firmware runs it, with the pipe's bus left open after the
// first one (as every later bring-up finds it).
void bringup_init(benchmark::State &state)
{
    bench::QuietStdout quiet; // the bring-up banner
    for (auto _ : state) {
        g_host.init(kPipe);
        state.PauseTiming();
        sim::bus_clear_events();
        state.ResumeTiming();
    }
}

// The same number of register writes, each one plain 3-byte write on an
// open descriptor of the same device: what the bus costs, with nothing else.
bool bare_write_loop()
{
    for (unsigned i = 0; i < g_writes_per_init; ++i) {
        const uint8_t buf[3] = {0x3e, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        if (write(g_bare_fd, buf, sizeof buf) != 3) {
            return false;
        }
    }
    return true;
}

void bringup_bare_writes(benchmark::State &state)
{
    for (auto _ : state) {
        if (!bare_write_loop()) {
            state.SkipWithError("bare write failed");
            return;
        }
        state.PauseTiming();
        sim::bus_clear_events();
        state.ResumeTiming();
    }
}

// One bring-up and one loop of bare writes, each timed alone, in the order
// given: the pair shares whatever the machine is doing at that moment.
using Clock = std::chrono::steady_clock;

double timed_ms(void (*step)())
{
    const Clock::time_point start = Clock::now();
    step();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sim::bus_clear_events();
    return ms;
}

void one_init() { g_host.init(kPipe); }

bool g_bare_failed = false;

void one_loop_of_bare_writes() { g_bare_failed = !bare_write_loop() || g_bare_failed; }

/*
 * The ratio the target is for: the median, over pairs of a bring-up and a
 * loop of bare writes timed back to back (which goes first alternates), of
 * the one's time over the other's. On a busy machine the bus emulation's
 * times move by a fifth from one repetition to the next; a pair sees the
 * same moment, the medians of separate runs do not.
 */
double paired_ratio(int pairs)
{
    bench::QuietStdout quiet; // the bring-up banner
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double init_ms;
        double bare_ms;
        if (i % 2 == 0) {
            init_ms = timed_ms(one_init);
            bare_ms = timed_ms(one_loop_of_bare_writes);
        } else {
            bare_ms = timed_ms(one_loop_of_bare_writes);
            init_ms = timed_ms(one_init);
        }
        if (bare_ms > 0.0) {
            ratios.push_back(init_ms / bare_ms);
        }
    }
    if (ratios.empty() || g_bare_failed) {
        return 0.0; // not measured
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Checks one bring-up against the bus log and the sleep count: the open and
// addressing, 175 + reg_count writes and one 10 ms pause.
std::string check_one_bringup()
{
    sim::bus_clear_events();
    const long sleeps = g_sleeps;
    {
        bench::QuietStdout quiet;
        g_host.init(kPipe);
    }
    const std::vector<sim::BusEvent> log = sim::bus_events();
    unsigned writes = 0;
    for (const sim::BusEvent &e : log) {
        writes += e.op == sim::BusOp::Write && e.result == 3 ? 1u : 0u;
    }
    if (writes != g_writes_per_init || g_sleeps != sleeps + 1 || g_slept_ns != 10000000L) {
        return "bring-up: " + std::to_string(writes) + " writes, " + std::to_string(g_sleeps - sleeps) +
               " sleeps of " + std::to_string(g_slept_ns) + " ns";
    }
    return "";
}

std::string set_up()
{
    std::string err = sim::bus_start();
    if (err.empty()) {
        err = sim::bus_add(kBus);
    }
    if (err.empty()) {
        err = bench::load(g_host, VM415K_BENCH_LIB);
    }
    if (err.empty()) {
        err = bench::setup_pipe(g_host, kPipe, vm415k::sensor::kModeLinear1080p30);
    }
    if (!err.empty()) {
        return err;
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(g_host.init), &info) == 0) {
        return "cannot place the library";
    }
    g_library_base = info.dli_fbase;
    g_writes_per_init = 175 + g_host.ctx[kPipe]->regs[0].reg_count;
    // The first bring-up opens the pipe's bus; the measured ones find it open.
    err = check_one_bringup();
    if (!err.empty()) {
        return err;
    }
    g_bare_fd = open("/dev/i2c-0", O_RDWR);
    if (g_bare_fd < 0 || ioctl(g_bare_fd, I2C_SLAVE_FORCE, static_cast<unsigned long>(kSensorAddr)) < 0) {
        return "cannot open /dev/i2c-0 for the bare writes";
    }
    return "";
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &r : reports) {
            // In microseconds, the unit both cases report in.
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                median_[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
    }

    bool summary(double paired) const
    {
        const auto init = median_.find("bringup/init");
        const auto bare = median_.find("bringup/bare_writes");
        if (init == median_.end() || bare == median_.end() || bare->second <= 0.0) {
            std::printf("bring-up not measured\n");
            return false;
        }
        const double ratio = paired;
        const bool ok = ratio > 0.0 && ratio <= kTarget;
        std::printf("\nbring-up, %u register writes, the 10 ms pause not slept; x bare: the median over\n"
                    "%d pairs of a bring-up and a loop of bare writes timed back to back\n",
                    g_writes_per_init, kPairs);
        std::printf("%-24s %10s %11s %10s %8s\n", "case", "median ms", "us a write", "x bare", "target");
        std::printf("%-24s %10.2f %11.1f %10.2f %8.2f %s\n", "vm415k_init", init->second / 1000.0,
                    init->second / g_writes_per_init, ratio, kTarget, ok ? "met" : "missed");
        std::printf("%-24s %10.2f %11.1f %10.2f %8s\n", "bare 3-byte writes", bare->second / 1000.0,
                    bare->second / g_writes_per_init, 1.0, "-");
        return ok;
    }

private:
    std::map<std::string, double> median_;
};

} // namespace

int main(int argc, char **argv)
{
    const std::string err = set_up();
    if (!err.empty()) {
        std::fprintf(stderr, "set-up: %s\n", err.c_str());
        return 1;
    }
    if (!bench::initialise(argc, argv, 10, "0.2")) {
        return 1;
    }
    benchmark::RegisterBenchmark("bringup/init", bringup_init)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bringup/bare_writes", bringup_bare_writes)->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool met = reporter.summary(paired_ratio(kPairs));
    const std::string after = check_one_bringup();
    close(g_bare_fd);
    g_host.i2c_exit(kPipe);
    sim::bus_stop();
    if (!after.empty()) {
        std::fprintf(stderr, "%s\n", after.c_str());
        return 1;
    }
    return met ? 0 : 1;
}
