// The test host's own nanosleep and usleep. The library binds the sleep
// functions from the host process when the host exports them, as a camera
// process may; these count the library's sleeps, keep what it asked for and,
// when told to, return at once so that a test can bring a sensor up thousands
// of times. Sleeps of any other code in the process are passed to the C
// library unchanged.
#ifndef VM415K_TEST_SLEEP_HOOK_H
#define VM415K_TEST_SLEEP_HOOK_H

#include <cstdint>

namespace vt {

// Calls from the loaded object whose path contains 'name' are the library's;
// false if no such object is loaded.
bool sleep_hook_watch_library(const char *name);

// true: the library's sleeps return at once (as if the time had passed).
void sleep_hook_skip(bool skip);

struct SleepCounts {
    long calls;        // sleeps the library asked for
    int64_t total_ns;  // their requested durations, summed
    int64_t last_ns;   // the last request
};
SleepCounts sleep_hook_counts();
void sleep_hook_reset();

} // namespace vt

#endif
