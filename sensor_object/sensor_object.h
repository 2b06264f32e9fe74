// The sensor object's own entry points (reached only through stSnsVm415kObj).
#ifndef VM415K_SENSOR_OBJECT_H
#define VM415K_SENSOR_OBJECT_H

#include "sensor_object/sns_internal.h"

extern "C" {
int32_t sensor_register_callback(int32_t pipe, void *ae_lib, void *awb_lib);
int32_t sensor_unregister_callback(int32_t pipe, void *ae_lib, void *awb_lib);
int32_t sensor_set_bus_info(int32_t pipe, uint32_t bus_info);
int32_t sensor_set_init(int32_t pipe, const SnsInitAttr *attr);
}

#endif
