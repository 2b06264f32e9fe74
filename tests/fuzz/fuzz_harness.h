// A camera process that cannot be trusted, as a fuzzing harness: an input is
// a sequence of calls into the real library (every entry point of the sensor
// object, every exported function, every callback of the three tables), on
// pipes 0 to 3 and outside, with null and random records, odd numbers, planned
// failures of the platform and faults of the virtual bus. After every step the
// harness checks what must hold whatever the order of the calls; a violation
// is printed and the process aborts.
//
// The program runs on the emulated i2c-dev bus (under umockdev-wrapper).
#ifndef VM415K_FUZZ_HARNESS_H
#define VM415K_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
int LLVMFuzzerInitialize(int *argc, char ***argv);
int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
}

namespace vfz {

// The sessions the committed corpus starts from, in the input format.
struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<Seed> seed_inputs();

// Writes seed_inputs() into dir, one file each; false on an I/O error.
bool write_seeds(const std::string &dir);

// What the harness has done since the start of the process.
struct Totals {
    long inputs;
    long steps;
    long bus_faults;      // faults planned on the virtual bus
    long platform_faults; // failures planned for the platform's functions
    long bring_ups;
};
Totals totals();

} // namespace vfz

#endif
