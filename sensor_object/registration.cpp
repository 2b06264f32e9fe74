// Registration of a pipe with the ISP platform: state record and the three
// callback tables.
#include <stdlib.h>
#include <string.h>

#include "platform/zv_isp_platform.h"
#include "sensor_object/sensor_object.h"

using vm415k::check_pipe;
using vm415k::report;

namespace {

// The callback tables are built afresh on the stack for each registration:
// the platform copies what it keeps while the register call runs.
void fill_isp_callbacks(IspSnsCallbacks *table)
{
    table->sensor_init = vm415k_init;
    table->sensor_exit = vm415k_exit;
    table->sensor_global_init = sensor_global_init;
    table->set_image_mode = cmos_set_image_mode;
    table->set_wdr_mode = cmos_set_wdr_mode;
    table->get_isp_default = cmos_get_isp_default;
    table->get_isp_black_level = cmos_get_isp_black_level;
    table->get_sns_regs_info = cmos_get_sns_regs_info;
    table->set_pixel_detect = cmos_set_pixel_detect;
}

void fill_ae_callbacks(AeSnsCallbacks *table)
{
    table->get_ae_default = cmos_get_ae_default;
    table->fps_set = cmos_fps_set;
    table->slow_framerate_set = cmos_slow_framerate_set;
    table->inttime_update = cmos_inttime_update;
    table->gains_update = cmos_gains_update;
    table->again_calc_table = cmos_again_calc_table;
    table->dgain_calc_table = cmos_dgain_calc_table;
    table->get_inttime_max = cmos_get_inttime_max;
    table->ae_fswdr_attr_set = cmos_ae_fswdr_attr_set;
}

void fill_awb_callbacks(AwbSnsCallbacks *table)
{
    memset(table, 0, sizeof *table);
    table->get_awb_default = cmos_get_awb_default;
}

// Gives the pipe a zeroed state record, reusing one that already exists.
int32_t sensor_ctx_init(int32_t pipe)
{
    SnsCtx *ctx = g_pastVm415k[pipe];
    if (ctx == nullptr) {
        ctx = static_cast<SnsCtx *>(malloc(sizeof(SnsCtx)));
        if (ctx == nullptr) {
            report<diag::kCtxAlloc>(static_cast<int>(pipe));
            return -1;
        }
    }
    memset(ctx, 0, sizeof *ctx);
    g_pastVm415k[pipe] = ctx;
    return 0;
}

void sensor_ctx_exit(int32_t pipe)
{
    free(g_pastVm415k[pipe]);
    g_pastVm415k[pipe] = nullptr;
}

} // namespace

extern "C" {

int32_t sensor_register_callback(int32_t pipe, void *ae_lib, void *awb_lib)
{
    if (ae_lib == nullptr) {
        report<diag::kRegisterAeLib>();
        return SNS_ERR_NULL_PTR;
    }
    if (awb_lib == nullptr) {
        report<diag::kRegisterAwbLib>();
        return SNS_ERR_NULL_PTR;
    }
    if (!check_pipe<diag::kRegisterPipe>(pipe)) {
        return -1;
    }
    if (sensor_ctx_init(pipe) != 0) {
        return -1;
    }

    // A failure below undoes nothing: the state record stays published and
    // the registrations made so far stay in force.
    SnsAttr attr = {SNS_VM415K_SENSOR_ID};
    IspSnsCallbacks isp;
    fill_isp_callbacks(&isp);
    int32_t status = ZV_API_ISP_SensorRegCallBack(pipe, &attr, &isp);
    if (status != 0) {
        report<diag::kRegisterIsp>();
        return status;
    }

    AeSnsCallbacks ae;
    fill_ae_callbacks(&ae);
    status = ZV_API_AE_SensorRegCallBack(pipe, ae_lib, &attr, &ae);
    if (status != 0) {
        report<diag::kRegisterAe>();
        return status;
    }

    AwbSnsCallbacks awb;
    fill_awb_callbacks(&awb);
    status = ZV_API_AWB_SensorRegCallBack(pipe, awb_lib, &attr, &awb);
    if (status != 0) {
        report<diag::kRegisterAwb>();
        return status;
    }
    return 0;
}

int32_t sensor_unregister_callback(int32_t pipe, void *ae_lib, void *awb_lib)
{
    if (ae_lib == nullptr) {
        report<diag::kUnregisterAeLib>();
        return SNS_ERR_NULL_PTR;
    }
    if (awb_lib == nullptr) {
        report<diag::kUnregisterAwbLib>();
        return SNS_ERR_NULL_PTR;
    }
    if (!check_pipe<diag::kUnregisterPipe>(pipe)) {
        return -1;
    }

    // The state record goes only once all three tables are withdrawn: a
    // platform that still holds one may still call into it.
    int32_t status = ZV_API_ISP_SensorUnRegCallBack(pipe, SNS_VM415K_SENSOR_ID);
    if (status != 0) {
        report<diag::kUnregisterIsp>();
        return status;
    }
    status = ZV_API_AE_SensorUnRegCallBack(pipe, ae_lib, SNS_VM415K_SENSOR_ID);
    if (status != 0) {
        report<diag::kUnregisterAe>();
        return status;
    }
    status = ZV_API_AWB_SensorUnRegCallBack(pipe, awb_lib, SNS_VM415K_SENSOR_ID);
    if (status != 0) {
        report<diag::kUnregisterAwb>();
        return status;
    }
    sensor_ctx_exit(pipe);
    return 0;
}

} // extern "C"
