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
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr || attr == nullptr || callbacks == nullptr) {
        return bc::kRefused;
    }
    p->sensor_id = attr->sensor_id;
    p->isp_cb = *callbacks;
    p->isp = true;
    return 0;
}

int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *ae_lib, const SnsAttr *attr, const AeSnsCallbacks *callbacks)
{
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr || ae_lib == nullptr || attr == nullptr || callbacks == nullptr) {
        return bc::kRefused;
    }
    p->ae_cb = *callbacks;
    p->ae = true;
    return 0;
}

int32_t ZV_API_AWB_SensorRegCallBack(int32_t pipe, void *awb_lib, const SnsAttr *attr,
                                     const AwbSnsCallbacks *callbacks)
{
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr || awb_lib == nullptr || attr == nullptr || callbacks == nullptr) {
        return bc::kRefused;
    }
    p->awb_cb = *callbacks;
    p->awb = true;
    return 0;
}

int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t)
{
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr) {
        return bc::kRefused;
    }
    p->isp = false;
    p->isp_cb = IspSnsCallbacks{};
    return 0;
}

int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *, uint32_t)
{
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr) {
        return bc::kRefused;
    }
    p->ae = false;
    p->ae_cb = AeSnsCallbacks{};
    return 0;
}

int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *, uint32_t)
{
    bc::PlatformPipe *p = bc::pipe_of(pipe);
    if (p == nullptr) {
        return bc::kRefused;
    }
    p->awb = false;
    p->awb_cb = AwbSnsCallbacks{};
    return 0;
}

} // extern "C"
