#include "host/text.h"

#include <cstdio>

namespace host {

std::string vfmt(const char *f, va_list args)
{
    // Most texts are a line: one pass on the stack, a second only for a
    // longer one.
    char text[1024];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(text, sizeof text, f, args);
    if (n < 0) {
        va_end(again);
        return "";
    }
    if (static_cast<size_t>(n) < sizeof text) {
        va_end(again);
        return std::string(text, static_cast<size_t>(n));
    }
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, f, again);
    va_end(again);
    return out;
}

std::string fmt(const char *f, ...)
{
    va_list args;
    va_start(args, f);
    std::string out = vfmt(f, args);
    va_end(args);
    return out;
}

} // namespace host
