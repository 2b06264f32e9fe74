/*
 * VM415K sensor library: declarations shared by the library's subsystems.
 * Not installed; the platform sees only the tables these functions fill.
 */
#ifndef VM415K_SNS_INTERNAL_H
#define VM415K_SNS_INTERNAL_H

#include <stdint.h>

#include "sensor_ctl/diag.h"
#include "sensor_ctl/pipe_state.h"
#include "sensor_ctl/reg_access.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "sensor_object/module_data.h"
#include "sensor_object/sync_layout.h"
#include "vm415k/sns_layout_check.h"
#include "vm415k/sns_vm415k.h"

extern "C" {

/* ---- ISP firmware callbacks -------------------------------------------- */

void sensor_global_init(int32_t pipe);
/* Picks the row for the WDR mode already stored in the pipe, so cmos_set_wdr_mode has to come
   first. Returns -1 when no row serves the request, and -2 when init_done is 1 and the running
   mode already fits. Both come after sync_ready is cleared, so even then the next collection
   rebuilds the record. */
int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *req);
/* Just the low six bits of mode count: 0x41 selects the same row as 0x01. An unsupported mode
   returns -1 and leaves the pipe's wdr_mode as it was. */
int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t mode);
int32_t cmos_get_isp_default(int32_t pipe, IspSnsDefault *record);
int32_t cmos_get_isp_black_level(int32_t pipe, IspBlackLevel *record);
/* The record is input as well as output: diff_only is read before the copy overwrites it with 0. A
   caller that wants changed slots alone must set it again before each call. */
int32_t cmos_get_sns_regs_info(int32_t pipe, SnsRegsInfo *out);
void cmos_set_pixel_detect(int32_t pipe, int32_t enable);

/* ---- AE library callbacks ---------------------------------------------- */

int32_t cmos_get_ae_default(int32_t pipe, AeSnsDefault *record);
void cmos_fps_set(int32_t pipe, float fps, AeSnsDefault *ae_default);
void cmos_slow_framerate_set(int32_t pipe, uint32_t req_full_lines, AeSnsDefault *ae_default);
void cmos_inttime_update(int32_t pipe, uint32_t int_time);
void cmos_gains_update(int32_t pipe, uint32_t again, uint32_t dgain);
void cmos_again_calc_table(int32_t pipe, int32_t *again_lin, uint32_t *again_code);
void cmos_dgain_calc_table(int32_t pipe, uint32_t *dgain_lin, uint32_t *dgain_code);
void cmos_get_inttime_max(int32_t pipe, uint32_t unused, const uint32_t *ratio,
                          uint32_t *short_int_time_max, uint32_t *short_int_time_min,
                          uint32_t *long_int_time_max);
void cmos_ae_fswdr_attr_set(int32_t pipe, const AeFswdrAttr *attr);

/* ---- AWB library callback ---------------------------------------------- */

int32_t cmos_get_awb_default(int32_t pipe, AwbSnsDefault *record);

} /* extern "C" */

#endif /* VM415K_SNS_INTERNAL_H */
