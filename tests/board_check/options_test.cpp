// vm415k-check's command line: what each option sets, and the message of
// each mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/modes.h"
#include "tools/board_check/board_check.h"

namespace {

// One parse's outcome. opt means something only when result is Run, so the tests assert that
// before they look at it; why holds the message that goes with Error.
struct Parsed {
    bc::ParseResult result;
    bc::Options opt;
    std::string why;
};

// Taken by value so that the program name can be put in front, as argv[0], without touching the
// caller's list: {"--bus"} is parsed with a count of 2. The strings themselves are literals or
// names from the mode table, so they outlive the vector if an option keeps a pointer to one.
Parsed parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "vm415k-check");
    Parsed p;
    char why[256];
    p.result = bc::parse_options(static_cast<int>(args.size()), args.data(), p.opt, why, sizeof why);
    // Copied into a string because the buffer ends with this function. The longest message
    // expected below has about 110 characters, well within 256.
    p.why = why;
    return p;
}

TEST(CheckOptions, DefaultsBesideTheRequiredBus)
{
    const Parsed p = parse({"--bus", "2"});
    ASSERT_EQ(p.result, bc::ParseResult::Run) << p.why;
    EXPECT_EQ(p.opt.bus, 2u);
    EXPECT_EQ(p.opt.pipe, 0);
    EXPECT_EQ(p.opt.mode, vt::kLinear);
    EXPECT_FALSE(p.opt.json);
    // Compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(p.opt.lib_path, "libsns_vm415k.so.1");
}

TEST(CheckOptions, EveryOptionInBothSpellings)
{
    // The first list gives each value as an argument of its own, the second joins it with '='. The
    // flag without a value stands last in one and first in the other. 255 and 3 are the highest
    // bus and pipe accepted: 256 and 4 are refused in MistakesAreNamed.
    for (const auto &args : {std::vector<const char *>{"--bus", "255", "--pipe", "3", "--mode", "wdr", "--lib",
                                                       "/opt/x.so", "--json"},
                             std::vector<const char *>{"--json", "--bus=255", "--pipe=3", "--mode=wdr",
                                                       "--lib=/opt/x.so"}}) {
        const Parsed p = parse(args);
        ASSERT_EQ(p.result, bc::ParseResult::Run) << p.why;
        EXPECT_EQ(p.opt.bus, 255u);
        EXPECT_EQ(p.opt.pipe, 3);
        EXPECT_EQ(p.opt.mode, vt::kWdr);
        EXPECT_TRUE(p.opt.json);
        EXPECT_STREQ(p.opt.lib_path, "/opt/x.so");
    }
}

TEST(CheckOptions, StatusTakesTheBusTheModeAndJson)
{
    const Parsed p = parse({"--mode", "wdr", "--status", "--json", "--bus=4"});
    ASSERT_EQ(p.result, bc::ParseResult::Run) << p.why;
    EXPECT_TRUE(p.opt.status);
    EXPECT_TRUE(p.opt.json);
    EXPECT_EQ(p.opt.mode, vt::kWdr);
    EXPECT_EQ(p.opt.bus, 4u);
}

TEST(CheckOptions, HelpAndVersionEndTheParseWhereTheyStand)
{
    // No --bus here, yet the result is Help: the missing bus may only be reported once all
    // arguments have been read.
    EXPECT_EQ(parse({"--help"}).result, bc::ParseResult::Help);
    // Arguments are taken left to right, so 'x' is refused as a bus number before -h is reached.
    EXPECT_EQ(parse({"--bus", "x", "-h"}).result, bc::ParseResult::Error); // a mistake before it stops first
    EXPECT_EQ(parse({"--pipe", "1", "--version"}).result, bc::ParseResult::Version);
}

// Every row of the sensor description is a mode by its command-line name,
// for the check and for --status, and is the row itself (not a copy); near
// misses are refused with the rows' names.
TEST(CheckOptions, EveryModeOfTheDescriptionByItsName)
{
    for (const vm415k::sensor::SensorMode &mode : vm415k::sensor::kModes) {
        for (bool status : {false, true}) {
            // Names the row and the variant in a failure, which the line number alone would not
            // tell inside two loops.
            SCOPED_TRACE(std::string(mode.cli_name) + (status ? ", --status" : ""));
            std::vector<const char *> args{"--bus", "1", "--mode", mode.cli_name};
            if (status) {
                args.push_back("--status");
            }
            const Parsed p = parse(args);
            ASSERT_EQ(p.result, bc::ParseResult::Run) << p.why;
            EXPECT_EQ(p.opt.mode, &mode);
        }
    }
    // Names must match whole and in case: a trailing space, an empty value or extra words after a
    // valid name are all refused.
    for (const char *name : {"Linear", "WDR", "wdr ", "", "linear 1080p30"}) {
        const Parsed p = parse({"--bus", "1", "--mode", name});
        EXPECT_EQ(p.result, bc::ParseResult::Error) << name;
        // The refused name is quoted unchanged, so the empty one gives ''. The two mode names are
        // spelled out here and must follow any change of the message.
        EXPECT_EQ(p.why, "--mode: '" + std::string(name) + "' is neither linear nor wdr");
    }
}

// Arguments without the program name, which parse() adds, and the complete message expected for
// them.
struct BadCase {
    std::vector<const char *> args;
    const char *why;
};

TEST(CheckOptions, MistakesAreNamed)
{
    // '--bus' alone lacks a value, while '--bus=' has an empty one that fails as a number; '-1' is
    // taken as the value, not as an option; '--busy' must not match by its prefix. In the last
    // case --pipe 0 equals the default and --lib is wrong too: only --lib is named.
    const BadCase cases[] = {
        {{}, "--bus N is required: the I2C bus of the sensor (/dev/i2c-N)"},
        {{"--pipe", "1"}, "--bus N is required: the I2C bus of the sensor (/dev/i2c-N)"},
        {{"--bus"}, "--bus needs a value"},
        {{"--bus", "256"}, "--bus: '256' is not a bus number from 0 to 255"},
        {{"--bus", "-1"}, "--bus: '-1' is not a bus number from 0 to 255"},
        {{"--bus", "2x"}, "--bus: '2x' is not a bus number from 0 to 255"},
        {{"--bus="}, "--bus: '' is not a bus number from 0 to 255"},
        {{"--bus", "1", "--pipe", "4"}, "--pipe: '4' is outside 0 to 3"},
        {{"--bus", "1", "--mode", "hdr"}, "--mode: 'hdr' is neither linear nor wdr"},
        {{"--bus", "1", "--lib="}, "--lib: empty path"},
        {{"--bus", "1", "--colour"}, "unknown option '--colour'"},
        {{"--busy", "1"}, "unknown option '--busy'"},
        // --status reads the registers itself: an option of the check would
        // be ignored there. Either order, either spelling.
        {{"--status", "--bus", "1", "--pipe", "1"},
         "--pipe does not apply to --status, which reads the sensor's registers directly, without the library or a "
         "pipe"},
        {{"--pipe=2", "--bus", "1", "--status"},
         "--pipe does not apply to --status, which reads the sensor's registers directly, without the library or a "
         "pipe"},
        {{"--status", "--lib", "x", "--bus", "1"},
         "--lib does not apply to --status, which reads the sensor's registers directly, without the library or a "
         "pipe"},
        {{"--lib=/opt/x.so", "--pipe", "0", "--status", "--bus", "1"},
         "--lib does not apply to --status, which reads the sensor's registers directly, without the library or a "
         "pipe"},
    };
    for (const BadCase &c : cases) {
        const Parsed p = parse(c.args);
        // The expected message doubles as the case's label; EXPECT lets the remaining cases run
        // after a failure.
        EXPECT_EQ(p.result, bc::ParseResult::Error) << c.why;
        EXPECT_EQ(p.why, c.why);
    }
}

} // namespace
