// Every value the library keeps between calls, in one place. Calls for one
// pipe must not overlap; calls for different pipes may, and then touch only
// their own entries of the per-pipe tables. The two values at the end are
// shared by all pipes and are read and written without a lock.
#include "sensor_object/sns_internal.h"

extern "C" {

// The pipe's state record, null while the pipe is not registered. Written by
// registration and unregistration; read by every callback. Exported.
SNS_EXPORT constinit SnsCtx *g_pastVm415k[SNS_PIPE_COUNT] = {};

// The pipe's I2C bus number. Written by sensor_set_bus_info; read by the bus
// open and by each build of the register-sync record. Bus 0 for pipe 0; 255
// (no such bus on the board) for the others until set. Exported.
SNS_EXPORT constinit SnsBusInfo g_aunVm415kBusInfo[SNS_PIPE_COUNT] = {{0}, {255}, {255}, {255}};

} // extern "C"

namespace vm415k {

// The host's initial values. Written by sensor_set_init; read by the AE and
// AWB default records.
constinit SnsInitValues g_astInitValues[SNS_PIPE_COUNT] = {};

// The pipe's open i2c-dev descriptor, -1 while closed. Written by the bus open
// and close; read by every register access.
constinit int32_t g_as32I2cFd[SNS_PIPE_COUNT] = {-1, -1, -1, -1};

// The AE library's FSWDR mode, kept for the life of the module (the pipe need
// not be registered). Written by cmos_ae_fswdr_attr_set; read by the AE
// default record and the WDR exposure limits.
constinit int32_t g_as32FswdrMode[SNS_PIPE_COUNT] = {0, 0, 0, 0};

// ---- shared by all pipes ----------------------------------------------------

// The WDR short frame's exposure limit in half-lines: the last WDR frame rate
// of any pipe sets it. Written by cmos_fps_set; read by the AE default record,
// cmos_fps_set, cmos_slow_framerate_set and the WDR exposure limits. 272 is
// what a WDR frame rate of 30 leaves behind.
constinit uint32_t g_u32ShortMaxLines = 272;

// Non-zero: the next WDR exposure update goes to the short frame, 0: to the
// long one. The AE library hands the two frames' exposures over in turn, and
// the WDR exposure updates of all pipes take turns on this one flag; the
// first after load goes to the short frame. Written and read by
// cmos_inttime_update only.
constinit uint32_t g_bWdrShortNext = 1;

} // namespace vm415k
