#include "tools/sim_camera/output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "sim/camera/trace.h"

namespace simcam {
namespace {

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    char text[1024];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

double gain_db(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : 0.0;
}

bool wdr(const RunConfig &cfg)
{
    return cfg.mode == Mode::Wdr;
}

const char *phase_name(Phase p)
{
    switch (p) {
    case Phase::Setup: return "set-up (the firmware's own descriptor)";
    case Phase::BringUp: return "bring-up (vm415k_init)";
    case Phase::Start: return "stream start by the host";
    case Phase::Frame: return "frame";
    case Phase::Teardown: return "shut-down (vm415k_exit)";
    }
    return "?";
}

} // namespace

std::string frame_table(const PipeRun &pr, const RunConfig &cfg)
{
    std::string out = fmt("pipe %d on bus %u: %s mode, scene %s, target %.0f\n", pr.pipe, pr.bus,
                          mode_name(cfg.mode), describe_scene(cfg.scene).c_str(), cfg.target);
    out += wdr(cfg) ? "frame   scene   level target  long lines    long us short lines   short us"
                    : "frame   scene   level target  exp lines     exp us";
    out += "  again  dgain    gain     dB  lines    fps writes\n";
    for (const FrameRecord &f : pr.frames) {
        const Frame &im = f.image;
        out += fmt("%5d %7.2f ", f.frame, f.scene);
        out += im.streaming ? fmt("%7.1f", im.level) : std::string("      -");
        out += fmt(" %6.0f %10.1f %10.1f", f.target, im.exposure / 2.0, im.exposure_us);
        if (wdr(cfg)) {
            out += fmt(" %11.1f %10.1f", im.short_exposure / 2.0, im.short_exposure_us);
        }
        const double gain = f.regs.again * f.regs.dgain;
        out += fmt(" %6.3f %6.3f %7.3f %6.2f %6u", f.regs.again, f.regs.dgain, gain, gain_db(gain), f.regs.frame_lines);
        out += im.streaming ? fmt(" %6.2f", im.fps) : std::string("      -");
        out += fmt(" %6u\n", f.bus_writes);
    }
    return out;
}

std::string summary(const PipeRun &pr, const RunConfig &cfg)
{
    std::string out = fmt("summary of pipe %d (bus %u), %s, scene %s, target %.0f, band +-%.0f %%:\n", pr.pipe, pr.bus,
                          mode_name(cfg.mode), describe_scene(cfg.scene).c_str(), cfg.target, kSettleBand * 100.0);
    for (const Segment &s : pr.segments) {
        const double scene = scene_radiance(cfg.scene, s.start, cfg.frames);
        out += fmt("  %s at frame %d (scene %g): ", s.start == 0 ? "start" : "change", s.start, scene);
        if (s.settled) {
            out += fmt("settled after %d frame%s; steady-state error %+.2f %% mean, %.2f %% at most\n", s.settle_frames,
                       s.settle_frames == 1 ? "" : "s", s.mean_error * 100.0, s.max_error * 100.0);
        } else {
            out += fmt("not settled within %d frames\n", s.end - s.start);
        }
    }
    unsigned writes = 0;
    unsigned most = 0;
    unsigned stretched = 0;
    for (const FrameRecord &f : pr.frames) {
        writes += f.bus_writes;
        most = std::max(most, f.bus_writes);
        stretched += f.ae.stretched ? 1u : 0u;
    }
    const size_t frames = pr.frames.size();
    out += fmt("  bus transactions: bring-up %u", pr.bringup_transactions);
    if (pr.start_transactions > 0) {
        out += fmt(" (+%u by the host to start the stream)", pr.start_transactions);
    }
    out += fmt("; frames %u in %zu (%.2f per frame, at most %u)\n", writes, frames,
               frames ? static_cast<double>(writes) / static_cast<double>(frames) : 0.0, most);
    if (stretched > 0) {
        out += fmt("  frame stretched for the dark in %u of %zu frames\n", stretched, frames);
    }
    return out;
}

std::string csv(const RunResult &result, const RunConfig &cfg)
{
    std::string out = "pipe,bus,frame,scene,streaming,level,target,exposure_lines,exposure_us,short_exposure_lines,"
                      "short_exposure_us,again,dgain,gain,gain_db,frame_lines,fps,bus_writes\n";
    for (const PipeRun &pr : result.pipes) {
        for (const FrameRecord &f : pr.frames) {
            const Frame &im = f.image;
            const double gain = f.regs.again * f.regs.dgain;
            out += fmt("%d,%u,%d,%g,%d,%.3f,%g,%.1f,%.3f,%.1f,%.3f,%.6f,%.6f,%.6f,%.4f,%u,%.4f,%u\n", pr.pipe, pr.bus,
                       f.frame, f.scene, im.streaming ? 1 : 0, im.level, f.target, im.exposure / 2.0, im.exposure_us,
                       wdr(cfg) ? im.short_exposure / 2.0 : 0.0, wdr(cfg) ? im.short_exposure_us : 0.0, f.regs.again,
                       f.regs.dgain, gain, gain_db(gain), f.regs.frame_lines, im.fps, f.bus_writes);
        }
    }
    return out;
}

namespace {

struct Panel {
    const char *title;
    const char *unit;
    std::vector<double> values;
    const char *colour;
    double lo = 0.0;
    double hi = 1.0;
};

void range_of(Panel &p, double floor_lo)
{
    double lo = floor_lo;
    double hi = floor_lo + 1.0;
    for (double v : p.values) {
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    p.lo = lo;
    p.hi = hi + (hi - lo) * 0.05;
}

} // namespace

std::string svg_plot(const PipeRun &pr, const RunConfig &cfg)
{
    const int width = 960;
    const int panel_h = 180;
    const int gap = 40;
    const int left = 70;
    const int right = 20;
    const int top = 50;
    const int plot_w = width - left - right;
    Panel panels[3] = {
        {"mean level (10-bit)", "", {}, "#1f77b4"},
        {"exposure", "ms", {}, "#2ca02c"},
        {"total gain", "dB", {}, "#d62728"},
    };
    for (const FrameRecord &f : pr.frames) {
        panels[0].values.push_back(f.image.level);
        panels[1].values.push_back(f.image.exposure_us / 1000.0);
        panels[2].values.push_back(gain_db(f.regs.again * f.regs.dgain));
    }
    range_of(panels[0], 0.0);
    panels[0].hi = std::max(panels[0].hi, cfg.target * 1.2);
    range_of(panels[1], 0.0);
    range_of(panels[2], 0.0);
    const int height = top + 3 * (panel_h + gap) + 10;
    const size_t n = pr.frames.size();
    auto x_of = [&](size_t i) { return left + (n > 1 ? plot_w * static_cast<double>(i) / static_cast<double>(n - 1) : 0.0); };

    std::string out = fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                          "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n",
                          width, height, width, height);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += fmt("<text x=\"%d\" y=\"24\" font-size=\"15\">VM415K simulated camera: pipe %d, %s, scene %s, "
               "target %.0f</text>\n",
               left, pr.pipe, mode_name(cfg.mode), describe_scene(cfg.scene).c_str(), cfg.target);
    for (int k = 0; k < 3; ++k) {
        Panel &p = panels[k];
        const int y0 = top + k * (panel_h + gap);
        auto y_of = [&](double v) { return y0 + panel_h - panel_h * (v - p.lo) / (p.hi - p.lo); };
        out += fmt("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#999\"/>\n", left, y0,
                   plot_w, panel_h);
        out += fmt("<text x=\"%d\" y=\"%d\">%s%s%s%s</text>\n", left, y0 - 6, p.title, *p.unit ? " (" : "", p.unit,
                   *p.unit ? ")" : "");
        out += fmt("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.4g</text>\n", left - 6, y_of(p.hi) + 4, p.hi);
        out += fmt("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.4g</text>\n", left - 6, y_of(p.lo) + 4, p.lo);
        if (k == 0) {
            const double band_hi = y_of(cfg.target * (1.0 + kSettleBand));
            const double band_lo = y_of(cfg.target * (1.0 - kSettleBand));
            out += fmt("<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"#1f77b4\" fill-opacity=\"0.12\"/>\n",
                       left, band_hi, plot_w, band_lo - band_hi);
            out += fmt("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#1f77b4\" stroke-dasharray=\"4 3\"/>\n",
                       left, y_of(cfg.target), left + plot_w, y_of(cfg.target));
            out += fmt("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" fill=\"#1f77b4\">target +-5 %%</text>\n",
                       left + plot_w - 4, band_hi - 4);
        }
        out += fmt("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.6\" points=\"", p.colour);
        for (size_t i = 0; i < n; ++i) {
            out += fmt("%s%.1f,%.1f", i ? " " : "", x_of(i), y_of(p.values[i]));
        }
        out += "\"/>\n";
    }
    // Frame axis under the last panel, and the scene changes across all three.
    const int axis_y = top + 3 * (panel_h + gap) - gap + 16;
    const size_t tick = n > 100 ? (n / 100 + 1) * 10 : 10;
    for (size_t i = 0; i < n; i += tick) {
        out += fmt("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%zu</text>\n", x_of(i), axis_y, i);
    }
    out += fmt("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">frame</text>\n", left + plot_w, axis_y + 16);
    for (int c : scene_changes(cfg.scene, cfg.frames)) {
        if (c == 0) {
            continue;
        }
        out += fmt("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#888\" stroke-dasharray=\"2 3\"/>\n",
                   x_of(static_cast<size_t>(c)), top, x_of(static_cast<size_t>(c)), top + 3 * (panel_h + gap) - gap);
    }
    out += "</svg>\n";
    return out;
}

std::string trace_script(const RunResult &result, const RunConfig &cfg)
{
    std::string pipes;
    for (const PipeRun &pr : result.pipes) {
        pipes += fmt("%spipe %d on bus %u", pipes.empty() ? "" : ", ", pr.pipe, pr.bus);
    }
    std::string out = "#!/bin/sh\n";
    out += fmt("# VM415K bus transactions of a simulated camera run: %s mode, %d frames, %s.\n", mode_name(cfg.mode),
               cfg.frames, pipes.c_str());
    out += "# Every line is one transaction in i2c-tools' i2ctransfer syntax; replay it on a board with\n"
           "#   sh THIS_FILE\n"
           "# (add -f after -y where a kernel driver holds address 0x30; change -y N for another bus).\n"
           "set -e\n";
    TraceFormatter formatter;
    bool have_head = false;
    Phase phase = Phase::Setup;
    int frame = -2;
    int32_t pipe = -1;
    for (const LoggedEvent &le : result.events) {
        if (!have_head || le.phase != phase || le.frame != frame || le.pipe != pipe) {
            have_head = true;
            phase = le.phase;
            frame = le.frame;
            pipe = le.pipe;
            if (phase == Phase::Frame) {
                out += fmt("# pipe %d, frame %d\n", pipe, frame);
            } else {
                out += fmt("# pipe %d, %s\n", pipe, phase_name(phase));
            }
        }
        out += formatter.line(le.event) + "\n";
    }
    return out;
}

} // namespace simcam
