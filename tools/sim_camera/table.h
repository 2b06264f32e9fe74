// The simulated camera's per-frame table, as the run shows it.
#ifndef VM415K_TOOLS_SIM_CAMERA_TABLE_H
#define VM415K_TOOLS_SIM_CAMERA_TABLE_H

#include <string>

#include "sim/camera/camera.h"

namespace simcam {

// "pipe 0 on bus 0: linear mode, scene step 1 -> 100 -> 1, target 400"
std::string table_title(const PipeRun &pr, const RunConfig &cfg);
// With more than one pipe the rows of all pipes interleave as the frames
// happen, and a first column says whose row it is.
std::string table_header(const RunConfig &cfg);
std::string table_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg);
// A scene's radiance with the digits it needs: two decimals, more below 1.
std::string scene_text(double radiance);

} // namespace simcam

#endif
