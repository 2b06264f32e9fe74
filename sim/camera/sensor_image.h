// The virtual VM415K's picture: what its registers make of the light of a
// scene. The register file is the one the virtual bus holds (sim/bus), or any
// other (a trace replayed into an array), read through a function.
//
// The sensor as modelled here:
// - It streams only once 0x0100 holds 1 (bit 0) and a frame length is set.
// - Exposure of the long (or only) frame: the 20-bit value of 0x3e00 bits 3..0,
//   0x3e01 and 0x3e02 is the exposure in half-lines times 16. The short frame
//   of 2-to-1 line WDR: 0x3e04 and 0x3e05, 16 bits, the same way.
// - Analogue gain from the 0x3e09 code: bit 6 selects the 1.81x stage, bits
//   4..0 are a coarse multiplier minus one (codes 0x00, 0x40, 0x41, 0x43,
//   0x47, 0x4f and 0x5f are the steps 1.0 to 57.92).
// - Digital gain from 0x3e06 (coarse) and 0x3e07 (fine): (coarse + 1) x fine / 128.
// - Frame length in lines from 0x320e (high) and 0x320f (low); the line rate
//   is fixed by the mode: 33750 lines/s linear, 67500 lines/s in WDR.
// - A frame cannot integrate longer than itself less 8 half-lines.
// - The level of a uniform scene is its radiance times exposure times gain,
//   clipped to the 10-bit range 0..1023.
//
// It decodes the registers on its own, from the sensor's data sheet, and
// deliberately not through the library's sensor description
// (sensor_ctl/vm415k_sensor.h): as the tests' oracle it must not share a
// mistake with the code it judges.
#ifndef VM415K_SIM_CAMERA_SENSOR_IMAGE_H
#define VM415K_SIM_CAMERA_SENSOR_IMAGE_H

#include <cstdint>
#include <functional>

namespace simcam {

constexpr double kLevelMax = 1023.0; // 10-bit samples

// Radiance unit of the scenes: the level one millisecond of exposure at gain
// 1 gives.
constexpr double kRadiancePerMs = 1.0;

using RegRead = std::function<uint8_t(uint16_t addr)>;

// The register values that shape the picture, decoded.
struct SensorSettings {
    bool streaming = false;       // 0x0100 bit 0, and a frame length set
    uint32_t exposure = 0;        // half-lines, long (or only) frame, as programmed
    uint32_t short_exposure = 0;  // half-lines, WDR short frame, as programmed
    uint8_t again_code = 0;       // 0x3e09
    double again = 1.0;
    uint8_t dgain_coarse = 0;     // 0x3e06
    uint8_t dgain_fine = 0;       // 0x3e07
    double dgain = 0.0;
    uint32_t frame_lines = 0;     // 0x320e/0x320f
};

SensorSettings decode_settings(const RegRead &reg);

// The sensor's analogue-gain steps: the 0x3e09 codes, rising from 1.0.
constexpr uint8_t kAgainStepCodes[] = {0x00, 0x40, 0x41, 0x43, 0x47, 0x4f, 0x5f};

// Analogue gain of a 0x3e09 code; digital gain of a coarse/fine pair.
double again_of_code(uint8_t code);
double dgain_of_code(uint8_t coarse, uint8_t fine);

// Lines per second of the mode, and the length of one half-line in us.
double line_rate(bool wdr);
double halfline_us(bool wdr);

// One frame of a uniform scene.
struct Frame {
    bool streaming = false;
    double level = 0.0;          // long (or only) frame, what the statistics see
    double short_level = 0.0;    // WDR short frame
    double exposure = 0.0;       // half-lines that integrated (long frame)
    double exposure_us = 0.0;
    double short_exposure = 0.0; // half-lines (WDR)
    double short_exposure_us = 0.0;
    double gain = 0.0;           // analogue x digital
    double fps = 0.0;            // frame rate the frame length gives
};

Frame expose(const SensorSettings &s, bool wdr, double radiance);

} // namespace simcam

#endif
