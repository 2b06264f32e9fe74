/*
 * Implements six C registration functions over one shared g_state. Each passes through enter,
 * which notes the call and picks its status, and changes the pipe's tables only if that status is
 * 0. The host program plans failures with platform_fail before the library calls in, reads the
 * outcome through platform_calls and platform_pipe, and clears everything with platform_reset.
 * Nothing locks g_state, so calls must not overlap between threads.
 */
#include "host/platform.h"

#include "platform/zv_isp_platform.h"

namespace host {
namespace {

// times is the number of failures still due: 0 means none, and a negative value never runs out.
struct PlannedFailure {
    int32_t status = 0;
    int times = 0;
};

struct PlatformState {
    PlatformCall calls[kMaxPlatformCalls];
    size_t call_count = 0;
    size_t calls_dropped = 0;
    PipeTables pipes[SNS_PIPE_COUNT + 1]; // the last: every pipe index outside 0 to 3
    PlannedFailure failures[kPlatformFnCount];
};

PlatformState g_state;

PipeTables &tables_of(int32_t pipe)
{
    // Pipe 3 uses entry 3; -1 and 7 both use the extra entry 4.
    return g_state.pipes[pipe >= 0 && pipe < SNS_PIPE_COUNT ? pipe : SNS_PIPE_COUNT];
}

// Notes the call and returns its planned status (0 unless a failure is due).
int32_t enter(PlatformFn fn, int32_t pipe, void *lib, uint32_t sensor_id)
{
    // The note is made before the status is chosen, so calls that fail are listed too.
    PlatformState &s = g_state;
    if (s.call_count < kMaxPlatformCalls) {
        s.calls[s.call_count++] = PlatformCall{fn, pipe, lib, sensor_id};
    } else {
        s.calls_dropped += 1;
    }
    PlannedFailure &f = s.failures[static_cast<int>(fn)];
    // After platform_fail(fn, -1, 2), two calls return -1 and bring times to 0; the third returns
    // 0. A negative count skips the decrement and stays in force.
    if (f.times == 0) {
        return 0;
    }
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
    // Old entries stay in the array but are no longer counted. A PlatformCalls taken before the
    // reset still points there and will see them overwritten by new calls.
    g_state.call_count = 0;
    g_state.calls_dropped = 0;
    for (PipeTables &t : g_state.pipes) {
        t = PipeTables{};
    }
    for (PlannedFailure &f : g_state.failures) {
        f = PlannedFailure{};
    }
}

void platform_fail(PlatformFn fn, int32_t status, int times)
{
    // Replaces any earlier plan for fn instead of adding to it; times of 0 cancels it.
    g_state.failures[static_cast<int>(fn)] = PlannedFailure{status, times};
}

PlatformCalls platform_calls()
{
    // The count is fixed at this moment while the pointer leads into g_state, so calls made later
    // need a new view.
    return PlatformCalls{g_state.calls, g_state.call_count, g_state.calls_dropped};
}

const PipeTables &platform_pipe(int32_t pipe)
{
    // A reference to the live record: later register and unregister calls show through it, so copy
    // it to compare before and after.
    return tables_of(pipe);
}

} // namespace host

using host::PlatformFn;

extern "C" {

int32_t ZV_API_ISP_SensorRegCallBack(int32_t pipe, const SnsAttr *attr, const IspSnsCallbacks *callbacks)
{
    // A null attr is noted as sensor_id 0. With attr or callbacks null the planned status is still
    // returned, but the tables stay as they were.
    const int32_t status = host::enter(PlatformFn::IspReg, pipe, nullptr, attr != nullptr ? attr->sensor_id : 0);
    if (status == 0 && attr != nullptr && callbacks != nullptr) {
        host::PipeTables &t = host::tables_of(pipe);
        t.isp = true;
        t.isp_attr = *attr;
        t.isp_cb = *callbacks;
    }
    return status;
}

int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *ae_lib, const SnsAttr *attr, const AeSnsCallbacks *callbacks)
{
    const int32_t status = host::enter(PlatformFn::AeReg, pipe, ae_lib, attr != nullptr ? attr->sensor_id : 0);
    if (status == 0 && attr != nullptr && callbacks != nullptr) {
        // A second registration replaces the first; ae_lib is kept here as well as in the call's
        // note.
        host::PipeTables &t = host::tables_of(pipe);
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
    const int32_t status = host::enter(PlatformFn::AwbReg, pipe, awb_lib, attr != nullptr ? attr->sensor_id : 0);
    if (status == 0 && attr != nullptr && callbacks != nullptr) {
        host::PipeTables &t = host::tables_of(pipe);
        t.awb = true;
        t.awb_attr = *attr;
        t.awb_cb = *callbacks;
        t.awb_lib = awb_lib;
    }
    return status;
}

int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t sensor_id)
{
    const int32_t status = host::enter(PlatformFn::IspUnreg, pipe, nullptr, sensor_id);
    // A planned failure leaves the registration in place. On success isp_attr stays readable, and
    // sensor_id is only noted, not compared with the registered one.
    if (status == 0) {
        host::PipeTables &t = host::tables_of(pipe);
        t.isp = false;
        t.isp_cb = IspSnsCallbacks{};
    }
    return status;
}

int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *ae_lib, uint32_t sensor_id)
{
    const int32_t status = host::enter(PlatformFn::AeUnreg, pipe, ae_lib, sensor_id);
    // ae_attr and ae_lib keep their last values, so test ae before relying on them.
    if (status == 0) {
        host::PipeTables &t = host::tables_of(pipe);
        t.ae = false;
        t.ae_cb = AeSnsCallbacks{};
    }
    return status;
}

int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *awb_lib, uint32_t sensor_id)
{
    const int32_t status = host::enter(PlatformFn::AwbUnreg, pipe, awb_lib, sensor_id);
    // Clears by pipe alone: awb_lib is noted but not matched against the registered one.
    if (status == 0) {
        host::PipeTables &t = host::tables_of(pipe);
        t.awb = false;
        t.awb_cb = AwbSnsCallbacks{};
    }
    return status;
}

} // extern "C"
