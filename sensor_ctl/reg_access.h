/*
 * Register access that the rest of the library uses besides the exported
 * entries of the public header.
 */
#ifndef VM415K_REG_ACCESS_H
#define VM415K_REG_ACCESS_H

#include <stdint.h>

#include "sensor_ctl/vm415k_sensor.h"

namespace vm415k {

/* A sensor quantity written straight to the sensor, register by register,
 * high byte first (defect-pixel detection; everything else goes through the
 * register-sync record). */
void write_sensor_reg(int32_t pipe, const sensor::Reg &reg, uint32_t value);

} /* namespace vm415k */

#endif /* VM415K_REG_ACCESS_H */
