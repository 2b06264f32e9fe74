/*
 * Gives each test its own load of the library and puts everything back afterwards. SetUp resets
 * the simulated platform and then loads the library into lib_; once a pipe is registered,
 * setup_pipe and collect reach the driver through the tables the platform holds for it. TearDown
 * goes the other way and unloads last, because it still needs the library's unregister call and
 * its per-pipe state pointers.
 */
#include "tests/common/lib_fixture.h"

#include "host/library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vt {
namespace {

// Only the addresses matter: two distinct non-null handles.
int ae_token;
int awb_token;

std::string read_all(const host::Capture &c, host::CaptureStream stream)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    // The length gathered so far is the next read offset. Zero or a negative count ends the loop,
    // so an error keeps the text read before it.
    while ((n = host::capture_read(c, stream, text.size(), buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

const char *test_library_path() { return VM415K_LIB_PATH; }
const char *shipped_library_path() { return VM415K_SHIPPED_LIB_PATH; }

std::string load(Lib &lib, const char *path)
{
    host::LoadFailure f;
    if (!host::library_load(lib, path, f)) {
        char why[512];
        host::load_failure_text(f, path, why, sizeof why);
        return why;
    }
    return "";
}

void unload(Lib &lib)
{
    host::library_unload(lib);
}

void *ae_lib() { return &ae_token; }
void *awb_lib() { return &awb_token; }

std::string diag(const char *func, int line, const std::string &text)
{
    return std::string("[Func]:") + func + " [Line]:" + std::to_string(line) + " [Info]:" + text;
}

std::string null_diag(const char *func, int line)
{
    return diag(func, line, "Null Pointer!\n");
}

Capture::Capture()
{
    running_ = host::capture_begin(capture_, host::CaptureMode::Separate);
}

void Capture::stop()
{
    // Makes a repeated stop(), and the destructor after it, harmless. If the capture never began,
    // both texts stay empty.
    if (!running_) {
        return;
    }
    host::capture_end(capture_);
    out_ = read_all(capture_, host::kCaptureOut);
    err_ = read_all(capture_, host::kCaptureErr);
    host::capture_close(capture_);
    running_ = false;
}

Capture::~Capture() { stop(); }

void LibTest::SetUp()
{
    sim::platform_reset();
    std::string err = load(lib_, test_library_path());
    ASSERT_EQ(err, "") << "loading " << test_library_path();
}

void LibTest::TearDown()
{
    if (lib_.handle == nullptr) {
        return;
    }
    // Withdraw what the test left registered, so that no state record leaks.
    sim::platform_reset();
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        if (lib_.ctx[pipe] != nullptr) {
            Capture quiet;
            lib_.obj->unregister_callback(pipe, ae_lib(), awb_lib());
        }
        // Tested again because unregistering may already have cleared the pointer.
        if (lib_.ctx[pipe] != nullptr) {
            free(lib_.ctx[pipe]);
            lib_.ctx[pipe] = nullptr;
        }
    }
    unload(lib_);
}

int32_t LibTest::register_pipe(int32_t pipe)
{
    return lib_.obj->register_callback(pipe, ae_lib(), awb_lib());
}

void LibTest::setup_pipe(int32_t pipe)
{
    ASSERT_EQ(register_pipe(pipe), 0);
    isp(pipe).sensor_global_init(pipe);
}

SnsRegsInfo LibTest::collect(int32_t pipe, uint32_t diff_only)
{
    SnsRegsInfo out;
    std::memset(&out, 0, sizeof out);
    out.diff_only = diff_only;
    EXPECT_EQ(isp(pipe).get_sns_regs_info(pipe, &out), 0);
    return out;
}

void LibTest::reload()
{
    // Both calls are virtual, so a derived fixture's own overrides run too.
    TearDown();
    SetUp();
}

} // namespace vt
