/*
 * Takes the place of malloc, calloc, realloc and free in the whole process and hands each call to
 * the C library's own entry point. A call is counted, or made to fail, only when its return
 * address lies in the watched range, so that range has to be set first. Range, pending failures
 * and counters are atomics shared by all threads.
 */
#include "tests/reliability/alloc_hook.h"

#include "tests/reliability/loaded_object.h"

#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<uintptr_t> g_begin{0};
std::atomic<uintptr_t> g_end{0};
std::atomic<int> g_fail{0};
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

// Both bounds start at 0, so no address matches until a range is set.
bool from_library(void *ret)
{
    auto a = reinterpret_cast<uintptr_t>(ret);
    return a >= g_begin.load(std::memory_order_relaxed) && a < g_end.load(std::memory_order_relaxed);
}

// True when this allocation by the library is to fail.
bool take_failure()
{
    int left = g_fail.load();
    // A failed exchange reloads left, so two threads can't take the same failure and the count
    // stops at 0.
    while (left > 0) {
        if (g_fail.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return false;
}

void *counted(void *p)
{
    if (p != nullptr) {
        g_allocations.fetch_add(1);
    }
    return p;
}


} // namespace

namespace vt {

void alloc_hook_watch(uintptr_t begin, uintptr_t end)
{
    g_begin = begin;
    g_end = end;
}

bool alloc_hook_watch_library(const char *name)
{
    const ObjectRange s = loaded_object_range(name);
    alloc_hook_watch(s.begin, s.end);
    return s.begin != 0;
}

void alloc_hook_fail_next(int count) { g_fail = count; }

AllocCounts alloc_hook_counts()
{
    long a = g_allocations.load();
    long f = g_frees.load();
    return {a, f, a - f};
}

} // namespace vt

// The process's allocator, passed through to the C library's own.
extern "C" {

void *malloc(size_t size)
{
    // The address is read here and not in a helper, where it would point into this function.
    if (!from_library(__builtin_return_address(0))) {
        return __libc_malloc(size);
    }
    return take_failure() ? nullptr : counted(__libc_malloc(size));
}

void *calloc(size_t n, size_t size)
{
    if (!from_library(__builtin_return_address(0))) {
        return __libc_calloc(n, size);
    }
    return take_failure() ? nullptr : counted(__libc_calloc(n, size));
}

void *realloc(void *p, size_t size)
{
    if (!from_library(__builtin_return_address(0))) {
        return __libc_realloc(p, size);
    }
    if (take_failure()) {
        return nullptr;
    }
    void *q = __libc_realloc(p, size);
    // Only a realloc of null starts a new block; a resize leaves the count as it was.
    if (p == nullptr && q != nullptr) {
        g_allocations.fetch_add(1);
    }
    return q;
}

void free(void *p)
{
    if (p != nullptr && from_library(__builtin_return_address(0))) {
        g_frees.fetch_add(1);
    }
    __libc_free(p);
}

} // extern "C"
