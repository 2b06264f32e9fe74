// Command line of vm415k-check.
#include <stdlib.h>
#include <string.h>

#include "tools/board_check/board_check.h"

namespace bc {
namespace {

// A whole decimal number from lo to hi.
bool parse_number(const char *text, long lo, long hi, long &out)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    // strtol stops at the first character it can't use, so "12x" and "abc" leave end on a letter
    // and are refused. A number too large for long comes back as LONG_MAX or LONG_MIN, which the
    // range test turns away, so errno needs no look. out is set only on success.
    if (*end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; null (and
// the message) when it is missing.
const char *option_value(const char *arg, const char *name, int argc, const char *const *argv, int &i,
                         char *why, size_t why_size)
{
    const size_t n = strlen(name);
    // Relies on is_option having matched first: arg[n] is then either '=' or the terminator.
    // "--bus=" yields an empty string rather than null, and it is left to the option's own parser
    // to refuse it.
    if (arg[n] == '=') {
        return arg + n + 1;
    }
    if (i + 1 >= argc) {
        snprintf(why, why_size, "%s needs a value", name);
        return nullptr;
    }
    // i is the caller's loop index, moved on here so that parse_options doesn't read the value as
    // an option of its own. The next argument is taken whatever it looks like: "--bus --json"
    // hands "--json" to parse_bus, which refuses it.
    return argv[++i];
}

// Whether arg is the option name, alone or with "=VALUE".
bool is_option(const char *arg, const char *name)
{
    const size_t n = strlen(name);
    // The character after the name decides: "--bus" and "--bus=3" match, "--business" doesn't.
    // Equal first n characters mean arg is at least n long, so arg[n] can be read.
    return strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

bool parse_bus(const char *v, Options &opt, char *why, size_t why_size)
{
    long n = 0;
    if (!parse_number(v, 0, 255, n)) {
        snprintf(why, why_size, "--bus: '%s' is not a bus number from 0 to 255", v);
        return false;
    }
    opt.bus = static_cast<unsigned>(n);
    // Bus 0 is a valid number, so a flag of its own tells parse_options that the option was given.
    opt.bus_given = true;
    return true;
}

bool parse_pipe(const char *v, Options &opt, char *why, size_t why_size)
{
    long n = 0;
    if (!parse_number(v, 0, 3, n)) {
        snprintf(why, why_size, "--pipe: '%s' is outside 0 to 3", v);
        return false;
    }
    opt.pipe = static_cast<int32_t>(n);
    return true;
}

// The modes' command-line names joined: "neither linear nor wdr" for the
// refusal (sep " nor ", first word "neither "), "linear|wdr" for the usage.
void mode_names(char *out, size_t out_size, const char *first, const char *sep)
{
    size_t used = 0;
    out[0] = '\0';
    // snprintf returns the length it wanted, not what fitted, so after a cut used can reach or
    // pass out_size. The loop test then ends the run before out_size - used could wrap round to a
    // huge size. A cut list is still terminated.
    for (uint32_t i = 0; i < vm415k::sensor::kModeCount && used < out_size; ++i) {
        const int n = snprintf(out + used, out_size - used, "%s%s", i == 0 ? first : sep,
                               vm415k::sensor::kModes[i].cli_name);
        used += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

bool parse_mode(const char *v, Options &opt, char *why, size_t why_size)
{
    // The names come from the mode table, both here and in the refusal, so a mode added there
    // needs no change in this function.
    const vm415k::sensor::SensorMode *mode = vm415k::sensor::mode_of_cli_name(v);
    if (mode == nullptr) {
        char names[96];
        mode_names(names, sizeof names, "neither ", " nor ");
        snprintf(why, why_size, "--mode: '%s' is %s", v, names);
        return false;
    }
    opt.mode = mode;
    return true;
}

bool parse_lib(const char *v, Options &opt, char *why, size_t why_size)
{
    if (*v == '\0') {
        snprintf(why, why_size, "--lib: empty path");
        return false;
    }
    opt.lib_path = v;
    return true;
}

// Options that take a value, and what each does with it. --status reads
// the sensor's registers on the bus itself, without the library and without
// driving a pipe: an option that only steers the check would be ignored
// there, so it is refused instead.
struct ValueOption {
    const char *name;
    // Returns false with the message in why when the value is refused; parse_options passes that
    // message on as it stands.
    bool (*apply)(const char *value, Options &opt, char *why, size_t why_size);
    bool with_status; // means something to --status
};

// An option with a value needs a parser and a row here; parse_options finds it by name. The text
// in print_usage is separate and has to be changed by hand.
constexpr ValueOption kValueOptions[] = {
    {"--bus", parse_bus, true},
    {"--pipe", parse_pipe, false},
    {"--mode", parse_mode, true},
    {"--lib", parse_lib, false},
};

} // namespace

// Reads the arguments left to right and stops at the first that settles the outcome: "--help"
// after a bad option is never reached, while "--help" before one wins. On Error why holds the
// message and opt may be partly filled, so only a Run result makes opt usable. An option given
// twice keeps its last value.
ParseResult parse_options(int argc, const char *const *argv, Options &opt, char *why, size_t why_size)
{
    opt = Options{};
    why[0] = '\0';
    // Only noted during the loop, because --status may come after the option it rules out: "--pipe
    // 1 --status" is refused just like "--status --pipe 1".
    const char *not_for_status = nullptr; // the first option given that --status has no use for
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return ParseResult::Help;
        }
        if (strcmp(arg, "--version") == 0) {
            return ParseResult::Version;
        }
        if (strcmp(arg, "--json") == 0) {
            opt.json = true;
            continue;
        }
        if (strcmp(arg, "--status") == 0) {
            opt.status = true;
            continue;
        }
        const ValueOption *match = nullptr;
        for (const ValueOption &o : kValueOptions) {
            if (is_option(arg, o.name)) {
                match = &o;
            }
        }
        if (match == nullptr) {
            snprintf(why, why_size, "unknown option '%s'", arg);
            return ParseResult::Error;
        }
        const char *value = option_value(arg, match->name, argc, argv, i, why, why_size);
        // The value is judged before the clash with --status, so a bad --pipe value is reported as
        // such even when --status is also given.
        if (value == nullptr || !match->apply(value, opt, why, why_size)) {
            return ParseResult::Error;
        }
        if (!match->with_status && not_for_status == nullptr) {
            not_for_status = match->name;
        }
    }
    if (opt.status && not_for_status != nullptr) {
        snprintf(why, why_size,
                 "%s does not apply to --status, which reads the sensor's registers directly, without the library "
                 "or a pipe",
                 not_for_status);
        return ParseResult::Error;
    }
    // Checked after the loop so that --help and --version work without a bus.
    if (!opt.bus_given) {
        snprintf(why, why_size, "--bus N is required: the I2C bus of the sensor (/dev/i2c-N)");
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

// The mode names are joined with "|" and fill both usage lines; the third argument fills the --lib
// default. The number ranges in the text repeat the limits in parse_bus and parse_pipe and must
// change with them. A failed write isn't noticed here: main finds it through finish_report.
void print_usage(FILE *out)
{
    char names[96];
    mode_names(names, sizeof names, "", "|");
    fprintf(out,
            "usage: vm415k-check --bus N [--pipe P] [--mode %s] [--lib PATH] [--json]\n"
            "       vm415k-check --status --bus N [--mode %s] [--json]\n"
            "\n"
            "Checks the VM415K sensor path of a board without the ISP platform: the bus\n"
            "node, the sensor's answer, the library's bring-up, the registers it leaves\n"
            "behind and the per-frame exposure, gain and frame-length writes.\n"
            "\n"
            "  --bus N      the sensor's I2C bus, /dev/i2c-N (0 to 255; required)\n"
            "  --pipe P     the video pipe the library is driven as (0 to 3; default 0)\n"
            "  --mode M     linear (default) or wdr (2-to-1 line WDR)\n"
            "  --lib PATH   the sensor library to load (default: %s, as installed)\n"
            "  --json       the result as one JSON object instead of the report\n"
            "  --status     only read the sensor's present state (streaming, exposure,\n"
            "               gains, frame length and rate, short limit) and print it;\n"
            "               writes nothing, safe beside a running camera; --pipe and\n"
            "               --lib do not apply to it\n"
            "  --version    print the version and exit\n"
            "\n"
            "Exit status: 0 every step holds, 1 the sensor path is wrong, 2 usage or set-up error;\n"
            "with --status: 0 the state was read, 1 the node or the sensor did not answer.\n"
            "The bring-up writes the sensor's power-on sequence: run it while no camera\n"
            "process uses the sensor.\n",
            names, names, kDefaultLibrary);
}

void print_version(FILE *out)
{
    fprintf(out, "vm415k-check %s\n", VM415K_VERSION);
}

} // namespace bc
