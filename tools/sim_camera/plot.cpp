/*
 * Gathers a run's per-frame values into series, one set per pipe, and draws them as an SVG page.
 * plot_start comes first: it lays out the pipes and series that plot_add then fills frame by
 * frame. svg_plot builds a column per pipe by calling the panel functions in kPanelFns, whose
 * lines point into the Plot's own series, so the Plot has to stay alive and unmoved until
 * vplot::svg returns. The same RunConfig goes to all steps, because a pipe is found by its place
 * in cfg.pipes.
 */
#include "tools/sim_camera/plot.h"

#include <cmath>

#include "tools/sim_camera/text.h"

namespace simcam {
namespace {

constexpr const char *kDashed = "5 3";

bool wdr(const RunConfig &cfg)
{
    return has_short_frame(cfg);
}

// The frame rate the frame length gives, whether or not the sensor streams.
double frame_rate(const FrameRecord &f, const RunConfig &cfg)
{
    return vm415k::sensor::frame_rate(f.regs.frame_lines, *cfg.mode);
}

// Keeps a pointer to the series, not a copy, so pp must outlive the panel the line goes into.
vplot::Line line(const PlotPipe &pp, int series, const char *colour, const char *dash, const char *legend)
{
    return {&pp.series[series], colour, dash, legend};
}

// The long and, in WDR, the short frame's line, named where there are two.
void long_and_short(vplot::Panel &panel, const PlotPipe &pp, const RunConfig &cfg, int long_series,
                    const char *long_colour, int short_series, const char *short_colour)
{
    panel.lines.push_back(line(pp, long_series, long_colour, "", wdr(cfg) ? "long" : ""));
    if (wdr(cfg)) {
        panel.lines.push_back(line(pp, short_series, short_colour, kDashed, "short"));
    }
}

vplot::Panel level_panel(const PlotPipe &pp, const RunConfig &cfg)
{
    vplot::Panel p;
    p.title = "mean level (10-bit)";
    p.axis = {0.0, kLevelMax, false, {0, 256, 512, 768, kLevelMax}};
    // kSettleBand is a fraction of the target: were it 0.05, a target of 400 would give a band
    // from 380 to 420 and the label "target +-5 %".
    p.band = {true, cfg.target * (1.0 - kSettleBand), cfg.target * (1.0 + kSettleBand), cfg.target, "#1f77b4",
              fmt("target +-%.0f %%", kSettleBand * 100.0)};
    long_and_short(p, pp, cfg, kLevel, "#1f77b4", kShortLevel, "#7fb2d9");
    return p;
}

vplot::Panel exposure_panel(const PlotPipe &pp, const RunConfig &cfg)
{
    vplot::Panel p;
    p.title = "exposure (ms, logarithmic)";
    // Both lines share one axis, so in WDR the short exposure has to count towards its range as
    // well.
    std::vector<const vplot::Series *> shown{&pp.series[kExposure]};
    if (wdr(cfg)) {
        shown.push_back(&pp.series[kShortExposure]);
    }
    double lo = 0.0;
    double hi = 0.0;
    // Without a range from the series the axis runs from 0.1 to 100 ms, since a logarithmic axis
    // needs limits above zero.
    if (!vplot::series_extremes(shown, 0.0, lo, hi)) {
        lo = 0.1;
        hi = 100.0;
    }
    p.axis = vplot::decade_axis(lo, hi);
    long_and_short(p, pp, cfg, kExposure, "#2ca02c", kShortExposure, "#98df8a");
    return p;
}

// From 0 dB to the next multiple of 6 dB at or above the highest gain.
vplot::Panel gain_panel(const PlotPipe &pp, const RunConfig &)
{
    vplot::Panel p;
    p.title = "total gain (dB)";
    double lo = 0.0;
    double hi = -HUGE_VAL;
    vplot::series_extremes({&pp.series[kGainDb]}, -HUGE_VAL, lo, hi);
    // A highest gain of 31.2 dB gives 5.2 steps, rounded up to 6, so a top of 36 dB. If hi is
    // still -HUGE_VAL because there was no value, the rounding keeps it infinite and the maximum
    // makes the top 6 dB.
    p.axis.hi = std::max(6.0, std::ceil(hi / 6.0) * 6.0);
    const double step = p.axis.hi > 36.0 ? 12.0 : 6.0;
    // The small allowance keeps the top tick should adding up the steps land a hair above the axis
    // end.
    for (double t = 0.0; t <= p.axis.hi + 1e-9; t += step) {
        p.axis.ticks.push_back(t);
    }
    p.lines.push_back(line(pp, kGainDb, "#d62728", "", ""));
    return p;
}

// Frame rate on the left, the frame length that gives it on the right.
vplot::Panel fps_panel(const PlotPipe &pp, const RunConfig &cfg)
{
    vplot::Panel p;
    p.title = "frame rate (fps); frame length (lines, right)";
    double lo = 0.0;
    double hi = -HUGE_VAL;
    vplot::series_extremes({&pp.series[kFps]}, 0.0, lo, hi);
    // At least up to the mode's top rate, so that a run at it is not drawn on the frame's edge.
    p.axis.hi = std::max(static_cast<double>(cfg.mode->timing.fps_max), std::ceil(hi / 10.0) * 10.0);
    // Five ticks at quarters of the top: for 30 fps they are 0, 7.5, 15, 22.5 and 30.
    for (int q = 0; q <= 4; ++q) {
        p.axis.ticks.push_back(p.axis.hi * q / 4.0);
    }
    for (double t : p.axis.ticks) {
        // The tick at 0 fps has no frame length, as it would divide by zero. At 30000 lines per
        // second the tick at 15 fps would read 2000.
        if (t > 0.0) {
            p.right.push_back({t, fmt("%.0f", static_cast<double>(cfg.mode->timing.lines_per_sec) / t)});
        }
    }
    p.lines.push_back(line(pp, kFps, "#9467bd", "", ""));
    return p;
}

using PanelFn = vplot::Panel (*)(const PlotPipe &, const RunConfig &);
// The panels are added to a column in this order. Each function takes the same two arguments, used
// or not, to fit the pointer type.
constexpr PanelFn kPanelFns[] = {level_panel, exposure_panel, gain_panel, fps_panel};

// The changes of light and frame rate after the start.
std::vector<vplot::Marker> change_markers(const RunConfig &cfg, size_t index)
{
    std::vector<vplot::Marker> out;
    for (const RunChange &c : run_changes(cfg, index)) {
        if (c.frame == 0) {
            continue;
        }
        // A change of both light and rate reads "scene 100, 15 fps"; the comma is left out when
        // the rate stands alone.
        std::string label = c.light ? fmt("scene %g", scene_radiance(scene_of(cfg, index), c.frame, cfg.frames)) : "";
        if (c.fps) {
            label += fmt("%s%g fps", label.empty() ? "" : ", ", static_cast<double>(c.fps_value));
        }
        out.push_back({c.frame, label});
    }
    return out;
}

} // namespace

void plot_start(Plot &plot, const RunConfig &cfg)
{
    // Starting from an empty Plot lets one be used again without pipes of an earlier run. The
    // pipes are then added in the order of cfg.pipes, which makes an index valid in both lists.
    plot = Plot{};
    plot.frames = cfg.frames;
    for (const PipeBus &pb : cfg.pipes) {
        PlotPipe pp;
        pp.pipe = pb.pipe;
        pp.bus = pb.bus;
        for (vplot::Series &s : pp.series) {
            vplot::series_start(s, cfg.frames);
        }
        plot.pipes.push_back(pp);
    }
}

void plot_add(Plot &plot, size_t pipe_index, const FrameRecord &f, const RunConfig &cfg)
{
    // A frame for a pipe that plot_start did not lay out is dropped, not written past the end of
    // the list.
    if (pipe_index >= plot.pipes.size()) {
        return;
    }
    // The array starts uninitialised and the loop below reads all of it, so a new entry in
    // PlotSeries needs its assignment here too.
    double v[kPlotSeriesCount];
    v[kLevel] = f.image.level;
    v[kShortLevel] = f.image.short_level;
    v[kExposure] = f.image.exposure_us / 1000.0;
    v[kShortExposure] = f.image.short_exposure_us / 1000.0;
    // The two gains multiply: 2.0 analogue and 2.0 digital make 4.0, about 12.04 dB.
    v[kGainDb] = gain_db(f.regs.again * f.regs.dgain);
    v[kFps] = frame_rate(f, cfg);
    for (int s = 0; s < kPlotSeriesCount; ++s) {
        vplot::series_add(plot.pipes[pipe_index].series[s], f.frame, v[s]);
    }
}

std::string svg_plot(const Plot &plot, const RunConfig &cfg)
{
    // One scene for all pipes goes in the page's title, else in each column's.
    const bool own_scenes = scenes_differ(cfg);
    vplot::Page page;
    page.frames = plot.frames;
    page.title = own_scenes ? fmt("VM415K simulated camera: %s, target %.0f, %d frames", cfg.mode->cli_name,
                                  cfg.target, plot.frames)
                            : fmt("VM415K simulated camera: %s, scene %s, target %.0f, %d frames", cfg.mode->cli_name,
                                  describe_scene(scene_of(cfg, 0)).c_str(), cfg.target, plot.frames);
    for (size_t c = 0; c < plot.pipes.size(); ++c) {
        // A reference into plot.pipes, not a copy: the panels' lines point into it and are still
        // read by vplot::svg after the loop.
        const PlotPipe &pp = plot.pipes[c];
        vplot::Column col;
        col.id = fmt("pipe%d", pp.pipe);
        col.title = fmt("pipe %d, bus %u", pp.pipe, pp.bus);
        if (own_scenes) {
            col.title += ", scene " + describe_scene(scene_of(cfg, c));
        }
        for (PanelFn panel : kPanelFns) {
            col.panels.push_back(panel(pp, cfg));
        }
        col.markers = change_markers(cfg, c);
        page.columns.push_back(col);
    }
    return vplot::svg(page);
}

// Draws a finished run by replaying its kept frames through the same steps as a plot gathered
// during the run. The pipes of result must stand in the order of cfg.pipes.
std::string svg_plot(const RunResult &result, const RunConfig &cfg)
{
    Plot plot;
    plot_start(plot, cfg);
    for (size_t i = 0; i < result.pipes.size(); ++i) {
        for (const FrameRecord &f : result.pipes[i].frames) {
            plot_add(plot, i, f, cfg);
        }
    }
    return svg_plot(plot, cfg);
}

} // namespace simcam
