// An allocator of the test host that watches the library's own calls: it
// counts what the library allocates and frees, and can make its next
// allocations fail.
#ifndef VM415K_TEST_ALLOC_HOOK_H
#define VM415K_TEST_ALLOC_HOOK_H

#include <cstdint>

namespace vt {

// Calls from code inside [begin, end) are the library's.
void alloc_hook_watch(uintptr_t begin, uintptr_t end);
// Watches the loaded object whose path contains 'name'; false if none.
bool alloc_hook_watch_library(const char *name);

// The next 'count' allocations by the library return null.
void alloc_hook_fail_next(int count);

struct AllocCounts {
    long allocations;
    long frees;
    long live; // allocations less frees
};
AllocCounts alloc_hook_counts();

} // namespace vt

#endif
