/*
 * Defines the process's nanosleep so that sleeps asked for by one chosen loaded object are
 * reported to the bus log before they are slept. note_library_pauses sets that object and the bus
 * in two process-wide atomics; with no resolved symbol or a negative bus, nothing is noted.
 */
#include "sim/camera/library_pause.h"

#include <dlfcn.h>
#include <errno.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "sim/bus/sim_bus.h"

namespace {

std::atomic<const void *> g_library_base{nullptr};
std::atomic<int> g_bus{-1};

bool from_library(const void *caller)
{
    Dl_info info;
    const void *base = g_library_base.load();
    // dladdr gives the same load base for every address inside one object, so equal bases mean the
    // caller lives in the library.
    return base != nullptr && dladdr(caller, &info) != 0 && info.dli_fbase == base;
}

} // namespace

namespace simcam {

void note_library_pauses(const void *symbol_in_library, int bus)
{
    Dl_info info;
    const bool found = symbol_in_library != nullptr && dladdr(symbol_in_library, &info) != 0;
    g_library_base = found ? info.dli_fbase : nullptr;
    g_bus = found ? bus : -1;
}

} // namespace simcam

// nanosleep as the C library defines it (a relative sleep on the realtime
// clock), noted first when the library asked for it.
extern "C" int nanosleep(const struct timespec *req, struct timespec *rem)
{
    const int bus = g_bus.load();
    // The return address must be taken in this function itself; inside a helper it would point
    // back here instead of at the sleeper.
    if (req != nullptr && bus >= 0 && from_library(__builtin_return_address(0))) {
        const int64_t ns = static_cast<int64_t>(req->tv_sec) * 1000000000 + req->tv_nsec;
        sim::bus_note_pause(static_cast<unsigned>(bus), static_cast<uint64_t>(ns > 0 ? ns : 0));
    }
    // clock_nanosleep returns the error number instead of setting errno, so it is translated to
    // nanosleep's convention below.
    const int err = clock_nanosleep(CLOCK_REALTIME, 0, req, rem);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}
