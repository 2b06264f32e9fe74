/*
 * Converts a gain to decibels and words a count, adding an "s" except for 1.
 */
#include "tools/sim_camera/text.h"

#include <cmath>

namespace simcam {

double gain_db(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : 0.0;
}

std::string count_of(long n, const char *thing)
{
    return fmt("%ld %s%s", n, thing, n == 1 ? "" : "s");
}

} // namespace simcam
