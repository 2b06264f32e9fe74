// The simulated ISP platform's registration functions.
#include "sim/platform/sim_platform.h"

#include <array>
#include <cstddef>
#include <map>

#include "platform/zv_isp_platform.h"

namespace sim {
namespace {

// A times of 0 means no failure is planned, a positive count is used up one call at a time, and a
// negative one never runs out.
struct PlannedFailure {
    int32_t status = 0;
    int times = 0;
};

struct PlatformState {
    std::vector<PlatformCall> calls;
    std::map<int32_t, PipeTables> pipes;
    std::array<PlannedFailure, kPlatformFnCount> failures{};
};

// The state is built on first use, so a call made during static initialisation still finds it
// constructed. Nothing here locks it.
PlatformState &state()
{
    static PlatformState s;
    return s;
}

// Records the call and returns its planned status (0 unless a failure is due).
int32_t enter(PlatformFn fn, int32_t pipe, void *lib, uint32_t sensor_id)
{
    PlatformState &s = state();
    // The call is logged before the plan is looked up, so calls that are made to fail appear in
    // the log too.
    s.calls.push_back({fn, pipe, lib, sensor_id});
    PlannedFailure &f = s.failures[static_cast<size_t>(fn)];
    if (f.times == 0) {
        return 0;
    }
    // With {-5, 2} planned, two calls return -5 and bring times to 0, and the third returns 0. A
    // negative times skips the decrement, so the failure stays in force until it is replanned or
    // reset.
    if (f.times > 0) {
        --f.times;
    }
    return f.status;
}

} // namespace

const char *platform_fn_name(PlatformFn fn)
{
    switch (fn) {
    case PlatformFn::IspReg: return "ZV_API_ISP_SensorRegCallBack";
    case PlatformFn::AeReg: return "ZV_API_AE_SensorRegCallBack";
    case PlatformFn::AwbReg: return "ZV_API_AWB_SensorRegCallBack";
    case PlatformFn::IspUnreg: return "ZV_API_ISP_SensorUnRegCallBack";
    case PlatformFn::AeUnreg: return "ZV_API_AE_SensorUnRegCallBack";
    case PlatformFn::AwbUnreg: return "ZV_API_AWB_SensorUnRegCallBack";
    }
    return "?";
}

void platform_reset()
{
    // Drops the log, the tables and the planned failures together. A reference obtained earlier
    // from platform_pipe dangles after this.
    state() = PlatformState{};
}

void platform_fail(PlatformFn fn, int32_t status, int times)
{
    // Replaces any earlier plan for this function. The plan counts calls across all pipes, not per
    // pipe.
    state().failures[static_cast<size_t>(fn)] = {status, times};
}

const std::vector<PlatformCall> &platform_calls()
{
    return state().calls;
}

const PipeTables &platform_pipe(int32_t pipe)
{
    // Looking up a pipe that was never registered inserts an empty entry. The reference survives
    // later insertions, since map nodes do not move.
    return state().pipes[pipe];
}

} // namespace sim

using sim::PlatformFn;

// The platform copies the attribute record and the table while the call runs:
// the library builds both on its stack.
extern "C" {

int32_t ZV_API_ISP_SensorRegCallBack(int32_t pipe, const SnsAttr *attr, const IspSnsCallbacks *callbacks)
{
    int32_t status = sim::enter(PlatformFn::IspReg, pipe, nullptr, attr ? attr->sensor_id : 0);
    // A planned failure or a null pointer leaves the pipe's tables as they were; a null attr is
    // logged as sensor id 0.
    if (status == 0 && attr && callbacks) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.isp = true;
        t.isp_attr = *attr;
        t.isp_cb = *callbacks;
    }
    return status;
}

int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *ae_lib, const SnsAttr *attr,
                                    const AeSnsCallbacks *callbacks)
{
    int32_t status = sim::enter(PlatformFn::AeReg, pipe, ae_lib, attr ? attr->sensor_id : 0);
    if (status == 0 && attr && callbacks) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.ae = true;
        t.ae_attr = *attr;
        t.ae_cb = *callbacks;
        t.ae_lib = ae_lib;
    }
    return status;
}

int32_t ZV_API_AWB_SensorRegCallBack(int32_t pipe, void *awb_lib, const SnsAttr *attr,
                                     const AwbSnsCallbacks *callbacks)
{
    int32_t status = sim::enter(PlatformFn::AwbReg, pipe, awb_lib, attr ? attr->sensor_id : 0);
    if (status == 0 && attr && callbacks) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.awb = true;
        t.awb_attr = *attr;
        t.awb_cb = *callbacks;
        t.awb_lib = awb_lib;
    }
    return status;
}

int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t sensor_id)
{
    int32_t status = sim::enter(PlatformFn::IspUnreg, pipe, nullptr, sensor_id);
    // A failed unregistration keeps the callbacks in place. The sensor id is only logged, not
    // compared with the registered one.
    if (status == 0) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.isp = false;
        t.isp_cb = {};
    }
    return status;
}

int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *ae_lib, uint32_t sensor_id)
{
    int32_t status = sim::enter(PlatformFn::AeUnreg, pipe, ae_lib, sensor_id);
    if (status == 0) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.ae = false;
        // Only the flag and the callbacks are cleared; ae_attr and ae_lib keep the values of the
        // last registration.
        t.ae_cb = {};
    }
    return status;
}

int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *awb_lib, uint32_t sensor_id)
{
    int32_t status = sim::enter(PlatformFn::AwbUnreg, pipe, awb_lib, sensor_id);
    // As with AE, awb_lib is logged but not matched against the registered handle.
    if (status == 0) {
        sim::PipeTables &t = sim::state().pipes[pipe];
        t.awb = false;
        t.awb_cb = {};
    }
    return status;
}

} // extern "C"
