/*
 * The library's module data: everything that lives beyond one call. Defined
 * in module_data.cpp, the one owner; the comments there say who writes and
 * who reads each value. Loading the library runs no code: every value starts
 * as a constant.
 */
#ifndef VM415K_MODULE_DATA_H
#define VM415K_MODULE_DATA_H

#include <stdint.h>

#include "sensor_ctl/pipe_state.h"
#include "vm415k/sns_vm415k.h"

/* Exported, and so declared in the public header: g_pastVm415k (the pipes'
 * state records) and g_aunVm415kBusInfo (the pipes' bus numbers). */

namespace vm415k {

/* ---- per pipe ------------------------------------------------------------- */

extern SnsInitValues g_astInitValues[SNS_PIPE_COUNT];
/* g_as32I2cFd, the pipes' bus descriptors, is declared in
 * sensor_ctl/pipe_state.h for the register access below this floor. */
extern int32_t g_as32FswdrMode[SNS_PIPE_COUNT];

/* ---- shared by all pipes ------------------------------------------------------ */

extern uint32_t g_u32ShortMaxLines;
extern uint32_t g_bWdrShortNext;

} /* namespace vm415k */

#endif /* VM415K_MODULE_DATA_H */
