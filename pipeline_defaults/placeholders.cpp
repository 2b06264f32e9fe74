// Placeholder bodies until the image-pipeline defaults are written.
#include "sensor_object/sns_internal.h"

extern "C" {
int32_t cmos_get_isp_default(int32_t, IspSnsDefault *) { return -1; }
int32_t cmos_get_isp_black_level(int32_t, IspBlackLevel *) { return -1; }
int32_t cmos_get_awb_default(int32_t, AwbSnsDefault *) { return -1; }
}
