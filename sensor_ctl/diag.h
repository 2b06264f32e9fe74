/*
 * Diagnostic output of the library: the lines on standard error, each an
 * entry of the catalogue, and the plain lines on standard output. Every part
 * of the library reports through these; they stand on nothing but the
 * catalogue, so the lowest floor can use them.
 */
#ifndef VM415K_DIAG_H
#define VM415K_DIAG_H

#include "sensor_ctl/diag_catalogue.h"

/* printf-style checking of the diagnostic helpers. */
#define SNS_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

namespace vm415k {

/* One diagnostic line on standard error: "[Func]:%s [Line]:%d [Info]:" + text.
 * The only place a diagnostic line is formed; call report<entry>() instead. */
void report_line(const char *func, int line, const char *fmt, ...) SNS_PRINTF(3, 4);

/* The diagnostic line of a catalogue entry, with the arguments its text
 * takes (checked at compile time). */
template <const diag::Message &M, typename... Args>
void report(Args... args)
{
    static_assert(diag::arguments_fit<Args...>(M.text), "the arguments must fit the message's conversions");
    if constexpr (sizeof...(Args) == 0) {
        report_line(M.func, M.line, "%s", M.text);
    } else {
        report_line(M.func, M.line, M.text, args...);
    }
}

/* One plain line on standard output (mode banners). */
void print_line(const char *text);

} /* namespace vm415k */

/* The catalogue's entries by their short name, in every file of the library. */
namespace diag = vm415k::diag;

#endif /* VM415K_DIAG_H */
