// What the simulated camera shows: the per-frame table and the summary, and
// the files it writes (CSV, SVG plot, bus trace). Each comes in pieces that
// are produced as the run goes (a row per frame, lines per bus event), so
// that nothing of a long run has to be kept; the whole-run forms build on
// them.
#ifndef VM415K_TOOLS_SIM_CAMERA_OUTPUT_H
#define VM415K_TOOLS_SIM_CAMERA_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/camera/camera.h"
#include "sim/camera/trace.h"

namespace simcam {

// ---- the table and the summary --------------------------------------------------

// "pipe 0 on bus 0: linear mode, scene step 1 -> 100 -> 1, target 400"
std::string table_title(const PipeRun &pr, const RunConfig &cfg);
// With more than one pipe the rows of all pipes interleave as the frames
// happen, and a first column says whose row it is.
std::string table_header(const RunConfig &cfg);
std::string table_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg);
// A scene's radiance with the digits it needs: two decimals, more below 1.
std::string scene_text(double radiance);
// From what the run summed up: settling after each change, bus traffic.
std::string summary(const PipeRun &pr, const RunConfig &cfg);

// ---- CSV -----------------------------------------------------------------------------

std::string csv_header();
std::string csv_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg);
// A run kept with keep_history, rows in the order the run makes them.
std::string csv(const RunResult &result, const RunConfig &cfg);

// ---- the plot --------------------------------------------------------------------------

// At most this many points per line: a longer run is drawn as the lowest and
// highest value of each of as many stretches of frames.
constexpr int kPlotBuckets = 1000;

enum PlotSeries { kLevel, kShortLevel, kExposure, kShortExposure, kGainDb, kFps, kPlotSeriesCount };

struct PlotBucket {
    bool used = false;
    double lo[kPlotSeriesCount];
    double hi[kPlotSeriesCount];
};

struct PlotPipe {
    int32_t pipe = 0;
    unsigned bus = 0;
    std::vector<PlotBucket> buckets;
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

// ---- the trace ---------------------------------------------------------------------------

// The head of the trace script: what was run, how to replay it.
std::string trace_head(const RunConfig &cfg, bool realtime);

// Follows the bus log and writes its lines with a comment where the phase,
// the frame or the pipe changes.
struct TraceWriter {
    TraceFormatter formatter;
    bool have_head = false;
    Phase phase = Phase::Setup;
    int frame = -2;
    int32_t pipe = -1;
};
std::string trace_lines(TraceWriter &w, const LoggedEvent &le);
// "sleep 0.033333": one frame period, between frames of a real-time trace.
std::string trace_frame_pause(double seconds);
// A frame's period from the frame length its registers held.
double frame_period(const FrameRecord &f, const RunConfig &cfg);
std::string trace_script(const RunResult &result, const RunConfig &cfg); // a run kept with keep_history

} // namespace simcam

#endif
