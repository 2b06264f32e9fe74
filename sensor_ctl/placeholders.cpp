// Placeholder bodies until register access and bring-up are written.
#include "sensor_object/sns_internal.h"

extern "C" {
// Spell out -1 for every pipe: an omitted entry would be 0, a valid descriptor that counts as
// open.
constinit int32_t g_as32I2cFd[SNS_PIPE_COUNT] = {-1, -1, -1, -1};

SNS_EXPORT int32_t vm415k_i2c_init(int32_t) { return -1; }
SNS_EXPORT int32_t vm415k_i2c_exit(int32_t) { return -1; }
// A register byte is 0 to 255, so -1 cannot pass for one.
SNS_EXPORT int32_t vm415k_read_register(int32_t, uint32_t) { return -1; }
// Drops the write yet returns 0, the result for a closed bus.
SNS_EXPORT int32_t vm415k_write_register(int32_t, uint32_t, int32_t) { return 0; }
SNS_EXPORT void vm415k_init(int32_t) {}
SNS_EXPORT int32_t vm415k_exit(int32_t) { return -1; }
SNS_EXPORT void vm415k_linear_1080p30_init(int32_t) {}
SNS_EXPORT void vm415k_wdr_1080p30_init(int32_t) {}
SNS_EXPORT void vm415k_default_reg_init(int32_t) {}
SNS_EXPORT void vm415k_standby(int32_t) {}
SNS_EXPORT void vm415k_restart(int32_t) {}
}
