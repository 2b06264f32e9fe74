// Exposure and gain updates into the register-sync record, the digital-gain
// mapping and the two quantising callbacks.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;

class ExposureGain : public vt::ExposureTest {};

struct ExpRow {
    uint32_t int_time;
    uint32_t s0, s1, s2;
};

const ExpRow kLongRows[] = {
    {2242, 0x00, 0x8c, 0x20},
    {13492, 0x03, 0x4b, 0x40},
    {67778, 0x00, 0x8c, 0x20}, // 2242 + 65536: bits 16 and up are dropped
    {0xffff, 0x0f, 0xff, 0xf0},
    {0, 0x00, 0x00, 0x00},
};

TEST_F(ExposureGain, LinearExposureSplitsOverThreeRegisters)
{
    linear_pipe(0);
    for (const ExpRow &row : kLongRows) {
        std::vector<uint32_t> want = slot_data(0);
        want[0] = row.s0;
        want[1] = row.s1;
        want[2] = row.s2;
        Capture cap;
        ae(0).inttime_update(0, row.int_time);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(slot_data(0), want) << "int_time " << row.int_time;
    }
}

TEST_F(ExposureGain, WdrExposureAlternatesStartingWithTheShortFrame)
{
    wdr_pipe(0);
    struct Step {
        uint32_t int_time;
        bool to_short;
        uint32_t a, b, c; // slots 8, 9 for the short frame; 0, 1, 2 for the long one
    };
    const Step steps[] = {
        {200, true, 0x0c, 0x80, 0},
        {200, false, 0x00, 0x0c, 0x80},
        {13492, true, 0x4b, 0x40, 0}, // bits 12 and up do not reach the short frame
        {13492, false, 0x03, 0x4b, 0x40},
        {0x1234, true, 0x23, 0x40, 0},
    };
    for (const Step &s : steps) {
        std::vector<uint32_t> want = slot_data(0);
        if (s.to_short) {
            want[8] = s.a;
            want[9] = s.b;
        } else {
            want[0] = s.a;
            want[1] = s.b;
            want[2] = s.c;
        }
        ae(0).inttime_update(0, s.int_time);
        EXPECT_EQ(slot_data(0), want) << s.int_time << (s.to_short ? " short" : " long");
    }
}

TEST_F(ExposureGain, AlternationIsOneFlagForAllPipesAndStartsAfreshOnLoad)
{
    wdr_pipe(0);
    wdr_pipe(1);
    linear_pipe(2);
    ae(0).inttime_update(0, 200); // short frame of pipe 0
    EXPECT_EQ(slot(0, 8), 0x0cu);
    // A linear pipe's updates do not take a turn.
    ae(2).inttime_update(2, 2242);
    // The next WDR update, on another pipe, goes to its long frame.
    ae(1).inttime_update(1, 200);
    EXPECT_EQ(slot(1, 8), 0u);
    EXPECT_EQ(slot(1, 1), 0x0cu);
    EXPECT_EQ(slot(1, 2), 0x80u);

    // One more leaves the flag at "long frame next" when the library goes.
    ae(1).inttime_update(1, 200);
    ASSERT_EQ(slot(1, 8), 0x0cu);
    reload();
    wdr_pipe(0);
    ae(0).inttime_update(0, 200);
    EXPECT_EQ(slot(0, 8), 0x0cu) << "the first update after load goes to the short frame";
    EXPECT_EQ(slot(0, 1), 0x8cu) << "reset data of the long frame must stay";
}

TEST_F(ExposureGain, UnknownWdrModeWritesNoExposure)
{
    linear_pipe(0);
    ctx(0)->wdr_mode = 1;
    const std::vector<uint32_t> before = slot_data(0);
    ae(0).inttime_update(0, 13492);
    EXPECT_EQ(slot_data(0), before);
}

struct GainRow {
    uint32_t again, dgain;
    uint32_t again_code, coarse, fine;
};

// The worked rows, the step edges, and the ends of the 32-bit inputs.
const GainRow kGainRows[] = {
    {128, 128, 0x00, 0x00, 0x80},
    {232, 128, 0x40, 0x00, 0x80},
    {463, 128, 0x40, 0x00, 0xff},
    {464, 256, 0x41, 0x01, 0x80},
    {5000, 300, 0x4f, 0x01, 0xca},
    {7414, 512, 0x5f, 0x03, 0x80},
    {231, 128, 0x00, 0x00, 0xe7},  // just under row 1
    {7413, 128, 0x4f, 0x00, 0xff}, // just under row 6
    {7414, 128, 0x5f, 0x00, 0x80},
    {128, 512, 0x00, 0x03, 0x80},
    {128, 0, 0x00, 0x00, 0x00},
    {0xffffffffu, 0xffffffffu, 0x5f, 0x1f, 0xff}, // saturates, no wrap to a small gain
    // Single precision: the same chain in double gives one fine code less.
    {2649, 431, 0x47, 0x03, 0x9a},
    {5465, 175, 0x4f, 0x01, 0x81},
    // Below the lowest analogue gain the sensor has: taken as gain 1.
    {127, 128, 0x00, 0x00, 0x80},
    {0, 128, 0x00, 0x00, 0x80},
    {100, 256, 0x00, 0x01, 0x80},
};

TEST_F(ExposureGain, GainsSplitIntoAnalogueStepAndDigitalCode)
{
    for (bool wdr : {false, true}) {
        reload();
        if (wdr) {
            wdr_pipe(0);
        } else {
            linear_pipe(0);
        }
        for (const GainRow &row : kGainRows) {
            std::vector<uint32_t> want = slot_data(0);
            want[5] = row.again_code;
            want[3] = row.coarse;
            want[4] = row.fine;
            if (wdr) {
                want[10] = row.coarse;
                want[11] = row.fine;
                want[12] = row.again_code;
            }
            Capture cap;
            ae(0).gains_update(0, row.again, row.dgain);
            cap.stop();
            EXPECT_EQ(cap.err(), "");
            EXPECT_EQ(slot_data(0), want) << (wdr ? "WDR " : "linear ") << row.again << " x " << row.dgain;
        }
    }
}

TEST_F(ExposureGain, MissingStateReportsAndChangesNothing)
{
    linear_pipe(0);
    const SnsCtx before = *ctx(0);
    struct Case {
        const char *func;
        int line;
        int32_t pipe;
    };
    const Case cases[] = {
        {"cmos_inttime_update", 365, 1}, {"cmos_inttime_update", 365, 4}, {"cmos_inttime_update", 365, -1},
        {"cmos_gains_update", 467, 1},   {"cmos_gains_update", 467, 4},   {"cmos_gains_update", 467, -3},
    };
    for (const Case &c : cases) {
        Capture cap;
        if (std::strcmp(c.func, "cmos_inttime_update") == 0) {
            ae(0).inttime_update(c.pipe, 13492);
        } else {
            ae(0).gains_update(c.pipe, 5000, 300);
        }
        cap.stop();
        EXPECT_EQ(cap.err(), vt::null_diag(c.func, c.line)) << c.func << " pipe " << c.pipe;
        EXPECT_EQ(first_difference(ctx(0), &before, sizeof before), -1);
    }
}

struct MapRow {
    float gain;
    int32_t code;
};

TEST_F(ExposureGain, DigitalGainMappingTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const MapRow rows[] = {
        {0.5f, 0x0040}, {1.0f, 0x0080}, {1.5f, 0x00c0}, {2.0f, 0x0180}, {3.0f, 0x01c0}, {4.0f, 0x0380},
        {7.99f, 0x03ff}, {8.0f, 0x0780}, {16.0f, 0x0f80}, {32.0f, 0x1f80}, {63.9f, 0x1fff},
        {1.99f, 0x00fe}, {0.0f, 0x0000},
        // No gain below zero: negative values and NaN give the zero code.
        {-0.001f, 0x0000}, {-1.0f, 0x0000}, {-inf, 0x0000}, {std::numeric_limits<float>::quiet_NaN(), 0x0000},
        // From 64 up the largest code, however large the gain.
        {64.0f, 0x1fff}, {100.0f, 0x1fff}, {33554432.0f, 0x1fff}, {1e30f, 0x1fff}, {FLT_MAX, 0x1fff},
        {inf, 0x1fff},
    };
    for (const MapRow &row : rows) {
        EXPECT_EQ(lib_.dgain_mapping(row.gain), row.code) << row.gain;
    }
}

// The mapping step by step as the sensor's digital gain is defined: a is the
// gain times 128 truncated, the coarse multiplier b the first of 1, 2, 4, 8
// and 16 with a below 256 b, else 32, and the fine code a / b. Negative gains
// and NaN give 0, and from 64 up the largest code.
int32_t reference_dgain_code(float real_gain)
{
    const float scaled = real_gain * 128.0f;
    if (!(scaled >= 0.0f)) {
        return 0;
    }
    if (scaled >= 8192.0f) {
        return 0x1fff;
    }
    const uint32_t a = static_cast<uint32_t>(scaled);
    uint32_t b = 1;
    while (b < 32 && a >= 256 * b) {
        b *= 2;
    }
    return static_cast<int32_t>((((b - 1) << 8) + ((a / b) & 0xff)) & 0xffff);
}

// Every sign and exponent, every value of the top 9 significand bits (all
// the code can depend on, and more), and a few patterns of the other 14.
TEST_F(ExposureGain, DigitalGainMappingFollowsTheStepsForEveryExponent)
{
    const uint32_t low_bits[] = {0x0000, 0x0001, 0x1555, 0x2aaa, 0x3ffe, 0x3fff};
    long mismatches = 0;
    std::string first;
    for (uint32_t sign = 0; sign < 2; ++sign) {
        for (uint32_t exponent = 0; exponent < 256; ++exponent) {
            for (uint32_t top = 0; top < 512; ++top) {
                for (uint32_t low : low_bits) {
                    const uint32_t bits = (sign << 31) | (exponent << 23) | (top << 14) | low;
                    float gain;
                    std::memcpy(&gain, &bits, sizeof gain);
                    const int32_t got = lib_.dgain_mapping(gain);
                    const int32_t want = reference_dgain_code(gain);
                    if (got != want && mismatches++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "bits 0x%08x (%a): got 0x%x, want 0x%x", bits,
                                      static_cast<double>(gain), got, want);
                        first = text;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

// The gain a code stands for, in 1/128.
uint32_t code_gain(int32_t code)
{
    return ((static_cast<uint32_t>(code) >> 8) + 1) * (static_cast<uint32_t>(code) & 0xff);
}

TEST_F(ExposureGain, DigitalGainMappingNeverExceedsAndNeverFallsAsTheGainRises)
{
    uint32_t last = 0;
    for (int step = 0; step <= 100 * 1024; ++step) {
        const float g = static_cast<float>(step) / 1024.0f;
        const int32_t code = lib_.dgain_mapping(g);
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 0x1fff);
        const uint32_t got = code_gain(code);
        ASSERT_LE(static_cast<double>(got), static_cast<double>(g) * 128.0) << "gain " << g;
        ASSERT_GE(got, last) << "gain " << g << " code 0x" << std::hex << code;
        last = got;
    }
    EXPECT_EQ(last, 32u * 255u);
}

TEST_F(ExposureGain, AnalogueQuantisingRoundsDownToTheTable)
{
    linear_pipe(0);
    struct Row {
        int32_t in;
        uint32_t index;
        int32_t out;
    };
    const Row rows[] = {
        {1000, 0, 1024},   {1088, 1, 1088},   {2200, 17, 2176},  {15871, 62, 15360}, {20000, 63, 15872},
        {1087, 0, 1024},   {1024, 0, 1024},   {0, 0, 1024},      {-5, 0, 1024},      {INT32_MIN, 0, 1024},
        {15360, 62, 15360}, {15872, 63, 15872}, {INT32_MAX, 63, 15872},
    };
    for (const Row &row : rows) {
        int32_t lin = row.in;
        uint32_t code = 0xdeadbeef;
        ae(0).again_calc_table(0, &lin, &code);
        EXPECT_EQ(code, row.index) << row.in;
        EXPECT_EQ(lin, row.out) << row.in;
    }
    // Every table entry maps to itself, and just below it to the entry before.
    for (uint32_t i = 0; i < 64; ++i) {
        const int32_t entry = static_cast<int32_t>((1024u + 64u * (i % 16u)) << (i / 16u));
        int32_t lin = entry;
        uint32_t code = 0;
        ae(0).again_calc_table(0, &lin, &code);
        EXPECT_EQ(code, i);
        EXPECT_EQ(lin, entry);
        if (i >= 2) {
            lin = entry - 1;
            ae(0).again_calc_table(0, &lin, &code);
            EXPECT_EQ(code, i - 1) << entry - 1;
        }
    }
}

TEST_F(ExposureGain, DigitalQuantisingRoundsDownToWholeMultiples)
{
    linear_pipe(0);
    struct Row {
        uint32_t in;
        uint32_t code;
        uint32_t out;
    };
    const Row rows[] = {
        {0, 0, 0},       {1023, 0, 0},    {1024, 1, 1024}, {2047, 1, 1024}, {2048, 2, 2048},
        {3071, 2, 2048}, {3072, 2, 2048}, {4095, 2, 2048}, {4096, 4, 4096}, {8191, 4, 4096},
        {8192, 8, 8192}, {0xffffffffu, 8, 8192},
    };
    for (const Row &row : rows) {
        uint32_t lin = row.in;
        uint32_t code = 0xdeadbeef;
        ae(0).dgain_calc_table(0, &lin, &code);
        EXPECT_EQ(code, row.code) << row.in;
        EXPECT_EQ(lin, row.out) << row.in;
    }
}

TEST_F(ExposureGain, QuantisingNeedsNoPipeState)
{
    linear_pipe(0);
    // The quantising callbacks keep nothing per pipe: any pipe index works.
    for (int32_t pipe : {0, 3, 9, -1}) {
        int32_t alin = 2200;
        uint32_t acode = 0, dlin = 3072, dcode = 0;
        Capture cap;
        ae(0).again_calc_table(pipe, &alin, &acode);
        ae(0).dgain_calc_table(pipe, &dlin, &dcode);
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(acode, 17u);
        EXPECT_EQ(dcode, 2u);
    }
}

TEST_F(ExposureGain, QuantisingNullPointersReportTheFirstMissing)
{
    linear_pipe(0);
    struct Case {
        bool dgain;
        bool null_lin, null_code;
        int line;
    };
    const Case cases[] = {
        {false, true, true, 406}, {false, true, false, 406}, {false, false, true, 407},
        {true, true, true, 433},  {true, true, false, 433},  {true, false, true, 434},
    };
    for (const Case &c : cases) {
        int32_t alin = 2200;
        uint32_t dlin = 3072, code = 0xdeadbeef;
        Capture cap;
        if (c.dgain) {
            ae(0).dgain_calc_table(0, c.null_lin ? nullptr : &dlin, c.null_code ? nullptr : &code);
        } else {
            ae(0).again_calc_table(0, c.null_lin ? nullptr : &alin, c.null_code ? nullptr : &code);
        }
        cap.stop();
        EXPECT_EQ(cap.err(), vt::null_diag(c.dgain ? "cmos_dgain_calc_table" : "cmos_again_calc_table", c.line));
        EXPECT_EQ(alin, 2200);
        EXPECT_EQ(dlin, 3072u);
        EXPECT_EQ(code, 0xdeadbeefu);
    }
}

} // namespace
