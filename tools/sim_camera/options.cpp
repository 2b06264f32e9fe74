#include "tools/sim_camera/options.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "sensor_ctl/vm415k_sensor.h"
#include "sim/camera/device.h"

namespace simcam {
namespace {

// Bounds both --frames and the frame of --fps-at, and is small enough for the casts from long to
// int.
constexpr long kFramesMax = 100000;
// The level limits here and the target limits below feed the checks and their messages, but
// usage() spells them out as plain text: change both together.
constexpr double kRadianceMin = 0.001;
constexpr double kRadianceMax = 100000.0;
constexpr double kTargetMin = 16.0;
constexpr double kTargetMax = 1000.0;
constexpr double kFpsAskedMax = 1000.0; // beyond any mode: refused by the mode's range with its words

namespace sns = vm415k::sensor;

// The modes' command-line names joined, first word and separator given:
// "neither linear nor wdr", "linear|wdr".
std::string mode_names(const char *first, const char *sep)
{
    std::string out;
    for (const sns::SensorMode &mode : sns::kModes) {
        out += (out.empty() ? first : sep) + std::string(mode.cli_name);
    }
    return out;
}

// Reads a whole decimal number within lo to hi, both included. On failure out keeps its value, so
// callers can hold a default in it.
bool to_long(const std::string &text, long lo, long hi, long &out)
{
    // On an empty text strtol stops at the terminator at once, which the test of *end below would
    // take for a complete number 0.
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    // strtol reports overflow through errno but never clears it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // *end catches text after the digits: "12x" stops at the x. With no digits at all, end stays
    // at the start of the text and fails the same way.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// The same contract as to_long, for a decimal fraction or an exponent form such as 1e3.
bool to_double(const std::string &text, double lo, double hi, double &out)
{
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod reads "inf" and "nan" without an error. The isfinite test is what stops a NaN, since
    // both range comparisons are false for it.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// Cuts text at each sep and keeps empty parts, so that callers can refuse them: "1,,2" gives "1",
// "" and "2". An empty text gives no parts at all, which callers report as an empty list or an
// unknown scene.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) {
        parts.push_back(part);
    }
    // getline yields nothing after a final separator, so "1," would pass as "1". The added empty
    // part makes the caller's number or scene check fail.
    if (!text.empty() && text.back() == sep) {
        parts.push_back("");
    }
    return parts;
}

// Stream formatting keeps six significant digits and drops trailing zeros, where std::to_string
// would print 30 as 30.000000. It also hides float rounding: 29.97 held as a float still prints as
// 29.97.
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

// ---- values ------------------------------------------------------------------------

// A scene kind with its default levels and how many levels it takes.
struct SceneSpec {
    const char *name;
    Scene defaults;
    // How many of the fields a and b the user may give, from the front; parse_scene relies on it
    // being at most 2.
    size_t levels;
};
// parse_options takes its default scene from index 1, so the order of the rows matters.
constexpr SceneSpec kScenes[] = {
    {"constant", {SceneKind::Constant, 20.0, 20.0}, 1},
    {"step", {SceneKind::Step, 1.0, 100.0}, 2},
    {"ramp", {SceneKind::Ramp, 20.0, 40.0}, 2},
};

// Reads KIND[:A[:B]]. Levels left out keep the row's defaults: "step:2" gives a = 2 and b = 100.
// scene is written only on success.
bool parse_scene(const std::string &text, Scene &scene, std::string &why)
{
    const std::vector<std::string> parts = split(text, ':');
    const std::string kind = parts.empty() ? "" : parts[0];
    const SceneSpec *spec = nullptr;
    for (const SceneSpec &s : kScenes) {
        spec = kind == s.name ? &s : spec;
    }
    if (spec == nullptr) {
        why = "--scene: unknown scene '" + kind + "' (constant, step or ramp)";
        return false;
    }
    // Besides refusing extra levels, this keeps the index into fields below within its two
    // entries.
    if (parts.size() > 1 + spec->levels) {
        why = "--scene: " + kind + " takes at most " + std::to_string(spec->levels) + " level(s)";
        return false;
    }
    Scene s = spec->defaults;
    double *fields[] = {&s.a, &s.b};
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!to_double(parts[i], kRadianceMin, kRadianceMax, *fields[i - 1])) {
            why = "--scene: level '" + parts[i] + "' is not a number from " + range_text(kRadianceMin, kRadianceMax);
            return false;
        }
    }
    // A constant scene takes one level, so b must follow it: "constant:5" would otherwise leave a
    // = 5 beside the default b = 20.
    if (s.kind == SceneKind::Constant) {
        s.b = s.a;
    }
    scene = s;
    return true;
}

// Reads comma-separated whole numbers, keeping their order because pipes, buses and scenes are
// matched by position. Duplicates pass here; check_pipes looks for them.
bool parse_list(const std::string &name, const std::string &text, long lo, long hi, std::vector<long> &out,
                std::string &why)
{
    // Drops the default, or the list of an earlier use of the same option: the last one given
    // counts.
    out.clear();
    for (const std::string &part : split(text, ',')) {
        long v = 0;
        // The full range of long is allowed first so that the two mistakes get their own messages:
        // "x" is not a whole number, while 256 as a bus is outside 0 to 255.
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

// Reads FRAME:FPS, so "30:15" asks for 15 from frame 30 on. The bounds here are wide; check_fps
// later holds the frame against the run's length and the rate against the mode's limits.
bool parse_fps_change(const std::string &text, FpsChange &change, std::string &why)
{
    const std::vector<std::string> parts = split(text, ':');
    long frame = 0;
    double fps = 0;
    if (parts.size() != 2 || !to_long(parts[0], 0, kFramesMax, frame) || !to_double(parts[1], 0.0, kFpsAskedMax, fps)) {
        why = "--fps-at: '" + text + "' is not FRAME:FPS";
        return false;
    }
    change = {static_cast<int>(frame), static_cast<float>(fps)};
    return true;
}

// FRAME, FRAME:address or FRAME:data.
bool parse_nack(const std::string &text, NackAt &nack, std::string &why)
{
    const std::vector<std::string> parts = split(text, ':');
    long frame = 0;
    const bool kind_ok = parts.size() == 1 || (parts.size() == 2 && (parts[1] == "address" || parts[1] == "data"));
    if (parts.empty() || parts.size() > 2 || !kind_ok || !to_long(parts[0], 0, kFramesMax, frame)) {
        why = "--nack-at: '" + text + "' is not FRAME, FRAME:address or FRAME:data";
        return false;
    }
    nack = {static_cast<int>(frame), parts.size() == 2 && parts[1] == "data" ? NackKind::Data : NackKind::Address};
    return true;
}

// The frame rates the library accepts in each mode: the mode's row.
bool fps_in_range(const sns::SensorMode &mode, double fps, std::string &range)
{
    const sns::ModeTiming &t = mode.timing;
    range = range_text(t.fps_min, t.fps_max) + " in " + mode.cli_name + " mode";
    return fps >= t.fps_min && fps <= t.fps_max;
}

// A name the plot may have: an .svg file, standard output, or a stream
// (a device or FIFO) that is written in place.
bool plot_name_ok(const std::string &path)
{
    const size_t n = path.size();
    // The extension may be in either case. The length test keeps the pointer inside the string for
    // short names, and a bare ".svg" does not count as a name with an extension.
    if (path == "-" || (n > 4 && strcasecmp(path.c_str() + n - 4, ".svg") == 0)) {
        return true;
    }
    // stat follows symbolic links, so a link to a device counts as the device. A path that does
    // not exist fails here and needs the .svg ending.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// ---- the options ---------------------------------------------------------------------

// What the options gather before they are checked together.
struct Parsing {
    Options &opt;
    std::vector<long> pipes{0};
    std::vector<long> buses;
    std::vector<FpsChange> changes;
    std::vector<NackAt> nacks;
    std::vector<Scene> scenes;
    bool bus_given = false;
    bool format_given = false; // --trace-format, which needs --trace
};

using Setter = bool (*)(Parsing &p, const std::string &name, const std::string &value, std::string &why);

bool set_mode(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    const sns::SensorMode *mode = sns::mode_of_cli_name(value.c_str());
    if (mode == nullptr) {
        why = "--mode: '" + value + "' is " + mode_names("neither ", " nor ");
        return false;
    }
    p.opt.run.mode = mode;
    return true;
}

bool set_frames(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    long n = 0;
    if (!to_long(value, LONG_MIN, LONG_MAX, n)) {
        why = "--frames: '" + value + "' is not a whole number";
        return false;
    }
    if (n < 1 || n > kFramesMax) {
        why = "--frames: '" + value + "' is outside 1 to " + std::to_string(kFramesMax);
        return false;
    }
    p.opt.run.frames = static_cast<int>(n);
    return true;
}

// One scene for every pipe, or a comma-separated list: one per pipe.
bool set_scene(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    // A repeated --scene replaces the earlier list instead of adding to it.
    p.scenes.clear();
    for (const std::string &part : split(value, ',')) {
        Scene s;
        if (!parse_scene(part, s, why)) {
            return false;
        }
        p.scenes.push_back(s);
    }
    if (p.scenes.empty()) {
        why = "--scene: empty list";
        return false;
    }
    return true;
}

bool set_fps(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    double d = 0;
    // Only a rough check: the mode's own limits have to wait for check_fps, since --mode may still
    // follow on the command line.
    if (!to_double(value, 0.0, kFpsAskedMax, d)) {
        why = "--fps: '" + value + "' is not a frame rate";
        return false;
    }
    p.opt.run.fps = static_cast<float>(d);
    return true;
}

bool set_fps_at(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    FpsChange change;
    if (!parse_fps_change(value, change, why)) {
        return false;
    }
    // Here repeats add up, unlike the list options. The order given is kept, and nothing sorts the
    // changes by frame.
    p.changes.push_back(change);
    return true;
}

bool set_nack_at(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    NackAt nack;
    if (!parse_nack(value, nack, why)) {
        return false;
    }
    p.nacks.push_back(nack);
    return true;
}

bool set_target(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    double d = 0;
    if (!to_double(value, kTargetMin, kTargetMax, d)) {
        why = "--target: '" + value + "' is outside " + range_text(kTargetMin, kTargetMax);
        return false;
    }
    p.opt.run.target = d;
    return true;
}

bool set_pipes(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    return parse_list("--pipe", value, 0, SNS_PIPE_COUNT - 1, p.pipes, why);
}

bool set_buses(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    p.bus_given = true;
    return parse_list("--bus", value, 0, 255, p.buses, why);
}

bool set_device(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    if (device_bus_of(value) < 0) {
        why = "--device: '" + value + "' is not an i2c-dev node /dev/i2c-N (N a bus number, 0 to 255)";
        return false;
    }
    p.opt.run.device = value;
    return true;
}

bool set_lib(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    if (value.empty()) {
        why = "--lib: empty path";
        return false;
    }
    p.opt.run.lib_path = value;
    return true;
}

bool set_file(Parsing &p, const std::string &name, const std::string &value, std::string &why)
{
    if (value.empty()) {
        why = name + ": empty file name";
        return false;
    }
    if (name == "--plot" && !plot_name_ok(value)) {
        // The name without its extension, for the example.
        const size_t slash = value.rfind('/');
        const size_t dot = value.rfind('.');
        const std::string stem =
            dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? value.substr(0, dot) : value;
        why = "--plot: '" + value + "' does not end in .svg: the plot is an SVG file; for a PNG write --plot " + stem +
              ".svg and render it with: rsvg-convert -o " + stem + ".png " + stem + ".svg";
        return false;
    }
    (name == "--csv"    ? p.opt.csv_path
     : name == "--plot" ? p.opt.plot_path
     : name == "--vcd"  ? p.opt.vcd_path
                        : p.opt.trace_path) = value;
    return true;
}

bool set_trace_format(Parsing &p, const std::string &, const std::string &value, std::string &why)
{
    p.format_given = true;
    if (!trace_format_of(value, p.opt.trace_format)) {
        why = "--trace-format: '" + value + "' is neither script nor ftrace";
        return false;
    }
    return true;
}

bool set_realtime(Parsing &p, const std::string &, const std::string &, std::string &)
{
    // Whether this fits with --trace and --trace-format is checked after the last argument, as
    // those may come later.
    p.opt.trace_realtime = true;
    return true;
}

bool set_serve(Parsing &p, const std::string &, const std::string &, std::string &)
{
    p.opt.serve = true;
    return true;
}

// One row of the option table. result is read only for a row without a setter; the other rows
// carry Run there as a filler.
struct OptionSpec {
    const char *name;
    bool takes_value;
    Setter set;        // nullptr: the option ends parsing with 'result'
    ParseResult result;
};

constexpr OptionSpec kOptions[] = {
    {"--mode", true, set_mode, ParseResult::Run},
    {"--frames", true, set_frames, ParseResult::Run},
    {"--scene", true, set_scene, ParseResult::Run},
    {"--fps", true, set_fps, ParseResult::Run},
    {"--fps-at", true, set_fps_at, ParseResult::Run},
    {"--nack-at", true, set_nack_at, ParseResult::Run},
    {"--target", true, set_target, ParseResult::Run},
    {"--pipe", true, set_pipes, ParseResult::Run},
    {"--bus", true, set_buses, ParseResult::Run},
    {"--lib", true, set_lib, ParseResult::Run},
    {"--device", true, set_device, ParseResult::Run},
    {"--csv", true, set_file, ParseResult::Run},
    {"--plot", true, set_file, ParseResult::Run},
    {"--trace", true, set_file, ParseResult::Run},
    {"--trace-format", true, set_trace_format, ParseResult::Run},
    {"--trace-realtime", false, set_realtime, ParseResult::Run},
    {"--vcd", true, set_file, ParseResult::Run},
    {"--serve", false, set_serve, ParseResult::Run},
    {"--help", false, nullptr, ParseResult::Help},
    {"-h", false, nullptr, ParseResult::Help},
    {"--version", false, nullptr, ParseResult::Version},
};

// Names must match in full: "--frame" does not find "--frames". Null means an unknown option.
const OptionSpec *find_option(const std::string &name)
{
    for (const OptionSpec &o : kOptions) {
        if (name == o.name) {
            return &o;
        }
    }
    return nullptr;
}

// ---- the whole command line -----------------------------------------------------------

bool check_fps(const Parsing &p, std::string &why)
{
    const RunConfig &run = p.opt.run;
    std::string range;
    if (!fps_in_range(*run.mode, run.fps, range)) {
        why = "--fps: " + num(run.fps) + " is outside " + range;
        return false;
    }
    std::set<int> change_frames;
    for (const FpsChange &c : p.changes) {
        if (!change_frames.insert(c.frame).second) {
            why = "--fps-at: frame " + std::to_string(c.frame) + " is given two frame rates";
            return false;
        }
        if (!fps_in_range(*run.mode, c.fps, range)) {
            why = "--fps-at: " + num(c.fps) + " is outside " + range;
            return false;
        }
        if (c.frame >= run.frames) {
            why = "--fps-at: frame " + std::to_string(c.frame) + " is beyond the run's " + std::to_string(run.frames) +
                  " frames";
            return false;
        }
    }
    return true;
}

bool check_nacks(const Parsing &p, std::string &why)
{
    std::set<int> frames;
    for (const NackAt &n : p.nacks) {
        if (!frames.insert(n.frame).second) {
            why = "--nack-at: frame " + std::to_string(n.frame) + " is given two faults";
            return false;
        }
        if (n.frame >= p.opt.run.frames) {
            why = "--nack-at: frame " + std::to_string(n.frame) + " is beyond the run's " +
                  std::to_string(p.opt.run.frames) + " frames";
            return false;
        }
    }
    return true;
}

// Checks the lists against each other and fills in the default buses, so it must succeed before
// parse_options pairs pipes with buses.
bool check_pipes(Parsing &p, std::string &why)
{
    // A set drops repeats, so a smaller size shows a duplicate: 0,1,0 leaves two entries of three.
    // The buses below are tested the same way.
    if (std::set<long>(p.pipes.begin(), p.pipes.end()).size() != p.pipes.size()) {
        why = "--pipe: a pipe is listed twice";
        return false;
    }
    // Must come before the count comparison, which would otherwise refuse a command line without
    // --bus.
    if (p.buses.empty()) {
        p.buses = p.pipes;
    }
    if (p.buses.size() != p.pipes.size()) {
        why = "--bus: " + std::to_string(p.buses.size()) + " bus(es) for " + std::to_string(p.pipes.size()) +
              " pipe(s)";
        return false;
    }
    if (std::set<long>(p.buses.begin(), p.buses.end()).size() != p.buses.size()) {
        why = "--bus: two pipes on one bus would drive the same sensor";
        return false;
    }
    // No scene or a single one suits any number of pipes; a longer list must match exactly, so two
    // scenes for one pipe are refused.
    if (p.scenes.size() > 1 && p.scenes.size() != p.pipes.size()) {
        why = "--scene: " + std::to_string(p.scenes.size()) + " scene(s) for " + std::to_string(p.pipes.size()) +
              " pipe(s)";
        return false;
    }
    return true;
}

// What needs the emulated bus cannot be asked of a kernel node: the bus is
// the node's, the bus log (--trace) and the serving are the emulated bus's.
bool check_device(const Parsing &p, std::string &why)
{
    const Options &opt = p.opt;
    if (opt.run.device.empty()) {
        return true;
    }
    const char *refused = opt.serve              ? "--serve"
                          : p.bus_given          ? "--bus"
                          : p.pipes.size() > 1   ? "--pipe with more than one pipe"
                          : !opt.trace_path.empty() ? "--trace"
                          : !opt.vcd_path.empty() ? "--vcd"
                          : p.format_given       ? "--trace-format"
                          : !p.nacks.empty()     ? "--nack-at"
                                                 : nullptr;
    if (refused == nullptr) {
        return true;
    }
    why = std::string(refused) + " needs the emulated bus and cannot be used with --device (one pipe on the node's bus; "
          "record a kernel node's traffic with the kernel's i2c tracepoints, events/i2c)";
    return false;
}

} // namespace

std::string version_text()
{
    return std::string("sim_camera ") + VM415K_VERSION;
}

std::string usage(const std::string &default_lib)
{
    // --mode and --fps by the modes' rows: their names and frame-rate ranges.
    std::string mode_option = "  --mode " + mode_names("", "|");
    mode_option += std::string(mode_option.size() < 24 ? 25 - mode_option.size() : 1, ' ');
    std::string fps_ranges;
    for (const sns::SensorMode &mode : sns::kModes) {
        fps_ranges += (fps_ranges.empty() ? "" : ", ") + range_text(mode.timing.fps_min, mode.timing.fps_max) + " " +
                      mode.cli_name;
    }
    return "usage: sim_camera [options]\n"
           "Runs the VM415K library as a camera process does, against a virtual sensor on an\n"
           "emulated i2c-dev bus, and shows the auto-exposure loop frame by frame.\n"
           "Run it under umockdev-wrapper (tools/run.sh does), or give it a board's node\n"
           "with --device.\n"
           "\n"
           + mode_option + "operating mode: linear, or 2-to-1 line WDR (default " + sns::kModeDefault.cli_name + ")\n"
           "  --frames N             frames to run, 1 to " + std::to_string(kFramesMax) + " (default 60)\n"
           "  --scene KIND[:A[:B]]   the light in front of the sensor, in level per ms of\n"
           "                         exposure at gain 1 (0.001 to 100000):\n"
           "                           constant[:LEVEL]      one level throughout (default 20)\n"
           "                           step[:DARK:BRIGHT]    dark, bright for the middle third,\n"
           "                                                 dark again (default 1:100)\n"
           "                           ramp[:FROM:TO]        a slow ramp over the run (default 20:40)\n"
           "                         default: step; a comma-separated list gives each pipe its\n"
           "                         own, in the order of --pipe (step,constant:5)\n"
           "  --fps F                frame rate asked for: " + fps_ranges + " (default 30)\n"
           "  --fps-at FRAME:FPS     ask for another frame rate from FRAME on (repeatable,\n"
           "                         one per frame)\n"
           "  --nack-at FRAME[:address|data]\n"
           "                         the virtual sensor refuses that frame's writes, as a loose\n"
           "                         wire or a sensor in reset does: no answer to its address\n"
           "                         (a NACK on the address byte; the writes fail with ENXIO,\n"
           "                         the default), or a NACK on the first data byte of the\n"
           "                         frame's first write (it fails with EREMOTEIO). A failed\n"
           "                         write changes no register; the CSV counts them in\n"
           "                         failed_writes (repeatable, one per frame; not with --device)\n"
           "  --target LEVEL         mean 10-bit level the AE loop aims at, 16 to 1000 (default 400)\n"
           "  --pipe LIST            pipes to register, 0 to 3, comma-separated (default 0)\n"
           "  --bus LIST             I2C bus of each pipe, 0 to 255, one per pipe, all different\n"
           "                         (default: bus N for pipe N)\n"
           "  --lib PATH             the library to load (default " + default_lib + ")\n"
           "  --device /dev/i2c-N    drive the kernel's i2c-dev node instead of the emulated bus:\n"
           "                         the firmware stand-in and the AE loop run the library on\n"
           "                         whatever answers at 0x30 there (a board's sensor, or a\n"
           "                         register file), pipe 0 (or --pipe P) on bus N; frames are\n"
           "                         paced by the frame period the sensor's registers hold.\n"
           "                         The picture stays the virtual sensor's, computed from the\n"
           "                         registers the run wrote (read back once after bring-up):\n"
           "                         a stand-in, not the device's image. Not with --serve,\n"
           "                         --bus, several pipes or --trace (record the kernel's\n"
           "                         i2c tracepoints instead). A sensor that does not answer\n"
           "                         ends the run with status 1 and no file written\n"
           "  --csv FILE             write the per-frame data as CSV\n"
           "  --plot FILE.svg        write a picture of the run over the frames, one SVG file\n"
           "                         (one panel column per pipe: level, exposure, gain, frame rate;\n"
           "                         for a PNG: rsvg-convert -o plot.png FILE.svg)\n"
           "  --trace FILE           write every bus transaction as an i2ctransfer command\n"
           "                         (i2c-tools), a shell script that replays the run on a board,\n"
           "                         with a sleep where the library paused\n"
           "  --trace-format script|ftrace\n"
           "                         the form of --trace: the script (default), or the lines of\n"
           "                         Linux's i2c tracepoints (tracefs events/i2c), timed by the\n"
           "                         simulated frames, the library's pauses and a 400 kHz bus\n"
           "  --trace-realtime       also sleep one frame period between frames in the script\n"
           "  --vcd FILE             write SCL and SDA as a logic analyzer records them, a VCD\n"
           "                         (100 ns steps; PulseView, GTKWave, sigrok-cli -I vcd): the\n"
           "                         bus at 400 kHz, timed as --trace-format ftrace; the sensor's\n"
           "                         ACKs, repeated starts for reads, a NACK where a transfer\n"
           "                         failed (on its address, or on the byte refused). One pipe\n"
           "                         only. About 950 bytes per bus write of 3 bytes (the default\n"
           "                         run of 1000 frames: 195 kB)\n"
           "  --serve                after the run keep the virtual sensors up, for i2ctransfer\n"
           "                         from another shell, until Ctrl-C\n"
           "  --version              the program's version\n"
           "  --help                 this text\n"
           "\n"
           "Files are written under a temporary name beside them and take their names only\n"
           "when every one of them is written: a refused or failed run leaves every file as\n"
           "it was. A symbolic link is followed (the file it leads to is replaced). FILE '-'\n"
           "is standard output (the run's own text then goes to standard error); a device or\n"
           "FIFO is written in place, as the run goes. A run ends with a line per file written.\n"
           "Exit status: 0 done, 1 the run failed, 2 bad input (options, files, library),\n"
           "130 stopped by Ctrl-C (or SIGTERM, SIGHUP) before its end.\n";
}

ParseResult parse_options(int argc, const char *const *argv, const std::string &default_lib, Options &opt,
                          std::string &why)
{
    opt = Options{};
    opt.run.lib_path = default_lib;
    opt.run.scene = kScenes[1].defaults;
    Parsing p{opt, {0}, {}, {}, {}, {}};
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
        const OptionSpec *o = find_option(arg);
        if (o == nullptr) {
            why = "unknown option '" + std::string(argv[i]) + "' (see --help)";
            return ParseResult::Error;
        }
        if (o->set == nullptr) {
            return o->result;
        }
        if (!o->takes_value && has_value) {
            why = arg + " takes no value";
            return ParseResult::Error;
        }
        if (o->takes_value && !has_value) {
            if (i + 1 >= argc) {
                why = arg + " needs a value (see --help)";
                return ParseResult::Error;
            }
            value = argv[++i];
        }
        if (!o->set(p, arg, value, why)) {
            return ParseResult::Error;
        }
    }

    if (!check_device(p, why)) {
        return ParseResult::Error;
    }
    // A form for a trace nobody asked for would be dropped in silence.
    if (p.format_given && opt.trace_path.empty()) {
        why = "--trace-format: no --trace FILE to write in that form";
        return ParseResult::Error;
    }
    if (opt.trace_realtime && opt.trace_path.empty()) {
        why = "--trace-realtime: no --trace FILE to pace";
        return ParseResult::Error;
    }
    if (opt.trace_realtime && opt.trace_format != TraceFormat::Script) {
        why = "--trace-realtime: the ftrace form carries its times in its lines";
        return ParseResult::Error;
    }
    // The dump holds one pair of wires: the bus of one pipe.
    if (!opt.vcd_path.empty() && p.pipes.size() > 1) {
        why = "--vcd: the dump holds one bus's SCL and SDA; run one pipe";
        return ParseResult::Error;
    }
    if (!check_fps(p, why) || !check_nacks(p, why) || !check_pipes(p, why)) {
        return ParseResult::Error;
    }
    if (!opt.run.device.empty()) {
        p.buses = {device_bus_of(opt.run.device)};
    }
    opt.run.fps_changes = p.changes;
    opt.run.nacks = p.nacks;
    opt.run.pipes.clear();
    for (size_t i = 0; i < p.pipes.size(); ++i) {
        opt.run.pipes.push_back({static_cast<int32_t>(p.pipes[i]), static_cast<unsigned>(p.buses[i])});
    }
    if (p.scenes.size() == 1) {
        opt.run.scene = p.scenes.front();
    } else if (p.scenes.size() > 1) {
        opt.run.scene = p.scenes.front();
        opt.run.pipe_scenes = p.scenes;
    }
    return ParseResult::Run;
}

} // namespace simcam
