// Registration of pipes with the platform, and the host's per-pipe values.
#include <cstring>

#include "tests/common/lib_fixture.h"

namespace {

using sim::PlatformFn;
using vt::Capture;

class Registration : public vt::LibTest {};

TEST_F(Registration, HandsThreeTablesToThePlatformInOrder)
{
    ASSERT_EQ(register_pipe(2), 0);
    const auto &calls = sim::platform_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].fn, PlatformFn::IspReg);
    EXPECT_EQ(calls[1].fn, PlatformFn::AeReg);
    EXPECT_EQ(calls[2].fn, PlatformFn::AwbReg);
    for (const auto &c : calls) {
        EXPECT_EQ(c.pipe, 2);
        EXPECT_EQ(c.sensor_id, 52030u);
    }
    EXPECT_EQ(calls[1].lib, vt::ae_lib());
    EXPECT_EQ(calls[2].lib, vt::awb_lib());
    ASSERT_NE(lib_.ctx[2], nullptr);
    const auto &t = sim::platform_pipe(2);
    // Every ISP and AE entry is filled; the AWB table's second entry is empty.
    const void *const *isp_entries = reinterpret_cast<const void *const *>(&t.isp_cb);
    for (size_t i = 0; i < sizeof t.isp_cb / sizeof(void *); ++i) {
        EXPECT_NE(isp_entries[i], nullptr) << "ISP slot " << i;
    }
    const void *const *ae_entries = reinterpret_cast<const void *const *>(&t.ae_cb);
    for (size_t i = 0; i < sizeof t.ae_cb / sizeof(void *); ++i) {
        EXPECT_NE(ae_entries[i], nullptr) << "AE slot " << i;
    }
    EXPECT_NE(t.awb_cb.get_awb_default, nullptr);
    EXPECT_EQ(t.awb_cb.reserved_1, nullptr);
}
}
