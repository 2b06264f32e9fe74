/*
 * Gathers the rows of a trace into a plot of exposure, gain and frame rate over the frames, and
 * draws it as SVG. trace_plot_add takes one row at a time and keeps the lowest and highest value
 * of each series in a fixed number of buckets, so a long run needs no more of them: when a frame
 * falls past the last bucket, neighbours are merged and the span doubles. The series share that
 * span. Rows are expected in frame order, as each gap is filled from the row before it.
 * trace_plot_svg only reads what was gathered.
 */
#include "tools/trace/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vmtrace {
namespace {

std::string text_of(const char *f, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

void merge(vplot::Bucket &into, const vplot::Bucket &b)
{
    if (!b.used) {
        return;
    }
    // The lo and hi of an unused bucket do not count, so the first used one is copied, not
    // compared.
    into.lo = into.used ? std::min(into.lo, b.lo) : b.lo;
    into.hi = into.used ? std::max(into.hi, b.hi) : b.hi;
    into.used = true;
}

// Twice the frames per bucket: neighbours merged, the upper half empty.
void widen(TracePlot &p)
{
    for (auto &series : p.buckets) {
        // Works in place: bucket i reads 2i and 2i + 1, which no earlier step has overwritten, and
        // b holds the result until both are read. Bucket 3 takes 6 and 7.
        for (int i = 0; i < vplot::kBuckets; ++i) {
            vplot::Bucket b{};
            if (2 * i < vplot::kBuckets) {
                merge(b, series[2 * i]);
            }
            if (2 * i + 1 < vplot::kBuckets) {
                merge(b, series[2 * i + 1]);
            }
            series[i] = b;
        }
    }
    p.span *= 2;
}

// frame / span has to be below kBuckets, which trace_plot_add ensures by widening first. With a
// span of 4, frame 10 goes to bucket 2 (frames 8 to 11).
void put(TracePlot &p, int series, long frame, double v)
{
    vplot::Bucket &b = p.buckets[series][frame / p.span];
    b.lo = b.used ? std::min(b.lo, v) : v;
    b.hi = b.used ? std::max(b.hi, v) : v;
    b.used = true;
}

// The frames between two rows keep the values of the earlier one (the
// registers hold them): the buckets they cover get those values.
void hold(TracePlot &p, long from, long to)
{
    if (from > to) {
        return;
    }
    // Steps by bucket and not by frame, so a long gap costs at most kBuckets rounds. With a span
    // of 4, frames 6 to 13 touch buckets 1 to 3; b * span merely picks the bucket.
    for (long b = from / p.span; b <= to / p.span && b < vplot::kBuckets; ++b) {
        for (int s = 0; s < kPlotSeriesCount; ++s) {
            if (p.last_known[s]) {
                put(p, s, b * p.span, p.last[s]);
            }
        }
    }
}

void mark(TracePlot &p, long frame, const std::string &label)
{
    if (p.markers.size() < kPlotMarkers) {
        p.markers.push_back({static_cast<int>(frame), label});
    }
}

// Every check of the row marked, each kind once: "exposure, again".
void mark_checks(TracePlot &p, const Row &r)
{
    std::string label;
    bool seen[kCheckCount] = {};
    for (unsigned i = 0; i < r.nfindings; ++i) {
        const int c = static_cast<int>(r.findings[i].check);
        if (!seen[c]) {
            seen[c] = true;
            label += (label.empty() ? "" : ", ") + std::string(check_name(r.findings[i].check));
        }
    }
    if (r.findings_more > 0) {
        label += ", ...";
    }
    if (!label.empty()) {
        mark(p, r.frame, label);
    }
}

// The buckets as the plot module's series over all the frames.
vplot::Series series_of(const TracePlot &p, int s)
{
    vplot::Series out;
    vplot::series_start(out, static_cast<int>(std::max(1L, p.frames)));
    for (int i = 0; i < vplot::kBuckets; ++i) {
        const vplot::Bucket &b = p.buckets[s][i];
        if (b.used) {
            const int frame = static_cast<int>(std::min(static_cast<long>(i) * p.span, p.frames - 1));
            // Both ends are passed on at the bucket's first frame, so a short spike survives the
            // merging.
            vplot::series_add(out, frame, b.lo);
            vplot::series_add(out, frame, b.hi);
        }
    }
    return out;
}

} // namespace

void trace_plot_add(TracePlot &p, const Row &r)
{
    if (r.phase != Phase::Frame || r.frame < 0 || r.frame > 0x7fffffffL) {
        return;
    }
    // Has to come before any put. If there were 1000 buckets, frame 5000 would take the span from
    // 1 to 8 and land in bucket 625.
    while (r.frame >= p.span * vplot::kBuckets) {
        widen(p);
    }
    p.frames = std::max(p.frames, r.frame + 1);
    p.wdr = p.wdr || sns::has_short_frame(*r.mode);
    // Needs the new span from above and the old p.last, which the loop below overwrites. After
    // frame 4, a row for frame 8 fills 5 to 7.
    hold(p, p.last_frame + 1, r.frame - 1);
    double v[kPlotSeriesCount] = {};
    bool known[kPlotSeriesCount] = {};
    known[kPlotExposure] = has(r.v, sns::kQuantityExposure);
    v[kPlotExposure] = exposure_us(r.v, sns::kQuantityExposure, *r.mode) / 1000.0;
    known[kPlotShort] = has(r.v, sns::kQuantityShortExposure);
    v[kPlotShort] = exposure_us(r.v, sns::kQuantityShortExposure, *r.mode) / 1000.0;
    known[kPlotGainDb] = takes(r.v, sns::kQuantityAgain) && takes(r.v, sns::kQuantityDgain) &&
                         dgain_gain(r.v, sns::kQuantityDgain) > 0.0;
    const double g = again_gain(r.v, sns::kQuantityAgain) * dgain_gain(r.v, sns::kQuantityDgain);
    v[kPlotGainDb] = sns::gain_db(g);
    known[kPlotFps] = has(r.v, sns::kQuantityFrameLength) && r.v.value[sns::kQuantityFrameLength] > 0;
    v[kPlotFps] = known[kPlotFps] ? frame_rate(r.v, *r.mode) : 0.0;
    for (int s = 0; s < kPlotSeriesCount; ++s) {
        if (known[s]) {
            put(p, s, r.frame, v[s]);
        }
        // An unknown value also ends the hold: later gaps stay empty until a row knows the value
        // again.
        p.last_known[s] = known[s];
        p.last[s] = v[s];
    }
    p.last_frame = std::max(p.last_frame, r.frame);
    if (known[kPlotFps]) {
        // While last_fps is 0 there is no earlier rate to differ from, so no mark is set. Rows
        // without a rate leave it alone, and a change across them is still seen.
        if (p.last_fps > 0.0 && std::fabs(v[kPlotFps] - p.last_fps) > 1e-9) {
            mark(p, r.frame, text_of("%.4g fps", v[kPlotFps]));
        }
        p.last_fps = v[kPlotFps];
    }
    mark_checks(p, r);
}

std::string trace_plot_svg(const TracePlot &p, int bus, const sns::SensorMode &mode)
{
    // The panels hold pointers into this array, so it has to live until vplot::svg returns.
    vplot::Series s[kPlotSeriesCount];
    for (int i = 0; i < kPlotSeriesCount; ++i) {
        s[i] = series_of(p, i);
    }
    vplot::Page page;
    page.frames = static_cast<int>(std::max(1L, p.frames));
    page.title = std::string("VM415K bus trace: ") + mode.cli_name + " mode, " +
                 text_of("%.0f frames", static_cast<double>(p.frames));
    vplot::Column col;
    col.id = "bus" + std::to_string(bus);
    col.title = "the sensor on bus " + std::to_string(bus);

    vplot::Panel exp;
    exp.title = "exposure (ms, logarithmic)";
    double lo = 0.1;
    double hi = 100.0;
    std::vector<const vplot::Series *> shown{&s[kPlotExposure]};
    if (p.wdr) {
        shown.push_back(&s[kPlotShort]);
    }
    if (!vplot::series_extremes(shown, 0.0, lo, hi)) {
        lo = 0.1;
        hi = 100.0;
    }
    exp.axis = vplot::decade_axis(lo, hi);
    exp.lines.push_back({&s[kPlotExposure], "#2ca02c", "", p.wdr ? "long" : ""});
    if (p.wdr) {
        exp.lines.push_back({&s[kPlotShort], "#98df8a", "5 3", "short"});
    }
    col.panels.push_back(exp);

    vplot::Panel gain;
    gain.title = "total gain (dB)";
    double glo = 0.0;
    double ghi = -HUGE_VAL;
    vplot::series_extremes({&s[kPlotGainDb]}, -HUGE_VAL, glo, ghi);
    // Rounded up to a multiple of 6: 37.2 dB gives 42, with ticks at 0, 12, 24 and 36. If ghi is
    // still -HUGE_VAL, the axis ends at 6.
    gain.axis.hi = std::max(6.0, std::ceil(ghi / 6.0) * 6.0);
    const double step = gain.axis.hi > 36.0 ? 12.0 : 6.0;
    for (double t = 0.0; t <= gain.axis.hi + 1e-9; t += step) {
        gain.axis.ticks.push_back(t);
    }
    gain.lines.push_back({&s[kPlotGainDb], "#d62728", "", ""});
    col.panels.push_back(gain);

    vplot::Panel fps;
    fps.title = "frame rate (fps); frame length (lines, right)";
    double flo = 0.0;
    double fhi = -HUGE_VAL;
    vplot::series_extremes({&s[kPlotFps]}, 0.0, flo, fhi);
    fps.axis.hi = std::max(30.0, std::ceil(fhi / 10.0) * 10.0);
    for (int q = 0; q <= 4; ++q) {
        fps.axis.ticks.push_back(fps.axis.hi * q / 4.0);
    }
    for (double t : fps.axis.ticks) {
        if (t > 0.0) {
            // Frame length is the line rate over the frame rate: at 67500 lines a second, the 30
            // fps tick reads 2250. The tick at 0 is left out, as it would divide by zero.
            fps.right.push_back({t, text_of("%.0f", lines_per_sec(mode) / t)});
        }
    }
    fps.lines.push_back({&s[kPlotFps], "#9467bd", "", ""});
    col.panels.push_back(fps);

    col.markers = p.markers;
    page.columns.push_back(col);
    return vplot::svg(page);
}

} // namespace vmtrace
