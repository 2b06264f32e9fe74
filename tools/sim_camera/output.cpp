/*
 * Turns a run's records into text: a console table with a closing summary, CSV, an SVG plot and a
 * replayable shell trace. Nothing here opens or writes a file; the functions return strings, and
 * the state carried between calls sits in the caller's Plot and TraceWriter. Table, CSV and trace
 * can be built a row or an event at a time or, for CSV and trace, from a finished RunResult. The
 * plot needs plot_start, then plot_add for the frames, then svg_plot, which draws from the buckets
 * alone, so its size does not grow with a long run.
 */
#include "tools/sim_camera/output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "sim/camera/sensor_image.h"

namespace simcam {
namespace {

// The format attribute lets the compiler check arguments against the format, which a variadic
// function otherwise loses.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    // One call yields at most 1023 characters and vsnprintf cuts the rest, so long output is built
    // by appending many short calls.
    char text[1024];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// An amplitude ratio in decibels: a gain of 8 gives 20 * log10(8) = 18.06. Zero or less gives 0,
// since the logarithm would put an infinity or NaN into tables and plot axes.
double gain_db(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : 0.0;
}

bool wdr(const RunConfig &cfg)
{
    return cfg.mode == Mode::Wdr;
}

bool several_pipes(const RunConfig &cfg)
{
    return cfg.pipes.size() > 1;
}

// "1 frame", "2 frames".
std::string count_of(long n, const char *thing)
{
    return fmt("%ld %s%s", n, thing, n == 1 ? "" : "s");
}

const char *phase_name(Phase p)
{
    // Without a default label the compiler can warn when a new Phase has no text; the "?" below is
    // for a value outside the enum.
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

// ---- the table and the summary --------------------------------------------------

std::string scene_text(double radiance)
{
    // Two decimals, and below 1 as many as three significant digits need.
    int decimals = 2;
    // floor(log10) gives the place of the first significant digit: 0.05 gives -2, hence 2 + 2 = 4
    // decimals and "0.0500". The cap of 6 keeps very small values short, so 0.00001 prints as
    // "0.000010". Zero keeps two decimals, as it has no logarithm.
    if (radiance > 0.0 && radiance < 1.0) {
        decimals = std::min(6, 2 - static_cast<int>(std::floor(std::log10(radiance))));
    }
    return fmt("%.*f", decimals, radiance);
}

std::string table_title(const PipeRun &pr, const RunConfig &cfg)
{
    return fmt("pipe %d on bus %u: %s mode, scene %s, target %.0f\n", pr.pipe, pr.bus, mode_name(cfg.mode),
               describe_scene(cfg.scene).c_str(), cfg.target);
}

// The pipe column and the short-exposure pair appear under the same conditions as in table_row, so
// a column added or moved here has to change there too.
std::string table_header(const RunConfig &cfg)
{
    std::string out = several_pipes(cfg) ? "pipe " : "";
    out += wdr(cfg) ? "frame   scene   level target  long lines    long us short lines   short us"
                    : "frame   scene   level target  exp lines     exp us";
    out += "  again  dgain    gain     dB  lines    fps writes\n";
    return out;
}

std::string table_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg)
{
    const Frame &im = f.image;
    std::string out = several_pipes(cfg) ? fmt("%4d ", pr.pipe) : "";
    out += fmt("%5d %7s ", f.frame, scene_text(f.scene).c_str());
    // Without a stream there is no measured level; a dash of the same seven characters keeps the
    // later columns in place.
    out += im.streaming ? fmt("%7.1f", im.level) : std::string("      -");
    // Exposure is held in half lines: a value of 101 prints as 50.5, which is why a count of lines
    // has a decimal.
    out += fmt(" %6.0f %10.1f %10.1f", f.target, im.exposure / 2.0, im.exposure_us);
    if (wdr(cfg)) {
        out += fmt(" %11.1f %10.1f", im.short_exposure / 2.0, im.short_exposure_us);
    }
    const double gain = f.regs.again * f.regs.dgain;
    out += fmt(" %6.3f %6.3f %7.3f %6.2f %6u", f.regs.again, f.regs.dgain, gain, gain_db(gain), f.regs.frame_lines);
    out += im.streaming ? fmt(" %6.2f", im.fps) : std::string("      -");
    out += fmt(" %6u\n", f.bus_writes);
    return out;
}

namespace {

// "start at frame 0 (scene 1)", "change at frame 20 (scene 100, 15 fps)".
std::string change_text(const RunChange &c, const RunConfig &cfg)
{
    std::string what;
    // The start names its scene even when no light change is flagged for frame 0, so the first
    // segment's text is not empty.
    if (c.light || c.frame == 0) {
        what = fmt("scene %g", scene_radiance(cfg.scene, c.frame, cfg.frames));
    }
    if (c.fps) {
        what += fmt("%s%g fps", what.empty() ? "" : ", ", static_cast<double>(c.fps_value));
    }
    return fmt("%s at frame %d (%s)", c.frame == 0 ? "start" : "change", c.frame, what.c_str());
}

} // namespace

std::string summary(const PipeRun &pr, const RunConfig &cfg)
{
    std::string out = fmt("summary of pipe %d (bus %u), %s, scene %s, target %.0f, band +-%.0f %%:\n", pr.pipe, pr.bus,
                          mode_name(cfg.mode), describe_scene(cfg.scene).c_str(), cfg.target, kSettleBand * 100.0);
    const std::vector<RunChange> changes = run_changes(cfg);
    for (const Segment &s : pr.segments) {
        // A segment knows only its start frame, so its cause is looked up among the changes; if
        // several share that frame the last one is used. The initial value, with both flags off,
        // still describes a start at frame 0, because change_text gives the scene there.
        RunChange change{s.start, false, false, 0.0f};
        for (const RunChange &c : changes) {
            change = c.frame == s.start ? c : change;
        }
        out += "  " + change_text(change, cfg) + ": ";
        if (s.settled) {
            out += fmt("settled after %s; steady-state error %+.2f %% mean, %.2f %% at most\n",
                       count_of(s.settle_frames, "frame").c_str(), s.mean_error * 100.0, s.max_error * 100.0);
        } else {
            out += fmt("not settled within %s\n", count_of(s.end - s.start, "frame").c_str());
        }
    }
    const int frames = pr.frame_count;
    out += fmt("  bus transactions: bring-up %u", pr.bringup_transactions);
    if (pr.start_transactions > 0) {
        out += fmt(" (+%u by the host to start the stream)", pr.start_transactions);
    }
    // The average is guarded against a run that ended before its first frame, where the division
    // would be by zero.
    out += fmt("; frames %u in %d (%.2f per frame, at most %u)\n", pr.frame_writes, frames,
               frames ? static_cast<double>(pr.frame_writes) / frames : 0.0, pr.most_writes);
    if (pr.stretched_frames > 0) {
        out += fmt("  frame stretched for the dark in %u of %s\n", pr.stretched_frames,
                   count_of(frames, "frame").c_str());
    }
    return out;
}

// ---- CSV -----------------------------------------------------------------------------

std::string csv_header()
{
    return "pipe,bus,frame,scene,streaming,level,target,exposure_lines,exposure_us,short_exposure_lines,"
           "short_exposure_us,again,dgain,gain,gain_db,frame_lines,fps,bus_writes\n";
}

// The fields follow csv_header's order and their number is the same in both modes: outside WDR the
// short exposures are written as 0 rather than left out. The level is written even without a
// stream, so a reader has to look at the streaming column before using it.
std::string csv_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg)
{
    const Frame &im = f.image;
    const double gain = f.regs.again * f.regs.dgain;
    return fmt("%d,%u,%d,%g,%d,%.3f,%g,%.1f,%.3f,%.1f,%.3f,%.6f,%.6f,%.6f,%.4f,%u,%.4f,%u\n", pr.pipe, pr.bus, f.frame,
               f.scene, im.streaming ? 1 : 0, im.level, f.target, im.exposure / 2.0, im.exposure_us,
               wdr(cfg) ? im.short_exposure / 2.0 : 0.0, wdr(cfg) ? im.short_exposure_us : 0.0, f.regs.again,
               f.regs.dgain, gain, gain_db(gain), f.regs.frame_lines, im.fps, f.bus_writes);
}

std::string csv(const RunResult &result, const RunConfig &cfg)
{
    // Frame by frame, the pipes' rows in turn: the order the run wrote them.
    std::string out = csv_header();
    // The first pipe's frame count sets the number of rounds, and a pipe that has fewer frames
    // drops out of the later ones. The empty test comes first because front() on an empty vector
    // is undefined.
    for (size_t i = 0; !result.pipes.empty() && i < result.pipes.front().frames.size(); ++i) {
        for (const PipeRun &pr : result.pipes) {
            if (i < pr.frames.size()) {
                out += csv_row(pr, pr.frames[i], cfg);
            }
        }
    }
    return out;
}

// ---- the plot --------------------------------------------------------------------------

namespace {

// One bucket per frame until kPlotBuckets is reached, and never none, even for a run of zero
// frames.
int bucket_count(int frames)
{
    return std::max(1, std::min(frames, kPlotBuckets));
}

// The frame rate the frame length gives, whether or not the sensor streams.
double frame_rate(const FrameRecord &f, const RunConfig &cfg)
{
    // Line rate over lines per frame gives frames per second. A frame length of zero, as from
    // registers not yet set, gives 0 instead of a division by zero.
    return f.regs.frame_lines > 0 ? line_rate(wdr(cfg)) / f.regs.frame_lines : 0.0;
}

} // namespace

// Discards whatever the plot held and lays out one entry per configured pipe. The index plot_add
// takes is the position in cfg.pipes, not the pipe's number.
void plot_start(Plot &plot, const RunConfig &cfg)
{
    plot = Plot{};
    plot.frames = cfg.frames;
    for (const PipeBus &pb : cfg.pipes) {
        PlotPipe pp;
        pp.pipe = pb.pipe;
        pp.bus = pb.bus;
        pp.buckets.resize(static_cast<size_t>(bucket_count(cfg.frames)));
        plot.pipes.push_back(pp);
    }
}

void plot_add(Plot &plot, size_t pipe_index, const FrameRecord &f, const RunConfig &cfg)
{
    // Records outside the planned run are dropped. The check also ensures that plot.frames is
    // above zero for the division below and that the bucket index stays in range.
    if (pipe_index >= plot.pipes.size() || f.frame < 0 || f.frame >= plot.frames) {
        return;
    }
    std::vector<PlotBucket> &buckets = plot.pipes[pipe_index].buckets;
    // Spreads the frames evenly: with 1000 frames and 400 buckets, frame 999 goes to 999 * 400 /
    // 1000 = 399, the last one. The product is taken in 64 bits because a long run could overflow
    // an int.
    const size_t b = static_cast<size_t>(static_cast<int64_t>(f.frame) * static_cast<int64_t>(buckets.size()) /
                                         plot.frames);
    // The loop below reads an entry for each series, so a new series needs its value set here.
    // Exposures become milliseconds, the unit of their panel.
    double v[kPlotSeriesCount];
    v[kLevel] = f.image.level;
    v[kShortLevel] = f.image.short_level;
    v[kExposure] = f.image.exposure_us / 1000.0;
    v[kShortExposure] = f.image.short_exposure_us / 1000.0;
    v[kGainDb] = gain_db(f.regs.again * f.regs.dgain);
    v[kFps] = frame_rate(f, cfg);
    PlotBucket &bk = buckets[b];
    // The first frame in a bucket sets both ends; comparing it with the unset values would pull
    // the range towards them.
    for (int s = 0; s < kPlotSeriesCount; ++s) {
        bk.lo[s] = bk.used ? std::min(bk.lo[s], v[s]) : v[s];
        bk.hi[s] = bk.used ? std::max(bk.hi[s], v[s]) : v[s];
    }
    bk.used = true;
}

namespace {

// Sizes are in pixels. A single pipe's panels are 960 - 64 - 58 = 838 wide; with several pipes
// each column leaves 560 - 64 - 58 = 438.
constexpr int kColumnSingle = 960;
constexpr int kColumnShared = 560;
constexpr int kPanelH = 150;
// The space between panels holds the lower panel's title and legend; below the last panel,
// frame_axis uses the same distance for its numbers.
constexpr int kGap = 46;
constexpr int kLeft = 64;
constexpr int kRight = 58;
constexpr int kTop = 70;
constexpr int kPanels = 4;

// One axis of a panel: linear or logarithmic (base 10) between lo and hi.
struct Axis {
    double lo = 0.0;
    double hi = 1.0;
    // A logarithmic axis needs lo above 0, and either kind needs hi above lo, because y_of divides
    // by the span.
    bool log = false;
    std::vector<double> ticks;
};

// Where a panel lies on the page.
struct Frame2d {
    double x0 = 0;
    double y0 = 0;
    double w = 0;
    double h = kPanelH;
    int frames = 1;
};

// SVG's y grows downwards, so the value's share of the axis is subtracted from the panel's bottom.
// On a 0 to 30 axis, 15 lies 75 pixels below the top of a 150-pixel panel; on a logarithmic axis
// from 0.1 to 100, 1 is a third of the way up. Values off the axis are drawn at its edge.
double y_of(const Frame2d &p, const Axis &a, double v)
{
    double t = 0.0;
    if (a.log) {
        // Raising the value to the axis's lower end keeps a zero exposure away from the logarithm.
        const double lv = std::log10(std::max(v, a.lo));
        t = (lv - std::log10(a.lo)) / (std::log10(a.hi) - std::log10(a.lo));
    } else {
        t = (v - a.lo) / (a.hi - a.lo);
    }
    t = std::clamp(t, 0.0, 1.0);
    return p.y0 + p.h - p.h * t;
}

// The first frame falls on the left edge and the last on the right, hence frames - 1: of 101
// frames, frame 50 is in the middle. A one-frame run would divide by zero and is put at the left
// edge.
double x_of(const Frame2d &p, double frame)
{
    return p.x0 + (p.frames > 1 ? p.w * frame / (p.frames - 1) : 0.0);
}

// Extremes of some series over a pipe's buckets (only values above 'floor').
void extremes(const PlotPipe &pp, std::initializer_list<int> series, double floor, double &lo, double &hi)
{
    // If no bucket qualifies, these infinities are what the caller gets, and each axis function
    // has to cope with them.
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (const PlotBucket &b : pp.buckets) {
        for (int s : series) {
            // The floor applies to the low end only: a zero exposure must not set the bottom of a
            // logarithmic axis, while the high end takes every used bucket.
            if (b.used && b.lo[s] > floor) {
                lo = std::min(lo, b.lo[s]);
            }
            if (b.used) {
                hi = std::max(hi, b.hi[s]);
            }
        }
    }
}

Axis level_axis()
{
    return {0.0, kLevelMax, false, {0, 256, 512, 768, kLevelMax}};
}

Axis exposure_axis(const PlotPipe &pp, bool wdr_mode)
{
    double lo = 0;
    double hi = 0;
    if (wdr_mode) {
        extremes(pp, {kExposure, kShortExposure}, 0.0, lo, hi);
    } else {
        extremes(pp, {kExposure}, 0.0, lo, hi);
    }
    // With no positive exposure to show, a fixed range of 0.1 to 100 ms stands in, so the
    // logarithms below stay finite.
    if (!(lo < HUGE_VAL) || hi <= 0.0) {
        lo = 0.1;
        hi = 100.0;
    }
    Axis a;
    a.log = true;
    // The ends widen to whole decades: exposures from 0.3 to 20 ms give an axis from 0.1 to 100
    // with ticks at 0.1, 1, 10 and 100.
    a.lo = std::pow(10.0, std::floor(std::log10(lo)));
    a.hi = std::pow(10.0, std::ceil(std::log10(hi)));
    // A constant exposure of exactly 10 ms rounds to 10 at both ends; one more decade gives the
    // axis a span.
    if (a.hi <= a.lo) {
        a.hi = a.lo * 10.0;
    }
    // The small margin keeps the top tick when repeated multiplication by 10 lands just above the
    // end.
    for (double t = a.lo; t <= a.hi * 1.0001; t *= 10.0) {
        a.ticks.push_back(t);
    }
    return a;
}

Axis gain_axis(const PlotPipe &pp)
{
    double lo = 0;
    double hi = 0;
    extremes(pp, {kGainDb}, -HUGE_VAL, lo, hi);
    Axis a;
    // Rounds up to a multiple of 6 dB: a peak of 20 gives 24. The minimum of 6 also absorbs the
    // negative infinity that extremes leaves for an empty plot. The axis starts at 0, so a gain
    // below 1 is drawn on the bottom edge.
    a.hi = std::max(6.0, std::ceil(hi / 6.0) * 6.0);
    // Wider steps on a tall axis avoid crowded labels; the top can then lie between ticks, as with
    // 42, where the last tick is 36.
    const double step = a.hi > 36.0 ? 12.0 : 6.0;
    for (double t = 0.0; t <= a.hi + 1e-9; t += step) {
        a.ticks.push_back(t);
    }
    return a;
}

Axis fps_axis(const PlotPipe &pp)
{
    double lo = 0;
    double hi = 0;
    extremes(pp, {kFps}, 0.0, lo, hi);
    Axis a;
    // At least 30 fps, else the next multiple of 10, cut into quarters: 30 gives ticks at 0, 7.5,
    // 15, 22.5 and 30.
    a.hi = std::max(30.0, std::ceil(hi / 10.0) * 10.0);
    for (int q = 0; q <= 4; ++q) {
        a.ticks.push_back(a.hi * q / 4.0);
    }
    return a;
}

// The dash text is pasted straight after an attribute, so it has to bring its own leading space,
// or be empty for a solid line.
std::string polyline(const PlotPipe &pp, int series, const Frame2d &p, const Axis &a, const char *colour,
                     const char *dash)
{
    std::string out = fmt("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"%s points=\"", colour, dash);
    const size_t n = pp.buckets.size();
    bool first = true;
    for (size_t b = 0; b < n; ++b) {
        const PlotBucket &bk = pp.buckets[b];
        // An unused bucket adds no point, so the line runs straight between its neighbours rather
        // than dropping to zero.
        if (!bk.used) {
            continue;
        }
        // The reverse of plot_add's mapping, rounded down: the bucket is placed near the first
        // frame it covers, and exactly on its frame when each frame has its own.
        const double x = x_of(p, static_cast<double>(static_cast<int64_t>(b) * p.frames / static_cast<int64_t>(n)));
        out += fmt("%s%.1f,%.1f", first ? "" : " ", x, y_of(p, a, bk.lo[series]));
        // A bucket whose values differ becomes a vertical stroke from low to high, so a short
        // spike in a long run stays visible where an average would hide it.
        if (bk.hi[series] != bk.lo[series]) {
            out += fmt(" %.1f,%.1f", x, y_of(p, a, bk.hi[series]));
        }
        first = false;
    }
    return out + "\"/>\n";
}

// The panel's frame, title and left-axis labels.
std::string panel_frame(const Frame2d &p, const Axis &a, const std::string &title)
{
    std::string out = fmt("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999\"/>\n",
                          p.x0, p.y0, p.w, p.h);
    out += fmt("<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", p.x0, p.y0 - 6, title.c_str());
    // Grid lines are drawn before the callers append their curves, because SVG paints later
    // elements on top.
    for (double t : a.ticks) {
        const double y = y_of(p, a, t);
        out += fmt("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", p.x0, y, p.x0 + p.w, y);
        out += fmt("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", p.x0 - 6, y + 4, t);
    }
    return out;
}

std::string legend(const Frame2d &p, int slot, const char *colour, const char *dash, const char *name)
{
    // Slot 0 starts 150 pixels from the panel's right edge and slot 1 starts 75 further on, so
    // there is room for two entries.
    const double x = p.x0 + p.w - 150 + slot * 75;
    return fmt("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"1.5\"%s/>"
               "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n",
               x, p.y0 - 10, x + 18, p.y0 - 10, colour, dash, x + 22, p.y0 - 6, name);
}

std::string level_panel(const PlotPipe &pp, const Frame2d &p, const RunConfig &cfg)
{
    const Axis a = level_axis();
    std::string out = panel_frame(p, a, "mean level (10-bit)");
    // The upper limit has the smaller y, so the rectangle starts at band_hi and its height is
    // band_lo - band_hi; swapped, the height would be negative.
    const double band_hi = y_of(p, a, cfg.target * (1.0 + kSettleBand));
    const double band_lo = y_of(p, a, cfg.target * (1.0 - kSettleBand));
    out += fmt("<rect x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"#1f77b4\" fill-opacity=\"0.12\"/>\n",
               p.x0, band_hi, p.w, band_lo - band_hi);
    out += fmt("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#1f77b4\" stroke-dasharray=\"4 3\"/>\n",
               p.x0, y_of(p, a, cfg.target), p.x0 + p.w, y_of(p, a, cfg.target));
    // The percentage is written out in this label while the band comes from kSettleBand, so the
    // two must change together.
    out += fmt("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#1f77b4\">target +-5 %%</text>\n",
               p.x0 + p.w - 4, band_hi - 4);
    out += polyline(pp, kLevel, p, a, "#1f77b4", "");
    if (wdr(cfg)) {
        out += polyline(pp, kShortLevel, p, a, "#7fb2d9", " stroke-dasharray=\"5 3\"");
        out += legend(p, 0, "#1f77b4", "", "long") + legend(p, 1, "#7fb2d9", " stroke-dasharray=\"5 3\"", "short");
    }
    return out;
}

std::string exposure_panel(const PlotPipe &pp, const Frame2d &p, const RunConfig &cfg)
{
    // In WDR mode the axis spans both exposures, since both curves share this panel; otherwise the
    // short one would not count towards its range.
    const Axis a = exposure_axis(pp, wdr(cfg));
    std::string out = panel_frame(p, a, "exposure (ms, logarithmic)");
    out += polyline(pp, kExposure, p, a, "#2ca02c", "");
    if (wdr(cfg)) {
        out += polyline(pp, kShortExposure, p, a, "#98df8a", " stroke-dasharray=\"5 3\"");
        out += legend(p, 0, "#2ca02c", "", "long") + legend(p, 1, "#98df8a", " stroke-dasharray=\"5 3\"", "short");
    }
    return out;
}

std::string gain_panel(const PlotPipe &pp, const Frame2d &p, const RunConfig &)
{
    const Axis a = gain_axis(pp);
    return panel_frame(p, a, "total gain (dB)") + polyline(pp, kGainDb, p, a, "#d62728", "");
}

// Frame rate on the left, the frame length that gives it on the right.
std::string fps_panel(const PlotPipe &pp, const Frame2d &p, const RunConfig &cfg)
{
    const Axis a = fps_axis(pp);
    std::string out = panel_frame(p, a, "frame rate (fps); frame length (lines, right)");
    for (double t : a.ticks) {
        // Inverts frame_rate, so one curve reads on both scales: the length beside 15 fps is twice
        // that beside 30. The tick at 0 has no finite length and gets no label.
        if (t > 0.0) {
            out += fmt("<text x=\"%.0f\" y=\"%.1f\">%.0f</text>\n", p.x0 + p.w + 6, y_of(p, a, t) + 4,
                       line_rate(wdr(cfg)) / t);
        }
    }
    return out + polyline(pp, kFps, p, a, "#9467bd", "");
}

using PanelFn = std::string (*)(const PlotPipe &, const Frame2d &, const RunConfig &);
// The order is top to bottom on the page. Raising kPanels without adding a function would leave a
// null pointer that svg_plot calls.
constexpr PanelFn kPanelFns[kPanels] = {level_panel, exposure_panel, gain_panel, fps_panel};

// The changes of light and frame rate across a column's panels, labelled on top.
std::string change_marks(const Frame2d &first, const RunConfig &cfg)
{
    std::string out;
    // The bottom of the last panel: the gap after it is taken off again, giving 70 + 4 * 196 - 46
    // = 808.
    const double y_end = first.y0 + kPanels * (kPanelH + kGap) - kGap;
    for (const RunChange &c : run_changes(cfg)) {
        // Frame 0 is the start of the run, not a change within it, and gets no mark.
        if (c.frame == 0) {
            continue;
        }
        const double x = x_of(first, c.frame);
        std::string label = c.light ? fmt("scene %g", scene_radiance(cfg.scene, c.frame, cfg.frames)) : "";
        if (c.fps) {
            label += fmt("%s%g fps", label.empty() ? "" : ", ", static_cast<double>(c.fps_value));
        }
        out += fmt("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#888\" stroke-dasharray=\"2 3\"/>\n",
                   x, first.y0 - 22, x, y_end);
        out += fmt("<text x=\"%.1f\" y=\"%.0f\" font-size=\"10\" fill=\"#555\">%s</text>\n", x + 2, first.y0 - 24,
                   label.c_str());
    }
    return out;
}

// Round steps of 1, 2 or 5 times a power of ten, one label per 80 pixels or
// more, so that the numbers of a long run do not run into each other.
int frame_step(int frames, double width)
{
    const double labels = std::max(2.0, std::floor(width / 80.0));
    // At least one frame per label, which also keeps frame_axis's loop moving. For 300 frames over
    // 838 pixels there is room for 10 labels, so raw is 30, mag is 10 and the first multiple that
    // suffices is 5 * 10 = 50.
    const double raw = std::max(1.0, frames / labels);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    // The 10 covers what lies above 5 times the power of ten: a raw step of 70 becomes 100. The
    // return after the loop only matters if rounding makes all four fall short.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * mag >= raw) {
            return static_cast<int>(m * mag);
        }
    }
    return static_cast<int>(10 * mag);
}

std::string frame_axis(const Frame2d &last)
{
    std::string out;
    const double y = last.y0 + last.h + 16;
    const int step = frame_step(last.frames, last.w);
    for (int f = 0; f < last.frames; f += step) {
        out += fmt("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%d</text>\n", x_of(last, f), y, f);
    }
    return out + fmt("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">frame</text>\n", last.x0 + last.w, y + 16);
}

} // namespace

std::string svg_plot(const Plot &plot, const RunConfig &cfg)
{
    const int column = plot.pipes.size() > 1 ? kColumnShared : kColumnSingle;
    // Without pipes the page still gets one column's width, so that the title has somewhere to
    // stand.
    const int width = column * static_cast<int>(std::max<size_t>(plot.pipes.size(), 1));
    const int height = kTop + kPanels * (kPanelH + kGap) + 10;
    std::string out = fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                          "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n",
                          width, height, width, height);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += fmt("<text x=\"%d\" y=\"20\" font-size=\"15\">VM415K simulated camera: %s, scene %s, target %.0f, "
               "%d frames</text>\n",
               kLeft, mode_name(cfg.mode), describe_scene(cfg.scene).c_str(), cfg.target, plot.frames);
    for (size_t c = 0; c < plot.pipes.size(); ++c) {
        const PlotPipe &pp = plot.pipes[c];
        const double x0 = static_cast<double>(c) * column + kLeft;
        out += fmt("<g id=\"pipe%d\">\n", pp.pipe);
        out += fmt("<text x=\"%.0f\" y=\"40\" font-size=\"13\" font-weight=\"bold\">pipe %d, bus %u</text>\n", x0,
                   pp.pipe, pp.bus);
        // Declared outside the loop because frame_axis below needs the last panel's position, and
        // change_marks its width.
        Frame2d p;
        for (int k = 0; k < kPanels; ++k) {
            p = {x0, static_cast<double>(kTop + k * (kPanelH + kGap)), static_cast<double>(column - kLeft - kRight),
                 kPanelH, plot.frames};
            out += kPanelFns[k](pp, p, cfg);
        }
        // The marks start from the first panel's position and are appended after the panels, so
        // they cross over the curves.
        out += change_marks({x0, kTop, p.w, kPanelH, plot.frames}, cfg);
        out += frame_axis(p);
        out += "</g>\n";
    }
    return out + "</svg>\n";
}

// Feeds stored frames through the same buckets as a run plotted as it goes, so equal records give
// an equal drawing. The result's pipes have to be in the order of cfg.pipes, as plot_add goes by
// index.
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

// ---- the trace ---------------------------------------------------------------------------

std::string trace_head(const RunConfig &cfg, bool realtime)
{
    std::string pipes;
    for (const PipeBus &pb : cfg.pipes) {
        pipes += fmt("%spipe %d on bus %u", pipes.empty() ? "" : ", ", pb.pipe, pb.bus);
    }
    std::string out = "#!/bin/sh\n";
    out += fmt("# VM415K bus transactions of a simulated camera run: %s mode, %d frames, %s.\n", mode_name(cfg.mode),
               cfg.frames, pipes.c_str());
    // The flag changes only this explanation; the frame pauses themselves come from
    // trace_frame_pause, which the caller has to insert.
    out += realtime ? "# Every i2ctransfer line is one transaction (i2c-tools); sleep 0.01 is the library's pause,\n"
                      "# the other sleeps a frame period each. Replay it on a board with\n"
                    : "# Every i2ctransfer line is one transaction (i2c-tools), every sleep a pause of the library;\n"
                      "# replay it on a board with\n";
    // The closing set -e ends a replay at the first transfer that fails, instead of sending the
    // rest to a device in an unknown state.
    out += "#   sh THIS_FILE\n"
           "# (add -f after -y where a kernel driver holds address 0x30; change -y N for another bus).\n"
           "set -e\n";
    return out;
}

std::string trace_lines(TraceWriter &w, const LoggedEvent &le)
{
    std::string out;
    // A heading is written only when phase, frame or pipe differs from the last event's, and
    // have_head forces one for the first. Events must therefore arrive in order through one writer
    // per trace; a fresh writer for each event would repeat the heading above every line.
    if (!w.have_head || le.phase != w.phase || le.frame != w.frame || le.pipe != w.pipe) {
        w.have_head = true;
        w.phase = le.phase;
        w.frame = le.frame;
        w.pipe = le.pipe;
        out = le.phase == Phase::Frame ? fmt("# pipe %d, frame %d\n", le.pipe, le.frame)
                                       : fmt("# pipe %d, %s\n", le.pipe, phase_name(le.phase));
    }
    return out + w.formatter.line(le.event) + "\n";
}

// Follows the frame length in the registers, so a stretched frame gets a longer pause. If that
// length is zero the configured rate is used: 30 fps gives 0.033333 s.
double frame_period(const FrameRecord &f, const RunConfig &cfg)
{
    const double fps = frame_rate(f, cfg);
    return fps > 0.0 ? 1.0 / fps : 1.0 / static_cast<double>(cfg.fps);
}

std::string trace_frame_pause(double seconds)
{
    // Written to the microsecond. POSIX promises only whole seconds for sleep, so a replay needs a
    // sleep command that accepts fractions.
    return fmt("sleep %.6f\n", seconds);
}

std::string trace_script(const RunResult &result, const RunConfig &cfg)
{
    // The header is the one without real-time pauses, matching the body below, which adds no frame
    // pauses.
    std::string out = trace_head(cfg, false);
    TraceWriter w;
    for (const LoggedEvent &le : result.events) {
        out += trace_lines(w, le);
    }
    return out;
}

} // namespace simcam
