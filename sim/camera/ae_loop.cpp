#include "sim/camera/ae_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/camera/sensor_image.h"

namespace simcam {
namespace {

constexpr uint32_t kGainOne = 1024;      // the quantising callbacks' unit
constexpr uint32_t kAeGainOne = 128;     // the update callbacks' unit
constexpr uint32_t kRatioOne = 64;
constexpr double kMaxStepUp = 8.0;       // per frame
constexpr double kMaxStepDown = 1.0 / 8.0;
constexpr double kSaturatedStep = 0.25;  // the true level of a clipped frame is unknown
constexpr uint32_t kAgainProbeStep = 8;  // 1/1024

uint32_t quantise_again(AeLoop &ae, uint32_t lin)
{
    int32_t v = static_cast<int32_t>(std::min<uint32_t>(lin, INT32_MAX));
    uint32_t code = 0;
    ae.cb.again_calc_table(ae.pipe, &v, &code);
    return static_cast<uint32_t>(v);
}

uint32_t quantise_dgain(AeLoop &ae, uint32_t lin)
{
    uint32_t code = 0;
    ae.cb.dgain_calc_table(ae.pipe, &lin, &code);
    return lin;
}

// The steps the quantising callbacks allow between gain 1 and the limit.
std::vector<uint32_t> probe_steps(AeLoop &ae, uint32_t limit, uint32_t step, bool analogue)
{
    std::vector<uint32_t> steps;
    for (uint32_t v = kGainOne; v <= limit; v += step) {
        const uint32_t q = analogue ? quantise_again(ae, v) : quantise_dgain(ae, v);
        if (q >= kGainOne && q <= limit && (steps.empty() || q > steps.back())) {
            steps.push_back(q);
        }
    }
    if (steps.empty()) {
        steps.push_back(kGainOne);
    }
    return steps;
}

// The smallest step at or above the need, or the top step.
uint32_t step_at_or_above(const std::vector<uint32_t> &steps, double need)
{
    for (uint32_t s : steps) {
        if (static_cast<double>(s) >= need) {
            return s;
        }
    }
    return steps.back();
}

double max_gain(const AeLoop &ae)
{
    return static_cast<double>(ae.again_steps.back()) / kGainOne * static_cast<double>(ae.dgain_steps.back()) / kGainOne;
}

// The longest long-frame exposure of the frame as it stands now.
uint32_t exposure_max(AeLoop &ae)
{
    uint32_t emax = ae.def->int_time_max;
    if (ae.cfg.wdr) {
        uint32_t ratio = ae.cfg.wdr_ratio;
        uint32_t short_max = 0;
        uint32_t short_min = 0;
        uint32_t long_max = UINT32_MAX; // written only in some FSWDR modes
        ae.cb.get_inttime_max(ae.pipe, 0, &ratio, &short_max, &short_min, &long_max);
        const uint64_t by_short = static_cast<uint64_t>(short_max) * ae.cfg.wdr_ratio / kRatioOne;
        emax = static_cast<uint32_t>(std::min<uint64_t>({emax, by_short, long_max}));
    }
    return emax;
}

void short_limits(AeLoop &ae, uint32_t &short_min, uint32_t &short_max)
{
    uint32_t ratio = ae.cfg.wdr_ratio;
    uint32_t long_max = UINT32_MAX;
    short_min = 1;
    short_max = 1;
    ae.cb.get_inttime_max(ae.pipe, 0, &ratio, &short_max, &short_min, &long_max);
}

// Lengthens the frame so that the exposure can reach 'exposure', or brings
// the asked frame rate back when the normal frame is enough (linear mode).
void fit_frame(AeLoop &ae, double exposure)
{
    if (ae.cfg.wdr) {
        // The short-frame limit, set by the frame rate, bounds both frames:
        // a longer frame gives no longer exposure.
        return;
    }
    if (exposure <= static_cast<double>(ae.exp_max_std)) {
        if (ae.out.stretched) {
            ae_set_fps(ae, ae.cfg.fps);
        }
        return;
    }
    const double want = std::ceil(exposure) + ae.frame_margin;
    const uint32_t request = static_cast<uint32_t>(std::min(want, static_cast<double>(ae.def->full_lines_max)));
    if (!ae.out.stretched || request != ae.last_stretch_request) {
        ae.cb.slow_framerate_set(ae.pipe, request, ae.def.get());
        ae.last_stretch_request = request;
        ae.out.stretched = true;
        ae.out.full_lines = ae.def->full_lines;
    }
}

// Hands exposure and gains over as the AE library does.
void hand_over(AeLoop &ae, uint32_t exposure, uint32_t short_exposure, uint32_t again_lin, uint32_t dgain_lin)
{
    if (ae.cfg.wdr) {
        // The sensor library takes the two frames' exposures in turn, short first.
        ae.cb.inttime_update(ae.pipe, short_exposure);
        ae.cb.inttime_update(ae.pipe, exposure);
    } else {
        ae.cb.inttime_update(ae.pipe, exposure);
    }
    const uint32_t again = again_lin * kAeGainOne / kGainOne;
    const uint32_t dgain = dgain_lin * kAeGainOne / kGainOne;
    ae.cb.gains_update(ae.pipe, again, dgain);
    ae.out.exposure = exposure;
    ae.out.short_exposure = short_exposure;
    ae.out.again = again;
    ae.out.dgain = dgain;
    ae.product = static_cast<double>(exposure) * static_cast<double>(again_lin) / kGainOne *
                 static_cast<double>(dgain_lin) / kGainOne;
}

uint32_t res_round(const AeLoop &ae, double exposure)
{
    const double res = ae.def->int_time_res >= 1.0f ? static_cast<double>(ae.def->int_time_res) : 1.0;
    return static_cast<uint32_t>(std::lround(exposure / res) * static_cast<long>(res));
}

// Exposure first, then analogue gain, then digital gain.
void apply_product(AeLoop &ae, double product)
{
    const double gmax = max_gain(ae);
    fit_frame(ae, product / gmax);
    const uint32_t emin = ae.def->int_time_min;
    const uint32_t emax = std::max(emin, exposure_max(ae));
    product = std::clamp(product, static_cast<double>(emin), static_cast<double>(emax) * gmax);

    uint32_t again_lin = kGainOne;
    uint32_t dgain_lin = kGainOne;
    const double gain = product / emax;
    if (gain > 1.0) {
        const double again_top = static_cast<double>(ae.again_steps.back());
        // The least digital gain that lets the analogue gain cover the rest.
        dgain_lin = quantise_dgain(ae, step_at_or_above(ae.dgain_steps, gain * kGainOne * kGainOne / again_top));
        again_lin = quantise_again(ae, step_at_or_above(ae.again_steps, gain * kGainOne * kGainOne / dgain_lin));
    } else {
        again_lin = quantise_again(ae, kGainOne);
        dgain_lin = quantise_dgain(ae, kGainOne);
    }
    const double g = static_cast<double>(again_lin) / kGainOne * static_cast<double>(dgain_lin) / kGainOne;
    const uint32_t exposure = std::clamp(res_round(ae, product / g), emin, emax);

    uint32_t short_exposure = 0;
    if (ae.cfg.wdr) {
        uint32_t short_min = 1;
        uint32_t short_max = 1;
        short_limits(ae, short_min, short_max);
        const double s = std::round(static_cast<double>(exposure) * kRatioOne / ae.cfg.wdr_ratio);
        short_exposure = std::clamp(static_cast<uint32_t>(s), short_min, std::max(short_min, short_max));
    }
    hand_over(ae, exposure, short_exposure, again_lin, dgain_lin);
}

} // namespace

int32_t ae_get_default(AeLoop &ae, int32_t pipe, const AeSnsCallbacks &cb, const AeConfig &cfg)
{
    ae.cfg = cfg;
    ae.pipe = pipe;
    ae.cb = cb;
    ae.def = std::make_unique<AeSnsDefault>();
    std::memset(ae.def.get(), 0, sizeof *ae.def);
    return ae.cb.get_ae_default(pipe, ae.def.get());
}

void ae_set_fps(AeLoop &ae, float fps)
{
    ae.cfg.fps = fps;
    ae.cb.fps_set(ae.pipe, fps, ae.def.get());
    ae.exp_max_std = ae.def->int_time_max;
    ae.frame_margin = ae.def->full_lines - ae.def->int_time_max;
    ae.out.full_lines = ae.def->full_lines;
    ae.out.stretched = false;
    ae.last_stretch_request = 0;
}

void ae_start(AeLoop &ae)
{
    ae_set_fps(ae, ae.cfg.fps);
    const uint32_t again_limit = quantise_again(ae, ae.def->again_max * (kGainOne / kAeGainOne));
    const uint32_t dgain_limit = quantise_dgain(ae, ae.def->dgain_max * (kGainOne / kAeGainOne));
    ae.again_steps = probe_steps(ae, again_limit, kAgainProbeStep, true);
    ae.dgain_steps = probe_steps(ae, dgain_limit, kAgainProbeStep, false);
    apply_product(ae, static_cast<double>(exposure_max(ae)));
}

void ae_frame(AeLoop &ae, bool have_frame, double level)
{
    if (!have_frame) {
        return;
    }
    const double target = ae.cfg.target;
    if (std::fabs(level / target - 1.0) <= ae.cfg.hold_band) {
        return;
    }
    double step;
    if (level >= kLevelMax) {
        step = kSaturatedStep;
    } else if (level <= 0.0) {
        step = kMaxStepUp;
    } else {
        step = std::clamp(target / level, kMaxStepDown, kMaxStepUp);
    }
    apply_product(ae, ae.product * step);
}

} // namespace simcam
