// Small text helpers the simulated camera's outputs share.
#ifndef VM415K_TOOLS_SIM_CAMERA_TEXT_H
#define VM415K_TOOLS_SIM_CAMERA_TEXT_H

#include <string>

namespace simcam {

// printf into a string (up to 1 KB).
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
// A gain in dB (0 for no gain).
double gain_db(double gain);
// "1 frame", "2 frames".
std::string count_of(long n, const char *thing);

} // namespace simcam

#endif
