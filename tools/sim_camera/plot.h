// The simulated camera's plot: a column per pipe of four panels over the
// frames (mean level with the target band, exposure, total gain, frame rate
// with the frame length), the changes of light and frame rate marked. Drawn
// with the plot module (tools/plot); values are gathered as the run goes.
#ifndef VM415K_TOOLS_SIM_CAMERA_PLOT_H
#define VM415K_TOOLS_SIM_CAMERA_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/camera/camera.h"
#include "tools/plot/plot.h"

namespace simcam {

// At most this many points per line: a longer run is drawn as the lowest and
// highest value of each of as many stretches of frames.
constexpr int kPlotBuckets = vplot::kBuckets;

enum PlotSeries { kLevel, kShortLevel, kExposure, kShortExposure, kGainDb, kFps, kPlotSeriesCount };

struct PlotPipe {
    int32_t pipe = 0;
    unsigned bus = 0;
    vplot::Series series[kPlotSeriesCount];
};

struct Plot {
    int frames = 0;
    std::vector<PlotPipe> pipes;
};

void plot_start(Plot &plot, const RunConfig &cfg);
// frame of pipe index 'pipe_index' (its place in cfg.pipes).
void plot_add(Plot &plot, size_t pipe_index, const FrameRecord &f, const RunConfig &cfg);
std::string svg_plot(const Plot &plot, const RunConfig &cfg);
std::string svg_plot(const RunResult &result, const RunConfig &cfg); // a run kept with keep_history

} // namespace simcam

#endif
