// The simulated ISP platform: the host kit's six registration functions
// (host/platform.h), which note every call and keep copies of the tables they
// are given, so that a test can drive the library's callbacks. The names
// under sim:: are the ones the tests and the simulated camera use.
#ifndef VM415K_SIM_PLATFORM_H
#define VM415K_SIM_PLATFORM_H

#include "host/platform.h"

namespace sim {

using host::kPlatformFnCount;
using host::PipeTables;
using host::platform_calls;
using host::platform_fail;
using host::platform_fn_name;
using host::platform_pipe;
using host::platform_reset;
using host::PlatformCall;
using host::PlatformCalls;
using host::PlatformFn;

} // namespace sim

#endif
