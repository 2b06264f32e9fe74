/* Files that export the sensor library's names with other things behind
 * them, as a wrong --lib could: each must be refused before use. */
#include <stdint.h>

#define PTRS(n) void *n[4]

#if defined(LOOKALIKE_SMALL_OBJECT)
/* The sensor object as an 8-byte string. */
const char stSnsVm415kObj[8] = "vm415k";

#elif defined(LOOKALIKE_DATA_FOR_CODE)
/* Every data object the right size, but a function name names data. */
const void *const stSnsVm415kObj[9] = {0};
void *g_pastVm415k[4];
uint8_t g_aunVm415kBusInfo[4];
const uint8_t vm415k_i2c_addr = 0x60;
const int32_t vm415k_addr_byte = 2;
const int32_t vm415k_data_byte = 1;
int32_t vm415k_i2c_init(int32_t pipe) { return pipe; }
int32_t vm415k_i2c_exit(int32_t pipe) { return pipe; }
const int32_t vm415k_read_register = 0;

#elif defined(LOOKALIKE_SHORT_TABLE)
/* A sensor object of the right kind but another size: four pipes' worth of
 * bus numbers as 32-bit words. */
const void *const stSnsVm415kObj[9] = {0};
void *g_pastVm415k[4];
uint32_t g_aunVm415kBusInfo[4];

#else
/* Nothing of its own: every name comes from a dependency. */
int lookalike_nothing;
#endif
