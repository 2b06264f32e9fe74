/*
 * The six registration functions of the ISP platform (firmware, AE library,
 * AWB library). The camera process provides them; the library leaves them
 * undefined and binds them when it is loaded.
 *
 * A register call copies the attribute record and the table it is given.
 * Every function returns 0 on success or a platform status.
 */
#ifndef VM415K_ZV_ISP_PLATFORM_H
#define VM415K_ZV_ISP_PLATFORM_H

#include <stdint.h>

#include "vm415k/sns_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t ZV_API_ISP_SensorRegCallBack(int32_t pipe, const SnsAttr *attr, const IspSnsCallbacks *callbacks);
int32_t ZV_API_AE_SensorRegCallBack(int32_t pipe, void *ae_lib, const SnsAttr *attr,
                                    const AeSnsCallbacks *callbacks);
int32_t ZV_API_AWB_SensorRegCallBack(int32_t pipe, void *awb_lib, const SnsAttr *attr,
                                     const AwbSnsCallbacks *callbacks);
int32_t ZV_API_ISP_SensorUnRegCallBack(int32_t pipe, uint32_t sensor_id);
int32_t ZV_API_AE_SensorUnRegCallBack(int32_t pipe, void *ae_lib, uint32_t sensor_id);
int32_t ZV_API_AWB_SensorUnRegCallBack(int32_t pipe, void *awb_lib, uint32_t sensor_id);

#ifdef __cplusplus
}
#endif

#endif /* VM415K_ZV_ISP_PLATFORM_H */
