// The simulated ISP platform: the six registration functions as the camera
// process provides them, recording every call and keeping copies of the
// tables it is given, so that a test can drive the library's callbacks.
#ifndef VM415K_SIM_PLATFORM_H
#define VM415K_SIM_PLATFORM_H

#include <cstdint>
#include <vector>

#include "vm415k/sns_types.h"

namespace sim {

enum class PlatformFn {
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

const std::vector<PlatformCall> &platform_calls();

// Tables for a pipe index; pipes outside 0..3 are kept apart and counted too.
const PipeTables &platform_pipe(int32_t pipe);

} // namespace sim

#endif
