// sim_camera: the VM415K library doing its whole job on a PC. It loads the
// built library as a camera process does, registers it with the simulated
// ISP platform, brings a virtual sensor up on an emulated i2c-dev bus and
// runs the auto-exposure loop frame by frame. See --help, and README.md.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sim_camera/options.h"
#include "tools/sim_camera/output.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// An output file, opened before the run so that a bad path is found at once.
struct OutFile {
    const char *option;
    std::string path;
    FILE *f = nullptr;
};

bool open_out(OutFile &out)
{
    if (out.path.empty()) {
        return true;
    }
    out.f = std::fopen(out.path.c_str(), "w");
    if (out.f == nullptr) {
        std::fprintf(stderr, "sim_camera: %s: cannot write %s: %s\n", out.option, out.path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool write_out(OutFile &out, const std::string &text)
{
    if (out.f == nullptr) {
        return true;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out.f) == text.size();
    const bool closed = std::fclose(out.f) == 0;
    out.f = nullptr;
    if (!ok || !closed) {
        std::fprintf(stderr, "sim_camera: %s: writing %s failed\n", out.option, out.path.c_str());
        return false;
    }
    return true;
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
    case simcam::ParseResult::Error:
        std::fprintf(stderr, "sim_camera: %s\n", why.c_str());
        return kExitBadInput;
    case simcam::ParseResult::Run:
        break;
    }
    OutFile csv{"--csv", opt.csv_path};
    OutFile plot{"--plot", opt.plot_path};
    OutFile trace{"--trace", opt.trace_path};
    if (!open_out(csv) || !open_out(plot) || !open_out(trace)) {
        return kExitBadInput;
    }

    opt.run.on_log = [](const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    const simcam::RunResult result = simcam::run_camera(opt.run);
    switch (result.status) {
    case simcam::RunStatus::Ok: break;
    case simcam::RunStatus::LoadFailed:
        std::fprintf(stderr, "sim_camera: %s\n", result.error.c_str());
        return kExitBadInput;
    case simcam::RunStatus::BusFailed:
        std::fprintf(stderr, "sim_camera: %s (run it as: umockdev-wrapper %s ...)\n", result.error.c_str(), argv[0]);
        return kExitFailed;
    case simcam::RunStatus::PipeFailed:
        std::fprintf(stderr, "sim_camera: %s\n", result.error.c_str());
        return kExitFailed;
    }

    for (const simcam::PipeRun &pr : result.pipes) {
        std::printf("\n%s", simcam::frame_table(pr, opt.run).c_str());
    }
    for (const simcam::PipeRun &pr : result.pipes) {
        std::printf("\n%s", simcam::summary(pr, opt.run).c_str());
    }
    bool ok = write_out(csv, simcam::csv(result, opt.run));
    ok = write_out(plot, simcam::svg_plot(result.pipes.front(), opt.run)) && ok;
    ok = write_out(trace, simcam::trace_script(result, opt.run)) && ok;
    return ok ? kExitOk : kExitFailed;
}
