// The ISP platform's six registration functions, as a host program that
// stands in for the closed platform provides them: each register call copies
// the attribute record and the table it is given (the library builds both on
// its stack), each unregister call drops the table. Every call is noted with
// its arguments, and a call can be made to fail, so that tests see what the
// library asked of the platform.
//
// Plain code without the C++ run time: vm415k-check links it. The functions
// are exported by the program that links this (ENABLE_EXPORTS), so the
// library binds them when it is loaded.
#ifndef VM415K_HOST_PLATFORM_H
#define VM415K_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "vm415k/sns_types.h"

namespace host {

enum class PlatformFn : uint8_t {
    IspReg,
    AeReg,
    AwbReg,
    IspUnreg,
    AeUnreg,
    AwbUnreg,
};
constexpr int kPlatformFnCount = 6;

const char *platform_fn_name(PlatformFn fn);

// One call of a platform function, with its arguments.
struct PlatformCall {
    PlatformFn fn;
    int32_t pipe;
    void *lib;          // ae_lib / awb_lib, null for the ISP calls
    uint32_t sensor_id; // from the attribute record or the argument
};

// The calls noted since the last reset, oldest first. The note keeps the
// first kMaxPlatformCalls; later ones are counted in 'dropped' only.
constexpr size_t kMaxPlatformCalls = 1024;
struct PlatformCalls {
    const PlatformCall *calls;
    size_t count;
    size_t dropped;
    const PlatformCall *begin() const { return calls; }
    const PlatformCall *end() const { return calls + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const PlatformCall &operator[](size_t i) const { return calls[i]; }
};

// What the platform holds for one pipe.
struct PipeTables {
    bool isp = false;
    bool ae = false;
    bool awb = false;
    SnsAttr isp_attr{};
    SnsAttr ae_attr{};
    SnsAttr awb_attr{};
    IspSnsCallbacks isp_cb{};
    AeSnsCallbacks ae_cb{};
    AwbSnsCallbacks awb_cb{};
    void *ae_lib = nullptr;
    void *awb_lib = nullptr;
};

// Forgets every call, table and planned failure.
void platform_reset();

// Makes the next call(s) of fn return status (non-zero) instead of 0:
// 'times' calls in a row, or every call when times is negative.
void platform_fail(PlatformFn fn, int32_t status, int times = 1);

PlatformCalls platform_calls();

// The tables of a pipe (0 to 3). Calls for a pipe index outside share one
// record of their own, so that they never touch a real pipe's.
const PipeTables &platform_pipe(int32_t pipe);

} // namespace host

#endif
