// The library's heap use: one state record per registered pipe, released at
// unregistration, and a failed allocation that leaves the pipe as it was.
#include "tests/common/lib_fixture.h"
#include "tests/reliability/alloc_hook.h"

namespace {

using vt::Capture;

class Heap : public vt::LibTest {
protected:
    void SetUp() override
    {
        vt::LibTest::SetUp();
        ASSERT_TRUE(vt::alloc_hook_watch_library("libsns_vm415k"));
    }
};

TEST_F(Heap, FailedAllocationAtRegistrationLeavesThePipeUnregistered)
{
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
    EXPECT_EQ(vt::alloc_hook_counts().allocations, 1);
}

TEST_F(Heap, ReRegistrationAllocatesNothingNew)
{
    ASSERT_EQ(register_pipe(0), 0);
    ASSERT_EQ(register_pipe(0), 0);
    EXPECT_EQ(vt::alloc_hook_counts().allocations, 1);
}

TEST_F(Heap, TenThousandCyclesPerPipeEndWhereTheyStarted)
{
    const vt::AllocCounts before = vt::alloc_hook_counts();
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(register_pipe(pipe), 0);
            isp(pipe).sensor_global_init(pipe);
            ASSERT_EQ(lib_.obj->unregister_callback(pipe, vt::ae_lib(), vt::awb_lib()), 0);
            sim::platform_reset();
        }
    }
    const vt::AllocCounts after = vt::alloc_hook_counts();
    EXPECT_EQ(after.allocations - before.allocations, 4 * 10000);
    EXPECT_EQ(after.live, before.live);
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        EXPECT_EQ(lib_.ctx[pipe], nullptr);
    }
}

TEST_F(Heap, AFailedUnregistrationKeepsTheRecordAndALaterOneFreesIt)
{
    ASSERT_EQ(register_pipe(3), 0);
    sim::platform_fail(sim::PlatformFn::AwbUnreg, -5);
    {
        Capture quiet;
        EXPECT_EQ(lib_.obj->unregister_callback(3, vt::ae_lib(), vt::awb_lib()), -5);
    }
    EXPECT_EQ(vt::alloc_hook_counts().live, 1);
    EXPECT_EQ(lib_.obj->unregister_callback(3, vt::ae_lib(), vt::awb_lib()), 0);
    EXPECT_EQ(vt::alloc_hook_counts().live, 0);
}

} // namespace
