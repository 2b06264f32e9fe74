// sim_camera: the VM415K library doing its whole job on a PC. It loads the
// built library as a camera process does, registers it with the simulated
// ISP platform, brings a virtual sensor up on an emulated i2c-dev bus and
// runs the auto-exposure loop frame by frame. See --help, and README.md.
//
// Everything is shown as it happens: each frame's row when the frame is
// done, the files written as the run goes (to temporary files that take
// their names only when the run succeeded), so memory does not grow with
// the frames.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/bus/sim_bus.h"
#include "sim/camera/trace_writer.h"
#include "sim/camera/vcd_writer.h"
#include "tools/sim_camera/csv.h"
#include "tools/sim_camera/options.h"
#include "tools/out_file/out_file.h"
#include "tools/sim_camera/plot.h"
#include "tools/sim_camera/summary.h"
#include "tools/sim_camera/table.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitStopped = 130; // as a shell reports Ctrl-C

// Set by the first SIGINT, SIGTERM or SIGHUP: the run stops after its frame.
volatile sig_atomic_t g_stop = 0;

outfiles::OutFile named(const char *option)
{
    outfiles::OutFile f;
    f.option = option;
    return f;
}

struct Outputs {
    outfiles::OutFile csv = named("--csv");
    outfiles::OutFile plot = named("--plot");
    outfiles::OutFile trace = named("--trace");
    outfiles::OutFile vcd = named("--vcd");
    outfiles::OutFile *all[4] = {&csv, &plot, &trace, &vcd};
};

void discard_all(Outputs &out)
{
    for (outfiles::OutFile *f : out.all) {
        outfiles::out_discard(*f);
    }
}

// Every path checked (and its temporary file made) before anything runs.
bool open_all(Outputs &out, const simcam::Options &opt)
{
    out.csv.path = opt.csv_path;
    out.plot.path = opt.plot_path;
    out.trace.path = opt.trace_path;
    out.vcd.path = opt.vcd_path;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < i; ++j) {
            if (!out.all[i]->path.empty() && !out.all[j]->path.empty() &&
                outfiles::same_file(out.all[i]->path, out.all[j]->path)) {
                std::fprintf(stderr, "sim_camera: %s: %s is the file of %s too\n", out.all[i]->option,
                             out.all[i]->path.c_str(), out.all[j]->option);
                return false;
            }
        }
    }
    // Before the first temporary file exists, so that none is ever left.
    outfiles::out_remove_on_signal(out.all, 4, &g_stop);
    std::string why;
    for (outfiles::OutFile *f : out.all) {
        if (!outfiles::out_open(*f, why)) {
            std::fprintf(stderr, "sim_camera: %s\n", why.c_str());
            discard_all(out);
            return false;
        }
    }
    return true;
}

// All or nothing: every output written to its end and flushed first; only
// when all of them are does any take its name.
bool commit_all(Outputs &out)
{
    bool ok = true;
    std::string why;
    for (outfiles::OutFile *f : out.all) {
        if (!outfiles::out_finish(*f, why)) {
            std::fprintf(stderr, "sim_camera: %s\n", why.c_str());
            ok = false;
        }
    }
    if (!ok) {
        discard_all(out);
        std::fprintf(stderr, "sim_camera: no file replaced\n");
        return false;
    }
    // A file that cannot take its name (its folder changed under the run)
    // undoes the ones placed before it.
    for (outfiles::OutFile *f : out.all) {
        if (!outfiles::out_place(*f, why)) {
            std::fprintf(stderr, "sim_camera: %s\n", why.c_str());
            ok = false;
            break;
        }
    }
    for (outfiles::OutFile *f : out.all) {
        if (!ok) {
            outfiles::out_restore(*f);
            outfiles::out_discard(*f);
        }
        outfiles::out_keep(*f);
    }
    if (!ok) {
        std::fprintf(stderr, "sim_camera: no file replaced\n");
    }
    return ok;
}

// One line per file the run wrote, its name as given.
void say_written(const Outputs &out)
{
    for (const outfiles::OutFile *f : out.all) {
        if (f->kind != outfiles::OutKind::None && f->kind != outfiles::OutKind::Stdout) {
            std::printf("wrote %s\n", f->path.c_str());
        }
    }
    std::fflush(stdout);
}

// What the run shows and writes as it goes.
struct Live {
    const simcam::Options &opt;
    Outputs &out;
    simcam::Plot plot;
    simcam::TraceWriter trace;
    simcam::VcdWriter vcd;
    bool table_started = false;
    double frame_period = 0.0; // the longest of the pipes' periods of the frame under way
};

void on_frame(Live &live, const simcam::PipeRun &pr, const simcam::FrameRecord &f)
{
    const simcam::RunConfig &cfg = live.opt.run;
    if (!live.table_started) {
        live.table_started = true;
        std::string head = "\n";
        for (const simcam::PipeBus &pb : cfg.pipes) {
            simcam::PipeRun title;
            title.pipe = pb.pipe;
            title.bus = pb.bus;
            head += simcam::table_title(title, cfg);
        }
        std::fputs((head + simcam::table_header(cfg)).c_str(), stdout);
    }
    std::fputs(simcam::table_row(pr, f, cfg).c_str(), stdout);
    std::fflush(stdout);
    outfiles::out_write(live.out.csv, simcam::csv_row(pr, f, cfg));
    const size_t index = simcam::pipe_index(cfg, pr.pipe);
    simcam::plot_add(live.plot, index, f, cfg);
    const double period = simcam::frame_period(f, cfg);
    live.frame_period = index == 0 ? period : std::max(live.frame_period, period);
    if (index + 1 == cfg.pipes.size()) {
        // The frame is over on every pipe.
        simcam::trace_frame_done(live.trace, live.frame_period);
        simcam::vcd_frame_done(live.vcd, live.frame_period);
        if (live.opt.trace_realtime && f.frame + 1 < cfg.frames) {
            outfiles::out_write(live.out.trace, simcam::trace_frame_pause(live.frame_period));
        }
    }
}

// The emulated bus and its folder go, whatever signals come meanwhile.
void stop_bus()
{
    outfiles::out_folder_removal_begins();
    sim::bus_stop();
    outfiles::out_folder_removal_done();
}

// umockdev's entry of LD_PRELOAD, for another process to use.
std::string umockdev_preload()
{
    const char *env = std::getenv("LD_PRELOAD");
    std::string rest = env != nullptr ? env : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string entry = rest.substr(0, colon);
        if (entry.find("umockdev") != std::string::npos) {
            return entry;
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return "libumockdev-preload.so.0";
}

// Keeps the virtual sensors up for other processes until a signal ends it.
int serve(const simcam::Options &opt)
{
    const std::string preload = umockdev_preload();
    const simcam::PipeBus &first = opt.run.pipes.front();
    std::printf("\nserve: the virtual sensors stay up until Ctrl-C:");
    for (const simcam::PipeBus &pb : opt.run.pipes) {
        std::printf(" pipe %d on /dev/i2c-%u at 0x%02x;", pb.pipe, pb.bus, sim::kSensorAddr);
    }
    // The other shell may stand in another folder: the library by its full path.
    char lib[PATH_MAX];
    const std::string lib_path = realpath(opt.run.lib_path.c_str(), lib) != nullptr ? lib : opt.run.lib_path;
    std::printf("\nserve: from another shell, as on a board:\n"
                "  export UMOCKDEV_DIR=%s LD_PRELOAD=%s\n"
                "  i2ctransfer -y %u w2@0x%02x 0x01 0x00 r1\n"
                "  %s --bus %u --pipe %d --mode %s --lib %s\n",
                sim::bus_testbed_dir().c_str(), preload.c_str(), first.bus, sim::kSensorAddr, VM415K_CHECK_PROGRAM,
                first.bus, first.pipe, opt.run.mode->cli_name, lib_path.c_str());
    std::fflush(stdout);
    while (g_stop == 0) {
        usleep(100000);
    }
    stop_bus();
    std::printf("serve: stopped\n");
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string default_lib = VM415K_DEFAULT_LIB;
    simcam::Options opt;
    std::string why;
    switch (simcam::parse_options(argc, argv, default_lib, opt, why)) {
    case simcam::ParseResult::Help:
        std::fputs(simcam::usage(default_lib).c_str(), stdout);
        return kExitOk;
    case simcam::ParseResult::Version:
        std::printf("%s\n", simcam::version_text().c_str());
        return kExitOk;
    case simcam::ParseResult::Error:
        std::fprintf(stderr, "sim_camera: %s\n", why.c_str());
        return kExitBadInput;
    case simcam::ParseResult::Run:
        break;
    }
    Outputs out;
    if (!open_all(out, opt)) {
        return kExitBadInput;
    }
    // The emulated bus's folder is known from here on: a second signal
    // removes it too. (Where the bus cannot start, the run says why.)
    if (opt.run.device.empty() && sim::bus_start().empty()) {
        outfiles::out_remove_folder_on_signal(sim::bus_testbed_dir());
    }
    outfiles::out_write(out.csv, simcam::csv_header());
    outfiles::out_write(out.trace, simcam::trace_head(opt.run, opt.trace_format, opt.trace_realtime));

    outfiles::out_write(out.vcd, simcam::vcd_head(opt.run));

    Live live{opt, out, {}, simcam::trace_writer(opt.trace_format, static_cast<int>(getpid())), {}, false, 0.0};
    simcam::plot_start(live.plot, opt.run);
    opt.run.keep_history = false;
    opt.run.stop = &g_stop;
    opt.run.on_log = [](const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    simcam::RunObserver observer;
    observer.on_event = [&live](const simcam::LoggedEvent &le) {
        outfiles::out_write(live.out.trace, simcam::trace_lines(live.trace, le));
        if (live.out.vcd.kind != outfiles::OutKind::None) {
            outfiles::out_write(live.out.vcd, simcam::vcd_lines(live.vcd, le));
        }
    };
    observer.on_frame = [&live](const simcam::PipeRun &pr, const simcam::FrameRecord &f) { on_frame(live, pr, f); };
    observer.on_frames_done = [] { std::fputs("\n", stdout); };
    const simcam::RunResult result = simcam::run_camera(opt.run, observer);
    if (result.status != simcam::RunStatus::Ok || !opt.serve) {
        // Removes the testbed's folder too.
        stop_bus();
    }
    switch (result.status) {
    case simcam::RunStatus::Ok: break;
    case simcam::RunStatus::LoadFailed:
        discard_all(out);
        std::fprintf(stderr, "sim_camera: %s\n", result.error.c_str());
        return kExitBadInput;
    case simcam::RunStatus::BusFailed:
        discard_all(out);
        std::fprintf(stderr, "sim_camera: %s (run it as: umockdev-wrapper %s ...)\n", result.error.c_str(), argv[0]);
        return kExitFailed;
    case simcam::RunStatus::Stopped:
        discard_all(out);
        std::fprintf(stderr, "sim_camera: %s by a signal; no file replaced\n", result.error.c_str());
        return kExitStopped;
    case simcam::RunStatus::NoAnswer:
        discard_all(out);
        std::fprintf(stderr, "sim_camera: %s; no file written\n", result.error.c_str());
        return kExitFailed;
    case simcam::RunStatus::PipeFailed:
        discard_all(out);
        std::fprintf(stderr, "sim_camera: %s\n", result.error.c_str());
        return kExitFailed;
    }

    for (const simcam::PipeRun &pr : result.pipes) {
        std::printf("\n%s", simcam::summary(pr, opt.run).c_str());
    }
    std::fflush(stdout);
    outfiles::out_write(out.plot, simcam::svg_plot(live.plot, opt.run));
    outfiles::out_write(out.vcd, simcam::vcd_tail(live.vcd));
    if (!commit_all(out)) {
        return kExitFailed;
    }
    say_written(out);
    return opt.serve ? serve(opt) : kExitOk;
}
