// Pipes set up in the two operating modes, and access to what the exposure
// callbacks leave in the pipe's state record.
#ifndef VM415K_TEST_EXPOSURE_FIXTURE_H
#define VM415K_TEST_EXPOSURE_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/lib_fixture.h"

namespace vt {

// The helpers over either fixture (plain, or on the emulated bus).
template <class Base>
class ExposureHelpers : public Base {
protected:
    using Base::ae;
    using Base::isp;
    using Base::lib_;
    using Base::setup_pipe;

    // Registered and initialised: image mode 1, WDR mode 0, frame 2250.
    void linear_pipe(int32_t pipe)
    {
        setup_pipe(pipe);
    }

    // Registered, initialised and switched to 2-to-1 line WDR: image mode 2,
    // frame 4500.
    void wdr_pipe(int32_t pipe)
    {
        setup_pipe(pipe);
        Capture banner;
        ASSERT_EQ(isp(pipe).set_wdr_mode(pipe, 3), 0);
        SnsImageMode req{1920, 1080, 30.0f};
        ASSERT_EQ(isp(pipe).set_image_mode(pipe, &req), 0);
        banner.stop();
        ASSERT_EQ(ctx(pipe)->image_mode, 2);
        ASSERT_EQ(ctx(pipe)->wdr_mode, 3u);
    }

    SnsCtx *ctx(int32_t pipe) const { return lib_.ctx[pipe]; }
    uint32_t slot(int32_t pipe, int n) const { return lib_.ctx[pipe]->regs[0].slots[n].data; }

    // The data of all fifteen slots of the current record.
    std::vector<uint32_t> slot_data(int32_t pipe) const
    {
        std::vector<uint32_t> data;
        for (const SnsRegSlot &s : lib_.ctx[pipe]->regs[0].slots) {
            data.push_back(s.data);
        }
        return data;
    }

    // An AE default record with every byte set to the pattern.
    static AeSnsDefault patterned(uint8_t pattern)
    {
        AeSnsDefault r;
        std::memset(&r, pattern, sizeof r);
        return r;
    }

    /*
     * The module's WDR short-frame limit, read through a probe pipe in WDR
     * mode: its AE default gives 4500 - limit - 13 as the exposure maximum.
     */
    uint32_t short_max_lines(int32_t probe = 3)
    {
        if (ctx(probe) == nullptr) {
            wdr_pipe(probe);
        }
        AeSnsDefault r = patterned(0);
        EXPECT_EQ(ae(probe).get_ae_default(probe, &r), 0);
        return 4500u - 13u - r.int_time_max;
    }

    // The first offset where two records differ, or -1.
    static long first_difference(const void *a, const void *b, size_t size)
    {
        const auto *pa = static_cast<const unsigned char *>(a);
        const auto *pb = static_cast<const unsigned char *>(b);
        for (size_t i = 0; i < size; ++i) {
            if (pa[i] != pb[i]) {
                return static_cast<long>(i);
            }
        }
        return -1;
    }
};

using ExposureTest = ExposureHelpers<LibTest>;

} // namespace vt

#endif
