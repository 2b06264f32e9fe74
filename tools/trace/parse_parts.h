// The pieces of the trace parser that its files share: the kernel form's
// event bodies (parse_event.cpp), the context before an event and its time
// (parse_kernel.cpp), the lines that hold no event (parse_skip.cpp) and the
// script (parse_script.cpp). parse_line (parse.cpp) chooses among them.
#ifndef VM415K_TOOLS_TRACE_PARSE_PARTS_H
#define VM415K_TOOLS_TRACE_PARSE_PARTS_H

#include <cstddef>
#include <cstdint>

#include "tools/trace/parse.h"
#include "tools/trace/scan.h"

namespace vmtrace {

// Why an event's fields could not be read: the cause, shown before the
// layout expected.
struct Bad {
    char text[96]; // filled where a field fails (not cleared per line: that costs)
};
void bad(Bad &b, const char *f, ...) __attribute__((format(printf, 2, 3)));

// The event bodies, after "i2c_write: " and the like. False, with why, for
// fields that cannot be read.
bool take_message(scan::Cur &c, Event &ev, bool with_bytes, Bad &why);
bool take_result(scan::Cur &c, Event &ev, Bad &why);
bool take_raw(scan::Cur &c, Event &ev, Bad &why);

// The time in the text before `colon`, the ':' that ends a line's context.
enum class TimeRead { Ok, None, Bad, Range };
TimeRead time_before(const char *line, const char *colon, const ParseOptions &opt, Line &out);

// Lines without an i2c event.
void header_line(const char *p, size_t n, Line &out);
bool kernel_log_line(const char *p, const char *e);
Skip skip_of_name(const char *name, const char *e);
bool other_line(const char *p, size_t n, Line &out);

// A line of each form (leading spaces skipped for the script's).
bool parse_kernel(const char *p, size_t n, const ParseOptions &opt, Line &out, char *why, size_t why_size);
bool parse_script(const char *p, size_t n, Line &out, char *why, size_t why_size);
bool parse_sigrok(const char *p, size_t n, const ParseOptions &opt, Line &out, char *why, size_t why_size);
bool parse_logic2(const char *p, size_t n, Line &out, char *why, size_t why_size);
bool is_sigrok_line(const char *p, size_t n);

} // namespace vmtrace

#endif
