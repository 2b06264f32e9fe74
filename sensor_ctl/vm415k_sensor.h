/*
 * The VM415K as the library sees it: its bus address, every register the
 * library writes by name, its gains, its image modes (one row of kModes each,
 * with everything that differs by mode) and their power-on sequences. Every
 * part of the library takes these facts from here; a new mode or a second
 * sensor starts with this file.
 *
 * Self-contained (only <stdint.h>) and made of constants only, so that host
 * tools can use the same description as the library.
 */
#ifndef VM415K_SENSOR_H
#define VM415K_SENSOR_H

#include <stdint.h>

namespace vm415k::sensor {

/* ---- bus ------------------------------------------------------------------ */

/* 7-bit I2C address, as i2c-dev takes it. */
inline constexpr uint16_t kBusAddr = 0x30;
/* The same address in the 8-bit form (shifted left by one, R/W bit clear)
 * that the ISP firmware puts on the wire from the register-sync record. */
inline constexpr uint8_t kBusAddr8 = static_cast<uint8_t>(kBusAddr << 1);

/* Register addresses are 16 bits wide and go out high byte first; every
 * register holds 8 bits. */
inline constexpr uint32_t kRegAddrBytes = 2;
inline constexpr uint32_t kRegDataBytes = 1;

/* ---- registers ---------------------------------------------------------------- */

/*
 * One quantity of the sensor: `width` registers from `addr` up, high byte at
 * the lowest address. The value sits `shift` bits up inside them, and only
 * the bits of `mask` (after the shift) exist.
 */
struct Reg {
    uint16_t addr;
    uint8_t width; /* registers (bytes) */
    uint8_t shift;
    uint32_t mask;
};

/* A quantity that fills its registers. */
constexpr Reg reg(uint16_t addr, uint8_t width, uint8_t shift = 0)
{
    return {addr, width, shift, width >= 4 ? 0xffffffffu : (1u << (8u * width)) - 1u};
}

/* Register i (0 = the highest byte) of a quantity, and the byte it gets for
 * a value: this is the only place where a value is split into register bytes. */
constexpr uint16_t reg_addr(const Reg &r, uint32_t i)
{
    return static_cast<uint16_t>(r.addr + i);
}

constexpr uint8_t reg_byte(const Reg &r, uint32_t value, uint32_t i)
{
    const uint32_t field = (value << r.shift) & r.mask;
    return static_cast<uint8_t>((field >> (8u * (r.width - 1u - i))) & 0xffu);
}

/* 0 holds the sensor in standby, 1 streams. */
inline constexpr Reg kRegStreaming = reg(0x0100, 1);
inline constexpr uint8_t kStreamingOff = 0x00;
inline constexpr uint8_t kStreamingOn = 0x01;

/* Frame length in sensor lines (the AE library counts half-lines). */
inline constexpr Reg kRegFrameLength = reg(0x320e, 2);
/* A frame length written while a frame runs takes effect this many frames
 * later: the running frame keeps the length it started with. */
inline constexpr uint8_t kFrameLengthLatchFrames = 1;

/*
 * Exposure in half-lines. The sensor takes it times 16 as a 20-bit value over
 * three registers: 0x3e00 holds only bits 19 to 16 of that field (exposure
 * bits 15 to 12) in its low nibble, 0x3e01 exposure bits 11 to 4, and 0x3e02
 * exposure bits 3 to 0 in its high nibble. Exposure bits 16 and up do not
 * exist on the sensor and are dropped.
 */
inline constexpr Reg kRegExposure = {0x3e00, 3, 4, 0xfffffu};
static_assert(reg_byte(kRegExposure, 13492, 0) == 0x03 && reg_byte(kRegExposure, 13492, 1) == 0x4b &&
                  reg_byte(kRegExposure, 13492, 2) == 0x40,
              "13492 half-lines go out as 0x03, 0x4b, 0x40");
static_assert(reg_byte(kRegExposure, 13492 + 65536, 0) == 0x03, "exposure bits 16 and up are dropped");

/* The WDR short frame's exposure: the same layout without the top register
 * (exposure bits 11 to 4 in 0x3e04, bits 3 to 0 in the high nibble of 0x3e05). */
inline constexpr Reg kRegShortExposure = reg(0x3e04, 2, 4);

/* Digital-gain code: the coarse multiplier code in 0x3e06 (bits 8 to 15 of the
 * code), the fine gain in 1/128 in 0x3e07. */
inline constexpr Reg kRegDgain = reg(0x3e06, 2);
inline constexpr uint32_t kDgainUnity = 0x0080; /* coarse 1x, fine 1.0 */
/* Analogue-gain code, one of the sensor's steps. */
inline constexpr Reg kRegAgain = reg(0x3e09, 1);
inline constexpr uint32_t kAgainUnity = 0x00;

/* The WDR short frame's gains, the same codes as the long frame's. */
inline constexpr Reg kRegShortDgain = reg(0x3e10, 2);
inline constexpr Reg kRegShortAgain = reg(0x3e12, 1);

/*
 * The WDR short frame's exposure limit in sensor lines. The sensor applies it
 * two frames later than the exposure and gain registers of the same
 * decision, so the firmware writes it with a delay of two frames.
 */
inline constexpr Reg kRegShortMax = reg(0x3e23, 2);
inline constexpr uint8_t kShortMaxDelayFrames = 2;
/* The largest delay of any register the firmware writes for the library. */
inline constexpr uint8_t kSyncDelayMax = kShortMaxDelayFrames;

/* ---- quantities ------------------------------------------------------------------ */

/* What a quantity's value counts, which says how a tool shows it. */
enum class QuantityKind : uint8_t {
    Streaming, /* kStreamingOff or kStreamingOn */
    Lines,     /* sensor lines */
    HalfLines, /* exposures: half-lines */
    AgainCode, /* an analogue-gain code (kAgainSteps) */
    DgainCode, /* a digital-gain code */
};

/*
 * The quantities of the sensor that the library sets and the tools read back
 * or decode, one row each. `name` is the tools' word for it; `short_frame`
 * marks the quantities that exist only in a mode with a short frame (2-to-1
 * line WDR); `delay_frames` is how many frames after the others of the same
 * decision the firmware writes it (the register-sync record's delay).
 */
enum QuantityId : uint8_t {
    kQuantityStreaming,
    kQuantityFrameLength,
    kQuantityExposure,
    kQuantityShortExposure,
    kQuantityDgain,
    kQuantityAgain,
    kQuantityShortDgain,
    kQuantityShortAgain,
    kQuantityShortMax,
    kQuantityCount,
};

struct Quantity {
    const char *name;
    Reg reg;
    QuantityKind kind;
    bool short_frame;
    uint8_t delay_frames;
};

inline constexpr Quantity kQuantities[kQuantityCount] = {
    {"streaming", kRegStreaming, QuantityKind::Streaming, false, 0},
    {"frame length", kRegFrameLength, QuantityKind::Lines, false, 0},
    {"exposure", kRegExposure, QuantityKind::HalfLines, false, 0},
    {"short exposure", kRegShortExposure, QuantityKind::HalfLines, true, 0},
    {"digital gain", kRegDgain, QuantityKind::DgainCode, false, 0},
    {"analogue gain", kRegAgain, QuantityKind::AgainCode, false, 0},
    {"short digital gain", kRegShortDgain, QuantityKind::DgainCode, true, 0},
    {"short analogue gain", kRegShortAgain, QuantityKind::AgainCode, true, 0},
    {"short limit", kRegShortMax, QuantityKind::Lines, true, kShortMaxDelayFrames},
};

/* The quantity a register belongs to, or kQuantityCount for a register of none. */
constexpr uint32_t quantity_of_addr(uint32_t addr)
{
    for (uint32_t q = 0; q < kQuantityCount; ++q) {
        const Reg &r = kQuantities[q].reg;
        if (addr >= r.addr && addr < static_cast<uint32_t>(r.addr) + r.width) {
            return q;
        }
    }
    return kQuantityCount;
}

/* Registers the quantities span together, the largest of them. */
constexpr uint32_t quantity_regs_total()
{
    uint32_t total = 0;
    for (const Quantity &q : kQuantities) {
        total += q.reg.width;
    }
    return total;
}
inline constexpr uint32_t kQuantityRegsTotal = quantity_regs_total();

namespace quantity_check {
/* No register belongs to two quantities, and the largest delay is kSyncDelayMax. */
constexpr bool quantities_are_apart()
{
    uint8_t delay = 0;
    for (uint32_t q = 0; q < kQuantityCount; ++q) {
        const Reg &r = kQuantities[q].reg;
        for (uint32_t i = 0; i < r.width; ++i) {
            if (quantity_of_addr(reg_addr(r, i)) != q || r.width > 4) {
                return false;
            }
        }
        delay = kQuantities[q].delay_frames > delay ? kQuantities[q].delay_frames : delay;
    }
    return delay == kSyncDelayMax;
}
} // namespace quantity_check
static_assert(quantity_check::quantities_are_apart(),
              "each register is one quantity's; the delays end at kSyncDelayMax");
static_assert(kQuantityRegsTotal == 16, "the quantities span 16 registers");

/* ---- gains ------------------------------------------------------------------------ */

/* Gains in 1/128, as the AE library counts them: 128 is a gain of 1 (one step, exact as a float). */
inline constexpr uint32_t kGainOne = 128;
inline constexpr float kGainStep = 1.0f / static_cast<float>(kGainOne);

/*
 * The sensor's analogue-gain steps: the gain (in 1/128) each 0x3e09 code
 * gives. Bit 6 switches in a 1.81x stage; bits 4 to 0 set a multiplier of
 * (bits + 1), and only the all-ones patterns below are steps. From the third
 * row on each step doubles the one before; the second is 1.81x the first.
 * No other code is one the library writes or the sensor is specified for.
 */
struct AgainStep {
    float gain; /* in 1/128 */
    uint8_t code;
};

inline constexpr AgainStep kAgainSteps[] = {
    {128.0f, 0x00},   /* 1.0 */
    {231.68f, 0x40},  /* 1.81 */
    {463.36f, 0x41},  /* 3.62 */
    {926.72f, 0x43},  /* 7.24 */
    {1853.44f, 0x47}, /* 14.48 */
    {3706.88f, 0x4f}, /* 28.96 */
    {7413.76f, 0x5f}, /* 57.92 */
};
inline constexpr uint32_t kAgainStepCount = sizeof kAgainSteps / sizeof kAgainSteps[0];

/*
 * Digital-gain code (kRegDgain): the coarse multiplier code (multiplier - 1)
 * in bits 8 to 15, the fine gain in 1/128 in bits 0 to 7; the code stands for
 * (coarse + 1) x fine / 128. Multipliers are powers of two up to 32; the
 * largest code the sensor takes is 0x1fff.
 */
inline constexpr uint32_t kDgainCoarseShift = 8;
inline constexpr uint32_t kDgainFineMask = 0xff;
inline constexpr uint32_t kDgainMultiplierMax = 32;
inline constexpr uint32_t kDgainCodeMax = 0x1fff;

/*
 * The gain ranges the AE library is told (in 1/128): the analogue range is
 * the span of the analogue steps (1.0 to 57.92), the digital one 1x to 4x.
 */
inline constexpr uint32_t kAeAgainMin = kGainOne;
inline constexpr uint32_t kAeAgainMax = 7414;
inline constexpr uint32_t kAeDgainMin = kGainOne;
inline constexpr uint32_t kAeDgainMax = 4 * kGainOne;
static_assert(kAeAgainMax == static_cast<uint32_t>(kAgainSteps[kAgainStepCount - 1].gain + 1.0f),
              "the analogue range ends at the top step, rounded up");

/*
 * The analogue gains the AE library's quantiser (cmos_again_calc_table)
 * offers, in 1/1024: four octaves of sixteen equal steps from 1.0 to 15.5.
 * The AE library's analogue code is the index into this table; the sensor's
 * own codes are the steps above.
 */
inline constexpr uint32_t kAgainQuantOne = 1024;
inline constexpr uint16_t g_au16AgainTable[64] = {
    1024, 1088, 1152, 1216, 1280, 1344, 1408, 1472, 1536, 1600, 1664, 1728, 1792, 1856, 1920, 1984,
    2048, 2176, 2304, 2432, 2560, 2688, 2816, 2944, 3072, 3200, 3328, 3456, 3584, 3712, 3840, 3968,
    4096, 4352, 4608, 4864, 5120, 5376, 5632, 5888, 6144, 6400, 6656, 6912, 7168, 7424, 7680, 7936,
    8192, 8704, 9216, 9728, 10240, 10752, 11264, 11776, 12288, 12800, 13312, 13824, 14336, 14848, 15360, 15872,
};
inline constexpr uint32_t kAgainQuantCount = sizeof g_au16AgainTable / sizeof g_au16AgainTable[0];

namespace quant_check {
constexpr bool again_table_is_octave_steps()
{
    for (uint32_t i = 0; i < kAgainQuantCount; ++i) {
        if (g_au16AgainTable[i] != ((kAgainQuantOne + 64u * (i % 16u)) << (i / 16u))) {
            return false;
        }
    }
    return true;
}
} // namespace quant_check
static_assert(quant_check::again_table_is_octave_steps(), "entry i is (1024 + 64 (i mod 16)) 2^(i div 16)");

/* ---- inverse encodings: register bytes back to values ------------------------------ */

/* The value a quantity's registers hold, bytes[0] being the register at
 * `addr` (the inverse of reg_byte; bits the quantity lacks are dropped). */
constexpr uint32_t reg_value(const Reg &r, const uint8_t *bytes)
{
    uint32_t field = 0;
    for (uint32_t i = 0; i < r.width; ++i) {
        field = (field << 8) | bytes[i];
    }
    return (field & r.mask) >> r.shift;
}

/* Gains both ways, a request (in 1/128) to the sensor's code and back. The
 * highest analogue step at or below the request; below the first, the first. */
constexpr uint32_t again_step_for(float gain)
{
    uint32_t row = kAgainStepCount - 1;
    while (row > 0 && kAgainSteps[row].gain > gain) {
        --row;
    }
    return row;
}

/* The row of kAgainSteps a 0x3e09 code selects, or -1 for a code that is no step. */
constexpr int again_step_of_code(uint32_t code)
{
    for (uint32_t i = 0; i < kAgainStepCount; ++i) {
        if (kAgainSteps[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

/* The real gain (1.0 = unity) of an analogue-gain code; 0 for a code that is no step. */
constexpr double again_of_code(uint32_t code)
{
    const int row = again_step_of_code(code);
    return row < 0 ? 0.0 : static_cast<double>(kAgainSteps[row].gain) / static_cast<double>(kGainOne);
}

/* The digital-gain code of a gain in 1/128: the smallest multiplier that keeps
 * the fine part below 2 (the most resolution); from 64 up, the largest code. */
inline constexpr uint32_t kDgainSaturated = kDgainMultiplierMax * 2 * kGainOne;
constexpr uint32_t dgain_code_for(uint32_t gain)
{
    if (gain >= kDgainSaturated) {
        return kDgainCodeMax;
    }
    uint32_t multiplier = 1;
    while (multiplier < kDgainMultiplierMax && gain >= 2 * kGainOne * multiplier) {
        multiplier *= 2;
    }
    return ((multiplier - 1) << kDgainCoarseShift) | ((gain / multiplier) & kDgainFineMask);
}

/* The gain in 1/128 a digital-gain code stands for, and as a real gain. */
constexpr uint32_t dgain_gain_of_code(uint32_t code)
{
    return (((code >> kDgainCoarseShift) & 0xffu) + 1) * (code & kDgainFineMask);
}

constexpr double dgain_of_code(uint32_t code)
{
    return static_cast<double>(dgain_gain_of_code(code)) / static_cast<double>(kGainOne);
}

/* Whether the sensor takes a digital-gain code at all. */
constexpr bool dgain_code_in_range(uint32_t code)
{
    return code <= kDgainCodeMax;
}

/* ---- units: a gain in decibels -------------------------------------------------- */

/*
 * The natural logarithm of x > 0, without the maths library (vm415k-check
 * links the C library only, and tables built at compile time need it too):
 * x = m 2^k with m in [1, 2), and ln m = 2 atanh((m - 1) / (m + 1)), a series
 * that converges fast (|z| < 1/3, 22 terms reach double precision).
 */
inline constexpr double kLn2 = 0.69314718055994530942;
inline constexpr double kLn10 = 2.30258509299404568402;
constexpr double ln_of(double x)
{
    int k = 0;
    while (x >= 2.0) {
        x /= 2.0;
        ++k;
    }
    while (x < 1.0) {
        x *= 2.0;
        --k;
    }
    const double z = (x - 1.0) / (x + 1.0);
    const double z2 = z * z;
    double term = z;
    double sum = 0.0;
    for (int i = 1; i < 44; i += 2) {
        sum += term / i;
        term *= z2;
    }
    return 2.0 * sum + k * kLn2;
}

/* A real gain (1.0 = unity) in decibels, 20 log10 gain; 0 for no gain (0, as
 * again_of_code gives for a code that is no step). */
constexpr double gain_db(double gain)
{
    return gain > 0.0 ? 20.0 * ln_of(gain) / kLn10 : 0.0;
}

namespace gain_check {
/* Analogue: each step's gain gives its code back, and every whole request up
 * to the AE library's top gets the highest step at or below it (from the first up). */
constexpr bool again_round_trip()
{
    bool held = true;
    for (uint32_t row = 0; row < kAgainStepCount; ++row) {
        const int back = again_step_of_code(kAgainSteps[again_step_for(kAgainSteps[row].gain)].code);
        held = held && back == static_cast<int>(row);
    }
    for (uint32_t request = 0; request <= kAeAgainMax; ++request) {
        const float asked = static_cast<float>(request);
        const uint32_t row = again_step_for(asked);
        held = held && (request < kGainOne || kAgainSteps[row].gain <= asked) &&
               (row + 1 == kAgainStepCount || kAgainSteps[row + 1].gain > asked);
    }
    return held;
}

/* Digital: a code never stands for more than its gain nor falls as it rises,
 * and below 64 is short by less than a fine step; exactly the encoder's codes
 * (multiplier a power of two, above 1 with fine bit 7 set) encode back to themselves. */
constexpr bool dgain_round_trip()
{
    bool held = true;
    for (uint32_t gain = 0, last = 0; gain <= kDgainSaturated; ++gain) {
        const uint32_t code = dgain_code_for(gain), given = dgain_gain_of_code(code);
        held = held && given <= gain && given >= last &&
               (gain == kDgainSaturated || gain - given <= (code >> kDgainCoarseShift));
        last = given;
    }
    for (uint32_t code = 0; code <= kDgainCodeMax; ++code) {
        const uint32_t multiplier = (code >> kDgainCoarseShift) + 1;
        const bool given = (multiplier & (multiplier - 1)) == 0 && (multiplier == 1 || (code & 0x80u) != 0);
        held = held && (dgain_code_for(dgain_gain_of_code(code)) == code) == given;
    }
    return held;
}
} // namespace gain_check
static_assert(gain_check::again_round_trip(), "analogue: codes round-trip, requests get the highest step below");
static_assert(gain_check::dgain_round_trip(), "digital: never above the request, never falling; the codes round-trip");

namespace decode_check {
constexpr uint8_t kExp13492[] = {0x03, 0x4b, 0x40};
constexpr uint8_t kFrame1125[] = {0x04, 0x65};
constexpr uint8_t kDgain1x[] = {0x00, 0x80};
} // namespace decode_check
static_assert(reg_value(kRegExposure, decode_check::kExp13492) == 13492, "0x03 0x4b 0x40 are 13492 half-lines");
static_assert(reg_value(kRegFrameLength, decode_check::kFrame1125) == 1125, "0x04 0x65 are 1125 lines");
static_assert(dgain_of_code(reg_value(kRegDgain, decode_check::kDgain1x)) == 1.0, "0x0080 is a digital gain of 1");
static_assert(dgain_of_code(0x0780) == 8.0, "coarse code 7 is the multiplier 8");
static_assert(again_step_of_code(0x47) == 4 && again_step_of_code(0x44) == -1, "only the steps are codes");

/* ---- power-on sequence ----------------------------------------------------------- */

struct RegWrite {
    uint16_t addr;
    uint8_t value;
};

/*
 * Linear 1080p30, 10-bit: the sensor is held in standby (0x0100 = 0) while it
 * is configured and starts streaming with the last write. Rows follow the runs
 * of consecutive registers. 2-to-1 line WDR has no sequence of its own.
 */
inline constexpr RegWrite kPowerOnLinear1080p30[] = {
    {0x0100, 0x00}, // standby while configuring
    {0x36e9, 0x80},
    {0x37f9, 0x80},
    {0x301f, 0x19},
    {0x30b8, 0x44},
    // Window (0, 0)..(1927, 1087), output 1928 x 1080, 16-bit values high byte first.
    {0x3200, 0x00}, {0x3201, 0x00}, {0x3202, 0x00}, {0x3203, 0x00},
    {0x3204, 0x07}, {0x3205, 0x87}, {0x3206, 0x04}, {0x3207, 0x3f},
    {0x3208, 0x07}, {0x3209, 0x88}, {0x320a, 0x04}, {0x320b, 0x38},
    {0x3210, 0x00}, {0x3211, 0x00}, {0x3212, 0x00}, {0x3213, 0x08},
    {0x3227, 0x00},
    {0x3250, 0x40},
    {0x3253, 0x0c},
    {0x3281, 0x80},
    {0x3301, 0x06}, {0x3302, 0x12},
    {0x3306, 0x80},
    {0x3309, 0x60}, {0x330a, 0x00}, {0x330b, 0xe0},
    {0x330d, 0x20},
    {0x3314, 0x15},
    {0x331e, 0x41}, {0x331f, 0x51}, {0x3320, 0x0a},
    {0x3326, 0x0e},
    {0x3333, 0x10}, {0x3334, 0x40},
    {0x335d, 0x60}, {0x335e, 0x06}, {0x335f, 0x08},
    {0x3364, 0x56},
    {0x337a, 0x06}, {0x337b, 0x0e}, {0x337c, 0x02}, {0x337d, 0x0a},
    {0x3390, 0x03}, {0x3391, 0x0f}, {0x3392, 0x1f}, {0x3393, 0x06}, {0x3394, 0x06},
    {0x3395, 0x06}, {0x3396, 0x48}, {0x3397, 0x4b}, {0x3398, 0x5f}, {0x3399, 0x06},
    {0x339a, 0x06}, {0x339b, 0x92}, {0x339c, 0x92},
    {0x33a2, 0x04}, {0x33a3, 0x0a},
    {0x33ad, 0x1c},
    {0x33af, 0x40},
    {0x33b1, 0x80},
    {0x33b3, 0x20},
    {0x349f, 0x02},
    {0x34a6, 0x48}, {0x34a7, 0x4b}, {0x34a8, 0x20}, {0x34a9, 0x20},
    {0x34f8, 0x5f}, {0x34f9, 0x10},
    {0x3616, 0xac},
    {0x3630, 0xc0}, {0x3631, 0x86}, {0x3632, 0x26}, {0x3633, 0x32},
    {0x3637, 0x29},
    {0x363a, 0x84}, {0x363b, 0x04}, {0x363c, 0x08},
    {0x3641, 0x3a},
    {0x364f, 0x39},
    {0x3670, 0xce},
    {0x3674, 0xc0}, {0x3675, 0xc0}, {0x3676, 0xc0}, {0x3677, 0x86}, {0x3678, 0x8b}, {0x3679, 0x8c},
    {0x367c, 0x4b}, {0x367d, 0x5f}, {0x367e, 0x4b}, {0x367f, 0x5f},
    {0x3690, 0x62}, {0x3691, 0x63}, {0x3692, 0x63},
    {0x3699, 0x86}, {0x369a, 0x92}, {0x369b, 0xa4}, {0x369c, 0x48}, {0x369d, 0x4b},
    {0x36a2, 0x4b}, {0x36a3, 0x4f},
    {0x370f, 0x01},
    {0x3721, 0x6c}, {0x3722, 0x09},
    {0x3724, 0x41}, {0x3725, 0xc4},
    {0x37b0, 0x09}, {0x37b1, 0x09}, {0x37b2, 0x09}, {0x37b3, 0x48}, {0x37b4, 0x5f},
    {0x3900, 0x19}, {0x3901, 0x02},
    {0x3905, 0xb8},
    {0x391b, 0x82}, {0x391c, 0x00},
    {0x391f, 0x04},
    {0x3928, 0xc3},
    {0x3933, 0x81}, {0x3934, 0x4c},
    {0x393f, 0xff}, {0x3940, 0x73},
    {0x3942, 0x01}, {0x3943, 0x4d},
    {0x3946, 0x20},
    {0x3957, 0x86},
    {0x3e01, 0x8c}, // exposure bits 11..4, as the register-sync record starts
    {0x3e28, 0xc4},
    {0x440e, 0x02},
    {0x4501, 0xc0},
    {0x4509, 0x14},
    {0x450d, 0x11},
    {0x4518, 0x00},
    {0x451b, 0x0a},
    {0x4800, 0x44},
    {0x501c, 0x00}, {0x501d, 0x60}, {0x501e, 0x00}, {0x501f, 0x40},
    {0x5799, 0x06},
    {0x5ae0, 0xfe}, {0x5ae1, 0x40}, {0x5ae2, 0x38}, {0x5ae3, 0x30}, {0x5ae4, 0x28}, {0x5ae5, 0x38},
    {0x5ae6, 0x30}, {0x5ae7, 0x28}, {0x5ae8, 0x3f}, {0x5ae9, 0x34}, {0x5aea, 0x2c}, {0x5aeb, 0x3f},
    {0x5aec, 0x34}, {0x5aed, 0x2c}, {0x5aee, 0xfe}, {0x5aef, 0x40},
    {0x5af4, 0x38}, {0x5af5, 0x30}, {0x5af6, 0x28}, {0x5af7, 0x38}, {0x5af8, 0x30}, {0x5af9, 0x28},
    {0x5afa, 0x3f}, {0x5afb, 0x34}, {0x5afc, 0x2c}, {0x5afd, 0x3f}, {0x5afe, 0x34}, {0x5aff, 0x2c},
    {0x36e9, 0x20}, // working values, just before streaming starts
    {0x37f9, 0x27},
    {0x0100, 0x01}, // start streaming
};

inline constexpr uint32_t kPowerOnLinear1080p30Count = sizeof kPowerOnLinear1080p30 / sizeof kPowerOnLinear1080p30[0];
static_assert(kPowerOnLinear1080p30Count == 175, "the linear 1080p30 power-on sequence is 175 writes");

/* The sensor needs this long after the power-on sequence before it takes the
 * exposure, gain and frame-length registers. */
inline constexpr long kPowerOnSettleNs = 10L * 1000L * 1000L;

/* ---- image modes ------------------------------------------------------------------ */

/*
 * The timing of an image mode: the sensor's line rate, the standard frame
 * (the line count at the top frame rate) and the frame rates it runs at.
 * In 2-to-1 line WDR the short frame's exposure limit scales with the frame
 * rate as well: `short_lines_per_sec` lines of limit per second of frame.
 */
struct ModeTiming {
    float lines_per_sec;
    uint32_t frame_lines;
    float fps_min;
    float fps_max;
    float short_lines_per_sec; /* 0: no short frame */
};

/*
 * One image mode of the sensor: everything that differs from one mode to the
 * next. The platform names a mode by two numbers: the image mode that mode
 * selection hands it, and the WDR mode it runs in. Frame lengths and
 * exposures count half-lines (twice the sensor's lines) except where a field
 * says lines.
 */
struct SensorMode {
    const char *name;
    /* The name the tools take on their command lines (--mode) and print. */
    const char *cli_name;
    uint8_t image_mode; /* the number the interface gives the mode */
    uint32_t wdr_mode;  /* 0: linear; 3: 2-to-1 line WDR, a long and a short exposure per frame */
    /* What cmos_set_wdr_mode prints when its WDR mode is chosen; the first row of a WDR mode speaks for it. */
    const char *wdr_banner;
    /* The largest output size asked of the mode; any smaller size selects it too. */
    uint16_t width;
    uint16_t height;
    ModeTiming timing;
    /* The longest frame a frame rate may give, in lines. */
    uint32_t frame_lines_max;
    /* The exposure ends this many half-lines before the frame does; in
     * 2-to-1 line WDR the long frame also gives up the short frame's limit. */
    uint32_t exposure_margin;
    /* The exposure step the AE library is told, in half-lines. */
    float int_time_res;
    /* Register-sync slots in use, counted from slot 0. */
    uint32_t sync_slots;
    /* The power-on sequence and the line bring-up prints after it (or, for a
     * mode without a sequence, instead of it). */
    const RegWrite *power_on;
    uint32_t power_on_count;
    const char *power_on_banner;
    /* The frame of defect-pixel detection in lines; 0: the mode has none. */
    uint32_t detect_frame_lines;
};

/* Whether the mode's frame carries a short exposure beside the long one. */
constexpr bool has_short_frame(const SensorMode &mode)
{
    return mode.timing.short_lines_per_sec != 0.0f;
}

/* The standard frame in half-lines. */
constexpr uint32_t full_lines_std(const SensorMode &mode)
{
    return 2 * mode.timing.frame_lines;
}

/* The frame of the mode at its lowest rate, in lines. */
constexpr uint32_t slowest_frame_lines(const SensorMode &mode)
{
    return static_cast<uint32_t>(mode.timing.lines_per_sec / mode.timing.fps_min);
}

/* ---- units: time and frame rate of a mode's lines ---------------------------------- */

/* A span of lines in microseconds at the mode's line rate. */
constexpr double lines_us(double lines, const SensorMode &mode)
{
    return lines * 1e6 / static_cast<double>(mode.timing.lines_per_sec);
}

/* An exposure (half-lines, as kRegExposure holds it) in lines and in microseconds. */
constexpr double exposure_lines(uint32_t half_lines)
{
    return static_cast<double>(half_lines) / 2.0;
}

constexpr double exposure_us(uint32_t half_lines, const SensorMode &mode)
{
    return lines_us(exposure_lines(half_lines), mode);
}

/* The frame rate a frame length (in lines, as kRegFrameLength holds it)
 * gives in the mode; 0 for a length of 0, which is no frame. */
constexpr double frame_rate(uint32_t frame_lines, const SensorMode &mode)
{
    return frame_lines > 0 ? static_cast<double>(mode.timing.lines_per_sec) / frame_lines : 0.0;
}

/* Whether a quantity exists in the mode's frame. */
constexpr bool quantity_in_mode(const Quantity &q, const SensorMode &mode)
{
    return !q.short_frame || has_short_frame(mode);
}

/*
 * The modes, one row each. To add a mode: add its row here (a new image-mode
 * number; the WDR mode it runs in; its size, timing, margins and slots), its
 * power-on sequence above, and an exported bring-up entry in
 * sensor_ctl/bring_up.cpp (kModeInit, in the order of these rows). Rows that
 * share a WDR mode must agree on what the frame's structure decides (checked
 * below); mode selection takes the first row of the pipe's WDR mode that
 * serves the requested size and rate.
 */
inline constexpr SensorMode kModes[] = {
    {
        .name = "linear 1080p30",
        .cli_name = "linear",
        .image_mode = 1,
        .wdr_mode = 0,
        .wdr_banner = "linear mode",
        .width = 1920,
        .height = 1080,
        /* 1125 lines per frame at 30 frames per second, down to 2.5 */
        .timing = {33750.0f, 1125, 2.5f, 30.0f, 0.0f},
        /* half of the longest frame the AE library is told (0x7fffe half-lines) */
        .frame_lines_max = 0x3ffff,
        .exposure_margin = 8,
        .int_time_res = 1.0f,
        .sync_slots = 8,
        .power_on = kPowerOnLinear1080p30,
        .power_on_count = kPowerOnLinear1080p30Count,
        .power_on_banner = "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!===",
        /* 5 frames per second */
        .detect_frame_lines = 6750,
    },
    {
        .name = "2to1 line WDR 1080p30",
        .cli_name = "wdr",
        .image_mode = 2,
        .wdr_mode = 3,
        .wdr_banner = "2to1 line WDR 1080p mode(60fps->30fps)",
        .width = 1920,
        .height = 1080,
        /* 2250 lines per frame at 30, down to 15; the short-frame limit is
         * 136 lines at 30 */
        .timing = {67500.0f, 2250, 15.0f, 30.0f, 4080.0f},
        /* the frame at 15 frames per second */
        .frame_lines_max = 4500,
        .exposure_margin = 13,
        .int_time_res = 2.0f,
        .sync_slots = 15,
        .power_on = nullptr,
        .power_on_count = 0,
        .power_on_banner = "=== NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===",
        .detect_frame_lines = 0,
    },
};
inline constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];

/* The rows by name, and their timing by the names the tools know. */
inline constexpr const SensorMode &kModeLinear1080p30 = kModes[0];
inline constexpr const SensorMode &kModeWdr1080p30 = kModes[1];
inline constexpr const ModeTiming &kLinear1080p30 = kModeLinear1080p30.timing;
inline constexpr const ModeTiming &kWdr1080p30 = kModeWdr1080p30.timing;

/* The exposure margins of the two frames, by the names the tools know. */
inline constexpr uint32_t kExposureMarginLinear = kModeLinear1080p30.exposure_margin;
inline constexpr uint32_t kExposureMarginWdr = kModeWdr1080p30.exposure_margin;

/* The mode a pipe starts in (sensor_global_init), and the frame the library
 * lays out for a WDR mode it does not know. */
inline constexpr const SensorMode &kModeDefault = kModeLinear1080p30;

/* The index into kModes of an image-mode number, or -1 for a number no mode has. */
constexpr int mode_index_of_image(uint32_t image_mode)
{
    for (uint32_t i = 0; i < kModeCount; ++i) {
        if (kModes[i].image_mode == image_mode) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

/* The index of the first row of a WDR mode, which speaks for the frame's
 * structure; -1 for a WDR mode no row runs in. */
constexpr int mode_index_of_wdr(uint32_t wdr_mode)
{
    for (uint32_t i = 0; i < kModeCount; ++i) {
        if (kModes[i].wdr_mode == wdr_mode) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

/* The same as rows; null where there is none. */
constexpr const SensorMode *mode_of_image(uint32_t image_mode)
{
    const int i = mode_index_of_image(image_mode);
    return i < 0 ? nullptr : &kModes[i];
}

constexpr const SensorMode *mode_of_wdr(uint32_t wdr_mode)
{
    const int i = mode_index_of_wdr(wdr_mode);
    return i < 0 ? nullptr : &kModes[i];
}

/* Whether two texts are the same (a null text is the same as none but itself). */
constexpr bool same_text(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/* The index of the row a tool's command line names ("linear", "wdr"), or -1. */
constexpr int mode_index_of_cli_name(const char *name)
{
    for (uint32_t i = 0; i < kModeCount; ++i) {
        if (same_text(kModes[i].cli_name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

constexpr const SensorMode *mode_of_cli_name(const char *name)
{
    const int i = mode_index_of_cli_name(name);
    return i < 0 ? nullptr : &kModes[i];
}

/* The index of a row of kModes. */
constexpr uint32_t mode_index(const SensorMode &mode)
{
    return static_cast<uint32_t>(&mode - &kModes[0]);
}

/* The row of a pipe's two mode numbers, or null when they name no row
 * together (as between a WDR-mode change and the image-mode change after it). */
constexpr const SensorMode *mode_row(uint32_t image_mode, uint32_t wdr_mode)
{
    const int i = mode_index_of_image(image_mode);
    return i >= 0 && kModes[i].wdr_mode == wdr_mode ? &kModes[i] : nullptr;
}

/* The first row of the WDR mode that serves a request of the size and frame
 * rate, or null. */
constexpr const SensorMode *mode_for_request(uint32_t wdr_mode, uint32_t width, uint32_t height, float fps)
{
    for (const SensorMode &mode : kModes) {
        if (mode.wdr_mode == wdr_mode && width <= mode.width && height <= mode.height &&
            fps <= mode.timing.fps_max) {
            return &mode;
        }
    }
    return nullptr;
}

/* The highest frame rate of any mode: above it no mode is chosen. */
constexpr float fps_max_of_modes()
{
    float top = 0.0f;
    for (const SensorMode &mode : kModes) {
        top = mode.timing.fps_max > top ? mode.timing.fps_max : top;
    }
    return top;
}

/* The longest frame of any mode at its lowest rate, in lines. */
constexpr uint32_t slowest_frame_lines_of_modes()
{
    uint32_t longest = 0;
    for (const SensorMode &mode : kModes) {
        longest = slowest_frame_lines(mode) > longest ? slowest_frame_lines(mode) : longest;
    }
    return longest;
}

namespace mode_check {

/* Each row is found by its image-mode number and its line rate is its
 * standard frame at its top rate. */
constexpr bool rows_are_sound()
{
    for (uint32_t i = 0; i < kModeCount; ++i) {
        const SensorMode &mode = kModes[i];
        if (mode_index_of_image(mode.image_mode) != static_cast<int>(i) ||
            mode.timing.lines_per_sec != static_cast<float>(mode.timing.frame_lines) * mode.timing.fps_max) {
            return false;
        }
    }
    return true;
}

/* What the frame's structure decides (banner, slots, short frame, margin) is
 * read from the first row of a WDR mode: every other row of it must agree. */
constexpr bool rows_of_a_wdr_mode_agree()
{
    for (const SensorMode &mode : kModes) {
        const SensorMode &first = kModes[mode_index_of_wdr(mode.wdr_mode)];
        if (!same_text(mode.wdr_banner, first.wdr_banner) || mode.sync_slots != first.sync_slots ||
            has_short_frame(mode) != has_short_frame(first) || mode.exposure_margin != first.exposure_margin) {
            return false;
        }
    }
    return true;
}

/* Every row has a command-line name of its own, and the first row of each WDR
 * mode has one that finds it. */
constexpr bool cli_names_are_apart()
{
    for (uint32_t i = 0; i < kModeCount; ++i) {
        if (kModes[i].cli_name == nullptr || kModes[i].cli_name[0] == '\0' ||
            mode_index_of_cli_name(kModes[i].cli_name) != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}
} // namespace mode_check
static_assert(mode_check::rows_are_sound(), "every row is found by its number and its timing holds together");
static_assert(mode_check::rows_of_a_wdr_mode_agree(), "rows of one WDR mode share the frame's structure");
static_assert(mode_check::cli_names_are_apart(), "each row is found by its command-line name");
static_assert(mode_index_of_cli_name("linear") == 0 && mode_index_of_cli_name("wdr") == 1 &&
              mode_index_of_cli_name("WDR") == -1 && mode_index_of_cli_name("") == -1);
static_assert(mode_index_of_image(1) == 0 && mode_index_of_image(2) == 1 && mode_index_of_image(0) == -1);
static_assert(mode_index_of_wdr(0) == 0 && mode_index_of_wdr(3) == 1 && mode_index_of_wdr(1) == -1);
static_assert(full_lines_std(kModeLinear1080p30) == 2250 && full_lines_std(kModeWdr1080p30) == 4500);
static_assert(slowest_frame_lines(kModeWdr1080p30) == kModeWdr1080p30.frame_lines_max,
              "a WDR frame rate gives at most the frame at 15");

/* ---- registers the sensor changes by itself ------------------------------------------ */

/*
 * A read-back after bring-up finds these different from the value written
 * without any fault, so a check lists them apart instead of as faults. The
 * power-on sequence writes none of them today (the virtual sensor of the
 * tests models none either); a sequence that starts with a soft reset would.
 */
struct SelfChangingReg {
    uint16_t addr;
    const char *why;
};

inline constexpr SelfChangingReg kSelfChangingRegs[] = {
    /* Writing 1 resets every register to its default; the bit clears itself
     * once the reset is done, so it reads 0. */
    {0x0103, "soft reset: the bit clears itself when the reset is done"},
};

} /* namespace vm415k::sensor */

#endif /* VM415K_SENSOR_H */
