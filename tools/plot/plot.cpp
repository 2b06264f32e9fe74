#include "tools/plot/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/text.h"

namespace vplot {
namespace {

constexpr int kColumnSingle = 960;
constexpr int kColumnShared = 560;
constexpr int kPanelH = 150;
constexpr int kGap = 46;
constexpr int kLeft = 64;
constexpr int kRight = 58;
// The first panel's top. Above it, from the top: the page title (baseline
// 20), each column's title (baseline 40, 13 px bold) and the change labels
// (baseline kTop - 24, 10 px), which must clear the column's title.
constexpr int kTop = 80;
// Marker labels: font size 10; no glyph of the sans-serif fonts in use is
// wider than this on average over a label, and labels keep this gap.
constexpr double kLabelCharWidth = 6.0;
constexpr double kLabelGap = 6.0;
// Merged labels name their changes one by one up to this many.
constexpr size_t kLabelsListed = 2;

using host::fmt;

// Text as SVG character data.
std::string esc(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    }
    return out;
}

std::string dash_attr(const std::string &dash)
{
    return dash.empty() ? std::string() : " stroke-dasharray=\"" + dash + "\"";
}

int bucket_count(int frames)
{
    return std::max(1, std::min(frames, kBuckets));
}

// Where a panel lies on the page.
struct Area {
    double x0 = 0;
    double y0 = 0;
    double w = 0;
    double h = kPanelH;
    int frames = 1;
};

double y_of(const Area &p, const Axis &a, double v)
{
    double t = 0.0;
    // v is raised to a.lo first, so zero and negative values sit at the bottom edge instead of
    // reaching log10; a.lo itself must be above 0. On an axis from 1 to 100 the value 10 gives t =
    // 0.5.
    if (a.log) {
        const double lv = std::log10(std::max(v, a.lo));
        t = (lv - std::log10(a.lo)) / (std::log10(a.hi) - std::log10(a.lo));
    } else {
        t = (v - a.lo) / (a.hi - a.lo);
    }
    t = std::clamp(t, 0.0, 1.0);
    return p.y0 + p.h - p.h * t;
}

// Frame 0 lies on the left edge and frame frames - 1 on the right one: with 101 frames over 838
// px, frame 50 is 419 px in. A single frame sits at the left, which avoids dividing by zero.
double x_of(const Area &p, double frame)
{
    return p.x0 + (p.frames > 1 ? p.w * frame / (p.frames - 1) : 0.0);
}

// Each used bucket gives its low and then its high at one x, so a spike of a single frame stays
// visible as a vertical stroke. Empty buckets are skipped and the line joins their neighbours.
std::string polyline(const Line &line, const Area &p, const Axis &a)
{
    std::string out = fmt("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"%s points=\"",
                          line.colour.c_str(), dash_attr(line.dash).c_str());
    const std::vector<Bucket> &buckets = line.series->buckets;
    const size_t n = buckets.size();
    bool first = true;
    for (size_t b = 0; b < n; ++b) {
        const Bucket &bk = buckets[b];
        if (!bk.used) {
            continue;
        }
        // The frame where the bucket starts, rounded down: with 1000 frames in 400 buckets, bucket
        // 3 is drawn at frame 7. It uses the page's frame count, so the series must have been
        // started with the same one.
        const double x = x_of(p, static_cast<double>(static_cast<int64_t>(b) * p.frames / static_cast<int64_t>(n)));
        out += fmt("%s%.1f,%.1f", first ? "" : " ", x, y_of(p, a, bk.lo));
        if (bk.hi != bk.lo) {
            out += fmt(" %.1f,%.1f", x, y_of(p, a, bk.hi));
        }
        first = false;
    }
    return out + "\"/>\n";
}

// The panel's frame, title and left-axis labels.
std::string panel_frame(const Area &p, const Axis &a, const std::string &title)
{
    std::string out = fmt("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999\"/>\n",
                          p.x0, p.y0, p.w, p.h);
    out += fmt("<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", p.x0, p.y0 - 6, esc(title).c_str());
    for (double t : a.ticks) {
        const double y = y_of(p, a, t);
        out += fmt("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", p.x0, y, p.x0 + p.w, y);
        out += fmt("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", p.x0 - 6, y + 4, t);
    }
    return out;
}

std::string band(const Area &p, const Axis &a, const Band &b)
{
    const double y_hi = y_of(p, a, b.hi);
    const double y_lo = y_of(p, a, b.lo);
    std::string out =
        fmt("<rect x=\"%.0f\" y=\"%.1f\" width=\"%.0f\" height=\"%.1f\" fill=\"%s\" fill-opacity=\"0.12\"/>\n", p.x0,
            y_hi, p.w, y_lo - y_hi, b.colour.c_str());
    out += fmt("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\" stroke-dasharray=\"4 3\"/>\n", p.x0,
               y_of(p, a, b.line), p.x0 + p.w, y_of(p, a, b.line), b.colour.c_str());
    out += fmt("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\" fill=\"%s\">%s</text>\n", p.x0 + p.w - 4, y_hi - 4,
               b.colour.c_str(), esc(b.label).c_str());
    return out;
}

std::string legend(const Area &p, int slot, const Line &line)
{
    const double x = p.x0 + p.w - 150 + slot * 75;
    return fmt("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"1.5\"%s/>"
               "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n",
               x, p.y0 - 10, x + 18, p.y0 - 10, line.colour.c_str(), dash_attr(line.dash).c_str(), x + 22, p.y0 - 6,
               esc(line.legend).c_str());
}

std::string panel(const Panel &panel, const Area &p)
{
    // SVG paints in document order: frame and band come first so that the curves lie on top of
    // them.
    std::string out = panel_frame(p, panel.axis, panel.title);
    if (panel.band.shown) {
        out += band(p, panel.axis, panel.band);
    }
    for (const SideLabel &s : panel.right) {
        out += fmt("<text x=\"%.0f\" y=\"%.1f\">%s</text>\n", p.x0 + p.w + 6, y_of(p, panel.axis, s.value) + 4,
                   esc(s.text).c_str());
    }
    for (const Line &line : panel.lines) {
        out += polyline(line, p, panel.axis);
    }
    int slot = 0;
    for (const Line &line : panel.lines) {
        if (!line.legend.empty()) {
            out += legend(p, slot++, line);
        }
    }
    return out;
}

// The text of a label that stands for several changes.
std::string merged_text(const std::vector<const Marker *> &members)
{
    // members must not be empty and must be in frame order. A lone change keeps its bare label;
    // frames 10 and 12 give "frame 10: a; frame 12: b", and three or more give "frames 10 to 20: a
    // ... c (3 changes)".
    if (members.size() == 1) {
        return members.front()->label;
    }
    std::string out;
    if (members.size() <= kLabelsListed) {
        for (const Marker *m : members) {
            out += fmt("%sframe %d: %s", out.empty() ? "" : "; ", m->frame, m->label.c_str());
        }
        return out;
    }
    return fmt("frames %d to %d: %s ... %s (%zu changes)", members.front()->frame, members.back()->frame,
               members.front()->label.c_str(), members.back()->label.c_str(), members.size());
}

// The changes across a column's panels, their labels on top.
std::string markers(const Column &column, const Area &first, double y_end, double right_limit)
{
    std::string out;
    const std::vector<PlacedLabel> labels = place_labels(column.markers, first.x0, first.w, first.frames, right_limit);
    // Labels stand for consecutive runs of markers in the same order, so one index moving forward
    // pairs them; every marker still gets its own line.
    size_t next = 0;
    for (const Marker &m : column.markers) {
        const double x = x_of(first, m.frame);
        out += fmt("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#888\" stroke-dasharray=\"2 3\"/>\n",
                   x, first.y0 - 22, x, y_end);
        // Each label follows the line of the first change it stands for.
        if (next < labels.size() && labels[next].frames.front() == m.frame) {
            out += fmt("<text x=\"%.1f\" y=\"%.0f\" font-size=\"10\" fill=\"#555\">%s</text>\n", labels[next].x,
                       first.y0 - 24, esc(labels[next].text).c_str());
            ++next;
        }
    }
    return out;
}

// Round steps of 1, 2 or 5 times a power of ten, one label per 80 pixels or
// more, so that the numbers of a long run do not run into each other.
int frame_step(int frames, double width)
{
    // 838 px allow 10 labels: 1000 frames give a raw step of 100, which is kept, and 700 frames
    // give 70, which becomes 100. raw is at least 1, so the step is too, and the loop in
    // frame_axis always advances.
    const double labels = std::max(2.0, std::floor(width / 80.0));
    const double raw = std::max(1.0, frames / labels);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * mag >= raw) {
            return static_cast<int>(m * mag);
        }
    }
    return static_cast<int>(10 * mag);
}

std::string frame_axis(const Area &last)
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

void series_start(Series &s, int frames)
{
    s.frames = frames;
    s.buckets.assign(static_cast<size_t>(bucket_count(frames)), Bucket{});
}

void series_add(Series &s, int frame, double value)
{
    if (frame < 0 || frame >= s.frames || s.buckets.empty()) {
        return;
    }
    // Multiplied in 64 bits because frame times bucket count could overflow an int. As frame is
    // below s.frames, the index stays below the bucket count: frame 999 of 1000 falls in bucket
    // 399 of 400.
    const size_t b = static_cast<size_t>(static_cast<int64_t>(frame) * static_cast<int64_t>(s.buckets.size()) /
                                         s.frames);
    Bucket &bk = s.buckets[b];
    bk.lo = bk.used ? std::min(bk.lo, value) : value;
    bk.hi = bk.used ? std::max(bk.hi, value) : value;
    bk.used = true;
}

// Takes lo from the bucket lows above floor and hi from all used buckets: a lone bucket spanning 0
// to 5 with floor 0 gives hi = 5 but no lo. Without a lo it returns false, leaves lo alone and
// still sets hi if there was a value. Each series needs at least as many buckets as the first.
bool series_extremes(const std::vector<const Series *> &series, double floor, double &lo, double &hi)
{
    double l = HUGE_VAL;
    double h = -HUGE_VAL;
    for (size_t b = 0; !series.empty() && b < series.front()->buckets.size(); ++b) {
        for (const Series *s : series) {
            const Bucket &bk = s->buckets[b];
            if (bk.used && bk.lo > floor) {
                l = std::min(l, bk.lo);
            }
            if (bk.used) {
                h = std::max(h, bk.hi);
            }
        }
    }
    if (!(l < HUGE_VAL)) {
        if (h > -HUGE_VAL) {
            hi = h;
        }
        return false;
    }
    lo = l;
    hi = h;
    return true;
}

// lo and hi must be above 0. They are widened to whole decades: 3 to 700 becomes 1 to 1000 with
// ticks at 1, 10, 100 and 1000.
Axis decade_axis(double lo, double hi)
{
    Axis a;
    a.log = true;
    a.lo = std::pow(10.0, std::floor(std::log10(lo)));
    a.hi = std::pow(10.0, std::ceil(std::log10(hi)));
    // Equal ends, as from lo = hi = 10, would make y_of divide by zero.
    if (a.hi <= a.lo) {
        a.hi = a.lo * 10.0;
    }
    // The small allowance keeps the top tick when repeated multiplication lands just above a.hi.
    for (double t = a.lo; t <= a.hi * 1.0001; t *= 10.0) {
        a.ticks.push_back(t);
    }
    return a;
}

double label_width(const std::string &text)
{
    return kLabelCharWidth * static_cast<double>(text.size());
}

std::vector<PlacedLabel> place_labels(const std::vector<Marker> &markers, double x0, double width, int frames,
                                      double right_limit)
{
    const Area area{x0, 0.0, width, kPanelH, frames};
    std::vector<PlacedLabel> placed;
    // members[i] holds the changes behind placed[i]; the two grow and shrink together. The
    // pointers lead into markers, which must be in frame order.
    std::vector<std::vector<const Marker *>> members;
    const auto end_of = [](const PlacedLabel &l) { return l.x + label_width(l.text) + kLabelGap; };
    // The last label's text and place: at its first change, or moved left
    // as far as the label before it allows where it would run off the
    // column's right edge. False where it runs off even so.
    const auto place_last = [&]() {
        PlacedLabel &l = placed.back();
        l.text = merged_text(members.back());
        l.frames.clear();
        for (const Marker *m : members.back()) {
            l.frames.push_back(m->frame);
        }
        const double first_x = x_of(area, members.back().front()->frame) + 2;
        const double floor_x = placed.size() > 1 ? end_of(placed[placed.size() - 2]) : x0;
        l.x = first_x;
        if (first_x + label_width(l.text) > right_limit) {
            // Moves left until the text ends at right_limit, but not past the end of the label
            // before, or x0 for the first.
            l.x = std::max(floor_x, std::min(first_x, right_limit - label_width(l.text)));
        }
        return l.x + label_width(l.text) <= right_limit;
    };
    for (const Marker &m : markers) {
        // A four-letter label at x = 100 ends at 100 + 24 + 6 = 130: a marker whose text would
        // start at 128 joins it, one at 130 gets a label of its own.
        const double x = x_of(area, m.frame) + 2;
        if (placed.empty() || x >= end_of(placed.back())) {
            placed.push_back({x, "", {}});
            members.emplace_back();
        }
        members.back().push_back(&m);
        // No room left at the right edge: the label joins the one before.
        while (!place_last() && placed.size() > 1) {
            // Appending keeps frame order. The loop then places the merged label anew, as its text
            // has changed, and stops at the latest when one label is left, even if that still runs
            // off.
            std::vector<const Marker *> &before = members[members.size() - 2];
            before.insert(before.end(), members.back().begin(), members.back().end());
            members.pop_back();
            placed.pop_back();
        }
    }
    return placed;
}

std::string svg(const Page &page)
{
    const int column = page.columns.size() > 1 ? kColumnShared : kColumnSingle;
    const int width = column * static_cast<int>(std::max<size_t>(page.columns.size(), 1));
    size_t panels = 0;
    for (const Column &c : page.columns) {
        panels = std::max(panels, c.panels.size());
    }
    const int stack = static_cast<int>(panels);
    const int height = kTop + stack * (kPanelH + kGap) + 10;
    std::string out = fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                          "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"12\">\n",
                          width, height, width, height);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += fmt("<text x=\"%d\" y=\"20\" font-size=\"15\">%s</text>\n", kLeft, esc(page.title).c_str());
    for (size_t c = 0; c < page.columns.size(); ++c) {
        const Column &col = page.columns[c];
        const double x0 = static_cast<double>(c) * column + kLeft;
        const double w = static_cast<double>(column - kLeft - kRight);
        out += fmt("<g id=\"%s\">\n", esc(col.id).c_str());
        out += fmt("<text x=\"%.0f\" y=\"40\" font-size=\"13\" font-weight=\"bold\">%s</text>\n", x0,
                   esc(col.title).c_str());
        // Given a value before the loop so that frame_axis has a place to draw in a column without
        // panels; otherwise it ends as the last panel's area.
        Area p{x0, static_cast<double>(kTop), w, kPanelH, page.frames};
        for (size_t k = 0; k < col.panels.size(); ++k) {
            p = {x0, static_cast<double>(kTop + static_cast<int>(k) * (kPanelH + kGap)), w, kPanelH, page.frames};
            out += panel(col.panels[k], p);
        }
        // Takes off the last gap, so marker lines end at the lowest panel's bottom: 80 + 3 * 196 -
        // 46 = 622 for three panels.
        const double y_end = kTop + stack * (kPanelH + kGap) - kGap;
        const double right_limit = x0 - kLeft + column - 4;
        out += markers(col, {x0, kTop, w, kPanelH, page.frames}, y_end, right_limit);
        out += frame_axis(p);
        out += "</g>\n";
    }
    return out + "</svg>\n";
}

} // namespace vplot
