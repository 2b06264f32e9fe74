// The sensor object and its entries that set the per-pipe tables.
#include <string.h>

#include "sensor_object/sensor_object.h"

using vm415k::check_pipe;
using vm415k::report;

extern "C" {

int32_t sensor_set_bus_info(int32_t pipe, uint32_t bus_info)
{
    if (!check_pipe<diag::kSetBusInfoPipe>(pipe)) {
        return -1;
    }
    // Only the lowest byte of the word is the bus number.
    g_aunVm415kBusInfo[pipe].i2c_dev = static_cast<uint8_t>(bus_info & 0xffu);
    return 0;
}

int32_t sensor_set_init(int32_t pipe, const SnsInitAttr *attr)
{
    if (attr == nullptr) {
        report<diag::kSetInitAttr>();
        return SNS_ERR_NULL_PTR;
    }
    if (!check_pipe<diag::kSetInitPipe>(pipe)) {
        return -1;
    }
    // Exactly these seven fields are read; the rest of the host's record is
    // not ours to look at.
    SnsInitValues &values = vm415k::g_astInitValues[pipe];
    values.ae_init_value = attr->ae_init_value;
    values.lines_per_500ms = attr->lines_per_500ms;
    memcpy(values.awb_init_gain, attr->awb_init_gain, sizeof values.awb_init_gain);
    memcpy(values.awb_init_pair, attr->awb_init_pair, sizeof values.awb_init_pair);
    return 0;
}

constinit const SnsObj stSnsVm415kObj = {
    sensor_register_callback,
    sensor_unregister_callback,
    sensor_set_bus_info,
    vm415k_standby,
    vm415k_restart,
    nullptr,
    vm415k_write_register,
    vm415k_read_register,
    sensor_set_init,
};

} // extern "C"
