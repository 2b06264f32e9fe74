/*
 * Picks the first mode row by whether it has a short frame, falling back to the table's first row,
 * and joins the rows' names in table order.
 */
#include "tools/trace/mode.h"

namespace vmtrace {

const sns::SensorMode *mode_of_short_frame(bool short_frame)
{
    for (const sns::SensorMode &row : sns::kModes) {
        if (sns::has_short_frame(row) == short_frame) {
            return &row;
        }
    }
    return &sns::kModes[0];
}

std::string mode_names(const char *sep)
{
    std::string names;
    for (const sns::SensorMode &row : sns::kModes) {
        names += names.empty() ? "" : sep;
        names += row.cli_name;
    }
    return names;
}

} // namespace vmtrace
