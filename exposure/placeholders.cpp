// Placeholder bodies until the exposure callbacks are written.
#include "sensor_object/sns_internal.h"

extern "C" {
// Half-lines. Until a frame rate with a short frame replaces it, the long frame's exposure maximum
// gives up these 272.
constinit uint32_t g_u32ShortMaxLines = 272;
// One flag for all pipes; at 1 the first exposure of a two-frame mode goes to the short frame, the
// next to the long.
constinit uint32_t g_bWdrShortNext = 1;
constinit int32_t g_as32FswdrMode[SNS_PIPE_COUNT] = {};

int32_t cmos_get_ae_default(int32_t, AeSnsDefault *) { return -1; }
void cmos_fps_set(int32_t, float, AeSnsDefault *) {}
void cmos_slow_framerate_set(int32_t, uint32_t, AeSnsDefault *) {}
void cmos_inttime_update(int32_t, uint32_t) {}
void cmos_gains_update(int32_t, uint32_t, uint32_t) {}
void cmos_again_calc_table(int32_t, int32_t *, uint32_t *) {}
void cmos_dgain_calc_table(int32_t, uint32_t *, uint32_t *) {}
void cmos_get_inttime_max(int32_t, uint32_t, const uint32_t *, uint32_t *, uint32_t *, uint32_t *) {}
void cmos_ae_fswdr_attr_set(int32_t, const AeFswdrAttr *) {}
void cmos_set_pixel_detect(int32_t, int32_t) {}
SNS_EXPORT int32_t Dgain_mapping_realgain_to_sensorgain(float) { return 0; }
}
