// The virtual sensor's picture from its registers.
#include "sim/camera/sensor_image.h"

#include <algorithm>

namespace simcam {
namespace {

constexpr uint16_t kRegStream = 0x0100;
constexpr uint16_t kRegExpHigh = 0x3e00;
constexpr uint16_t kRegExpMid = 0x3e01;
constexpr uint16_t kRegExpLow = 0x3e02;
constexpr uint16_t kRegShortExpHigh = 0x3e04;
constexpr uint16_t kRegShortExpLow = 0x3e05;
constexpr uint16_t kRegDgainCoarse = 0x3e06;
constexpr uint16_t kRegDgainFine = 0x3e07;
constexpr uint16_t kRegAgain = 0x3e09;
constexpr uint16_t kRegFrameHigh = 0x320e;
constexpr uint16_t kRegFrameLow = 0x320f;

constexpr double kLinesPerSecLinear = 33750.0; // 1125 lines at 30 frames/s
constexpr double kLinesPerSecWdr = 67500.0;    // 2250 lines at 30 frames/s
constexpr double kAgainBoost = 1.81;           // the 0x40 stage
constexpr uint32_t kFrameMargin = 8;           // half-lines

double clip_level(double v)
{
    return std::clamp(v, 0.0, kLevelMax);
}

} // namespace

double again_of_code(uint8_t code)
{
    const double boost = (code & 0x40) != 0 ? kAgainBoost : 1.0;
    // Code 0x5f has the boost bit and a low field of 31, so it gives 1.81 x 32 = 57.92.
    return boost * static_cast<double>((code & 0x1f) + 1);
}

double dgain_of_code(uint8_t coarse, uint8_t fine)
{
    // A fine value of 128 is unity: coarse 0 with fine 128 gives 1.0, coarse 1 with fine 128 gives
    // 2.0, and fine 0 gives no signal at all.
    return static_cast<double>(coarse + 1) * static_cast<double>(fine) / 128.0;
}

SensorSettings decode_settings(const RegRead &reg)
{
    SensorSettings s;
    // The low four bits are sixteenths of a half-line and are dropped by the shift. Bytes 0x00,
    // 0x46, 0x50 form 0x04650, which yields 0x465, or 1125 half-lines.
    const uint32_t exp20 = static_cast<uint32_t>(reg(kRegExpHigh) & 0x0f) << 16 |
                           static_cast<uint32_t>(reg(kRegExpMid)) << 8 | reg(kRegExpLow);
    s.exposure = exp20 >> 4;
    const uint32_t short16 = static_cast<uint32_t>(reg(kRegShortExpHigh)) << 8 | reg(kRegShortExpLow);
    s.short_exposure = short16 >> 4;
    s.again_code = reg(kRegAgain);
    s.again = again_of_code(s.again_code);
    s.dgain_coarse = reg(kRegDgainCoarse);
    s.dgain_fine = reg(kRegDgainFine);
    s.dgain = dgain_of_code(s.dgain_coarse, s.dgain_fine);
    s.frame_lines = static_cast<uint32_t>(reg(kRegFrameHigh)) << 8 | reg(kRegFrameLow);
    // Requiring a frame length here also protects expose, which divides by frame_lines once
    // streaming is true.
    s.streaming = (reg(kRegStream) & 0x01) != 0 && s.frame_lines != 0;
    return s;
}

double line_rate(bool wdr)
{
    return wdr ? kLinesPerSecWdr : kLinesPerSecLinear;
}

double halfline_us(bool wdr)
{
    // Gives about 14.81 us in linear mode and 7.41 us in WDR, so the same register value
    // integrates half as long in WDR.
    return 1e6 / (2.0 * line_rate(wdr));
}

Frame expose(const SensorSettings &s, bool wdr, double radiance)
{
    Frame f;
    f.streaming = s.streaming;
    if (!s.streaming) {
        return f;
    }
    const uint32_t frame_half = 2 * s.frame_lines;
    // The comparison keeps the unsigned subtraction from wrapping for tiny frames. 1125 lines are
    // 2250 half-lines, of which at most 2242 can integrate.
    const uint32_t longest = frame_half > kFrameMargin ? frame_half - kFrameMargin : 0;
    f.exposure = static_cast<double>(std::min(s.exposure, longest));
    f.exposure_us = f.exposure * halfline_us(wdr);
    f.gain = s.again * s.dgain;
    f.fps = line_rate(wdr) / static_cast<double>(s.frame_lines);
    const double per_us = radiance * kRadiancePerMs / 1000.0;
    // In linear mode 675 half-lines last 10000 us, so radiance 1 at gain 1 gives level 10;
    // anything above kLevelMax saturates.
    f.level = clip_level(per_us * f.exposure_us * f.gain);
    // The short frame shares the long frame's gain and limit and differs only in exposure. In
    // linear mode its fields stay 0, whatever its registers hold.
    if (wdr) {
        f.short_exposure = static_cast<double>(std::min(s.short_exposure, longest));
        f.short_exposure_us = f.short_exposure * halfline_us(wdr);
        f.short_level = clip_level(per_us * f.short_exposure_us * f.gain);
    }
    return f;
}

} // namespace simcam
