/*
 * VM415K sensor library: declarations shared by the library's subsystems.
 * Not installed; the platform sees only the tables these functions fill.
 */
#ifndef VM415K_SNS_INTERNAL_H
#define VM415K_SNS_INTERNAL_H

#include <stdint.h>

#include "sensor_ctl/vm415k_sensor.h"
#include "sensor_object/diag_catalogue.h"
#include "sensor_object/module_data.h"
#include "sensor_object/sync_layout.h"
#include "vm415k/sns_layout_check.h"
#include "vm415k/sns_vm415k.h"

/* Marks the definition of an exported function (the public header already
 * marks every exported name; this keeps the definition self-explaining). */
#define SNS_EXPORT __attribute__((visibility("default")))

/* printf-style checking of the diagnostic helpers. */
#define SNS_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

extern "C" {

/* ---- ISP firmware callbacks -------------------------------------------- */

void sensor_global_init(int32_t pipe);
int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *req);
int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t mode);
int32_t cmos_get_isp_default(int32_t pipe, IspSnsDefault *record);
int32_t cmos_get_isp_black_level(int32_t pipe, IspBlackLevel *record);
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

namespace vm415k {

constexpr uint32_t kWdrModeLinear = 0;
constexpr uint32_t kWdrMode2To1Line = 3;
constexpr uint8_t kImageModeLinear1080p30 = 1;
constexpr uint8_t kImageModeWdr1080p30 = 2;
/* Standard frame lengths of the two image modes, in half-lines. */
constexpr uint32_t kFullLinesStdLinear = 2 * sensor::kLinear1080p30.frame_lines;
constexpr uint32_t kFullLinesStdWdr = 2 * sensor::kWdr1080p30.frame_lines;

/* True for a pipe index the per-pipe tables hold (0 to 3). */
constexpr bool pipe_in_range(int32_t pipe)
{
    return pipe >= 0 && pipe < SNS_PIPE_COUNT;
}

/*
 * The pipe's state record, or null when the pipe is not registered. A pipe
 * index outside 0 to 3 has no state record either, so every callback that
 * checks for its state refuses such a pipe the same way as an unregistered one.
 */
inline SnsCtx *pipe_ctx(int32_t pipe)
{
    return pipe_in_range(pipe) ? g_pastVm415k[pipe] : nullptr;
}

/* One diagnostic line on standard error: "[Func]:%s [Line]:%d [Info]:" + text.
 * The only place a diagnostic line is formed; call report<entry>() instead. */
void report_line(const char *func, int line, const char *fmt, ...) SNS_PRINTF(3, 4);

/* The diagnostic line of a catalogue entry, with the arguments its text
 * takes (checked at compile time). */
template <const diag::Message &M, typename... Args>
void report(Args... args)
{
    static_assert(diag::arguments_fit<Args...>(M.text), "the arguments must fit the message's conversions");
    if constexpr (sizeof...(Args) == 0) {
        report_line(M.func, M.line, "%s", M.text);
    } else {
        report_line(M.func, M.line, M.text, args...);
    }
}

/*
 * Refuses a pipe index outside 0 to 3 at an entry point that needs no state
 * record: prints the entry's "Invalid pipe %d!" and returns false.
 */
template <const diag::Message &M>
bool check_pipe(int32_t pipe)
{
    if (pipe_in_range(pipe)) {
        return true;
    }
    report<M>(static_cast<int>(pipe));
    return false;
}

/* One plain line on standard output (mode banners). */
void print_line(const char *text);

/* A sensor quantity written straight to the sensor, register by register,
 * high byte first (defect-pixel detection; everything else goes through the
 * register-sync record). */
void write_sensor_reg(int32_t pipe, const sensor::Reg &reg, uint32_t value);

} /* namespace vm415k */

/* The catalogue's entries by their short name, in every file of the library. */
namespace diag = vm415k::diag;

#endif /* VM415K_SNS_INTERNAL_H */
