// The sensor description's tools' side: modes by their command-line names,
// the quantities table and the units beside the inverse encodings. The units
// are held to the maths library's results (which the description must not
// need), at the precision the tools print them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sensor_ctl/vm415k_sensor.h"

namespace {

namespace sns = vm415k::sensor;

std::string printed(const char *format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

TEST(SensorDescriptionModes, EachRowIsFoundByItsCommandLineNameAndNothingElseIs)
{
    for (uint32_t i = 0; i < sns::kModeCount; ++i) {
        EXPECT_EQ(sns::mode_of_cli_name(sns::kModes[i].cli_name), &sns::kModes[i]) << sns::kModes[i].name;
        EXPECT_EQ(sns::mode_index(sns::kModes[i]), i);
    }
    EXPECT_EQ(sns::mode_of_cli_name("linear"), &sns::kModeLinear1080p30);
    EXPECT_EQ(sns::mode_of_cli_name("wdr"), &sns::kModeWdr1080p30);
    // Near misses are no mode: a prefix, a longer word, another case, the row's long name.
    for (const char *name :
         {"", "lin", "linear ", "wdr2", "Linear", "WDR", "linear 1080p30", "2to1 line WDR 1080p30"}) {
        EXPECT_EQ(sns::mode_of_cli_name(name), nullptr) << "'" << name << "'";
    }
    EXPECT_EQ(sns::mode_of_cli_name(nullptr), nullptr);
}

// Every register of the sensor's 16-bit space belongs to at most one
// quantity, and exactly the registers of the quantities' rows do.
TEST(SensorDescriptionQuantities, RegistersMapToTheirQuantityOnly)
{
    uint32_t found = 0;
    for (uint32_t addr = 0; addr <= 0xffff; ++addr) {
        const uint32_t q = sns::quantity_of_addr(addr);
        if (q == sns::kQuantityCount) {
            continue;
        }
        ++found;
        const sns::Reg &r = sns::kQuantities[q].reg;
        EXPECT_TRUE(addr >= r.addr && addr < r.addr + r.width) << std::hex << addr;
    }
    EXPECT_EQ(found, sns::kQuantityRegsTotal);
    EXPECT_EQ(sns::quantity_of_addr(0x3e02), sns::kQuantityExposure);
    EXPECT_EQ(sns::quantity_of_addr(0x3e03), sns::kQuantityCount);
    EXPECT_EQ(sns::quantity_of_addr(0x3e24), sns::kQuantityShortMax);
    EXPECT_EQ(sns::quantity_of_addr(0x10000 + 0x0100), sns::kQuantityCount) << "no wrap-around into the space";
}

TEST(SensorDescriptionQuantities, ShortFrameQuantitiesExistOnlyInAModeWithAShortFrame)
{
    for (const sns::SensorMode &mode : sns::kModes) {
        uint32_t present = 0;
        for (const sns::Quantity &q : sns::kQuantities) {
            present += sns::quantity_in_mode(q, mode) ? 1 : 0;
        }
        EXPECT_EQ(present, sns::has_short_frame(mode) ? 9u : 5u) << mode.name;
    }
}

// The decibels of every gain the sensor can hold (each analogue step times
// each digital code, and each alone) agree with 20 log10 to far below what
// the tools print, and print the same at 2 and 3 decimals.
TEST(SensorDescriptionUnits, GainInDecibelsMatchesTheMathsLibraryForEveryGain)
{
    int compared = 0;
    for (uint32_t row = 0; row <= sns::kAgainStepCount; ++row) {
        const double again = row < sns::kAgainStepCount ? sns::again_of_code(sns::kAgainSteps[row].code) : 1.0;
        for (uint32_t code = 0; code <= sns::kDgainCodeMax; ++code) {
            const double gain = again * sns::dgain_of_code(code);
            if (!(gain > 0.0)) {
                EXPECT_EQ(sns::gain_db(gain), 0.0);
                continue;
            }
            const double want = 20.0 * std::log10(gain);
            ASSERT_NEAR(sns::gain_db(gain), want, 1e-11) << gain;
            ASSERT_EQ(printed("%.2f", sns::gain_db(gain)), printed("%.2f", want)) << gain;
            ASSERT_EQ(printed("%.3f", sns::gain_db(gain)), printed("%.3f", want)) << gain;
            ++compared;
        }
    }
    EXPECT_GT(compared, 8 * 8000);
    EXPECT_EQ(sns::gain_db(0.0), 0.0);
    EXPECT_EQ(sns::gain_db(-1.0), 0.0);
    EXPECT_EQ(sns::gain_db(1.0), 0.0);
    EXPECT_NEAR(sns::gain_db(0.5), -6.0206, 1e-4) << "gains below 1 are negative";
}

TEST(SensorDescriptionUnits, NaturalLogarithmOverManyOctaves)
{
    for (double x = 1e-6; x < 1e9; x *= 1.37) {
        ASSERT_NEAR(sns::ln_of(x), std::log(x), 1e-13 * (1.0 + std::fabs(std::log(x)))) << x;
    }
}

// Exposures and frame lengths in time, in both modes, printed as the tools
// print them, against the line rate worked out by hand.
TEST(SensorDescriptionUnits, ExposureAndFrameRateInTheModesLineTime)
{
    struct Case {
        const sns::SensorMode *mode;
        double lines_per_sec;
    };
    for (const Case &c : {Case{&sns::kModeLinear1080p30, 33750.0}, Case{&sns::kModeWdr1080p30, 67500.0}}) {
        SCOPED_TRACE(c.mode->cli_name);
        // Every value the registers hold, against the two ways the tools
        // worked it out before (lines first, or the line time first).
        for (uint32_t half = 0; half <= 0xfffff; ++half) {
            const double lines_first = half / 2.0 * 1e6 / c.lines_per_sec;
            const double time_first = half / 2.0 / c.lines_per_sec * 1e6;
            const std::string got = printed("%.1f", sns::exposure_us(half, *c.mode));
            ASSERT_EQ(got, printed("%.1f", lines_first)) << half;
            ASSERT_EQ(got, printed("%.1f", time_first)) << half;
            ASSERT_EQ(sns::exposure_lines(half), half / 2.0);
        }
        for (uint32_t lines = 0; lines <= 0xffff; ++lines) {
            ASSERT_EQ(printed("%.1f", sns::lines_us(lines, *c.mode)), printed("%.1f", lines / c.lines_per_sec * 1e6))
                << lines;
        }
        EXPECT_EQ(sns::frame_rate(0, *c.mode), 0.0) << "no frame";
        EXPECT_DOUBLE_EQ(sns::frame_rate(c.mode->timing.frame_lines, *c.mode), 30.0);
        EXPECT_DOUBLE_EQ(sns::frame_rate(sns::slowest_frame_lines(*c.mode), *c.mode), c.mode->timing.fps_min);
        EXPECT_DOUBLE_EQ(sns::lines_us(c.lines_per_sec, *c.mode), 1e6);
    }
    EXPECT_EQ(printed("%.1f", sns::exposure_us(13492, sns::kModeLinear1080p30)), "199881.5");
}

} // namespace
