// Diagnostic output: one helper for every line the library prints.
#include <stdarg.h>
#include <stdio.h>

#include "sensor_ctl/diag.h"

namespace vm415k {

namespace {

// Longest diagnostic line the library forms; every message fits with room.
constexpr size_t kReportMax = 256;

} // namespace

void report_line(const char *func, int line, const char *fmt, ...)
{
    // The line is formatted first and written with one call, so that lines
    // from two pipes' threads do not interleave within a line.
    char text[kReportMax];
    int head = snprintf(text, sizeof text, "[Func]:%s [Line]:%d [Info]:", func, line);
    if (head < 0) {
        return;
    }
    size_t used = static_cast<size_t>(head) < sizeof text ? static_cast<size_t>(head) : sizeof text - 1;
    va_list args;
    va_start(args, fmt);
    vsnprintf(text + used, sizeof text - used, fmt, args);
    va_end(args);
    fputs(text, stderr);
}

void print_line(const char *text)
{
    puts(text);
}

} // namespace vm415k
