// vm415k-trace's picture of a trace over its frames (--plot FILE.svg), drawn
// by the plot module: exposure, total gain and frame rate of the sensor's
// bus, with markers where a check fired or the frame rate changed. Memory
// stays the same however long the trace: a fixed number of buckets, each
// the lowest and highest value of a stretch of frames that doubles as the
// frames go on.
#ifndef VM415K_TOOLS_TRACE_PLOT_H
#define VM415K_TOOLS_TRACE_PLOT_H

#include <string>
#include <vector>

#include "tools/plot/plot.h"
#include "tools/trace/decode.h"

namespace vmtrace {

enum PlotSeries { kPlotExposure, kPlotShort, kPlotGainDb, kPlotFps, kPlotSeriesCount };

constexpr unsigned kPlotMarkers = 64;

struct TracePlot {
    long span = 1;   // frames per bucket
    long frames = 0; // the highest frame + 1
    bool wdr = false;
    vplot::Bucket buckets[kPlotSeriesCount][vplot::kBuckets];
    double last_fps = 0.0;
    long last_frame = -1;              // the last frame plotted
    bool last_known[kPlotSeriesCount] = {};
    double last[kPlotSeriesCount] = {}; // its values, held until the next row
    std::vector<vplot::Marker> markers; // at most kPlotMarkers
};

// A row of the table: frame rows are plotted, the others are not.
void trace_plot_add(TracePlot &plot, const Row &row);
std::string trace_plot_svg(const TracePlot &plot, int bus, const sns::SensorMode &mode);

} // namespace vmtrace

#endif
