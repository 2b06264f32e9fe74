#include "tools/trace/mode.h"

#include <cstring>

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

// The frame length the library programs for a frame rate: the line rate over
// the rate, truncated to whole lines.
constexpr uint32_t frame_lines_at(const sns::ModeTiming &t, float fps)
{
    return static_cast<uint32_t>(t.lines_per_sec / fps);
}

constexpr ModeFacts facts_of(const char *name, const sns::ModeTiming &t, uint32_t margin,
                             const sns::RegWrite *power_on, uint32_t power_on_count)
{
    return {name,
            static_cast<double>(t.lines_per_sec),
            frame_lines_at(t, t.fps_max),
            frame_lines_at(t, t.fps_min),
            margin,
            t.short_lines_per_sec > 0.0f,
            power_on,
            power_on_count};
}

constexpr ModeFacts kLinear = facts_of("linear", sns::kLinear1080p30, sns::kExposureMarginLinear,
                                       sns::kPowerOnLinear1080p30, sns::kPowerOnLinear1080p30Count);
constexpr ModeFacts kWdr = facts_of("wdr", sns::kWdr1080p30, sns::kExposureMarginWdr, nullptr, 0);

static_assert(kLinear.frame_lines_min == 1125 && kLinear.frame_lines_max == 13500, "linear: 30 to 2.5 fps");
static_assert(kWdr.frame_lines_min == 2250 && kWdr.frame_lines_max == 4500, "wdr: 30 to 15 fps");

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
