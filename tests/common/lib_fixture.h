// Test fixture: the real libsns_vm415k.so loaded as the camera process loads
// it, the simulated platform beside it, and capture of what it prints.
#ifndef VM415K_TEST_LIB_FIXTURE_H
#define VM415K_TEST_LIB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/capture.h"
#include "host/library.h"
#include "sim/platform/sim_platform.h"
#include "vm415k/sns_vm415k.h"

namespace vt {

// The library's exported names, as the host kit loaded and checked them.
using Lib = host::Library;

// Path of the library the behaviour tests load (the sanitized copy in a
// sanitized build), and of the library as it ships.
const char *test_library_path();
const char *shipped_library_path();

// Loads the library (dlopen with immediate binding, every name checked);
// "" on success, else why not. unload() closes it so that the next load starts from the
// library's load-time state.
std::string load(Lib &lib, const char *path);
void unload(Lib &lib);

// Stand-ins for the platform's AE and AWB library handles.
void *ae_lib();
void *awb_lib();

// "[Func]:<func> [Line]:<line> [Info]:<text>" as the library prints it.
std::string diag(const char *func, int line, const std::string &text);
std::string null_diag(const char *func, int line);

// Captures standard output and standard error (file descriptors 1 and 2)
// from construction until stop() or destruction, each on its own file.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    void stop();
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

private:
    host::Capture capture_;
    bool running_ = false;
    std::string out_;
    std::string err_;
};

// Fixture: a freshly loaded library and a reset platform for every test;
// pipes left registered are torn down afterwards.
class LibTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the pipe with the stand-in handles; returns the status.
    int32_t register_pipe(int32_t pipe);
    // Registers and runs sensor_global_init, as the platform does first.
    void setup_pipe(int32_t pipe);

    // The tables the platform holds for a pipe.
    const IspSnsCallbacks &isp(int32_t pipe) const { return sim::platform_pipe(pipe).isp_cb; }
    const AeSnsCallbacks &ae(int32_t pipe) const { return sim::platform_pipe(pipe).ae_cb; }
    const AwbSnsCallbacks &awb(int32_t pipe) const { return sim::platform_pipe(pipe).awb_cb; }

    // Collects the register-sync record as the firmware does.
    SnsRegsInfo collect(int32_t pipe, uint32_t diff_only = 1);

    // Re-loads the library, back to its load-time state.
    void reload();

    Lib lib_;
};

} // namespace vt

#endif
