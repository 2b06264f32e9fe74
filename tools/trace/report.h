// The decoded rows and the summary as text: the table (the simulated
// camera's columns and units, less what only a camera sees: scene, level,
// target), CSV and JSON. Each function appends to `out`.
#ifndef VM415K_TOOLS_TRACE_REPORT_H
#define VM415K_TOOLS_TRACE_REPORT_H

#include <string>

#include "tools/trace/decode.h"

namespace vmtrace {

void table_header(std::string &out, const sns::SensorMode &mode);
void table_row(std::string &out, const Row &row);

void csv_header(std::string &out);
void csv_row(std::string &out, const Row &row);

void json_row(std::string &out, const Row &row);

// A row in words, without a newline: "frame 812: exposure 1083.5 lines
// (32.1 ms), analogue 7.24x, digital 1.72x, 1125 lines = 30 fps".
void row_sentence(std::string &out, const Row &row);
// The row's sentence and its checks, a line each (--lines).
void lines_row(std::string &out, const Row &row);

// The summary; `d` gives the unknown registers.
void summary_text(std::string &out, const Decoder *d);
void summary_json(std::string &out, const Decoder *d, int exit_status);

// A JSON string of any bytes: always valid UTF-8 (bytes that are not are
// replaced by U+FFFD), control characters escaped.
void json_string(std::string &out, const char *text);

const char *phase_label(Phase p); // "frame", "power-on", ...

} // namespace vmtrace

#endif
