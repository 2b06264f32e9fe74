// The per-frame path and the default callbacks take nothing from the heap:
// counted by the test host's allocator, which sees every heap call the
// library makes.
#include "tests/common/lib_fixture.h"
#include "tests/perf/perf_frames.h"
#include "tests/reliability/alloc_hook.h"

namespace {

using vt::Capture;

class FrameHeap : public vt::LibTest {
protected:
    void SetUp() override
    {
        vt::LibTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(vt::alloc_hook_watch_library("libsns_vm415k"));
    }

    // A linear pipe and a 2-to-1 line WDR pipe, each with its first
    // collection done, as a running camera has them.
    void two_running_pipes()
    {
        const vt::AllocCounts before = vt::alloc_hook_counts();
        setup_pipe(0);
        setup_pipe(1);
        // The hook does see the library: one state record per pipe.
        ASSERT_EQ(vt::alloc_hook_counts().allocations - before.allocations, 2);
        {
            Capture banners;
            ASSERT_EQ(isp(1).set_wdr_mode(1, 3), 0);
            SnsImageMode req{1920, 1080, 30.0f};
            ASSERT_EQ(isp(1).set_image_mode(1, &req), 0);
        }
        ASSERT_EQ(collect(0, 0).reg_count, 8u);
        ASSERT_EQ(collect(1, 0).reg_count, 15u);
    }
};

TEST_F(FrameHeap, ThousandsOfFramesAndEveryDefaultAllocateAndFreeNothing)
{
    two_running_pipes();
    const vt::AllocCounts before = vt::alloc_hook_counts();
    Capture cap;
    for (int32_t pipe : {0, 1}) {
        EXPECT_EQ(perf::run_frames(isp(pipe), ae(pipe), pipe, 5000), 0);
        EXPECT_EQ(perf::run_defaults(isp(pipe), ae(pipe), awb(pipe), pipe), 0);
    }
    cap.stop();
    const vt::AllocCounts after = vt::alloc_hook_counts();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.frees, before.frees);
    EXPECT_EQ(cap.out() + cap.err(), "") << "nothing printed on the per-frame path";
}

TEST_F(FrameHeap, DefaultsBeforeTheFirstGlobalInitAllocateNothing)
{
    ASSERT_EQ(register_pipe(2), 0);
    const vt::AllocCounts before = vt::alloc_hook_counts();
    EXPECT_EQ(perf::run_defaults(isp(2), ae(2), awb(2), 2), 0);
    EXPECT_EQ(vt::alloc_hook_counts().allocations, before.allocations);
}

} // namespace
