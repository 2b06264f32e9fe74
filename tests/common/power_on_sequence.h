// The linear 1080p30 power-on sequence as the sensor's bring-up notes give it:
// runs of consecutive registers, each with its values in address order. Typed
// here apart from the library's own table, so that a slip in either shows.
#ifndef VM415K_TEST_POWER_ON_SEQUENCE_H
#define VM415K_TEST_POWER_ON_SEQUENCE_H

#include <cstdint>
#include <vector>

namespace vt {

struct PowerOnRun {
    uint16_t first;
    std::vector<uint8_t> values;
};

extern const std::vector<PowerOnRun> kLinearRuns;

} // namespace vt

#endif
