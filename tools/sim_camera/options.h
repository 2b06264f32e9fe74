// Command line of the simulated camera.
#ifndef VM415K_TOOLS_SIM_CAMERA_OPTIONS_H
#define VM415K_TOOLS_SIM_CAMERA_OPTIONS_H

#include <string>

#include "sim/camera/camera.h"
#include "sim/camera/trace_writer.h"

namespace simcam {

struct Options {
    RunConfig run;
    std::string csv_path;
    std::string plot_path;
    std::string trace_path;
    std::string vcd_path;        // SCL and SDA as a logic analyzer records them
    TraceFormat trace_format = TraceFormat::Script;
    bool trace_realtime = false; // a frame period between the frames of the script
    bool serve = false;          // keep the virtual sensors up after the run
};

enum class ParseResult {
    Run,
    Help,    // --help: print usage() and stop
    Version, // --version: print version_text() and stop
    Error, // why says what is wrong
};

// Parses argv[1..]; the default library is default_lib.
ParseResult parse_options(int argc, const char *const *argv, const std::string &default_lib, Options &opt,
                          std::string &why);

std::string usage(const std::string &default_lib);
// "sim_camera 1.0.0"
std::string version_text();

} // namespace simcam

#endif
