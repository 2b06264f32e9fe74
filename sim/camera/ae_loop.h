// A simple auto-exposure loop in the AE library's place, built on the limits
// and resolutions of the AE default record the sensor library gave it.
//
// Every frame it compares the measured level with the target and scales the
// exposure-gain product towards it: exposure first, up to the frame's
// exposure maximum, then analogue gain, then digital gain. Gains are taken at
// the steps the sensor library's quantising callbacks allow (rounded up, so
// that the exposure can make up the rest exactly). A scene too dark even for
// the longest exposure at the highest gain stretches the frame
// (cmos_slow_framerate_set, linear mode); once the light is back the asked
// frame rate returns (cmos_fps_set). In 2-to-1 line WDR the long exposure is
// held to what cmos_get_inttime_max allows at the loop's exposure ratio, and
// the short exposure follows the long one at that ratio.
#ifndef VM415K_SIM_CAMERA_AE_LOOP_H
#define VM415K_SIM_CAMERA_AE_LOOP_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vm415k/sns_ae.h"
#include "vm415k/sns_types.h"

namespace simcam {

struct AeConfig {
    double target = 400.0;     // 10-bit mean level
    float fps = 30.0f;         // frame rate asked for
    bool wdr = false;
    uint32_t wdr_ratio = 1024; // long / short in 1/64: 16x
    double hold_band = 0.02;   // no change while within 2 % of the target
};

// What the loop handed to the sensor library last.
struct AeOutput {
    uint32_t exposure = 0;       // half-lines (long frame in WDR)
    uint32_t short_exposure = 0; // half-lines, WDR
    uint32_t again = 128;        // 1/128, as handed to cmos_gains_update
    uint32_t dgain = 128;
    uint32_t full_lines = 0;     // half-lines the frame has
    bool stretched = false;      // frame lengthened by cmos_slow_framerate_set
};

struct AeLoop {
    AeConfig cfg;
    int32_t pipe = 0;
    AeSnsCallbacks cb{};
    std::unique_ptr<AeSnsDefault> def; // the AE library's own record
    std::vector<uint32_t> again_steps; // 1/1024, rising
    std::vector<uint32_t> dgain_steps; // 1/1024, rising
    uint32_t exp_max_std = 0;          // exposure maximum at the asked frame rate
    uint32_t frame_margin = 0;         // frame length less exposure maximum
    uint32_t last_stretch_request = 0;
    double product = 0.0;              // exposure (half-lines) x gain last handed over
    AeOutput out;
};

// Asks for the AE default record (the platform's step of the same name).
int32_t ae_get_default(AeLoop &ae, int32_t pipe, const AeSnsCallbacks &cb, const AeConfig &cfg);

// Sets the asked frame rate, learns the gain steps and hands over the start
// values: the longest exposure of the frame at gain 1.
void ae_start(AeLoop &ae);

// A new frame rate asked for (also ends a stretched frame).
void ae_set_fps(AeLoop &ae, float fps);

// One frame's statistics: the mean level of the (long) frame. No frame (the
// sensor not streaming) changes nothing.
void ae_frame(AeLoop &ae, bool have_frame, double level);

} // namespace simcam

#endif
