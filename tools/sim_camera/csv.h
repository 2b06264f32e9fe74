// The simulated camera's per-frame data as CSV: a row per pipe and frame.
#ifndef VM415K_TOOLS_SIM_CAMERA_CSV_H
#define VM415K_TOOLS_SIM_CAMERA_CSV_H

#include <string>

#include "sim/camera/camera.h"

namespace simcam {

std::string csv_header();
std::string csv_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg);
// A run kept with keep_history, rows in the order the run makes them.
std::string csv(const RunResult &result, const RunConfig &cfg);

} // namespace simcam

#endif
