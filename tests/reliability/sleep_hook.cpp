/*
 * Replaces nanosleep and usleep for the whole process and sorts callers by return address. A call
 * from inside the watched address range is counted and, if skipping is on, returns 0 at once;
 * otherwise it really sleeps through clock_nanosleep. The state is atomic because the sleeping
 * thread may differ from the one that resets and reads the counters.
 */
#include "tests/reliability/sleep_hook.h"

#include "tests/reliability/loaded_object.h"

#include <errno.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

std::atomic<uintptr_t> g_begin{0};
std::atomic<uintptr_t> g_end{0};
std::atomic<bool> g_skip{false};
std::atomic<long> g_calls{0};
std::atomic<int64_t> g_total_ns{0};
std::atomic<int64_t> g_last_ns{0};

bool from_library(void *ret)
{
    auto a = reinterpret_cast<uintptr_t>(ret);
    // Half-open range: while both bounds are 0, before a watch or after a failed one, no address
    // matches.
    return a >= g_begin.load(std::memory_order_relaxed) && a < g_end.load(std::memory_order_relaxed);
}


// Records one sleep of the library; true when it is to return at once.
bool library_sleep(int64_t ns)
{
    g_calls.fetch_add(1);
    g_total_ns.fetch_add(ns);
    g_last_ns.store(ns);
    return g_skip.load();
}

int64_t span_ns(const struct timespec *t)
{
    return static_cast<int64_t>(t->tv_sec) * 1000000000 + static_cast<int64_t>(t->tv_nsec);
}

// nanosleep as the C library gives it (it is clock_nanosleep on the
// realtime clock), with the result in errno.
int real_nanosleep(const struct timespec *req, struct timespec *rem)
{
    // Calling nanosleep here would re-enter the replacement below. clock_nanosleep returns its
    // error number instead of setting errno, hence the conversion.
    int err = clock_nanosleep(CLOCK_REALTIME, 0, req, rem);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

} // namespace

namespace vt {

bool sleep_hook_watch_library(const char *name)
{
    const ObjectRange s = loaded_object_range(name);
    g_begin = s.begin;
    g_end = s.end;
    return s.begin != 0;
}

void sleep_hook_skip(bool skip) { g_skip = skip; }

SleepCounts sleep_hook_counts() { return {g_calls.load(), g_total_ns.load(), g_last_ns.load()}; }

void sleep_hook_reset()
{
    g_calls = 0;
    g_total_ns = 0;
    g_last_ns = 0;
}

} // namespace vt

extern "C" {

int nanosleep(const struct timespec *req, struct timespec *rem)
{
    // The order matters: null is ruled out before span_ns dereferences req, and library_sleep
    // counts as a side effect, so it must run only for the library's calls.
    if (req != nullptr && from_library(__builtin_return_address(0)) && library_sleep(span_ns(req))) {
        return 0;
    }
    return real_nanosleep(req, rem);
}

int usleep(useconds_t usec)
{
    if (from_library(__builtin_return_address(0)) && library_sleep(static_cast<int64_t>(usec) * 1000)) {
        return 0;
    }
    // Split because tv_nsec must stay below one second: 1500000 us becomes 1 s and 500000000 ns.
    struct timespec t = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    return real_nanosleep(&t, nullptr);
}

} // extern "C"
