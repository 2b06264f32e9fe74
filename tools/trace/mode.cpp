#include "tools/trace/mode.h"

#include <cstring>

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

// A row of the sensor description's mode table, as the decoder uses it. The
// frame-rate range gives the frame lengths: the standard frame at the top
// rate, the slowest at the lowest.
constexpr ModeFacts facts_of(const char *name, const sns::SensorMode &row)
{
    return {name,
            static_cast<double>(row.timing.lines_per_sec),
            row.timing.frame_lines,
            sns::slowest_frame_lines(row),
            row.exposure_margin,
            sns::has_short_frame(row),
            row.power_on,
            row.power_on_count,
            row.name};
}

constexpr ModeFacts kLinear = facts_of("linear", sns::kModeLinear1080p30);
constexpr ModeFacts kWdr = facts_of("wdr", sns::kModeWdr1080p30);

static_assert(kLinear.frame_lines_min == 1125 && kLinear.frame_lines_max == 13500, "linear: 30 to 2.5 fps");
static_assert(kWdr.frame_lines_min == 2250 && kWdr.frame_lines_max == 4500, "wdr: 30 to 15 fps");
static_assert(!kLinear.short_frame && kWdr.short_frame && kWdr.power_on == nullptr, "the rows the decoder expects");

} // namespace

const ModeFacts &mode_facts(Mode mode)
{
    return mode == Mode::Wdr ? kWdr : kLinear;
}

bool mode_of_name(const char *name, Mode &mode)
{
    if (std::strcmp(name, "linear") == 0) {
        mode = Mode::Linear;
        return true;
    }
    if (std::strcmp(name, "wdr") == 0) {
        mode = Mode::Wdr;
        return true;
    }
    return false;
}

} // namespace vmtrace
