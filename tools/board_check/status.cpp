#include "tools/board_check/status.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/capture.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "tools/board_check/result.h"

namespace bc {
namespace {

namespace sensor = vm415k::sensor;

// The quantities a mode's state is made of, from the sensor description.
struct Quantity {
    const char *name;
    sensor::Reg reg;
    bool wdr_only;
};

constexpr Quantity kQuantities[] = {
    {"streaming", sensor::kRegStreaming, false},
    {"exposure", sensor::kRegExposure, false},
    {"analogue gain", sensor::kRegAgain, false},
    {"digital gain", sensor::kRegDgain, false},
    {"frame length", sensor::kRegFrameLength, false},
    {"short exposure", sensor::kRegShortExposure, true},
    {"short analogue gain", sensor::kRegShortAgain, true},
    {"short digital gain", sensor::kRegShortDgain, true},
    {"short limit", sensor::kRegShortMax, true},
};

constexpr size_t kMaxRegs = 32;

// The registers read, by address.
struct Readings {
    uint16_t addr[kMaxRegs];
    uint8_t value[kMaxRegs];
    size_t count = 0;
};

uint8_t byte_of(void *ctx, uint16_t addr)
{
    const Readings &r = *static_cast<const Readings *>(ctx);
    for (size_t i = 0; i < r.count; ++i) {
        if (r.addr[i] == addr) {
            return r.value[i];
        }
    }
    return 0;
}

uint32_t value_of(const sensor::Reg &reg, RegByte byte, void *ctx)
{
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < reg.width && i < 4; ++i) {
        bytes[i] = byte(ctx, sensor::reg_addr(reg, i));
    }
    return sensor::reg_value(reg, bytes);
}

// One register by one combined transfer: its address written, then its
// byte read after a repeated start. Nothing is written to the sensor.
bool read_one(int fd, uint16_t addr, uint8_t &value, int &err)
{
    uint8_t out[2] = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
    uint8_t in = 0;
    i2c_msg msgs[2] = {
        {sensor::kBusAddr, 0, 2, out},
        {sensor::kBusAddr, I2C_M_RD, 1, &in},
    };
    i2c_rdwr_ioctl_data xfer{msgs, 2};
    if (ioctl(fd, I2C_RDWR, &xfer) != 2) {
        err = errno;
        return false;
    }
    value = in;
    return true;
}

const char *mode_word(bool wdr)
{
    return wdr ? "wdr" : "linear";
}

// A gain in decibels. The check links the C library only, not the maths
// library: ln of the gain from its power of two and 2 atanh((m - 1) / (m + 1))
// for the rest m in [1, 2), whose series converges fast (|z| <= 1/3).
double db(double gain)
{
    if (!(gain > 0.0)) {
        return 0.0;
    }
    constexpr double kLn2 = 0.693147180559945309417;
    constexpr double kLn10 = 2.302585092994045684018;
    int exp2 = 0;
    double m = gain;
    while (m >= 2.0) {
        m /= 2.0;
        ++exp2;
    }
    while (m < 1.0) {
        m *= 2.0;
        --exp2;
    }
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    double term = z;
    double sum = 0.0;
    for (int k = 1; k < 40; k += 2) {
        sum += term / k;
        term *= z2;
    }
    const double ln = exp2 * kLn2 + 2.0 * sum;
    return 20.0 * ln / kLn10;
}

double lines_of(uint32_t half_lines)
{
    return static_cast<double>(half_lines) / 2.0;
}

double us_of(uint32_t half_lines, double lines_per_sec)
{
    return lines_of(half_lines) / lines_per_sec * 1e6;
}

double fps_of(const SensorState &s)
{
    return s.frame_lines > 0 ? s.lines_per_sec / static_cast<double>(s.frame_lines) : 0.0;
}

uint32_t margin_of(bool wdr)
{
    return wdr ? sensor::kExposureMarginWdr : sensor::kExposureMarginLinear;
}

// The longest exposure the frame allows, in half-lines.
uint32_t longest_exposure(const SensorState &s)
{
    return 2 * s.frame_lines > margin_of(s.wdr) ? 2 * s.frame_lines - margin_of(s.wdr) : 0;
}

// The mode's row of the sensor description: its frame lengths run from the
// standard frame at the top rate to the frame at the lowest rate.
const sensor::SensorMode &mode_of(bool wdr)
{
    return wdr ? sensor::kModeWdr1080p30 : sensor::kModeLinear1080p30;
}

uint32_t frame_lines_min(bool wdr)
{
    return mode_of(wdr).timing.frame_lines;
}

uint32_t frame_lines_max(bool wdr)
{
    return sensor::slowest_frame_lines(mode_of(wdr));
}

// The streaming register holds 0 or 1 on a sensor that works: any other
// value says neither, and is shown as what it is, not as "on".
bool streaming_known(const SensorState &s)
{
    return s.streaming == sensor::kStreamingOff || s.streaming == sensor::kStreamingOn;
}

// What is wrong with the frame length for the mode, into out; false when
// nothing is. A length the mode never runs at is either another mode's
// (--mode names the wrong one) or no frame the library sets.
bool frame_length_flag(const SensorState &s, char *out, size_t out_size)
{
    const uint32_t lo = frame_lines_min(s.wdr);
    const uint32_t hi = frame_lines_max(s.wdr);
    if (s.frame_lines >= lo && s.frame_lines <= hi) {
        return false;
    }
    snprintf(out, out_size, "outside the %s range %u to %u lines (%.2f to %.2f fps)", mode_word(s.wdr), lo, hi,
             s.lines_per_sec / hi, s.lines_per_sec / lo);
    return true;
}

void streaming_flag(const SensorState &s, char *out, size_t out_size)
{
    snprintf(out, out_size, "0x%02x is neither standby (0x%02x) nor streaming (0x%02x)", s.streaming,
             sensor::kStreamingOff, sensor::kStreamingOn);
}

// ---- text ----------------------------------------------------------------------

void text_gain(FILE *out, const char *name, double gain, uint32_t code, bool step, int digits)
{
    if (step) {
        fprintf(out, "%-20s %.2fx (%.2f dB), code 0x%0*x\n", name, gain, db(gain), digits, code);
    } else {
        fprintf(out, "%-20s code 0x%0*x is no gain the sensor takes\n", name, digits, code);
    }
}

void text_exposure(FILE *out, const char *name, uint32_t half_lines, const SensorState &s)
{
    fprintf(out, "%-20s %.1f lines (%.1f us)", name, lines_of(half_lines), us_of(half_lines, s.lines_per_sec));
    if (half_lines > longest_exposure(s)) {
        fprintf(out, ": longer than the frame allows (at most %.1f lines)", lines_of(longest_exposure(s)));
    }
    fputc('\n', out);
}

void write_text(const SensorState &s, const char *node, FILE *out)
{
    fprintf(out, "vm415k-check %s: sensor state on %s at 0x%02x, %s mode (%.0f lines/s); read only\n",
            VM415K_VERSION, node, sensor::kBusAddr, mode_word(s.wdr), s.lines_per_sec);
    char flag[kTextSize];
    if (streaming_known(s)) {
        fprintf(out, "%-20s %s (0x%04x = 0x%02x)\n", "streaming:",
                s.streaming == sensor::kStreamingOff ? "off, standby" : "on", sensor::kRegStreaming.addr, s.streaming);
    } else {
        streaming_flag(s, flag, sizeof flag);
        fprintf(out, "%-20s unknown (0x%04x = 0x%02x): %s\n", "streaming:", sensor::kRegStreaming.addr, s.streaming,
                flag);
    }
    text_exposure(out, "exposure:", s.exposure, s);
    const double again = sensor::again_of_code(s.again_code);
    const double dgain = sensor::dgain_of_code(s.dgain_code);
    const bool dgain_ok = sensor::dgain_code_in_range(s.dgain_code) && dgain > 0.0;
    text_gain(out, "analogue gain:", again, s.again_code, again > 0.0, 2);
    text_gain(out, "digital gain:", dgain, s.dgain_code, dgain_ok, 4);
    if (again > 0.0 && dgain_ok) {
        fprintf(out, "%-20s %.2fx (%.2f dB)\n", "total gain:", again * dgain, db(again * dgain));
    }
    if (s.frame_lines > 0) {
        fprintf(out, "%-20s %u lines = %.2f fps", "frame length:", s.frame_lines, fps_of(s));
    } else {
        fprintf(out, "%-20s 0 lines: no frame", "frame length:");
    }
    if (frame_length_flag(s, flag, sizeof flag)) {
        fprintf(out, ": %s", flag);
    }
    fputc('\n', out);
    if (s.wdr) {
        text_exposure(out, "short exposure:", s.short_exposure, s);
        const double sa = sensor::again_of_code(s.short_again_code);
        const double sd = sensor::dgain_of_code(s.short_dgain_code);
        text_gain(out, "short analogue gain:", sa, s.short_again_code, sa > 0.0, 2);
        text_gain(out, "short digital gain:", sd, s.short_dgain_code,
                  sensor::dgain_code_in_range(s.short_dgain_code) && sd > 0.0, 4);
        fprintf(out, "%-20s %u lines (%.1f us)\n", "short limit:", s.short_max,
                static_cast<double>(s.short_max) / s.lines_per_sec * 1e6);
    }
}

// ---- JSON ----------------------------------------------------------------------

void json_gain(FILE *out, const char *key, double gain, uint32_t code, bool step)
{
    fprintf(out, ",\"%s\":{\"code\":%u", key, code);
    if (step) {
        fprintf(out, ",\"gain\":%.4f,\"db\":%.3f", gain, db(gain));
    } else {
        fputs(",\"gain\":null,\"db\":null", out);
    }
    fputc('}', out);
}

void json_exposure(FILE *out, const char *key, uint32_t half_lines, const SensorState &s)
{
    fprintf(out, ",\"%s\":{\"half_lines\":%u,\"lines\":%.1f,\"us\":%.1f}", key, half_lines, lines_of(half_lines),
            us_of(half_lines, s.lines_per_sec));
}

// One sentence of the flags array.
void json_flag(FILE *out, bool &first, const char *text)
{
    fputs(first ? "" : ",", out);
    json_string(out, text);
    first = false;
}

// The state's faults as sentences, as the text report says them: the
// streaming register, the frame length and the exposures (a gain code the
// sensor does not take is a null gain beside its code).
void json_flags(const SensorState &s, FILE *out)
{
    char flag[kTextSize];
    char line[kTextSize + 48];
    fputs(",\"flags\":[", out);
    bool first = true;
    if (!streaming_known(s)) {
        streaming_flag(s, flag, sizeof flag);
        snprintf(line, sizeof line, "streaming: %s", flag);
        json_flag(out, first, line);
    }
    if (frame_length_flag(s, flag, sizeof flag)) {
        snprintf(line, sizeof line, "frame length %u lines: %s", s.frame_lines, flag);
        json_flag(out, first, line);
    }
    const uint32_t exposures[] = {s.exposure, s.short_exposure};
    for (int i = 0; i < (s.wdr ? 2 : 1); ++i) {
        if (exposures[i] > longest_exposure(s)) {
            snprintf(line, sizeof line, "%s %.1f lines: longer than the frame allows (at most %.1f lines)",
                     i == 0 ? "exposure" : "short exposure", lines_of(exposures[i]), lines_of(longest_exposure(s)));
            json_flag(out, first, line);
        }
    }
    fputc(']', out);
}

void write_json_state(const SensorState &s, const char *node, FILE *out)
{
    fprintf(out, "{\"tool\":\"vm415k-check\",\"version\":\"%s\",\"status\":\"read\",\"exit_status\":0,\"node\":",
            VM415K_VERSION);
    json_string(out, node);
    // streaming: null where the register holds neither 0 nor 1 (its value is
    // streaming_code, further on).
    fprintf(out, ",\"mode\":\"%s\",\"lines_per_sec\":%.0f,\"streaming\":%s", mode_word(s.wdr), s.lines_per_sec,
            !streaming_known(s) ? "null" : s.streaming == sensor::kStreamingOn ? "true" : "false");
    json_exposure(out, "exposure", s.exposure, s);
    json_gain(out, "analogue_gain", sensor::again_of_code(s.again_code), s.again_code,
              sensor::again_of_code(s.again_code) > 0.0);
    json_gain(out, "digital_gain", sensor::dgain_of_code(s.dgain_code), s.dgain_code,
              sensor::dgain_code_in_range(s.dgain_code) && sensor::dgain_of_code(s.dgain_code) > 0.0);
    fprintf(out, ",\"frame_lines\":%u,\"fps\":%.3f,\"frame_lines_range\":[%u,%u]", s.frame_lines, fps_of(s),
            frame_lines_min(s.wdr), frame_lines_max(s.wdr));
    if (s.wdr) {
        json_exposure(out, "short_exposure", s.short_exposure, s);
        json_gain(out, "short_analogue_gain", sensor::again_of_code(s.short_again_code), s.short_again_code,
                  sensor::again_of_code(s.short_again_code) > 0.0);
        json_gain(out, "short_digital_gain", sensor::dgain_of_code(s.short_dgain_code), s.short_dgain_code,
                  sensor::dgain_code_in_range(s.short_dgain_code) && sensor::dgain_of_code(s.short_dgain_code) > 0.0);
        fprintf(out, ",\"short_limit_lines\":%u", s.short_max);
    }
    fprintf(out, ",\"streaming_code\":%u", s.streaming);
    json_flags(s, out);
    fputs("}\n", out);
}

void write_failure(const Options &opt, const char *node, const char *why, FILE *out)
{
    if (opt.json) {
        fprintf(out, "{\"tool\":\"vm415k-check\",\"version\":\"%s\",\"status\":\"error\",\"exit_status\":%d,\"node\":",
                VM415K_VERSION, kExitFail);
        json_string(out, node);
        fputs(",\"error\":", out);
        json_string(out, why);
        fputs("}\n", out);
        return;
    }
    fprintf(out, "vm415k-check %s: sensor state on %s: %s\n", VM415K_VERSION, node, why);
}

} // namespace

SensorState decode_state(bool wdr, RegByte byte, void *ctx)
{
    SensorState s;
    s.wdr = wdr;
    const sensor::ModeTiming &t = wdr ? sensor::kWdr1080p30 : sensor::kLinear1080p30;
    s.lines_per_sec = static_cast<double>(t.lines_per_sec);
    s.streaming = static_cast<uint8_t>(value_of(sensor::kRegStreaming, byte, ctx));
    s.exposure = value_of(sensor::kRegExposure, byte, ctx);
    s.again_code = value_of(sensor::kRegAgain, byte, ctx);
    s.dgain_code = value_of(sensor::kRegDgain, byte, ctx);
    s.frame_lines = value_of(sensor::kRegFrameLength, byte, ctx);
    if (wdr) {
        s.short_exposure = value_of(sensor::kRegShortExposure, byte, ctx);
        s.short_again_code = value_of(sensor::kRegShortAgain, byte, ctx);
        s.short_dgain_code = value_of(sensor::kRegShortDgain, byte, ctx);
        s.short_max = value_of(sensor::kRegShortMax, byte, ctx);
    }
    return s;
}

int run_status(const Options &opt, FILE *report)
{
    char node[32];
    snprintf(node, sizeof node, "/dev/i2c-%u", opt.bus);
    const bool wdr = opt.mode == Mode::Wdr;
    char why[kTextSize];
    const int fd = host::fd_above_standard(open(node, O_RDWR | O_CLOEXEC));
    if (fd < 0) {
        const int e = errno;
        snprintf(why, sizeof why, "cannot open %s read-write: %s (errno %d)", node, strerror(e), e);
        write_failure(opt, node, why, report);
        return kExitFail;
    }
    Readings r;
    for (const Quantity &q : kQuantities) {
        if (q.wdr_only && !wdr) {
            continue;
        }
        for (uint32_t i = 0; i < q.reg.width && r.count < kMaxRegs; ++i) {
            const uint16_t addr = sensor::reg_addr(q.reg, i);
            int err = 0;
            if (!read_one(fd, addr, r.value[r.count], err)) {
                snprintf(why, sizeof why, "reading register 0x%04x (%s) at 0x%02x failed: %s (errno %d)", addr,
                         q.name, sensor::kBusAddr, strerror(err), err);
                close(fd);
                write_failure(opt, node, why, report);
                return kExitFail;
            }
            r.addr[r.count++] = addr;
        }
    }
    close(fd);
    const SensorState s = decode_state(wdr, byte_of, &r);
    if (opt.json) {
        write_json_state(s, node, report);
    } else {
        write_text(s, node, report);
    }
    return kExitPass;
}

} // namespace bc
