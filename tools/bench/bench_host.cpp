#include "tools/bench/bench_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

int ae_token;
int awb_token;

template <typename T>
void resolve(void *handle, const char *name, T &out, std::string &err)
{
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        err += std::string("missing symbol ") + name + "; ";
        return;
    }
    out = reinterpret_cast<T>(sym);
}

} // namespace

std::string load(Host &host, const char *path)
{
    host = Host{};
    host.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (host.handle == nullptr) {
        const char *e = dlerror();
        return e != nullptr ? e : "dlopen failed";
    }
    std::string err;
    resolve(host.handle, "stSnsVm415kObj", host.obj, err);
    resolve(host.handle, "g_pastVm415k", host.ctx, err);
    resolve(host.handle, "vm415k_init", host.init, err);
    resolve(host.handle, "vm415k_i2c_exit", host.i2c_exit, err);
    return err;
}

std::string setup_pipe(Host &host, int32_t pipe, bool wdr)
{
    if (host.obj->register_callback(pipe, &ae_token, &awb_token) != 0) {
        return "registration failed";
    }
    QuietStdout quiet;
    isp(pipe).sensor_global_init(pipe);
    if (wdr) {
        if (isp(pipe).set_wdr_mode(pipe, 3) != 0) {
            return "WDR mode refused";
        }
        const SnsImageMode req{1920, 1080, 30.0f};
        if (isp(pipe).set_image_mode(pipe, &req) != 0) {
            return "image mode refused";
        }
    }
    SnsRegsInfo out;
    std::memset(&out, 0, sizeof out);
    if (isp(pipe).get_sns_regs_info(pipe, &out) != 0 || out.reg_count != (wdr ? 15u : 8u)) {
        return "first collection failed";
    }
    return "";
}

QuietStdout::QuietStdout()
{
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
}

QuietStdout::~QuietStdout()
{
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
}

} // namespace bench
