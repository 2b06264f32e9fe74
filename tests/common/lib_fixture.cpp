#include "tests/common/lib_fixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vt {
namespace {

template <typename T>
bool resolve(void *handle, const char *name, T &out, std::string &err)
{
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        err += std::string("missing symbol ") + name + "; ";
        return false;
    }
    out = reinterpret_cast<T>(sym);
    return true;
}

int ae_token;
int awb_token;

std::string read_all(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

int temp_fd()
{
    FILE *f = tmpfile();
    if (f == nullptr) {
        return -1;
    }
    return dup(fileno(f)); // the FILE stays open (and unlinked) for the process
}

} // namespace

const char *test_library_path() { return VM415K_LIB_PATH; }
const char *shipped_library_path() { return VM415K_SHIPPED_LIB_PATH; }

std::string load(Lib &lib, const char *path)
{
    lib = Lib{};
    lib.path = path;
    lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
        const char *e = dlerror();
        return e ? e : "dlopen failed";
    }
    std::string err;
    void *h = lib.handle;
    resolve(h, "stSnsVm415kObj", lib.obj, err);
    resolve(h, "g_pastVm415k", lib.ctx, err);
    resolve(h, "g_aunVm415kBusInfo", lib.bus, err);
    resolve(h, "vm415k_i2c_addr", lib.i2c_addr, err);
    resolve(h, "vm415k_addr_byte", lib.addr_byte, err);
    resolve(h, "vm415k_data_byte", lib.data_byte, err);
    resolve(h, "vm415k_i2c_init", lib.i2c_init, err);
    resolve(h, "vm415k_i2c_exit", lib.i2c_exit, err);
    resolve(h, "vm415k_read_register", lib.read_register, err);
    resolve(h, "vm415k_write_register", lib.write_register, err);
    resolve(h, "vm415k_init", lib.init, err);
    resolve(h, "vm415k_exit", lib.exit, err);
    resolve(h, "vm415k_linear_1080p30_init", lib.linear_1080p30_init, err);
    resolve(h, "vm415k_wdr_1080p30_init", lib.wdr_1080p30_init, err);
    resolve(h, "vm415k_default_reg_init", lib.default_reg_init, err);
    resolve(h, "vm415k_standby", lib.standby, err);
    resolve(h, "vm415k_restart", lib.restart, err);
    resolve(h, "Dgain_mapping_realgain_to_sensorgain", lib.dgain_mapping, err);
    return err;
}

void unload(Lib &lib)
{
    if (lib.handle != nullptr) {
        dlclose(lib.handle);
    }
    lib = Lib{};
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
    fflush(stdout);
    fflush(stderr);
    file_out_ = temp_fd();
    file_err_ = temp_fd();
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    dup2(file_out_, STDOUT_FILENO);
    dup2(file_err_, STDERR_FILENO);
    running_ = true;
}

void Capture::stop()
{
    if (!running_) {
        return;
    }
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    out_ = read_all(file_out_);
    err_ = read_all(file_err_);
    close(file_out_);
    close(file_err_);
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
    TearDown();
    SetUp();
}

} // namespace vt
