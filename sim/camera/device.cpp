/*
 * Vets an i2c-dev node and the sensor behind it, reads the picture registers into a DeviceRegs,
 * and paces frames on CLOCK_MONOTONIC. The checks and reads return an empty string on success and
 * the reason otherwise. The pacing functions share one FrameClock: clock_wait_frame sets its
 * origin on the first call, clock_frame_done then moves next_ns on by one period per frame, and
 * clock_wait_end waits for the end of the last one.
 */
#include "sim/camera/device.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sensor_ctl/vm415k_sensor.h"

namespace simcam {
namespace {

namespace sns = vm415k::sensor;

std::string cause(const char *what, int err)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s", what, std::strerror(err));
    return text;
}

} // namespace

const uint16_t kPictureRegs[] = {0x0100, 0x320e, 0x320f, 0x3e00, 0x3e01, 0x3e02,
                                 0x3e04, 0x3e05, 0x3e06, 0x3e07, 0x3e09};
const unsigned kPictureRegCount = sizeof kPictureRegs / sizeof kPictureRegs[0];

int device_bus_of(const std::string &path)
{
    const char *prefix = "/dev/i2c-";
    const size_t n = std::strlen(prefix);
    // At most three digits get through, so the sum below cannot overflow; 256 to 999 are turned
    // down after the loop.
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 3) {
        return -1;
    }
    int bus = 0;
    for (size_t i = n; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') {
            return -1;
        }
        bus = bus * 10 + (path[i] - '0');
    }
    // "/dev/i2c-007" is not the node the library opens for bus 7.
    if ((path[n] == '0' && path.size() > n + 1) || bus > 255) {
        return -1;
    }
    return bus;
}

std::string device_check_node(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return cause(("cannot open " + path + " read-write").c_str(), errno);
    }
    unsigned long funcs = 0;
    std::string why;
    if (ioctl(fd, I2C_FUNCS, &funcs) < 0) {
        why = cause((path + " is no i2c-dev adapter: I2C_FUNCS").c_str(), errno);
    } else if ((funcs & I2C_FUNC_I2C) == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%s does no plain I2C transfers (I2C_FUNCS 0x%08lx)", path.c_str(), funcs);
        why = text;
    }
    close(fd);
    return why;
}

std::string device_probe(const host::Library &lib, int32_t pipe)
{
    // Cleared first so that a failure that sets no errno is not reported with a stale cause; EIO
    // stands in then.
    errno = 0;
    if (lib.i2c_init(pipe) != 0) {
        return cause("the library could not open and address the bus (vm415k_i2c_init)", errno != 0 ? errno : EIO);
    }
    errno = 0;
    // Only the sign counts: any register value, streaming or not, proves that the sensor answers.
    if (lib.read_register(pipe, sns::kRegStreaming.addr) < 0) {
        char what[64];
        std::snprintf(what, sizeof what, "reading register 0x%04x", sns::kRegStreaming.addr);
        return cause(what, errno != 0 ? errno : EIO);
    }
    return "";
}

std::string device_read_back(const SnsObj *obj, int32_t pipe, DeviceRegs &r)
{
    for (unsigned i = 0; i < kPictureRegCount; ++i) {
        errno = 0;
        const int32_t v = obj->read_register(pipe, kPictureRegs[i]);
        if (v < 0) {
            char what[64];
            std::snprintf(what, sizeof what, "reading register 0x%04x back after bring-up", kPictureRegs[i]);
            return cause(what, errno != 0 ? errno : EIO);
        }
        // Stored one by one, so a failure later in the list leaves the earlier registers already
        // updated in r.
        r.regs[kPictureRegs[i]] = static_cast<uint8_t>(v);
    }
    return "";
}

double device_frame_period(uint32_t frame_lines, const sns::SensorMode &mode, double fallback_fps)
{
    if (frame_lines == 0) {
        return 1.0 / fallback_fps;
    }
    // At 33750 lines per second, 1125 lines last 1/30 s.
    return static_cast<double>(frame_lines) / static_cast<double>(mode.timing.lines_per_sec);
}

int64_t monotonic_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

void sleep_until(int64_t t_ns)
{
    struct timespec at;
    at.tv_sec = static_cast<time_t>(t_ns / 1000000000);
    at.tv_nsec = static_cast<long>(t_ns % 1000000000);
    // The deadline is absolute, so a sleep cut short by a signal is simply repeated without
    // lengthening the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace

void clock_wait_frame(FrameClock &c)
{
    const int64_t now = monotonic_ns();
    if (!c.started) {
        c.started = true;
        c.next_ns = now;
        c.first_ns = now;
        return;
    }
    // A late frame leaves next_ns alone, so lateness does not shift the schedule: with 40 ms
    // periods, a frame due at 80 ms but begun at 90 ms is still followed by one due at 120 ms.
    if (now > c.next_ns) {
        // The frame clock does not wait for the ISP: the frame began already.
        ++c.late;
        return;
    }
    sleep_until(c.next_ns);
}

double clock_wait_end(FrameClock &c)
{
    if (!c.started) {
        return 0.0;
    }
    // next_ns is the last frame's end only once clock_frame_done has been called for it.
    if (monotonic_ns() < c.next_ns) {
        sleep_until(c.next_ns);
    }
    return static_cast<double>(monotonic_ns() - c.first_ns) / 1e9;
}

void clock_frame_done(FrameClock &c, double period_s)
{
    // Added to the planned start, not to the present time, so delays in the caller do not add up.
    c.next_ns += static_cast<int64_t>(std::llround(period_s * 1e9));
}

} // namespace simcam
