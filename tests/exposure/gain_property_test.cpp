// Property of the gain split over the whole range the AE default announces:
// the gain the sensor is given never exceeds the request, falls short of it
// by less than two fine steps, and never falls as the request rises within
// one analogue step.
#include <algorithm>
#include <iterator>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/exposure/exposure_fixture.h"

namespace {

// The sensor's analogue steps (register code, gain) as the sensor has them.
struct Step {
    uint32_t code;
    double gain;
};
const Step kSteps[] = {
    {0x00, 1.0}, {0x40, 1.81}, {0x41, 3.62}, {0x43, 7.24}, {0x47, 14.48}, {0x4f, 28.96}, {0x5f, 57.92},
};

constexpr uint32_t kAgainMin = 128, kAgainMax = 7414;
constexpr uint32_t kDgainMin = 128, kDgainMax = 512;

/*
 * The single-precision split (the analogue remainder times the digital gain,
 * then times 128 and truncated) rounds up onto the next fine code in exactly
 * these requests, where the exact product lies a few millionths of a code
 * below a whole code. The sensor then gets a gain above the request by less
 * than 1e-7 of it. Any other request above its gain is a fault.
 */
const std::pair<uint32_t, uint32_t> kRoundedUp[] = {
    {2649, 431}, {4121, 367}, {4677, 363}, {4771, 317}, {5298, 431},
    {5465, 175}, {5465, 350}, {5829, 407}, {6563, 305}, {7333, 459},
};
constexpr double kRoundedUpMaxRelative = 1e-7;

bool rounded_up(uint32_t again, uint32_t dgain)
{
    return std::find(std::begin(kRoundedUp), std::end(kRoundedUp), std::make_pair(again, dgain)) !=
           std::end(kRoundedUp);
}

class GainProperty : public vt::ExposureTest {};

struct Sample {
    uint32_t again, dgain;
    double requested, given, fine_step;
};

std::string describe(const Sample &s)
{
    char text[160];
    std::snprintf(text, sizeof text, "again %u dgain %u: requested %.9f, given %.9f (fine step %.6f)", s.again,
                  s.dgain, s.requested, s.given, s.fine_step);
    return text;
}

TEST_F(GainProperty, SensorGainTracksTheRequestAcrossTheAnnouncedRange)
{
    linear_pipe(0);
    std::vector<std::vector<Sample>> by_step(std::size(kSteps));
    std::vector<std::string> above, short_by, falls;
    size_t unknown_code = 0;
    size_t rounded_up_seen = 0;
    for (uint32_t again = kAgainMin; again <= kAgainMax; ++again) {
        for (uint32_t dgain = kDgainMin; dgain <= kDgainMax; ++dgain) {
            ae(0).gains_update(0, again, dgain);
            const uint32_t acode = slot(0, 5);
            const uint32_t coarse = slot(0, 3), fine = slot(0, 4);
            size_t row = 0;
            while (row < std::size(kSteps) && kSteps[row].code != acode) {
                ++row;
            }
            if (row == std::size(kSteps)) {
                ++unknown_code;
                continue;
            }
            Sample s;
            s.again = again;
            s.dgain = dgain;
            s.requested = static_cast<double>(again) * dgain / (128.0 * 128.0);
            s.given = kSteps[row].gain * (coarse + 1) * fine / 128.0;
            s.fine_step = kSteps[row].gain * (coarse + 1) / 128.0;
            if (s.given > s.requested) {
                if (rounded_up(again, dgain)) {
                    ++rounded_up_seen;
                    EXPECT_LT((s.given - s.requested) / s.requested, kRoundedUpMaxRelative) << describe(s);
                } else {
                    above.push_back(describe(s));
                }
            }
            if (s.requested - s.given >= 2 * s.fine_step) {
                short_by.push_back(describe(s));
            }
            by_step[row].push_back(s);
        }
    }
    // Within one analogue step, in order of the request.
    for (auto &samples : by_step) {
        std::stable_sort(samples.begin(), samples.end(),
                         [](const Sample &a, const Sample &b) { return a.requested < b.requested; });
        double best = 0.0;
        const Sample *best_at = nullptr;
        for (const Sample &s : samples) {
            if (best_at != nullptr && s.given < best && s.requested > best_at->requested) {
                falls.push_back(describe(s) + " after " + describe(*best_at));
            }
            if (best_at == nullptr || s.given >= best) {
                best = s.given;
                best_at = &s;
            }
        }
    }
    EXPECT_EQ(unknown_code, 0u);
    EXPECT_EQ(rounded_up_seen, std::size(kRoundedUp));
    auto show = [](const std::vector<std::string> &v) {
        std::string text = std::to_string(v.size()) + " cases";
        for (size_t i = 0; i < v.size() && i < 20; ++i) {
            text += "\n  " + v[i];
        }
        return text;
    };
    EXPECT_TRUE(above.empty()) << "given above requested: " << show(above);
    EXPECT_TRUE(short_by.empty()) << "short by two fine steps or more: " << show(short_by);
    EXPECT_TRUE(falls.empty()) << "falls as the request rises: " << show(falls);
}

} // namespace
