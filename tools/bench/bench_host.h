// The library as a camera process holds it, for the benchmark programs: the
// built libsns_vm415k.so loaded and checked by the host kit, pipes registered
// through the host kit's platform, and the callback tables the platform was
// handed.
#ifndef VM415K_BENCH_HOST_H
#define VM415K_BENCH_HOST_H

#include <cstdint>
#include <string>

#include "host/capture.h"
#include "host/library.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "sim/platform/sim_platform.h"
#include "vm415k/sns_vm415k.h"

namespace bench {

using Host = host::Library;

// Loads the library at path; "" on success, else why not.
std::string load(Host &host, const char *path);

// Registers the pipe and runs sensor_global_init, as the platform does first.
// With wdr set, the pipe is switched to 2-to-1 line WDR and its image mode.
// Ends with the first collection, which builds the record's layout.
std::string setup_pipe(Host &host, int32_t pipe, const vm415k::sensor::SensorMode &mode);

inline const IspSnsCallbacks &isp(int32_t pipe) { return sim::platform_pipe(pipe).isp_cb; }
inline const AeSnsCallbacks &ae(int32_t pipe) { return sim::platform_pipe(pipe).ae_cb; }
inline const AwbSnsCallbacks &awb(int32_t pipe) { return sim::platform_pipe(pipe).awb_cb; }

// Standard output goes to /dev/null while one of these lives (the library's
// banners would otherwise mix with the results).
class QuietStdout {
public:
    QuietStdout() { host::capture_begin(capture_, host::CaptureMode::QuietOut); }
    ~QuietStdout() { host::capture_close(capture_); }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    host::Capture capture_;
};

} // namespace bench

#endif
