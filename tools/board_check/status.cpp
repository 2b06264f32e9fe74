/*
 * Reads the sensor's registers over I2C and prints the state they describe, as text or as one JSON
 * object. run_status collects the bytes into a Readings, closes the node, has decode_state join
 * them into one number per quantity, and hands the resulting SensorState to one of the two
 * writers. Reading, decoding and printing ask the same question, whether the mode has the
 * quantity, and must agree on it, since a value that was not read is merely 0. Nothing is printed
 * until the reads are done, so a failed read gives an error message and no partial state.
 */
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

// The quantities of the sensor description in the order the report reads
// and shows them: the state of the frame, then the short frame's. Every
// quantity of the description is here once (checked below), so that a new
// one is shown, not silently left unread.
constexpr sensor::QuantityId kShown[] = {
    sensor::kQuantityStreaming,  sensor::kQuantityExposure,       sensor::kQuantityAgain,
    sensor::kQuantityDgain,      sensor::kQuantityFrameLength,    sensor::kQuantityShortExposure,
    sensor::kQuantityShortAgain, sensor::kQuantityShortDgain,     sensor::kQuantityShortMax,
};

// Evaluated at compile time: false when a quantity is listed twice or is missing. A new quantity
// raises kQuantityCount, its entry in seen stays false, and the build stops until kShown lists it.
constexpr bool shows_every_quantity()
{
    bool seen[sensor::kQuantityCount] = {};
    for (sensor::QuantityId q : kShown) {
        if (seen[q]) {
            return false;
        }
        seen[q] = true;
    }
    for (bool b : seen) {
        if (!b) {
            return false;
        }
    }
    return true;
}
static_assert(shows_every_quantity(), "the report shows each quantity of the description once");

constexpr size_t kMaxRegs = sensor::kQuantityRegsTotal;

// The registers read, by address.
struct Readings {
    // The two arrays run in parallel: value[i] was read from addr[i]. Entries from count on are
    // uninitialised and must not be read.
    uint16_t addr[kMaxRegs];
    uint8_t value[kMaxRegs];
    size_t count = 0;
};

// The RegByte that run_status gives to decode_state; ctx must point to a Readings. An address that
// was not read gives 0, which cannot be told from a register holding 0, so the quantities read
// must cover the ones decoded.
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
    // At most four bytes, as the result is 32 bits wide. Bytes beyond the register's width stay 0,
    // and reg_value puts them together.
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
    // The register address goes out high byte first: 0x0100 is sent as 01 00.
    uint8_t out[2] = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
    uint8_t in = 0;
    // Both messages go in one ioctl so that no other transfer on the bus can come between setting
    // the address and reading the byte. With separate calls, another process could move the
    // sensor's address pointer in between.
    i2c_msg msgs[2] = {
        {sensor::kBusAddr, 0, 2, out},
        {sensor::kBusAddr, I2C_M_RD, 1, &in},
    };
    i2c_rdwr_ioctl_data xfer{msgs, 2};
    // I2C_RDWR returns the number of messages carried out, so success is 2, not 0. On failure the
    // caller's value is left untouched.
    if (ioctl(fd, I2C_RDWR, &xfer) != 2) {
        err = errno;
        return false;
    }
    value = in;
    return true;
}

uint32_t value(const SensorState &s, sensor::QuantityId q)
{
    return s.value[q];
}

bool in_mode(const SensorState &s, sensor::QuantityId q)
{
    // A quantity the mode lacks keeps the value 0 in the state, so the writers ask here before
    // they show one that not all modes have.
    return sensor::quantity_in_mode(sensor::kQuantities[q], *s.mode);
}

double us_of(uint32_t half_lines, const SensorState &s)
{
    return sensor::exposure_us(half_lines, *s.mode);
}

double fps_of(const SensorState &s)
{
    return sensor::frame_rate(value(s, sensor::kQuantityFrameLength), *s.mode);
}

// The longest exposure the frame allows, in half-lines.
uint32_t longest_exposure(const SensorState &s)
{
    // The frame length counts lines, the exposure and its margin half-lines, hence the factor 2.
    // With 1000 lines and a margin of 8, for example, the limit is 2000 - 8 = 1992 half-lines, or
    // 996 lines. The comparison keeps the unsigned subtraction from wrapping round on a very short
    // or zero frame length; the limit is then 0 and any exposure above 0 is reported as too long.
    const uint32_t frame_half = 2 * value(s, sensor::kQuantityFrameLength);
    return frame_half > s.mode->exposure_margin ? frame_half - s.mode->exposure_margin : 0;
}

// The mode's frame lengths run from the standard frame at the top rate to
// the frame at the lowest rate.
uint32_t frame_lines_min(const SensorState &s)
{
    return s.mode->timing.frame_lines;
}

uint32_t frame_lines_max(const SensorState &s)
{
    return sensor::slowest_frame_lines(*s.mode);
}

// The streaming register holds 0 or 1 on a sensor that works: any other
// value says neither, and is shown as what it is, not as "on".
uint32_t streaming_of(const SensorState &s)
{
    return value(s, sensor::kQuantityStreaming);
}

bool streaming_known(const SensorState &s)
{
    return streaming_of(s) == sensor::kStreamingOff || streaming_of(s) == sensor::kStreamingOn;
}

// What is wrong with the frame length for the mode, into out; false when
// nothing is. A length the mode never runs at is either another mode's
// (--mode names the wrong one) or no frame the library sets.
bool frame_length_flag(const SensorState &s, char *out, size_t out_size)
{
    const uint32_t lo = frame_lines_min(s);
    const uint32_t hi = frame_lines_max(s);
    const uint32_t lines = value(s, sensor::kQuantityFrameLength);
    // Both ends belong to the range. On false, out is not written, so callers must not print it
    // without testing the result.
    if (lines >= lo && lines <= hi) {
        return false;
    }
    snprintf(out, out_size, "outside the %s range %u to %u lines (%.2f to %.2f fps)", s.mode->cli_name, lo, hi,
             s.lines_per_sec / hi, s.lines_per_sec / lo);
    return true;
}

void streaming_flag(const SensorState &s, char *out, size_t out_size)
{
    // Writes the sentence without testing the value; callers ask streaming_known first.
    snprintf(out, out_size, "0x%02x is neither standby (0x%02x) nor streaming (0x%02x)", streaming_of(s),
             sensor::kStreamingOff, sensor::kStreamingOn);
}

// ---- text ----------------------------------------------------------------------

// A quantity's name as the report's label.
void label(FILE *out, sensor::QuantityId q)
{
    // The colon is joined to the name before padding, so that it stands right after the name and
    // the values still line up in one column.
    char text[32];
    snprintf(text, sizeof text, "%s:", sensor::kQuantities[q].name);
    fprintf(out, "%-20s ", text);
}

// The real gain of a gain code, and whether the code is one the sensor takes.
double gain_of(sensor::QuantityId q, uint32_t code, bool &taken)
{
    // A quantity that is not an analogue gain code is taken for a digital one, so only gain
    // quantities may be passed. An analogue code is accepted when it gives a gain above 0; a
    // digital code must also lie in the sensor's range. Callers must not show the returned gain
    // when taken is false.
    if (sensor::kQuantities[q].kind == sensor::QuantityKind::AgainCode) {
        const double gain = sensor::again_of_code(code);
        taken = gain > 0.0;
        return gain;
    }
    const double gain = sensor::dgain_of_code(code);
    taken = sensor::dgain_code_in_range(code) && gain > 0.0;
    return gain;
}

void text_gain(FILE *out, sensor::QuantityId q, const SensorState &s)
{
    const uint32_t code = value(s, q);
    // Two hex digits per register byte, so the code is shown at the register's full width: 0x80 in
    // a two-byte register appears as 0x0080.
    const int digits = 2 * sensor::kQuantities[q].reg.width;
    bool taken = false;
    const double gain = gain_of(q, code, taken);
    label(out, q);
    if (taken) {
        fprintf(out, "%.2fx (%.2f dB), code 0x%0*x\n", gain, sensor::gain_db(gain), digits, code);
    } else {
        fprintf(out, "code 0x%0*x is no gain the sensor takes\n", digits, code);
    }
}

// The long frame's gains together, where both are gains the sensor takes.
void text_total_gain(FILE *out, const SensorState &s)
{
    bool again_ok = false;
    bool dgain_ok = false;
    const double again = gain_of(sensor::kQuantityAgain, value(s, sensor::kQuantityAgain), again_ok);
    const double dgain = gain_of(sensor::kQuantityDgain, value(s, sensor::kQuantityDgain), dgain_ok);
    // With either code refused there is no meaningful product, and the line is left out; the
    // gain's own line already says why. Otherwise the gains multiply: 4x analogue and 2x digital
    // show as 8.00x.
    if (again_ok && dgain_ok) {
        fprintf(out, "%-20s %.2fx (%.2f dB)\n", "total gain:", again * dgain, sensor::gain_db(again * dgain));
    }
}

void text_exposure(FILE *out, sensor::QuantityId q, const SensorState &s)
{
    const uint32_t half_lines = value(s, q);
    label(out, q);
    fprintf(out, "%.1f lines (%.1f us)", sensor::exposure_lines(half_lines), us_of(half_lines, s));
    // The value is printed even when it is too long, with the limit behind it. An exposure equal
    // to the limit is accepted.
    if (half_lines > longest_exposure(s)) {
        fprintf(out, ": longer than the frame allows (at most %.1f lines)",
                sensor::exposure_lines(longest_exposure(s)));
    }
    fputc('\n', out);
}

void text_streaming(FILE *out, const SensorState &s)
{
    const unsigned addr = sensor::kRegStreaming.addr;
    label(out, sensor::kQuantityStreaming);
    if (streaming_known(s)) {
        fprintf(out, "%s (0x%04x = 0x%02x)\n", streaming_of(s) == sensor::kStreamingOff ? "off, standby" : "on", addr,
                streaming_of(s));
    } else {
        // The raw value is still shown, so that an odd reading is not hidden behind a word.
        char flag[kTextSize];
        streaming_flag(s, flag, sizeof flag);
        fprintf(out, "unknown (0x%04x = 0x%02x): %s\n", addr, streaming_of(s), flag);
    }
}

void text_frame_length(FILE *out, const SensorState &s)
{
    label(out, sensor::kQuantityFrameLength);
    const uint32_t lines = value(s, sensor::kQuantityFrameLength);
    // A length of 0 has no frame rate, so it is put in words instead of being computed. The range
    // check below runs in both cases.
    if (lines > 0) {
        fprintf(out, "%u lines = %.2f fps", lines, fps_of(s));
    } else {
        fputs("0 lines: no frame", out);
    }
    char flag[kTextSize];
    if (frame_length_flag(s, flag, sizeof flag)) {
        fprintf(out, ": %s", flag);
    }
    fputc('\n', out);
}

void text_lines(FILE *out, sensor::QuantityId q, const SensorState &s)
{
    label(out, q);
    fprintf(out, "%u lines (%.1f us)\n", value(s, q), sensor::lines_us(value(s, q), *s.mode));
}

// One quantity's line (and after the long frame's digital gain, both gains
// together), by what the quantity counts.
void text_quantity(FILE *out, sensor::QuantityId q, const SensorState &s)
{
    // There is no default: a kind without a case here would print nothing, and leaving it out lets
    // a compiler warn about an enumerator that is not handled.
    switch (sensor::kQuantities[q].kind) {
    case sensor::QuantityKind::Streaming: text_streaming(out, s); return;
    case sensor::QuantityKind::HalfLines: text_exposure(out, q, s); return;
    case sensor::QuantityKind::AgainCode: text_gain(out, q, s); return;
    case sensor::QuantityKind::DgainCode:
        text_gain(out, q, s);
        // The short frame's digital gain comes through this case too, so the test is on the
        // quantity, not on its kind. kShown has the analogue gain before this one, so the total
        // follows both of its factors.
        if (q == sensor::kQuantityDgain) {
            text_total_gain(out, s);
        }
        return;
    case sensor::QuantityKind::Lines:
        if (q == sensor::kQuantityFrameLength) {
            text_frame_length(out, s);
        } else {
            text_lines(out, q, s);
        }
        return;
    }
}

void write_text(const SensorState &s, const char *node, FILE *out)
{
    fprintf(out, "vm415k-check %s: sensor state on %s at 0x%02x, %s mode (%.0f lines/s); read only\n",
            VM415K_VERSION, node, sensor::kBusAddr, s.mode->cli_name, s.lines_per_sec);
    // kShown sets the order of the lines. A quantity the mode lacks is left out rather than shown
    // as its 0.
    for (sensor::QuantityId q : kShown) {
        if (in_mode(s, q)) {
            text_quantity(out, q, s);
        }
    }
}

// ---- JSON ----------------------------------------------------------------------

void json_gain(FILE *out, const char *key, sensor::QuantityId q, const SensorState &s)
{
    // Writes its own leading comma, so it can only follow another member of the object. The gain
    // and db keys are present in both cases, null for a code the sensor does not take.
    const uint32_t code = value(s, q);
    bool taken = false;
    const double gain = gain_of(q, code, taken);
    fprintf(out, ",\"%s\":{\"code\":%u", key, code);
    if (taken) {
        fprintf(out, ",\"gain\":%.4f,\"db\":%.3f", gain, sensor::gain_db(gain));
    } else {
        fputs(",\"gain\":null,\"db\":null", out);
    }
    fputc('}', out);
}

void json_exposure(FILE *out, const char *key, sensor::QuantityId q, const SensorState &s)
{
    // The register's own count stands beside the converted values, so nothing is lost to rounding.
    // An exposure that is too long is not marked here but in the flags array.
    const uint32_t half_lines = value(s, q);
    fprintf(out, ",\"%s\":{\"half_lines\":%u,\"lines\":%.1f,\"us\":%.1f}", key, half_lines,
            sensor::exposure_lines(half_lines), us_of(half_lines, s));
}

// One sentence of the flags array.
void json_flag(FILE *out, bool &first, const char *text)
{
    // The comma goes before each sentence but the first. The caller's first is cleared here, so
    // one variable must serve the whole array.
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
    // The extra 48 bytes hold the words put before a flag. The longer prefix, for the frame
    // length, takes at most 13 + 10 + 8 = 31 characters with a ten-digit number.
    char line[kTextSize + 48];
    // The array is written even when nothing is wrong, so a reader can test whether it is empty
    // instead of whether it exists.
    fputs(",\"flags\":[", out);
    bool first = true;
    if (!streaming_known(s)) {
        streaming_flag(s, flag, sizeof flag);
        snprintf(line, sizeof line, "streaming: %s", flag);
        json_flag(out, first, line);
    }
    if (frame_length_flag(s, flag, sizeof flag)) {
        snprintf(line, sizeof line, "frame length %u lines: %s", value(s, sensor::kQuantityFrameLength), flag);
        json_flag(out, first, line);
    }
    for (sensor::QuantityId q : kShown) {
        // Chosen by kind, so the short frame's exposure is checked as well when the mode has one.
        // The limit is the one text_exposure uses, which keeps the two outputs in agreement.
        if (sensor::kQuantities[q].kind != sensor::QuantityKind::HalfLines || !in_mode(s, q) ||
            value(s, q) <= longest_exposure(s)) {
            continue;
        }
        snprintf(line, sizeof line, "%s %.1f lines: longer than the frame allows (at most %.1f lines)",
                 sensor::kQuantities[q].name, sensor::exposure_lines(value(s, q)),
                 sensor::exposure_lines(longest_exposure(s)));
        json_flag(out, first, line);
    }
    fputc(']', out);
}

void write_json_state(const SensorState &s, const char *node, FILE *out)
{
    // The keys are written by hand, not from kShown, so a quantity added to the description needs
    // its own line in this function. The exit status is a literal that has to match what
    // run_status returns after a successful read.
    fprintf(out, "{\"tool\":\"vm415k-check\",\"version\":\"%s\",\"status\":\"read\",\"exit_status\":0,\"node\":",
            VM415K_VERSION);
    json_string(out, node);
    // streaming: null where the register holds neither 0 nor 1 (its value is
    // streaming_code, further on).
    fprintf(out, ",\"mode\":\"%s\",\"lines_per_sec\":%.0f,\"streaming\":%s", s.mode->cli_name, s.lines_per_sec,
            !streaming_known(s) ? "null" : streaming_of(s) == sensor::kStreamingOn ? "true" : "false");
    json_exposure(out, "exposure", sensor::kQuantityExposure, s);
    json_gain(out, "analogue_gain", sensor::kQuantityAgain, s);
    json_gain(out, "digital_gain", sensor::kQuantityDgain, s);
    fprintf(out, ",\"frame_lines\":%u,\"fps\":%.3f,\"frame_lines_range\":[%u,%u]",
            value(s, sensor::kQuantityFrameLength), fps_of(s), frame_lines_min(s), frame_lines_max(s));
    // The short frame's keys depend on the mode: a missing key means that the mode has no such
    // quantity, not that it reads 0.
    if (in_mode(s, sensor::kQuantityShortExposure)) {
        json_exposure(out, "short_exposure", sensor::kQuantityShortExposure, s);
    }
    if (in_mode(s, sensor::kQuantityShortAgain)) {
        json_gain(out, "short_analogue_gain", sensor::kQuantityShortAgain, s);
    }
    if (in_mode(s, sensor::kQuantityShortDgain)) {
        json_gain(out, "short_digital_gain", sensor::kQuantityShortDgain, s);
    }
    if (in_mode(s, sensor::kQuantityShortMax)) {
        fprintf(out, ",\"short_limit_lines\":%u", value(s, sensor::kQuantityShortMax));
    }
    fprintf(out, ",\"streaming_code\":%u", streaming_of(s));
    json_flags(s, out);
    fputs("}\n", out);
}

void write_failure(const Options &opt, const char *node, const char *why, FILE *out)
{
    // The status key says error here and read in write_json_state, which is how a reader tells the
    // two objects apart. The exit status must be the one run_status returns after calling this.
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

// Takes the bytes through a callback and touches no device, so it works on register values from
// any source. The state keeps a pointer to mode, not a copy, so mode must outlive it. The callback
// is not called for quantities the mode lacks, and their values stay 0.
SensorState decode_state(const sensor::SensorMode &mode, RegByte byte, void *ctx)
{
    SensorState s;
    s.mode = &mode;
    s.lines_per_sec = static_cast<double>(mode.timing.lines_per_sec);
    for (uint32_t q = 0; q < sensor::kQuantityCount; ++q) {
        if (sensor::quantity_in_mode(sensor::kQuantities[q], mode)) {
            s.value[q] = value_of(sensor::kQuantities[q].reg, byte, ctx);
        }
    }
    return s;
}

int run_status(const Options &opt, FILE *report)
{
    char node[32];
    snprintf(node, sizeof node, "/dev/i2c-%u", opt.bus);
    const sensor::SensorMode &mode = *opt.mode;
    char why[kTextSize];
    const int fd = host::fd_above_standard(open(node, O_RDWR | O_CLOEXEC));
    if (fd < 0) {
        // Saved at once, because the formatting that follows may change errno, and the value is
        // used twice in the message.
        const int e = errno;
        snprintf(why, sizeof why, "cannot open %s read-write: %s (errno %d)", node, strerror(e), e);
        write_failure(opt, node, why, report);
        return kExitFail;
    }
    Readings r;
    for (sensor::QuantityId id : kShown) {
        const sensor::Quantity &q = sensor::kQuantities[id];
        if (!sensor::quantity_in_mode(q, mode)) {
            continue;
        }
        // Each byte of a quantity has its own address and its own transfer. The count test keeps
        // the loop inside the arrays of Readings.
        for (uint32_t i = 0; i < q.reg.width && r.count < kMaxRegs; ++i) {
            const uint16_t addr = sensor::reg_addr(q.reg, i);
            int err = 0;
            // The byte lands in the next free slot, but count moves on only after success, when
            // the address is stored beside it.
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
    // The bus is no longer needed: from here on the output is worked out from the stored bytes.
    close(fd);
    const SensorState s = decode_state(mode, byte_of, &r);
    if (opt.json) {
        write_json_state(s, node, report);
    } else {
        write_text(s, node, report);
    }
    // Success means that the registers were read. Flagged values, such as an exposure longer than
    // the frame allows, do not change the exit status.
    return kExitPass;
}

} // namespace bc
