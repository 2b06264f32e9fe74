// The gain update reaches the digital-gain mapping through its exported name:
// this program defines its own, which the library must call instead of its
// built-in copy, with the real gain the update computed.
#include <cstring>
#include <vector>

#include "tests/exposure/exposure_fixture.h"

namespace {

std::vector<float> g_seen;
constexpr int32_t kMarkerCode = 0x1234;

} // namespace

extern "C" int32_t Dgain_mapping_realgain_to_sensorgain(float real_gain)
{
    g_seen.push_back(real_gain);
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

} // namespace
