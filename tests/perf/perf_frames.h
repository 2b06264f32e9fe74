// The per-frame work of the platform and its default requests, as the tests
// of this folder drive them: the AE loop's exposure and gain updates with the
// gain quantisation, the firmware's collection, and every default callback.
#ifndef VM415K_TEST_PERF_FRAMES_H
#define VM415K_TEST_PERF_FRAMES_H

#include <cstdint>
#include <cstring>

#include "vm415k/sns_vm415k.h"

namespace perf {

// Runs 'frames' frames on a pipe; the exposure and gains move every frame so
// that the collection has changed slots to mark. Returns how many calls
// failed (a status other than 0).
inline int run_frames(const IspSnsCallbacks &isp, const AeSnsCallbacks &ae, int32_t pipe, int frames)
{
    int failed = 0;
    SnsRegsInfo out;
    std::memset(&out, 0, sizeof out);
    for (int f = 0; f < frames; ++f) {
        const uint32_t k = static_cast<uint32_t>(f);
        ae.inttime_update(pipe, 200u + 37u * (k % 50u));
        ae.inttime_update(pipe, 1500u + 91u * (k % 20u));
        int32_t again = static_cast<int32_t>(1024u + 300u * (k % 40u));
        uint32_t again_code = 0;
        ae.again_calc_table(pipe, &again, &again_code);
        uint32_t dgain = 1024u + 512u * (k % 8u);
        uint32_t dgain_code = 0;
        ae.dgain_calc_table(pipe, &dgain, &dgain_code);
        ae.gains_update(pipe, 128u + 97u * (k % 70u), 128u + 3u * (k % 100u));
        out.diff_only = 1;
        failed += isp.get_sns_regs_info(pipe, &out) != 0 ? 1 : 0;
    }
    return failed;
}

// Every default callback once, with fresh records; returns the failures.
inline int run_defaults(const IspSnsCallbacks &isp, const AeSnsCallbacks &ae, const AwbSnsCallbacks &awb,
                        int32_t pipe)
{
    static AeSnsDefault ae_rec;
    static IspSnsDefault isp_rec;
    static IspBlackLevel black;
    static AwbSnsDefault awb_rec;
    int failed = 0;
    failed += ae.get_ae_default(pipe, &ae_rec) != 0 ? 1 : 0;
    failed += isp.get_isp_default(pipe, &isp_rec) != 0 ? 1 : 0;
    failed += isp.get_isp_black_level(pipe, &black) != 0 ? 1 : 0;
    failed += awb.get_awb_default(pipe, &awb_rec) != 0 ? 1 : 0;
    return failed;
}

} // namespace perf

#endif
