// vm415k-check: a board self-test of the sensor path without the ISP
// platform. It provides the platform's six registration functions itself,
// loads the sensor library and checks, step by step, the bus node, the
// sensor's answer, the library's bring-up, the registers it leaves behind and
// the per-frame path as the ISP firmware runs it.
//
// The checks write to the report stream they are given; main() passes
// standard output, the tests a memory stream.
#ifndef VM415K_TOOLS_BOARD_CHECK_H
#define VM415K_TOOLS_BOARD_CHECK_H

#include <stdint.h>
#include <stdio.h>

#include "sensor_ctl/vm415k_sensor.h"

namespace bc {

// Exit statuses, also in the manual page.
constexpr int kExitPass = 0;  // every step holds
constexpr int kExitFail = 1;  // the sensor path is wrong: a step failed
constexpr int kExitSetup = 2; // usage, or the check itself could not be set up

// The library of an installed package, found by the dynamic loader.
constexpr const char *kDefaultLibrary = "libsns_vm415k.so.1";

struct Options {
    const char *lib_path = kDefaultLibrary;
    unsigned bus = 0;
    bool bus_given = false;
    int32_t pipe = 0;
    const vm415k::sensor::SensorMode *mode = &vm415k::sensor::kModeDefault; // a row of the description
    bool json = false;
    bool status = false; // --status: read the sensor's state, write nothing
};

enum class ParseResult : uint8_t {
    Run,
    Help,    // --help: print_usage() and exit 0
    Version, // --version: print_version() and exit 0
    Error,   // the message is in 'why'
};

ParseResult parse_options(int argc, const char *const *argv, Options &opt, char *why, size_t why_size);
void print_usage(FILE *out);
void print_version(FILE *out);

// Runs every step and writes the report (text, or one JSON object with
// opt.json). Returns the exit status.
int run_check(const Options &opt, FILE *report);

} // namespace bc

#endif
