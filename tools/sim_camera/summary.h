// The simulated camera's summary of a pipe's run: settling after each
// change of light and frame rate, and the bus traffic.
#ifndef VM415K_TOOLS_SIM_CAMERA_SUMMARY_H
#define VM415K_TOOLS_SIM_CAMERA_SUMMARY_H

#include <string>

#include "sim/camera/camera.h"

namespace simcam {

std::string summary(const PipeRun &pr, const RunConfig &cfg);

} // namespace simcam

#endif
