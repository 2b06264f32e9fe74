#include "tools/board_check/platform.h"

#include "vm415k/sns_vm415k.h"
#include "platform/zv_isp_platform.h"

namespace bc {
namespace {

// Status of a call the platform refuses (a pipe it does not have).
constexpr int32_t kRefused = -1;

PlatformPipe g_pipes[SNS_PIPE_COUNT];

PlatformPipe *pipe_of(int32_t pipe)
{
    return pipe >= 0 && pipe < SNS_PIPE_COUNT ? &g_pipes[pipe] : nullptr;
}

// A register call: keeps a copy of the table (the library's lives only
// during the call). The platform refuses a pipe it does not have, and null.
template <typename Table>
int32_t keep(int32_t pipe, const void *lib, const SnsAttr *attr, const Table *callbacks, bool PlatformPipe::*held,
             Table PlatformPipe::*table)
{
    PlatformPipe *p = pipe_of(pipe);
    if (p == nullptr || lib == nullptr || attr == nullptr || callbacks == nullptr) {
        return kRefused;
    }
    p->sensor_id = attr->sensor_id;
    p->*table = *callbacks;
    p->*held = true;
    return 0;
}

// An unregister call: drops the table.
template <typename Table>
int32_t drop(int32_t pipe, bool PlatformPipe::*held, Table PlatformPipe::*table)
{
    PlatformPipe *p = pipe_of(pipe);
    if (p == nullptr) {
        return kRefused;
    }
    p->*held = false;
    p->*table = Table{};
    return 0;
}

// The ISP registration names no library of its own.
int g_isp_lib;

} // namespace

const PlatformPipe *platform_pipe(int32_t pipe)
{
    return pipe_of(pipe);
}

} // namespace bc

// The library binds these when it is loaded: the program exports them.
extern "C" {

int32_t ZV_API_ISP_SensorRegCallBack(int32_t pipe, const SnsAttr *attr, const IspSnsCallbacks *callbacks)
{
    return bc::keep(pipe, &bc::g_isp_lib, attr, callbacks, &bc::PlatformPipe::isp, &bc::PlatformPipe::isp_cb);
}

int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *ae_lib, const SnsAttr *attr, const AeSnsCallbacks *callbacks)
{
    return bc::keep(pipe, ae_lib, attr, callbacks, &bc::PlatformPipe::ae, &bc::PlatformPipe::ae_cb);
}

int32_t ZV_API_AWB_SensorRegCallBack(int32_t pipe, void *awb_lib, const SnsAttr *attr,
                                     const AwbSnsCallbacks *callbacks)
{
    return bc::keep(pipe, awb_lib, attr, callbacks, &bc::PlatformPipe::awb, &bc::PlatformPipe::awb_cb);
}

int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t)
{
    return bc::drop(pipe, &bc::PlatformPipe::isp, &bc::PlatformPipe::isp_cb);
}

int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *, uint32_t)
{
    return bc::drop(pipe, &bc::PlatformPipe::ae, &bc::PlatformPipe::ae_cb);
}

int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *, uint32_t)
{
    return bc::drop(pipe, &bc::PlatformPipe::awb, &bc::PlatformPipe::awb_cb);
}

} // extern "C"
