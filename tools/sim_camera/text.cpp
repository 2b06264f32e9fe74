/*
 * Builds short printf-style strings, cut at 1023 characters, and converts gains to decibels.
 */
#include "tools/sim_camera/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace simcam {

std::string fmt(const char *f, ...)
{
    char text[1024];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

double gain_db(double gain)
{
    // The logarithm of zero is not a finite number.
    return gain > 0.0 ? 20.0 * std::log10(gain) : 0.0;
}

std::string count_of(long n, const char *thing)
{
    return fmt("%ld %s%s", n, thing, n == 1 ? "" : "s");
}

} // namespace simcam
