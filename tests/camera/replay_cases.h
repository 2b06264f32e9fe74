// Runs whose trace is replayed into fresh sensors: one pipe linear, WDR with
// a change of frame rate, two linear pipes on buses of their own.
#ifndef VM415K_TESTS_CAMERA_REPLAY_CASES_H
#define VM415K_TESTS_CAMERA_REPLAY_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "sim/camera/camera.h"
#include "tests/common/modes.h"

namespace vt {

struct ReplayCase {
    const char *name;
    Mode mode;
    std::vector<simcam::PipeBus> pipes;
    std::vector<simcam::FpsChange> changes;
};

inline void PrintTo(const ReplayCase &c, std::ostream *os) { *os << c.name; }

inline auto replay_cases()
{
    return ::testing::Values(ReplayCase{"linear", vt::kLinear, {{0, 0}}, {}},
                             ReplayCase{"wdr_fps_change", vt::kWdr, {{0, 3}}, {{12, 25.0f}}},
                             ReplayCase{"two_pipes", vt::kLinear, {{0, 2}, {3, 9}}, {{5, 20.0f}}});
}

} // namespace vt

#endif
