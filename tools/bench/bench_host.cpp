#include "tools/bench/bench_host.h"

#include <cstring>

namespace bench {
namespace {

// Only the addresses matter here; every pipe registers with the same two.
int ae_token;
int awb_token;

} // namespace

std::string load(Host &host, const char *path)
{
    host::LoadFailure f;
    if (host::library_load(host, path, f)) {
        return "";
    }
    char why[512];
    host::load_failure_text(f, path, why, sizeof why);
    return why;
}

std::string setup_pipe(Host &host, int32_t pipe, const vm415k::sensor::SensorMode &mode)
{
    if (host.obj->register_callback(pipe, &ae_token, &awb_token) != 0) {
        return "registration failed";
    }
    QuietStdout quiet;
    isp(pipe).sensor_global_init(pipe);
    // A pipe starts in the default mode; any other is set as the platform does.
    if (&mode != &vm415k::sensor::kModeDefault) {
        if (isp(pipe).set_wdr_mode(pipe, mode.wdr_mode) != 0) {
            return "WDR mode refused";
        }
        const SnsImageMode req{mode.width, mode.height, mode.timing.fps_max};
        if (isp(pipe).set_image_mode(pipe, &req) != 0) {
            return "image mode refused";
        }
    }
    SnsRegsInfo out;
    std::memset(&out, 0, sizeof out);
    if (isp(pipe).get_sns_regs_info(pipe, &out) != 0 || out.reg_count != mode.sync_slots) {
        return "first collection failed";
    }
    return "";
}

} // namespace bench
