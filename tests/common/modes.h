// The sensor description's modes as the tests name them: a tool holds a row
// of kModes, and so does a test's case.
#ifndef VM415K_TESTS_COMMON_MODES_H
#define VM415K_TESTS_COMMON_MODES_H

#include "sensor_ctl/vm415k_sensor.h"

namespace vt {

using Mode = const vm415k::sensor::SensorMode *;
inline constexpr Mode kLinear = &vm415k::sensor::kModeLinear1080p30;
inline constexpr Mode kWdr = &vm415k::sensor::kModeWdr1080p30;

} // namespace vt

#endif
