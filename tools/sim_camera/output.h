// What the simulated camera shows: the per-frame table and the summary, and
// the files it writes (CSV, SVG plot, bus trace).
#ifndef VM415K_TOOLS_SIM_CAMERA_OUTPUT_H
#define VM415K_TOOLS_SIM_CAMERA_OUTPUT_H

#include <string>

#include "sim/camera/camera.h"

namespace simcam {

std::string frame_table(const PipeRun &pr, const RunConfig &cfg);
std::string summary(const PipeRun &pr, const RunConfig &cfg);
std::string csv(const RunResult &result, const RunConfig &cfg);
// The first pipe's run.
std::string svg_plot(const PipeRun &pr, const RunConfig &cfg);
// A shell script of i2ctransfer commands, one per bus transaction.
std::string trace_script(const RunResult &result, const RunConfig &cfg);

} // namespace simcam

#endif
