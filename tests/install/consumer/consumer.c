/* The smallest camera process: provides the platform's six functions,
 * registers pipe 0 and withdraws it again. */
#include <stdio.h>

#include "vm415k/sns_vm415k.h"
#include "vm415k/zv_isp_platform.h"

/* Counts the registrations that carried the expected sensor id; main wants 3, one each from ISP,
   AE and AWB. */
static int registered;

int32_t ZV_API_ISP_SensorRegCallBack(int32_t pipe, const SnsAttr *attr, const IspSnsCallbacks *cb)
{
    (void)pipe;
    (void)cb;
    /* The comparison adds 1 or 0, so a wrong id still returns success here and shows only in the
       count main checks. */
    registered += attr->sensor_id == SNS_VM415K_SENSOR_ID;
    return 0;
}
int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *lib, const SnsAttr *attr, const AeSnsCallbacks *cb)
{
    (void)pipe;
    (void)lib;
    (void)cb;
    registered += attr->sensor_id == SNS_VM415K_SENSOR_ID;
    return 0;
}
int32_t ZV_API_AWB_SensorRegCallBack(int32_t pipe, void *lib, const SnsAttr *attr, const AwbSnsCallbacks *cb)
{
    (void)pipe;
    (void)lib;
    (void)cb;
    registered += attr->sensor_id == SNS_VM415K_SENSOR_ID;
    return 0;
}
int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t id)
{
    (void)pipe;
    (void)id;
    return 0;
}
int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *lib, uint32_t id)
{
    (void)pipe;
    (void)lib;
    (void)id;
    return 0;
}
int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *lib, uint32_t id)
{
    (void)pipe;
    (void)lib;
    (void)id;
    return 0;
}

int main(void)
{
    /* The platform functions above ignore the library handles, so two distinct non-null addresses
       are enough. */
    static int ae_lib, awb_lib;
    /* The order of the operands matters: register_callback has to run before the count and the
       pipe's entry are read. The entry must be set after registering and null again after
       unregistering. */
    if (stSnsVm415kObj.register_callback(0, &ae_lib, &awb_lib) != 0 || registered != 3 || g_pastVm415k[0] == NULL) {
        return 1;
    }
    if (stSnsVm415kObj.unregister_callback(0, &ae_lib, &awb_lib) != 0 || g_pastVm415k[0] != NULL) {
        return 1;
    }
    puts("consumer: registered and unregistered pipe 0");
    return 0;
}
