// The AE default record: every field of the table, and nothing else touched.
#include <cstring>

#include "tests/exposure/exposure_fixture.h"

namespace {

using vt::Capture;

// Each test builds the expected record from a pattern and the set_* helpers below, then compares
// whole records. A field the library fails to write, or one it writes without being listed in a
// helper, therefore shows up as a differing byte.
class AeDefault : public vt::ExposureTest {
protected:
    // Fills a patterned record and checks it byte for byte against the
    // expected one (the same pattern with the table's fields set).
    void expect_record(int32_t pipe, uint8_t pattern, const AeSnsDefault &expected)
    {
        AeSnsDefault r = patterned(pattern);
        Capture cap;
        ASSERT_EQ(ae(pipe).get_ae_default(pipe, &r), 0);
        // The captured texts are filled in only by stop(), so it has to come before they are read.
        cap.stop();
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(cap.out(), "");
        // Yields -1 when the records are equal, otherwise the offset to look up in the table's
        // layout.
        long at = first_difference(&r, &expected, sizeof r);
        EXPECT_EQ(at, -1) << "first differing byte at offset " << at << " (pattern 0x" << std::hex
                          << int(pattern) << ")";
    }
};

// Fields written in both modes.
void set_common(AeSnsDefault &e, uint32_t full_lines_std)
{
    std::memset(e.block_9c, 0, sizeof e.block_9c);
    e.param_02 = 96;
    e.param_03 = 128;
    e.param_04 = 64;
    e.param_0c = 12800;
    e.full_lines_std = full_lines_std;
    e.full_lines_max = 0x7fffe;
    e.int_time_max2 = 0xffff;
    e.again_max = 7414;
    e.again_min = 128;
    e.again_max2 = 7414;
    e.again_min2 = 128;
    // The resolution is 1/128, so a value of 128 is a gain of 1 and a dgain_max of 512 is a gain
    // of 4.
    e.again_res_mode = 1;
    e.again_res = 0.0078125f;
    e.dgain_max = 512;
    e.dgain_min = 128;
    e.dgain_max2 = 512;
    e.dgain_min2 = 128;
    e.dgain_res_mode = 1;
    e.dgain_res = 0.0078125f;
    e.param_84 = 512;
    e.param_88 = 256;
    e.param_8c = 8;
    e.param_1a0 = 0;
    e.param_1a4 = 0;
    e.param_de4 = 9;
    e.param_de8 = 5;
}

// Kept apart from set_common because a pipe that has not been set up leaves these three fields
// untouched.
void set_int_time_res(AeSnsDefault &e, float res)
{
    e.int_time_res_mode = 1;
    e.int_time_res = res;
    e.int_time_res_aux = 0;
}

// The maximum is the frame less a margin of 8: 2250 - 8 = 2242. The caller passes it in, since a
// zero frame gives 0 instead.
void set_linear(AeSnsDefault &e, uint32_t int_time_max)
{
    e.param_00 = 13;
    e.param_01 = 40;
    e.int_time_max = int_time_max;
    e.int_time_min = 2;
    e.int_time_min2 = 2;
    e.param_dec = 0;
}

void set_wdr(AeSnsDefault &e, uint32_t int_time_max, bool fswdr_long_only)
{
    e.param_00 = 12;
    e.param_01 = 24;
    e.int_time_max = int_time_max;
    e.int_time_min = 1;
    e.int_time_min2 = 1;
    // With the long frame only, param_dec is cleared and the six fields below must still hold the
    // pattern, so they are left out of the expected record.
    if (fswdr_long_only) {
        e.param_dec = 0;
        return;
    }
    e.param_dec = 1;
    e.param_df4 = 1024;
    e.param_df8 = 1024;
    e.param_5b0 = 0;
    e.param_5b4 = 1024;
    e.param_5b8 = 64;
    e.param_5bc = 64;
}

// The two patterns are bitwise complements. A written byte that happens to equal one of them
// cannot equal the other, so no stray write hides in both passes.
const uint8_t kPatterns[] = {0xa5, 0x5a};

TEST_F(AeDefault, LinearModeFillsTheTableAndKeepsEveryOtherByte)
{
    linear_pipe(0);
    for (uint8_t p : kPatterns) {
        AeSnsDefault e = patterned(p);
        set_common(e, 2250);
        set_int_time_res(e, 1.0f);
        set_linear(e, 2242);
        // Half a second at 30 frames a second is 15 frames: 2250 x 15 = 33750.
        e.lines_per_500ms = 33750;
        e.ae_init_value = 148859;
        expect_record(0, p, e);
    }
    // The call also stores the standard frame in the pipe's state, not just in the record.
    EXPECT_EQ(ctx(0)->full_lines_std, 2250u);
}

TEST_F(AeDefault, WdrModeFollowsTheFswdrMode)
{
    struct Case {
        int32_t fswdr_mode;
        bool long_only;
    };
    // Only mode 1 drops the six FSWDR fields; any other value acts like 0.
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}, {7, false}};
    // The pipe is set up once for all cases, so the step from mode 1 to mode 2 also shows that the
    // FSWDR fields come back.
    wdr_pipe(1);
    for (const Case &c : cases) {
        AeFswdrAttr attr{c.fswdr_mode};
        ae(1).ae_fswdr_attr_set(1, &attr);
        for (uint8_t p : kPatterns) {
            AeSnsDefault e = patterned(p);
            set_common(e, 4500);
            set_int_time_res(e, 2.0f);
            set_wdr(e, 4215, c.long_only); // 4500 - 272 - 13
            // 15 frames of 4500 lines, twice the linear figure.
            e.lines_per_500ms = 67500;
            e.ae_init_value = 148859;
            SCOPED_TRACE("fswdr mode " + std::to_string(c.fswdr_mode));
            expect_record(1, p, e);
        }
    }
    EXPECT_EQ(ctx(1)->full_lines_std, 4500u);
}

TEST_F(AeDefault, FswdrModeIsKeptPerPipe)
{
    wdr_pipe(0);
    wdr_pipe(1);
    AeFswdrAttr attr{1};
    // Only pipe 1 changes mode; pipe 0 must still behave as in mode 0.
    ae(1).ae_fswdr_attr_set(1, &attr);
    AeSnsDefault r0 = patterned(0xa5), r1 = patterned(0xa5);
    ASSERT_EQ(ae(0).get_ae_default(0, &r0), 0);
    ASSERT_EQ(ae(1).get_ae_default(1, &r1), 0);
    EXPECT_EQ(r0.param_dec, 1u);
    EXPECT_EQ(r0.param_df4, 1024u);
    EXPECT_EQ(r1.param_dec, 0u);
    // Four untouched pattern bytes, read as one 32-bit field.
    EXPECT_EQ(r1.param_df4, 0xa5a5a5a5u);
}

TEST_F(AeDefault, WdrMaximumFollowsTheShortFrameLimitOfTheLastFrameRate)
{
    wdr_pipe(0);
    AeSnsDefault ae_rec = patterned(0);
    // Half of 30 frames a second doubles the frame from 4500 to 9000. The short frame's limit
    // doubles with it, from 272 to 544, and the later call for defaults keeps that limit while it
    // puts the standard frame back to 4500.
    ae(0).fps_set(0, 15.0f, &ae_rec);
    ASSERT_EQ(ctx(0)->full_lines_std, 9000u);
    AeSnsDefault r = patterned(0xa5);
    ASSERT_EQ(ae(0).get_ae_default(0, &r), 0);
    EXPECT_EQ(r.int_time_max, 3943u); // 4500 - 544 - 13
    EXPECT_EQ(r.full_lines_std, 4500u);
    EXPECT_EQ(ctx(0)->full_lines_std, 4500u);
    // The current frame and its registers stay as the frame rate set them.
    EXPECT_EQ(ctx(0)->full_lines, 9000u);
    // Together the two slots read 0x1194, which is 4500: half of the 9000 half-lines in
    // full_lines.
    EXPECT_EQ(slot(0, 6), 0x11u);
    EXPECT_EQ(slot(0, 7), 0x94u);
}

TEST_F(AeDefault, HostStartValuesAreTakenUnchanged)
{
    struct Case {
        bool wdr;
        uint32_t ae_init;
        uint32_t lines_500ms;
        uint32_t want_ae_init;
        uint32_t want_lines_500ms;
    };
    // Zero means the host gave no value and the driver's default applies, separately for each
    // field. Any other value passes through without clamping, even 0xffffffff.
    const Case cases[] = {
        {false, 0, 30000, 148859, 30000},
        {false, 1, 0, 1, 33750},
        {true, 0, 30000, 148859, 30000},
        {true, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
        {true, 0, 0, 148859, 67500},
    };
    for (const Case &c : cases) {
        // A fresh load keeps one case's start values from reaching the next. They are set before
        // the pipe is set up.
        reload();
        SnsInitAttr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.ae_init_value = c.ae_init;
        attr.lines_per_500ms = c.lines_500ms;
        ASSERT_EQ(lib_.obj->set_init(2, &attr), 0);
        if (c.wdr) {
            wdr_pipe(2);
        } else {
            linear_pipe(2);
        }
        AeSnsDefault r = patterned(0xa5);
        ASSERT_EQ(ae(2).get_ae_default(2, &r), 0);
        EXPECT_EQ(r.ae_init_value, c.want_ae_init) << "wdr " << c.wdr << " ae_init " << c.ae_init;
        EXPECT_EQ(r.lines_per_500ms, c.want_lines_500ms) << "wdr " << c.wdr << " lines " << c.lines_500ms;
    }
}

TEST_F(AeDefault, PipeNotSetUpGivesAZeroFrameAndNoExposure)
{
    // Registered but before sensor_global_init: image mode 0.
    ASSERT_EQ(register_pipe(0), 0);
    // A value the call must overwrite, so that the zero checked at the end is known to come from
    // it.
    ctx(0)->full_lines_std = 1234;
    for (uint8_t p : kPatterns) {
        AeSnsDefault e = patterned(p);
        set_common(e, 0);
        // A zero frame leaves no room for an exposure: the maximum is 0. It
        // used to be 0 - 8 wrapped round to 4294967288, an exposure the AE
        // library would take for real.
        set_linear(e, 0);
        e.lines_per_500ms = 0;
        e.ae_init_value = 148859;
        expect_record(0, p, e); // the exposure-resolution fields keep the pattern
    }
    EXPECT_EQ(ctx(0)->full_lines_std, 0u);
}

// Wherever the exposure maximum is formed from a frame too short for the
// margin (and in WDR the short frame's limit), it is 0, never a difference
// wrapped round. The frames come from a pipe not yet set up (frame 0) and
// from the slow frame rate (frames down to 8 half-lines).
TEST_F(AeDefault, ExposureMaximumOfAFrameWithNoRoomIsZero)
{
    enum Via { kAeDefault, kSlowFrameRate };
    struct Case {
        const char *what;
        bool wdr;
        Via via;
        uint32_t request; // half-lines asked of the slow frame rate
        uint32_t int_time_max;
    };
    // The slow frame is the request plus 8, and a request of 1 still gives 8. Linear then takes
    // off 8, so a frame of 10 leaves 2. WDR takes off 272 + 13 = 285, so 284 gives 0 and 286 gives
    // 1, the two sides of the limit.
    const Case cases[] = {
        {"linear, not set up", false, kAeDefault, 0, 0},
        {"WDR mode only, not set up", true, kAeDefault, 0, 0},
        {"linear, slow 0: frame 8", false, kSlowFrameRate, 0, 0},
        {"linear, slow 1: frame 8", false, kSlowFrameRate, 1, 0},
        {"linear, slow 2: frame 10", false, kSlowFrameRate, 2, 2},
        {"WDR, slow 200: frame 208", true, kSlowFrameRate, 200, 0},
        {"WDR, slow 276: frame 284", true, kSlowFrameRate, 276, 0},
        {"WDR, slow 278: frame 286", true, kSlowFrameRate, 278, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        // The pattern makes a maximum that was never written fail the check, even where 0 is
        // expected.
        AeSnsDefault r = patterned(0xa5);
        if (c.via == kAeDefault) {
            ASSERT_EQ(register_pipe(0), 0);
            if (c.wdr) {
                Capture banner;
                // Selects WDR without sensor_global_init, so the mode is set while the frame is
                // still 0.
                ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
            }
            ASSERT_EQ(ae(0).get_ae_default(0, &r), 0);
        } else {
            if (c.wdr) {
                wdr_pipe(0);
            } else {
                linear_pipe(0);
            }
            ae(0).slow_framerate_set(0, c.request, &r);
        }
        EXPECT_EQ(r.int_time_max, c.int_time_max);
    }
}

TEST_F(AeDefault, NullRecordOrMissingStateReportsAndChangesNothing)
{
    linear_pipe(0);
    ctx(0)->full_lines_std = 777;
    struct Case {
        int32_t pipe;
        bool null_record;
        int line;
    };
    // The expected line tells which check fired. The record is tested before the state, so the
    // last case, which lacks both, reports 152. Pipes 4 and -1 are reported like a pipe with no
    // state.
    const Case cases[] = {{0, true, 152}, {1, false, 154}, {4, false, 154}, {-1, false, 154}, {1, true, 152}};
    for (const Case &c : cases) {
        AeSnsDefault r = patterned(0xa5);
        const AeSnsDefault before = r;
        Capture cap;
        // Goes through pipe 0's table whatever the case, since pipe 1 was never registered and 4
        // and -1 serve only as arguments.
        int32_t status = ae(0).get_ae_default(c.pipe, c.null_record ? nullptr : &r);
        cap.stop();
        EXPECT_EQ(status, static_cast<int32_t>(0xA01C8006u)) << "pipe " << c.pipe;
        EXPECT_EQ(cap.err(), vt::null_diag("cmos_get_ae_default", c.line)) << "pipe " << c.pipe;
        EXPECT_EQ(first_difference(&r, &before, sizeof r), -1);
    }
    // The one pipe that does have state must not be altered by the failed calls either.
    EXPECT_EQ(ctx(0)->full_lines_std, 777u);
}

} // namespace
