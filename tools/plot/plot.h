// Plots of a run over its frames, as one SVG page: a column per device (a
// pipe of the simulated camera, a bus of a decoded trace), each a stack of
// panels with lines over the frames, and markers where something changed.
//
// A tool hands over plain data: per-frame values gathered into a Series
// (memory stays fixed however long the run: a long run is kept as the
// lowest and highest value of each of kBuckets stretches of frames), the
// panels' axes and lines, and the change markers with their labels. Labels
// of changes close together are merged so that no two overlap.
#ifndef VM415K_TOOLS_PLOT_PLOT_H
#define VM415K_TOOLS_PLOT_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

namespace vplot {

// At most this many points per line.
constexpr int kBuckets = 1000;

struct Bucket {
    bool used = false;
    double lo = 0.0;
    double hi = 0.0;
};

// One quantity over the frames 0 .. frames-1.
struct Series {
    int frames = 0;
    std::vector<Bucket> buckets;
};

void series_start(Series &s, int frames);
// A frame outside 0 .. frames-1 is ignored.
void series_add(Series &s, int frame, double value);
// The lowest value above floor and the highest value of the series listed;
// false (lo and hi untouched) when none holds a value above floor.
bool series_extremes(const std::vector<const Series *> &series, double floor, double &lo, double &hi);

// A panel's value axis, linear or logarithmic (base 10), with the values at
// which it is labelled.
struct Axis {
    double lo = 0.0;
    double hi = 1.0;
    bool log = false;
    std::vector<double> ticks;
};

// Logarithmic, from the decade at or below lo to the one at or above hi, a
// tick per decade.
Axis decade_axis(double lo, double hi);

struct Line {
    const Series *series = nullptr;
    std::string colour;  // "#1f77b4"
    std::string dash;    // "" solid, or an SVG dash array: "5 3"
    std::string legend;  // "" for none; lines with a legend are named top right
};

// A shaded range with a dashed line inside (a target and its band).
struct Band {
    bool shown = false;
    double lo = 0.0;
    double hi = 0.0;
    double line = 0.0;
    std::string colour;
    std::string label; // written above the band, right-aligned
};

// A label on the panel's right edge, at a value of its axis.
struct SideLabel {
    double value = 0.0;
    std::string text;
};

struct Panel {
    std::string title;
    Axis axis;
    Band band;
    std::vector<SideLabel> right;
    std::vector<Line> lines;
};

// A change at a frame, marked across the column's panels.
struct Marker {
    int frame = 0;
    std::string label;
};

struct Column {
    std::string id;    // the SVG group's id: "pipe0"
    std::string title; // "pipe 0, bus 0"
    std::vector<Panel> panels;
    std::vector<Marker> markers; // rising frames
};

struct Page {
    std::string title;
    int frames = 1;
    std::vector<Column> columns;
};

// The labels of a column's markers as drawn: changes whose labels would run
// into each other share one label. x is the label's left end.
struct PlacedLabel {
    double x = 0.0;
    std::string text;
    std::vector<int> frames; // the markers it stands for
};
std::vector<PlacedLabel> place_labels(const std::vector<Marker> &markers, double x0, double width, int frames,
                                      double right_limit);
// The width a marker label takes on the page (an upper bound).
double label_width(const std::string &text);

std::string svg(const Page &page);

} // namespace vplot

#endif
