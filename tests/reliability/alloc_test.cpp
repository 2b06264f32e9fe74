// The library's heap use: one state record per registered pipe, released at
// unregistration, and a failed allocation that leaves the pipe as it was.
// Counts are taken relative to the start of each test, so that the tests
// hold however many of them one process runs.
#include <cstring>

#include "tests/common/lib_fixture.h"
#include "tests/reliability/alloc_hook.h"

namespace {

using vt::Capture;

// Measures the library's heap use as differences from a snapshot, since the hook's counters are
// never reset and keep growing across tests.
class Heap : public vt::LibTest {
protected:
    void SetUp() override
    {
        vt::LibTest::SetUp();
        ASSERT_TRUE(vt::alloc_hook_watch_library("libsns_vm415k"));
        // Taken after the base SetUp and the watch, so earlier library allocations drop out of the
        // differences.
        start_ = vt::alloc_hook_counts();
    }

    long allocated() const { return vt::alloc_hook_counts().allocations - start_.allocations; }
    // Goes negative when the library frees a block it got before the snapshot.
    long live() const { return vt::alloc_hook_counts().live - start_.live; }

    // A whole life of a registered pipe as the platform drives it, with every
    // callback that fills a record, in both modes: none of them allocates.
    void drive_pipe(int32_t pipe)
    {
        isp(pipe).sensor_global_init(pipe);
        // Mode 3 comes first, so the second pass also covers the switch from WDR to linear on the
        // same registration.
        for (uint32_t mode : {3u, 0u}) {
            ASSERT_EQ(isp(pipe).set_wdr_mode(pipe, mode), 0);
            SnsImageMode req{1920, 1080, 30.0f};
            ASSERT_EQ(isp(pipe).set_image_mode(pipe, &req), 0);
            ASSERT_EQ(ae(pipe).get_ae_default(pipe, &ae_default_), 0);
            ae(pipe).fps_set(pipe, 25.0f, &ae_default_);
            ae(pipe).inttime_update(pipe, 2000);
            ae(pipe).gains_update(pipe, 300, 200);
            ASSERT_EQ(isp(pipe).get_isp_default(pipe, &isp_default_), 0);
            ASSERT_EQ(awb(pipe).get_awb_default(pipe, &awb_default_), 0);
            ASSERT_EQ(isp(pipe).get_sns_regs_info(pipe, &regs_), 0);
            isp(pipe).set_pixel_detect(pipe, 0);
        }
    }

    vt::AllocCounts start_ = {};
    AeSnsDefault ae_default_ = {};
    IspSnsDefault isp_default_ = {};
    AwbSnsDefault awb_default_ = {};
    SnsRegsInfo regs_ = {};
};

TEST_F(Heap, FailedAllocationAtRegistrationLeavesThePipeUnregistered)
{
    // One failure is armed after set-up, and the first allocation of the registration uses it up.
    // The test's own allocations come from outside the watched range and can't consume it.
    vt::alloc_hook_fail_next(1);
    Capture cap;
    int32_t status = register_pipe(2);
    cap.stop();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(cap.err(), vt::diag("sensor_ctx_init", 1059, "Isp[2] SnsCtx malloc memory failed!\n"));
    EXPECT_EQ(lib_.ctx[2], nullptr);
    EXPECT_TRUE(sim::platform_calls().empty()) << "nothing is registered without a state record";
    // The next registration allocates and succeeds.
    EXPECT_EQ(register_pipe(2), 0);
    ASSERT_NE(lib_.ctx[2], nullptr);
    EXPECT_EQ(sim::platform_calls().size(), 3u);
    // The refused request isn't counted, because the hook returns null before it reaches the
    // counter.
    EXPECT_EQ(allocated(), 1);
}

TEST_F(Heap, FailedAllocationLeavesTheOtherPipesAsTheyWere)
{
    setup_pipe(0);
    setup_pipe(3);
    SnsCtx *const ctx0 = lib_.ctx[0];
    SnsCtx *const ctx3 = lib_.ctx[3];
    // Copied by value for the memcmp below; the pointers saved above show that the records were
    // not replaced either.
    const SnsCtx before0 = *ctx0;
    const SnsCtx before3 = *ctx3;
    for (int32_t pipe : {1, 2}) {
        vt::alloc_hook_fail_next(1);
        Capture quiet;
        EXPECT_EQ(register_pipe(pipe), -1);
        quiet.stop();
        EXPECT_EQ(lib_.ctx[pipe], nullptr);
    }
    EXPECT_EQ(lib_.ctx[0], ctx0);
    EXPECT_EQ(lib_.ctx[3], ctx3);
    EXPECT_EQ(std::memcmp(ctx0, &before0, sizeof before0), 0);
    EXPECT_EQ(std::memcmp(ctx3, &before3, sizeof before3), 0);
    // Pipes 0 and 3 hold one record each; the two refused registrations add none.
    EXPECT_EQ(live(), 2);
}

TEST_F(Heap, ReRegistrationAllocatesNothingNew)
{
    ASSERT_EQ(register_pipe(0), 0);
    ASSERT_EQ(register_pipe(0), 0);
    // Both calls succeed, yet the second has to make do with the record of the first.
    EXPECT_EQ(allocated(), 1);
}

TEST_F(Heap, TenThousandCyclesPerPipeEndWhereTheyStarted)
{
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(register_pipe(pipe), 0);
            isp(pipe).sensor_global_init(pipe);
            ASSERT_EQ(lib_.obj->unregister_callback(pipe, vt::ae_lib(), vt::awb_lib()), 0);
            sim::platform_reset();
        }
    }
    // Four pipes at 10000 cycles give 40000 allocations, one new record per cycle; live() then
    // shows that as many were freed.
    EXPECT_EQ(allocated(), 4 * 10000);
    EXPECT_EQ(live(), 0);
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        EXPECT_EQ(lib_.ctx[pipe], nullptr);
    }
}

TEST_F(Heap, WholePipeLivesAllocateOnlyTheStateRecord)
{
    constexpr int kCycles = 2500;
    Capture quiet; // the mode banners
    for (int i = 0; i < kCycles; ++i) {
        for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
            ASSERT_EQ(register_pipe(pipe), 0);
            drive_pipe(pipe);
            // Earlier cycles made four records each and this one has made pipe + 1: in cycle 2,
            // pipe 1 expects 8 + 1 + 1 = 10. The check follows drive_pipe, so an allocation by a
            // callback shows at once.
            ASSERT_EQ(allocated(), 4L * i + pipe + 1) << "cycle " << i << ", pipe " << pipe;
        }
        for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
            ASSERT_EQ(lib_.obj->unregister_callback(pipe, vt::ae_lib(), vt::awb_lib()), 0);
        }
        ASSERT_EQ(live(), 0) << "cycle " << i;
        sim::platform_reset();
    }
}

TEST_F(Heap, AFailedUnregistrationKeepsTheRecordAndALaterOneFreesIt)
{
    ASSERT_EQ(register_pipe(3), 0);
    // The failure serves one call: the first unregistration hands back the -5 unchanged, and the
    // second succeeds without anything being cleared in between.
    sim::platform_fail(sim::PlatformFn::AwbUnreg, -5);
    {
        Capture quiet;
        EXPECT_EQ(lib_.obj->unregister_callback(3, vt::ae_lib(), vt::awb_lib()), -5);
    }
    // The record has to outlive the failed call, so that the retry still has something to release.
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(lib_.obj->unregister_callback(3, vt::ae_lib(), vt::awb_lib()), 0);
    EXPECT_EQ(live(), 0);
}

} // namespace
