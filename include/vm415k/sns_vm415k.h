/*
 * VM415K sensor library: what the shared object exports.
 *
 * A camera process loads libsns_vm415k.so, takes stSnsVm415kObj, sets each
 * pipe's bus and initial values, and registers the pipe; the platform then
 * drives the pipe through the callback tables handed over at registration.
 */
#ifndef VM415K_SNS_VM415K_H
#define VM415K_SNS_VM415K_H

#include <stdint.h>

#include "vm415k/sns_ae.h"
#include "vm415k/sns_awb.h"
#include "vm415k/sns_isp.h"
#include "vm415k/sns_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Names the shared object exports; everything else in it is hidden. */
#if defined(__GNUC__)
#define SNS_API __attribute__((visibility("default")))
#else
#define SNS_API
#endif

/* The sensor object: the host's entry to the library. */
SNS_API extern const SnsObj stSnsVm415kObj;

/* Per-pipe state records, null while a pipe is not registered. */
SNS_API extern SnsCtx *g_pastVm415k[SNS_PIPE_COUNT];

/* Per-pipe I2C bus numbers: 0 for pipe 0 and 255 for the others at load. */
SNS_API extern SnsBusInfo g_aunVm415kBusInfo[SNS_PIPE_COUNT];

/* Addressing of the register-sync record's slots. */
SNS_API extern const uint8_t vm415k_i2c_addr;  /* 0x60: 7-bit 0x30 in 8-bit form */
SNS_API extern const int32_t vm415k_addr_byte; /* 2 */
SNS_API extern const int32_t vm415k_data_byte; /* 1 */

/* Register access over i2c-dev. */
SNS_API int32_t vm415k_i2c_init(int32_t pipe);
SNS_API int32_t vm415k_i2c_exit(int32_t pipe);
SNS_API int32_t vm415k_read_register(int32_t pipe, uint32_t addr);
SNS_API int32_t vm415k_write_register(int32_t pipe, uint32_t addr, int32_t data);

/* Bring-up. */
SNS_API void vm415k_init(int32_t pipe);
SNS_API int32_t vm415k_exit(int32_t pipe);
SNS_API void vm415k_linear_1080p30_init(int32_t pipe);
SNS_API void vm415k_wdr_1080p30_init(int32_t pipe);
SNS_API void vm415k_default_reg_init(int32_t pipe);
/* Standby and restart do nothing on this sensor and return at once: its
 * output starts with the power-on sequence of vm415k_init and runs until the
 * next one. A host that must stop the output writes 0 to register 0x0100
 * through the sensor object's write entry, and 1 to start it again. */
SNS_API void vm415k_standby(int32_t pipe);
SNS_API void vm415k_restart(int32_t pipe);

/* Real digital gain (1.0 is a gain of 1) to the sensor's coarse/fine code. */
SNS_API int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain);

#ifdef __cplusplus
}
#endif

#endif /* VM415K_SNS_VM415K_H */
