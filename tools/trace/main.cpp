// vm415k-trace: what the sensor was told on a running board, in the
// sensor's own terms, from a trace of its bus.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h> // strcasecmp

#include "tools/trace/decode.h"
#include "tools/out_file/out_file.h"
#include "tools/trace/plot.h"
#include "tools/trace/report.h"
#include "tools/trace/capture.h"

namespace {

using namespace vmtrace;

// The usage text promises these numbers to scripts, and json_error writes the 2 into its text by
// hand, so a change here has to be made there as well.
constexpr int kExitClean = 0;
constexpr int kExitFired = 1;
constexpr int kExitInput = 2;

// Input is read in blocks; a line may be this long at most.
constexpr size_t kBlock = 1u << 20;
// The limit also keeps reads going: a block carries over at most 65536 bytes of an unfinished
// line, so at least 983040 of its 1048576 bytes stay free for the next read.
constexpr size_t kLineMax = 64u << 10;
// Output is written in blocks of about this size, or after every row where
// someone watches (a terminal or a pipe).
constexpr size_t kOutBlock = 64u << 10;

// For a run, parse_options lets through at most one of json, json_lines and lines. With none of
// them set the output is the table, or CSV rows when csv_path is "-". The input pointer refers to
// argv.
struct Options {
    const char *input = nullptr;
    DecodeOptions decode;
    std::string csv_path;
    std::string plot_path;
    bool json = false;       // one JSON document
    bool json_lines = false; // one JSON object a line
    bool lines = false;
    bool help = false;
    bool version = false;
};

// usage() replaces each MODES in this text, so the word in capitals can serve only as that
// placeholder here.
const char kUsage[] =
    "usage: vm415k-trace [--bus N] [--mode MODES] [--hz N] [--samplerate HZ] [--csv FILE] [--plot FILE.svg]\n"
    "                    [--json|--json-lines|--lines] FILE|-\n"
    "Decodes a trace of the VM415K's bus into what the sensor was told, frame by\n"
    "frame: exposure in lines and microseconds, analogue and digital gain as\n"
    "multipliers and dB, frame length in lines and frames per second, the\n"
    "short-frame limit, streaming; and checks it.\n"
    "\n"
    "  FILE | -              the trace; - reads standard input, e.g.\n"
    "                          cat /sys/kernel/tracing/trace_pipe | vm415k-trace -\n"
    "                        forms: tracefs trace or trace_pipe text, trace-cmd report\n"
    "                        output, the simulated camera's --trace script,\n"
    "                        sigrok-cli's i2c annotations (-A i2c), a Logic 2 I2C\n"
    "                        analyzer's CSV export\n"
    "  --bus N               the sensor's bus (default: the one bus that carries\n"
    "                        address 0x30)\n"
    "  --mode MODES          the image mode to decode in (default: from the trace:\n"
    "                        WDR once short-frame registers are written)\n"
    "  --hz N                integer timestamps (the uptime clock's jiffies) are\n"
    "                        1/N s (the kernel's CONFIG_HZ); without it their unit\n"
    "                        is unknown and they are no time\n"
    "  --samplerate HZ       sigrok-cli's sample numbers (--protocol-decoder-samplenum)\n"
    "                        are samples at HZ (24000000, 24M, 500k, 1.5M); without\n"
    "                        it the capture is untimed\n"
    "  --csv FILE            also write one CSV row per frame (- for standard output)\n"
    "  --plot FILE.svg       also draw exposure, gain and frame rate over the frames,\n"
    "                        with the checks and frame-rate changes marked (SVG;\n"
    "                        for a PNG: rsvg-convert -o plot.png FILE.svg)\n"
    "  --json                one JSON document instead of the table: {\"rows\":[...],\n"
    "                        \"summary\":{...}}, the rows written as they complete\n"
    "  --json-lines          one JSON object a line instead: each row, then the\n"
    "                        summary (for live use)\n"
    "  --lines               one line in words per frame instead of the table:\n"
    "                          frame 12: exposure 1083.5 lines (32.1 ms), analogue\n"
    "                          7.24x, digital 1.72x, 1125 lines = 30 fps\n"
    "  --version             the program's version\n"
    "  --help                this text\n"
    "\n"
    "Checks: the power-on sequence, the pause after it, failed transfers, values\n"
    "the sensor cannot take, a frame's update split over two bursts, writes in\n"
    "standby; registers the description does not know are listed.\n"
    "Files are written under a temporary name and take their name only when the\n"
    "whole run succeeded.\n"
    "Exit status: 0 no check fired, 1 a check fired, 2 the input could not be read\n"
    "(or an option or an output was wrong). A reader that goes away (| head) ends\n"
    "the run quietly with the status of what was decoded.\n";

// The first SIGINT, SIGTERM or SIGHUP ends the input: the decode finishes
// with what it read (a live capture is stopped with Ctrl-C). A second one
// removes the temporary files and ends the process (the output files' rules).
volatile sig_atomic_t g_stop = 0;

// ---- options -------------------------------------------------------------------------

bool parse_bus(const char *text, int &bus)
{
    // strtol shows trouble in three ways and all are tested: errno for overflow, end == text for
    // no digits (an empty value), and a character left at *end, as in "1x". bus is written only on
    // success.
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 65535) {
        return false;
    }
    bus = static_cast<int>(v);
    return true;
}

bool parse_hz(const char *text, uint32_t &hz)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 1000000) {
        return false;
    }
    hz = static_cast<uint32_t>(v);
    return true;
}

// The value of "--name VALUE" or "--name=VALUE".
bool option_value(int argc, char **argv, int &i, const char *name, const char *&value, std::string &why)
{
    // The caller has matched argv[i] with is_option, so without a '=' the argument is the bare
    // name and the value is the next one. Taking it advances i, which keeps parse_options from
    // reading the value as an argument of its own. The value may begin with '-', as in --csv -.
    const size_t k = std::strlen(name);
    if (std::strncmp(argv[i], name, k) == 0 && argv[i][k] == '=') {
        value = argv[i] + k + 1;
        return true;
    }
    if (i + 1 >= argc) {
        why = std::string(name) + " needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}

// The character after the name decides: --hz and --hz=250 match, --hzx does not, so one option's
// name may be the start of another's.
bool is_option(const char *arg, const char *name)
{
    const size_t k = std::strlen(name);
    return std::strncmp(arg, name, k) == 0 && (arg[k] == '\0' || arg[k] == '=');
}

// Goes through the arguments even after --help, so an unknown option beside it is still an error.
// On false the message is in why and opt is only partly filled.
bool parse_options(int argc, char **argv, Options &opt, std::string &why)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = nullptr;
        if (std::strcmp(arg, "--help") == 0) {
            opt.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            opt.version = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            opt.json = true;
        } else if (std::strcmp(arg, "--json-lines") == 0) {
            opt.json_lines = true;
        } else if (is_option(arg, "--hz")) {
            if (!option_value(argc, argv, i, "--hz", value, why)) {
                return false;
            }
            if (!parse_hz(value, opt.decode.hz)) {
                why = std::string("--hz: '") + value + "' is not a tick rate (1 to 1000000 per second)";
                return false;
            }
        } else if (is_option(arg, "--samplerate")) {
            if (!option_value(argc, argv, i, "--samplerate", value, why)) {
                return false;
            }
            if (!parse_samplerate(value, opt.decode.samplerate)) {
                why = std::string("--samplerate: '") + value +
                      "' is not a sample rate (Hz, or sigrok's 24M, 500k, 1.5M; 1 Hz to 100G)";
                return false;
            }
        } else if (std::strcmp(arg, "--lines") == 0) {
            opt.lines = true;
        } else if (is_option(arg, "--bus")) {
            if (!option_value(argc, argv, i, "--bus", value, why)) {
                return false;
            }
            if (!parse_bus(value, opt.decode.bus)) {
                why = std::string("--bus: '") + value + "' is not a bus number (0 to 65535)";
                return false;
            }
            opt.decode.bus_given = true;
        } else if (is_option(arg, "--mode")) {
            if (!option_value(argc, argv, i, "--mode", value, why)) {
                return false;
            }
            opt.decode.mode = sns::mode_of_cli_name(value);
            if (opt.decode.mode == nullptr) {
                why = std::string("--mode: '") + value + "' is neither " + mode_names(" nor ");
                return false;
            }
            opt.decode.mode_given = true;
        } else if (is_option(arg, "--csv")) {
            if (!option_value(argc, argv, i, "--csv", value, why)) {
                return false;
            }
            // "--csv=" gives an empty value, and an empty path later means that no CSV was asked
            // for, so the option would be dropped without a word.
            if (*value == '\0') {
                why = "--csv needs a file name";
                return false;
            }
            opt.csv_path = value;
        } else if (is_option(arg, "--plot")) {
            if (!option_value(argc, argv, i, "--plot", value, why)) {
                return false;
            }
            const size_t n = std::strlen(value);
            // The length is tested first because value + n - 4 would point before a shorter
            // string. It also refuses a bare .svg, while a.svg with its five characters passes.
            // Upper and lower case count the same.
            if (n <= 4 || strcasecmp(value + n - 4, ".svg") != 0) {
                why = std::string("--plot: '") + value + "' does not end in .svg: the plot is an SVG file; render "
                      "a PNG from it with rsvg-convert";
                return false;
            }
            opt.plot_path = value;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            why = std::string("unknown option '") + arg + "'";
            return false;
        } else if (opt.input != nullptr) {
            why = std::string("one trace at a time: '") + opt.input + "' and '" + arg + "'";
            return false;
        } else {
            // A lone - arrives here too, because the test for unknown options wants a second
            // character; open_input turns it into standard input.
            opt.input = arg;
        }
    }
    if (opt.help || opt.version) {
        return true;
    }
    if (opt.input == nullptr) {
        why = "no trace given (a FILE, or - for standard input)";
        return false;
    }
    const int forms = (opt.json ? 1 : 0) + (opt.json_lines ? 1 : 0) + (opt.lines ? 1 : 0);
    if (forms > 1) {
        why = "--json, --json-lines and --lines are forms of one output: choose one";
        return false;
    }
    if (forms == 1 && opt.csv_path == "-") {
        why = std::string("--csv - and ") + (opt.json ? "--json" : opt.json_lines ? "--json-lines" : "--lines") +
              " both want standard output";
        return false;
    }
    return true;
}

// ---- the run ---------------------------------------------------------------------------

struct Run {
    // One Run lasts for the whole process in main's frame. The decoder's sink and the signal
    // handling are given pointers to it or its members, so it must not be moved once run_trace has
    // set them up.
    Options opt;
    Decoder *d = nullptr;
    outfiles::OutFile csv;   // a file; "--csv -" goes to standard output with the rows
    bool csv_stdout = false;
    outfiles::OutFile plot;
    TracePlot *picture = nullptr; // with --plot
    std::string out;       // standard output, pending
    bool stdout_live = false;
    bool table = true;     // the table on standard output
    bool header_done = false;
    const vm415k::sensor::SensorMode *header_mode = nullptr;
    // The errno of the first failed write, 0 until then. It is not reset, so after a failure
    // write_stdout sends nothing more and finish can report the cause.
    int stdout_err = 0;
    bool stdout_gone = false; // the reader went away: output is dropped
    bool json_open = false;   // the JSON document has begun
    unsigned long json_rows = 0;
    std::string csv_buf;
};

bool json_any(const Options &opt)
{
    return opt.json || opt.json_lines;
}

void write_stdout(Run &run)
{
    // write may take only part of the data, so p and n move on by what it took. A result of 0
    // makes no progress and counts as EIO instead of being tried again.
    const char *p = run.out.data();
    size_t n = run.out.size();
    while (n > 0 && run.stdout_err == 0) {
        const ssize_t k = write(STDOUT_FILENO, p, n);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            run.stdout_err = k < 0 ? errno : EIO;
            // A reader that went away (| head): the rest is dropped quietly,
            // as grep does; the run ends with what it decoded.
            run.stdout_gone = run.stdout_err == EPIPE;
            break;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    // Emptied after a failure too, or a long run with a dead output would keep gathering rows in
    // memory.
    run.out.clear();
}

// The document's head, once: {"type":"vm415k-trace","rows":[
void json_open(Run &run)
{
    if (!run.json_open) {
        run.json_open = true;
        run.out += "{\"type\":\"vm415k-trace\",\"rows\":[\n";
    }
}

// The document's end: the summary, or the error that ended the run.
void json_close(Run &run, const std::string &member, const std::string &value)
{
    json_open(run);
    // on_row took the newline off the last row, so one is put before the bracket; with no rows the
    // document's head already ends in one.
    run.out += run.json_rows > 0 ? "\n],\n\"" : "],\n\"";
    run.out += member + "\":" + value;
    // The value may end in a newline, as json_error's does. It is removed so that the document's
    // closing brace follows directly: "exit_status":2}}.
    while (!run.out.empty() && run.out.back() == '\n') {
        run.out.pop_back();
    }
    run.out += "}\n";
}

// The decoder calls this through Sink, with the Run as ctx. A row takes at most one form on
// standard output, and may also go to the plot and to a CSV file; the options and the flags set in
// run_trace decide which.
void on_row(void *ctx, const Row &row)
{
    Run &run = *static_cast<Run *>(ctx);
    if (run.opt.json) {
        json_open(run);
        // Whether another row will follow is not known here, so the separator goes before each row
        // but the first. The count also tells json_close whether there were rows.
        run.out += run.json_rows++ > 0 ? ",\n" : "";
        json_row(run.out, row);
        run.out.pop_back(); // its newline: the separator follows
    } else if (run.opt.json_lines) {
        json_row(run.out, row);
    } else if (run.opt.lines) {
        lines_row(run.out, row);
    } else if (run.table) {
        // The header is made from the row's mode, so it is printed again when the mode changes
        // within a trace. Comparing pointers is enough because a mode is a row of one table, not a
        // copy.
        if (!run.header_done || run.header_mode != row.mode) {
            table_header(run.out, *row.mode);
            run.header_done = true;
            run.header_mode = row.mode;
        }
        table_row(run.out, row);
    }
    if (run.picture != nullptr) {
        trace_plot_add(*run.picture, row);
    }
    if (run.csv_stdout) {
        csv_row(run.out, row);
    } else if (!run.csv.path.empty()) {
        csv_row(run.csv_buf, row);
        if (run.csv_buf.size() >= kOutBlock) {
            outfiles::out_write(run.csv, run.csv_buf);
            run.csv_buf.clear();
        }
    }
    // Nobody reads standard output any more, but the decode may go on for the CSV file or the
    // plot, so the text is thrown away instead of growing.
    if (run.stdout_gone) {
        run.out.clear();
    } else if (run.stdout_live || run.out.size() >= kOutBlock) {
        write_stdout(run);
    }
}

// Where standard output goes decides whether each row is written at once.
bool watched(int fd)
{
    struct stat st;
    // A pipe counts as watched because the program behind it may follow a live trace and would
    // otherwise wait for 64 KiB of rows. A regular file gets whole blocks.
    return isatty(fd) || (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode));
}

std::string json_error(const std::string &text)
{
    std::string j = "{\"type\":\"error\",\"message\":";
    json_string(j, text.c_str());
    j += ",\"exit_status\":2}\n";
    return j;
}

// Before any output: the message, and with --json or --json-lines the
// error as a document (a line) of its own.
void error_out(const Options &opt, const std::string &text)
{
    std::fprintf(stderr, "vm415k-trace: %s\n", text.c_str());
    if (json_any(opt)) {
        const std::string j = json_error(text);
        if (write(STDOUT_FILENO, j.data(), j.size()) < 0) {
            // Standard output is gone as well: the message above is all.
        }
    }
}

// During the run: the rows so far go out, then the error closes the JSON
// document (or follows the lines) so that a reader still gets valid JSON.
void error_in_run(Run &run, const std::string &text)
{
    std::fprintf(stderr, "vm415k-trace: %s\n", text.c_str());
    if (run.opt.json) {
        json_close(run, "error", json_error(text));
    } else if (run.opt.json_lines) {
        run.out += json_error(text);
    }
    if (!run.stdout_gone) {
        write_stdout(run);
    }
}

struct Input {
    int fd = -1;
    bool regular = false;
    std::string name;
};

bool open_input(const char *path, Input &in, std::string &why)
{
    in.name = std::strcmp(path, "-") == 0 ? "standard input" : path;
    in.fd = std::strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        why = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // Opening a folder for reading succeeds and the failure would come only from read. Testing
    // here gives a plain message before an output file is created.
    if (fstat(in.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        why = std::string("cannot read ") + path + ": it is a folder";
        return false;
    }
    in.regular = fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

// Reads and decodes the whole input. False with why on input it cannot read.
bool decode_input(Run &run, const Input &in, std::string &why)
{
    // A megabyte is a lot to put on the stack, hence static; two calls could therefore not run at
    // the same time.
    static char buf[kBlock + 1];
    Feed feed;
    size_t have = 0;
    char reason[kWhySize];
    bool eof = false;
    while (!eof) {
        // A stop is no error: the loop ends and true is returned, so the summary covers what was
        // decoded. An unfinished line still in buf is dropped.
        if (g_stop || (run.stdout_gone && run.csv.path.empty() && run.plot.path.empty())) {
            break; // stopped, or no one reads the rows and no file wants them
        }
        const ssize_t n = read(in.fd, buf + have, kBlock - have);
        // When a signal interrupts a waiting read, going back to the loop's head tests g_stop, so
        // Ctrl-C can end a live capture on which nothing arrives.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = "cannot read " + in.name + ": " + std::strerror(errno);
            return false;
        }
        eof = n == 0;
        have += static_cast<size_t>(n);
        size_t start = 0;
        for (;;) {
            // With "ab", a newline and "cd" in buf, ab is fed first and start moves to 3. Then cd
            // waits for the next block or, at the end of the input, is fed as a line with nl at
            // buf + have.
            const char *nl = static_cast<const char *>(std::memchr(buf + start, '\n', have - start));
            if (nl == nullptr) {
                if (!eof || start == have) {
                    break;
                }
                nl = buf + have; // the last line, without its newline
            }
            const size_t len = static_cast<size_t>(nl - (buf + start));
            if (len > kLineMax) {
                why = in.name + ": line " + std::to_string(feed.line_no + 1) + ": longer than " +
                      std::to_string(kLineMax) + " bytes";
                return false;
            }
            if (!feed_line(feed, run.d, buf + start, len, reason, sizeof reason)) {
                why = in.name + ": line " + std::to_string(feed.line_no) + ": " + reason;
                return false;
            }
            // Steps over the newline only where there is one. For a last line without it nl is at
            // the end of the data, so start becomes have and the inner loop ends at its next
            // search.
            start = static_cast<size_t>(nl - buf) + (nl < buf + have ? 1 : 0);
            // True is returned although the input is unusable: run_trace asks decoder_ambiguous
            // again and writes the message. A regular file is read to its end first, so that
            // message can list the buses found in all of it.
            if (decoder_ambiguous(run.d) && !in.regular) {
                return true; // a live trace: say so at once
            }
        }
        std::memmove(buf, buf + start, have - start);
        have -= start;
        // Without this a line with no end would fill the buffer, and a read of 0 bytes would then
        // look like the end of the input.
        if (have > kLineMax) {
            why = in.name + ": line " + std::to_string(feed.line_no + 1) + ": longer than " +
                  std::to_string(kLineMax) + " bytes";
            return false;
        }
    }
    return true;
}

std::string bus_list(const Decoder *d)
{
    int buses[kMaxBuses];
    // The count comes from the decoder, so the loop is also held to the array's size. Buses 0 and
    // 2 give "0, 2"; no bus gives an empty text, which run_trace tests for.
    const unsigned n = decoder_sensor_buses(d, buses, kMaxBuses);
    std::string text;
    for (unsigned i = 0; i < n && i < kMaxBuses; ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(buses[i]);
    }
    return text;
}

void discard_files(Run &run)
{
    outfiles::out_discard(run.csv);
    outfiles::out_discard(run.plot);
}

// All or nothing: every file written to its end and flushed first; only then
// do they take their names, and one that cannot undoes the others.
bool commit_files(Run &run, std::string &why)
{
    outfiles::OutFile *files[] = {&run.csv, &run.plot};
    for (outfiles::OutFile *f : files) {
        if (!outfiles::out_finish(*f, why)) {
            discard_files(run);
            return false;
        }
    }
    bool ok = true;
    for (outfiles::OutFile *f : files) {
        if (ok && !outfiles::out_place(*f, why)) {
            ok = false;
        }
    }
    for (outfiles::OutFile *f : files) {
        if (!ok) {
            // This covers both files, since the CSV may already have its new name when the plot
            // fails to take its own.
            outfiles::out_restore(*f);
            outfiles::out_discard(*f);
        }
        outfiles::out_keep(*f);
    }
    return ok;
}

// Writes the outputs (all or nothing) and gives the exit status.
int finish(Run &run, int status)
{
    std::string why;
    // These are the rows on_row left because they did not fill a block. With --csv - the buffer is
    // empty, as those rows went to out.
    if (!run.csv_buf.empty()) {
        outfiles::out_write(run.csv, run.csv_buf);
        run.csv_buf.clear();
    }
    if (run.picture != nullptr) {
        outfiles::out_write(run.plot, trace_plot_svg(*run.picture, decoder_bus(run.d), *decoder_mode(run.d)));
    }
    if (!run.stdout_gone) {
        write_stdout(run);
    }
    if (!commit_files(run, why)) {
        // The report is out (a JSON document closed): the message alone.
        std::fprintf(stderr, "vm415k-trace: %s (no file replaced)\n", why.c_str());
        return kExitInput;
    }
    // A reader that went away leaves stdout_err at EPIPE as well, so this test has to come before
    // the next one, which would turn the status into 2.
    if (run.stdout_gone) {
        return status; // the reader went away: quietly, as grep
    }
    if (run.stdout_err != 0) {
        std::fprintf(stderr, "vm415k-trace: cannot write the report to standard output: %s\n",
                     std::strerror(run.stdout_err));
        return kExitInput;
    }
    return status;
}

int run_trace(Run &run)
{
    std::string why;
    Input in;
    if (!open_input(run.opt.input, in, why)) {
        error_out(run.opt, why);
        return kExitInput;
    }
    // The rows of --csv - travel in out. csv.path is left empty for them, which on_row and
    // decode_input read as no CSV file wanted.
    run.csv_stdout = run.opt.csv_path == "-";
    run.csv.option = "--csv";
    run.csv.path = run.csv_stdout ? "" : run.opt.csv_path;
    // True with --lines as well, where on_row tests lines first; it then still selects the text
    // summary on standard output.
    run.table = !json_any(run.opt) && !run.csv_stdout;
    run.plot.option = "--plot";
    run.plot.path = run.opt.plot_path;
    if (!run.csv.path.empty() && !run.plot.path.empty() && outfiles::same_file(run.csv.path, run.plot.path)) {
        error_out(run.opt, "--csv and --plot name one file: " + run.plot.path);
        return kExitInput;
    }
    if (!outfiles::out_open(run.csv, why) || !outfiles::out_open(run.plot, why)) {
        discard_files(run);
        error_out(run.opt, why);
        return kExitInput;
    }
    // The array is static so that it outlives this function: a signal can still come while main is
    // finishing.
    static outfiles::OutFile *const files[2] = {&run.csv, &run.plot};
    outfiles::out_remove_on_signal(files, 2, &g_stop);
    // Without this the default action would end the process at the first write to a closed pipe,
    // before write_stdout could see EPIPE and the files asked for could be completed.
    signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error, handled
    static TracePlot picture;
    run.picture = run.plot.path.empty() ? nullptr : &picture;
    run.stdout_live = watched(STDOUT_FILENO);
    if (run.csv_stdout) {
        csv_header(run.out);
    } else if (!run.csv.path.empty()) {
        csv_header(run.csv_buf);
    }
    Sink sink;
    sink.row = on_row;
    sink.ctx = &run;
    run.d = decoder_new(run.opt.decode, sink);
    if (run.d == nullptr) {
        discard_files(run);
        error_out(run.opt, "out of memory");
        return kExitInput;
    }
    const bool read_ok = decode_input(run, in, why);
    if (in.fd != STDIN_FILENO) {
        close(in.fd);
    }
    if (!read_ok) {
        discard_files(run);
        error_in_run(run, why);
        return kExitInput;
    }
    decoder_finish(run.d);
    // Rows may already have gone out when the second bus turns up, so the error goes through
    // error_in_run, which closes what was begun.
    if (decoder_ambiguous(run.d)) {
        discard_files(run);
        error_in_run(run, "the sensor's address 0x30 is on more than one bus: " + bus_list(run.d) +
                               " (the second from line " + std::to_string(decoder_ambiguous_line(run.d)) +
                               "); choose one with --bus N");
        return kExitInput;
    }
    const Summary &s = decoder_summary(run.d);
    // Nothing decoded is an input error and not a clean run, so that a wrong bus or disabled
    // events do not pass with exit status 0. Buses that do carry the address are named.
    if (s.transfers == 0) {
        discard_files(run);
        const std::string seen = bus_list(run.d);
        error_in_run(run, "no transfer to the sensor (0x30" +
                               (run.opt.decode.bus_given ? " on bus " + std::to_string(run.opt.decode.bus) : "") +
                               ") in " + in.name +
                               (seen.empty() ? std::string(" (are the i2c events enabled? echo 1 > "
                                                           "/sys/kernel/tracing/events/i2c/enable)")
                                             : "; it is on bus " + seen));
        return kExitInput;
    }
    const int status = summary_fired(s) ? kExitFired : kExitClean;
    if (run.opt.json) {
        std::string summary;
        summary_json(summary, run.d, status);
        json_close(run, "summary", summary);
    } else if (run.opt.json_lines) {
        summary_json(run.out, run.d, status);
    } else if (run.table) {
        summary_text(run.out, run.d);
    } else {
        // Standard output carries only CSV here, so the summary goes to standard error and the
        // rows can be piped on unmixed.
        std::string text;
        summary_text(text, run.d);
        std::fputs(text.c_str(), stderr);
    }
    return finish(run, status);
}

} // namespace

// The usage with the description's modes in place of MODES ("linear|wdr"),
// the column after it kept where spaces follow.
std::string usage()
{
    std::string text = kUsage;
    const std::string names = mode_names("|");
    for (size_t at = text.find("MODES"); at != std::string::npos; at = text.find("MODES", at)) {
        size_t end = at + 5;
        while (end < text.size() && text[end] == ' ') {
            ++end;
        }
        std::string with = names;
        // In the usage line a bracket follows MODES directly and nothing is padded. In the option
        // list MODES and its ten spaces are 15 wide, so linear|wdr, with ten characters, gets five
        // spaces and the text after it keeps its column. A longer list gets at least one space.
        if (end > at + 5) {
            const size_t width = end - at;
            with.append(width > names.size() + 1 ? width - names.size() : 1, ' ');
        }
        text.replace(at, end - at, with);
        // The search goes on behind the inserted names, so a name that contained MODES would not
        // be replaced again without end.
        at += with.size();
    }
    return text;
}

int main(int argc, char **argv)
{
    Run run;
    std::string why;
    if (!parse_options(argc, argv, run.opt, why)) {
        error_out(run.opt, why + " (--help tells more)");
        return kExitInput;
    }
    if (run.opt.help) {
        std::fputs(usage().c_str(), stdout);
        // stdout is buffered, so a full disk or a closed output may show only at the flush; its
        // result decides the exit status.
        return std::fflush(stdout) == 0 ? 0 : kExitInput;
    }
    if (run.opt.version) {
        std::printf("vm415k-trace %s\n", VM415K_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kExitInput;
    }
    const int status = run_trace(run);
    decoder_free(run.d);
    return status;
}
