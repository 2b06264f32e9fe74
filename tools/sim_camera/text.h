// Small text helpers the simulated camera's outputs share.
#ifndef VM415K_TOOLS_SIM_CAMERA_TEXT_H
#define VM415K_TOOLS_SIM_CAMERA_TEXT_H

#include <string>

#include "host/text.h"

namespace simcam {

// printf into a string.
using host::fmt;
// A gain in dB (0 for no gain).
double gain_db(double gain);
// "1 frame", "2 frames".
std::string count_of(long n, const char *thing);

} // namespace simcam

#endif
