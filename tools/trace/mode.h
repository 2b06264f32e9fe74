// The image mode a trace is decoded in: a row of the sensor description's
// mode table, never a copy of its facts. A trace tells linear from 2-to-1
// line WDR (the short frame's registers), not one size of a mode from
// another: where it says only that, the mode is the first row of its kind.
#ifndef VM415K_TOOLS_TRACE_MODE_H
#define VM415K_TOOLS_TRACE_MODE_H

#include <cstdint>
#include <string>

#include "sensor_ctl/vm415k_sensor.h"

namespace vmtrace {

namespace sns = vm415k::sensor;

// The first row with (or without) a short frame.
const sns::SensorMode *mode_of_short_frame(bool short_frame);

// The rows' command-line names joined by sep ("linear|wdr").
std::string mode_names(const char *sep);

// A span of lines in seconds at the mode's line rate.
inline double lines_s(double lines, const sns::SensorMode &mode)
{
    return lines / static_cast<double>(mode.timing.lines_per_sec);
}

// The mode's line rate.
inline double lines_per_sec(const sns::SensorMode &mode)
{
    return static_cast<double>(mode.timing.lines_per_sec);
}

} // namespace vmtrace

#endif
