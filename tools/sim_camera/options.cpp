#include "tools/sim_camera/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

namespace simcam {
namespace {

constexpr int kFramesMax = 100000;
constexpr double kRadianceMin = 0.001;
constexpr double kRadianceMax = 100000.0;
constexpr double kTargetMin = 16.0;
constexpr double kTargetMax = 1000.0;

bool to_long(const std::string &text, long lo, long hi, long &out)
{
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

bool to_double(const std::string &text, double lo, double hi, double &out)
{
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == sep) {
        parts.push_back("");
    }
    return parts;
}

std::string num(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string range_text(double lo, double hi)
{
    return num(lo) + " to " + num(hi);
}

bool parse_scene(const std::string &text, Scene &scene, std::string &why)
{
    const std::vector<std::string> parts = split(text, ':');
    const std::string kind = parts.empty() ? "" : parts[0];
    Scene s;
    size_t params = 0;
    if (kind == "constant") {
        s = {SceneKind::Constant, 20.0, 20.0};
        params = 1;
    } else if (kind == "step") {
        s = {SceneKind::Step, 1.0, 100.0};
        params = 2;
    } else if (kind == "ramp") {
        s = {SceneKind::Ramp, 20.0, 40.0};
        params = 2;
    } else {
        why = "--scene: unknown scene '" + kind + "' (constant, step or ramp)";
        return false;
    }
    if (parts.size() > 1 + params) {
        why = "--scene: " + kind + " takes at most " + std::to_string(params) + " level(s)";
        return false;
    }
    double *fields[] = {&s.a, &s.b};
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!to_double(parts[i], kRadianceMin, kRadianceMax, *fields[i - 1])) {
            why = "--scene: level '" + parts[i] + "' is not a number from " + range_text(kRadianceMin, kRadianceMax);
            return false;
        }
    }
    if (s.kind == SceneKind::Constant) {
        s.b = s.a;
    }
    scene = s;
    return true;
}

bool parse_list(const std::string &name, const std::string &text, long lo, long hi, std::vector<long> &out,
                std::string &why)
{
    out.clear();
    for (const std::string &part : split(text, ',')) {
        long v = 0;
        if (!to_long(part, LONG_MIN, LONG_MAX, v)) {
            why = name + ": '" + part + "' is not a whole number";
            return false;
        }
        if (v < lo || v > hi) {
            why = name + ": '" + part + "' is outside " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        out.push_back(v);
    }
    if (out.empty()) {
        why = name + ": empty list";
        return false;
    }
    return true;
}

bool parse_fps_change(const std::string &text, FpsChange &change, std::string &why)
{
    const std::vector<std::string> parts = split(text, ':');
    long frame = 0;
    double fps = 0;
    if (parts.size() != 2 || !to_long(parts[0], 0, kFramesMax, frame) || !to_double(parts[1], 0.0, 1000.0, fps)) {
        why = "--fps-at: '" + text + "' is not FRAME:FPS";
        return false;
    }
    change = {static_cast<int>(frame), static_cast<float>(fps)};
    return true;
}

// The frame rates the library accepts in each mode.
bool fps_in_range(Mode mode, double fps, std::string &range)
{
    const double lo = mode == Mode::Wdr ? 15.0 : 2.5;
    range = range_text(lo, 30.0) + " in " + mode_name(mode) + " mode";
    return fps >= lo && fps <= 30.0;
}

} // namespace

std::string version_text()
{
    return std::string("sim_camera ") + VM415K_VERSION;
}

std::string usage(const std::string &default_lib)
{
    return "usage: sim_camera [options]\n"
           "Runs the VM415K library as a camera process does, against a virtual sensor on an\n"
           "emulated i2c-dev bus, and shows the auto-exposure loop frame by frame.\n"
           "Run it under umockdev-wrapper (tools/run.sh does).\n"
           "\n"
           "  --mode linear|wdr      operating mode: linear, or 2-to-1 line WDR (default linear)\n"
           "  --frames N             frames to run, 1 to 100000 (default 60)\n"
           "  --scene KIND[:A[:B]]   the light in front of the sensor, in level per ms of\n"
           "                         exposure at gain 1 (0.001 to 100000):\n"
           "                           constant[:LEVEL]      one level throughout (default 20)\n"
           "                           step[:DARK:BRIGHT]    dark, bright for the middle third,\n"
           "                                                 dark again (default 1:100)\n"
           "                           ramp[:FROM:TO]        a slow ramp over the run (default 20:40)\n"
           "                         default: step\n"
           "  --fps F                frame rate asked for: 2.5 to 30 linear, 15 to 30 wdr (default 30)\n"
           "  --fps-at FRAME:FPS     ask for another frame rate from FRAME on (repeatable,\n"
           "                         one per frame)\n"
           "  --target LEVEL         mean 10-bit level the AE loop aims at, 16 to 1000 (default 400)\n"
           "  --pipe LIST            pipes to register, 0 to 3, comma-separated (default 0)\n"
           "  --bus LIST             I2C bus of each pipe, 0 to 255, one per pipe, all different\n"
           "                         (default: bus N for pipe N)\n"
           "  --lib PATH             the library to load (default " + default_lib + ")\n"
           "  --csv FILE             write the per-frame data as CSV\n"
           "  --plot FILE.svg        write a picture of the run over the frames, one SVG file\n"
           "                         (one panel column per pipe: level, exposure, gain, frame rate)\n"
           "  --trace FILE           write every bus transaction as an i2ctransfer command\n"
           "                         (i2c-tools), a shell script that replays the run on a board,\n"
           "                         with a sleep where the library paused\n"
           "  --trace-realtime       also sleep one frame period between frames in the trace\n"
           "  --serve                after the run keep the virtual sensors up, for i2ctransfer\n"
           "                         from another shell, until Ctrl-C\n"
           "  --version              the program's version\n"
           "  --help                 this text\n"
           "\n"
           "Files are written under a temporary name beside them and take their name only\n"
           "when the run succeeds: a refused or failed run leaves every file as it was.\n"
           "Exit status: 0 done, 1 the run failed, 2 bad input (options, files, library),\n"
           "130 stopped by Ctrl-C (or SIGTERM, SIGHUP) before its end.\n";
}

ParseResult parse_options(int argc, const char *const *argv, const std::string &default_lib, Options &opt,
                          std::string &why)
{
    opt = Options{};
    opt.run.lib_path = default_lib;
    opt.run.scene = {SceneKind::Step, 1.0, 100.0};
    std::vector<long> pipes{0};
    std::vector<long> buses;
    std::vector<FpsChange> changes;
    static const std::set<std::string> kWithValue = {"--mode", "--frames", "--scene", "--fps", "--fps-at", "--target",
                                                      "--pipe", "--bus",   "--lib",   "--csv", "--plot",   "--trace"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        }
        if (arg == "--version") {
            return ParseResult::Version;
        }
        if (arg == "--trace-realtime" || arg == "--serve") {
            if (has_value) {
                why = arg + " takes no value";
                return ParseResult::Error;
            }
            (arg == "--serve" ? opt.serve : opt.trace_realtime) = true;
            continue;
        }
        if (kWithValue.count(arg) == 0) {
            why = "unknown option '" + std::string(argv[i]) + "' (see --help)";
            return ParseResult::Error;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                why = arg + " needs a value (see --help)";
                return ParseResult::Error;
            }
            value = argv[++i];
        }
        long n = 0;
        double d = 0;
        if (arg == "--mode") {
            if (value == "linear") {
                opt.run.mode = Mode::Linear;
            } else if (value == "wdr") {
                opt.run.mode = Mode::Wdr;
            } else {
                why = "--mode: '" + value + "' is neither linear nor wdr";
                return ParseResult::Error;
            }
        } else if (arg == "--frames") {
            if (!to_long(value, LONG_MIN, LONG_MAX, n)) {
                why = "--frames: '" + value + "' is not a whole number";
                return ParseResult::Error;
            }
            if (n < 1 || n > kFramesMax) {
                why = "--frames: '" + value + "' is outside 1 to " + std::to_string(kFramesMax);
                return ParseResult::Error;
            }
            opt.run.frames = static_cast<int>(n);
        } else if (arg == "--scene") {
            if (!parse_scene(value, opt.run.scene, why)) {
                return ParseResult::Error;
            }
        } else if (arg == "--fps") {
            if (!to_double(value, 0.0, 1000.0, d)) {
                why = "--fps: '" + value + "' is not a frame rate";
                return ParseResult::Error;
            }
            opt.run.fps = static_cast<float>(d);
        } else if (arg == "--fps-at") {
            FpsChange change;
            if (!parse_fps_change(value, change, why)) {
                return ParseResult::Error;
            }
            changes.push_back(change);
        } else if (arg == "--target") {
            if (!to_double(value, kTargetMin, kTargetMax, d)) {
                why = "--target: '" + value + "' is outside " + range_text(kTargetMin, kTargetMax);
                return ParseResult::Error;
            }
            opt.run.target = d;
        } else if (arg == "--pipe") {
            if (!parse_list("--pipe", value, 0, SNS_PIPE_COUNT - 1, pipes, why)) {
                return ParseResult::Error;
            }
        } else if (arg == "--bus") {
            if (!parse_list("--bus", value, 0, 255, buses, why)) {
                return ParseResult::Error;
            }
        } else if (arg == "--lib") {
            if (value.empty()) {
                why = "--lib: empty path";
                return ParseResult::Error;
            }
            opt.run.lib_path = value;
        } else if (arg == "--csv" || arg == "--plot" || arg == "--trace") {
            if (value.empty()) {
                why = arg + ": empty file name";
                return ParseResult::Error;
            }
            (arg == "--csv" ? opt.csv_path : arg == "--plot" ? opt.plot_path : opt.trace_path) = value;
        }
    }

    if (opt.trace_realtime && opt.trace_path.empty()) {
        why = "--trace-realtime: no --trace FILE to pace";
        return ParseResult::Error;
    }
    std::string range;
    if (!fps_in_range(opt.run.mode, opt.run.fps, range)) {
        why = "--fps: " + num(opt.run.fps) + " is outside " + range;
        return ParseResult::Error;
    }
    std::set<int> change_frames;
    for (const FpsChange &c : changes) {
        if (!change_frames.insert(c.frame).second) {
            why = "--fps-at: frame " + std::to_string(c.frame) + " is given two frame rates";
            return ParseResult::Error;
        }
        if (!fps_in_range(opt.run.mode, c.fps, range)) {
            why = "--fps-at: " + num(c.fps) + " is outside " + range;
            return ParseResult::Error;
        }
        if (c.frame >= opt.run.frames) {
            why = "--fps-at: frame " + std::to_string(c.frame) + " is beyond the run's " +
                  std::to_string(opt.run.frames) + " frames";
            return ParseResult::Error;
        }
    }
    opt.run.fps_changes = changes;
    if (std::set<long>(pipes.begin(), pipes.end()).size() != pipes.size()) {
        why = "--pipe: a pipe is listed twice";
        return ParseResult::Error;
    }
    if (buses.empty()) {
        buses = pipes;
    }
    if (buses.size() != pipes.size()) {
        why = "--bus: " + std::to_string(buses.size()) + " bus(es) for " + std::to_string(pipes.size()) + " pipe(s)";
        return ParseResult::Error;
    }
    if (std::set<long>(buses.begin(), buses.end()).size() != buses.size()) {
        why = "--bus: two pipes on one bus would drive the same sensor";
        return ParseResult::Error;
    }
    opt.run.pipes.clear();
    for (size_t i = 0; i < pipes.size(); ++i) {
        opt.run.pipes.push_back({static_cast<int32_t>(pipes[i]), static_cast<unsigned>(buses[i])});
    }
    return ParseResult::Run;
}

} // namespace simcam
