// The gain update reaches the digital-gain mapping through its exported name:
// this program defines its own, which the library must call instead of its
// built-in copy, with the real gain the update computed.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/exposure/exposure_fixture.h"

namespace {

std::vector<float> g_seen;
bool g_record_all = true;
float g_last = 0.0f;
long g_calls = 0;
constexpr int32_t kMarkerCode = 0x1234;

} // namespace

extern "C" int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain)
{
    g_last = real_gain;
    ++g_calls;
    if (g_record_all) {
        g_seen.push_back(real_gain);
    }
    return kMarkerCode;
}

namespace {

class DgainInterpose : public vt::ExposureTest {};

TEST_F(DgainInterpose, GainUpdateCallsTheExportedMappingWithTheResidualGain)
{
    struct Case {
        uint32_t again, dgain;
        float threshold;
        uint32_t again_code;
    };
    const Case cases[] = {
        {5000, 300, 3706.88f, 0x4f},
        {232, 128, 231.68f, 0x40},
        {2649, 431, 1853.44f, 0x47},
        {7414, 512, 7413.76f, 0x5f},
        {128, 128, 128.0f, 0x00},
    };
    wdr_pipe(0);
    for (const Case &c : cases) {
        g_seen.clear();
        ae(0).gains_update(0, c.again, c.dgain);
        ASSERT_EQ(g_seen.size(), 1u) << c.again;
        // Single precision, multiplied in this order.
        const float expected = static_cast<float>(c.again) / c.threshold * static_cast<float>(c.dgain) * 0.0078125f;
        EXPECT_EQ(std::memcmp(&g_seen[0], &expected, sizeof expected), 0)
            << c.again << " x " << c.dgain << ": got " << g_seen[0] << " want " << expected;
        EXPECT_EQ(slot(0, 5), c.again_code);
        EXPECT_EQ(slot(0, 3), 0x12u);
        EXPECT_EQ(slot(0, 4), 0x34u);
        EXPECT_EQ(slot(0, 10), 0x12u);
        EXPECT_EQ(slot(0, 11), 0x34u);
        EXPECT_EQ(slot(0, 12), c.again_code);
    }
    // The library's own copy is still what its exported name resolves to in it.
    EXPECT_EQ(lib_.dgain_mapping(1.0f), 0x0080);
}

/*
 * With a digital gain of 128 (a gain of 1) the real gain handed to the mapping
 * is the analogue residual itself, so the mapping sees exactly the quotient
 * the update formed. It must be the single-precision quotient of the request
 * and the step's threshold for every request: every significand a request can
 * have (the requests from 2^23 to 2^24 run through all of them, in the top
 * step), every request up to 2^16 (all steps and the requests below the
 * bottom step), and requests beyond 2^24, which single precision rounds.
 */
const float kThresholds[] = {128.0f, 231.68f, 463.36f, 926.72f, 1853.44f, 3706.88f, 7413.76f};

float reference_residual(uint32_t again)
{
    const float value = static_cast<float>(again);
    size_t row = 0;
    for (size_t r = 1; r < std::size(kThresholds); ++r) {
        if (kThresholds[r] <= value) {
            row = r;
        }
    }
    const float step = kThresholds[row];
    volatile float requested = value < step ? step : value; // divided at run time, in single precision
    return requested / step;
}

struct ResidualSweep {
    uint64_t first, last, stride;
};

TEST_F(DgainInterpose, ResidualIsTheSinglePrecisionQuotientForEveryRequest)
{
    const ResidualSweep sweeps[] = {
        {0, 1u << 16, 1},
        {1u << 23, 1u << 24, 1},
        {(1u << 24) + 1, 0xffffffffu, 65521},
        {0xffffff00u, 0xffffffffu, 1},
    };
    linear_pipe(0);
    g_record_all = false;
    long mismatches = 0;
    std::string first;
    for (const ResidualSweep &sweep : sweeps) {
        for (uint64_t a = sweep.first; a <= sweep.last; a += sweep.stride) {
            const uint32_t again = static_cast<uint32_t>(a);
            const long calls = g_calls;
            ae(0).gains_update(0, again, 128);
            const float want = reference_residual(again);
            if (g_calls != calls + 1 || std::memcmp(&g_last, &want, sizeof want) != 0) {
                if (mismatches++ == 0) {
                    first = std::to_string(again) + ": got " + std::to_string(g_last) + " want " + std::to_string(want);
                }
            }
        }
    }
    g_record_all = true;
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

// The real gain is residual x dgain x 0.0078125, multiplied in that order in
// single precision, for every digital gain up to 2^16 and beyond it, where
// single precision rounds the digital gain too.
TEST_F(DgainInterpose, RealGainIsTheProductInTheStatedOrderForEveryDigitalGain)
{
    const uint32_t requests[] = {0, 128, 232, 1000, 3000, 5000, 7414, (1u << 24) + 3, 0xffffffffu};
    const ResidualSweep sweeps[] = {
        {0, 1u << 16, 1},
        {(1u << 16) + 1, 0xffffffffu, 40009},
    };
    linear_pipe(0);
    g_record_all = false;
    long mismatches = 0;
    std::string first;
    for (uint32_t again : requests) {
        const float residual = reference_residual(again);
        for (const ResidualSweep &sweep : sweeps) {
            for (uint64_t d = sweep.first; d <= sweep.last; d += sweep.stride) {
                const uint32_t dgain = static_cast<uint32_t>(d);
                ae(0).gains_update(0, again, dgain);
                volatile float product = residual * static_cast<float>(dgain);
                const float want = product * 0.0078125f;
                if (std::memcmp(&g_last, &want, sizeof want) != 0 && mismatches++ == 0) {
                    first = std::to_string(again) + " x " + std::to_string(dgain) + ": got " +
                            std::to_string(g_last) + " want " + std::to_string(want);
                }
            }
        }
    }
    g_record_all = true;
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

} // namespace
