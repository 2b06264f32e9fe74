// The ISP default record and the black level, as the firmware receives them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "tests/pipeline_defaults/pipeline_fixture.h"

namespace {

using pd::kStale;
using vt::Capture;
using vt::null_diag;

constexpr size_t kSlots = 17;
constexpr size_t kPtrArea = offsetof(IspSnsDefault, tuning_ptr);
// The pointers hold load addresses that cannot be written down in advance, so this range is left
// out of the byte comparison and tested slot by slot instead.
constexpr size_t kPtrAreaEnd = kPtrArea + kSlots * sizeof(void *);

// One fixed field of the record: where the header puts it, where the
// platform's 32-bit layout has it, and its value.
struct Field {
    const char *name;
    // The offset comes from the compiler in use and may differ on a 64-bit host, where pointers
    // are wider. offset32 is the platform's figure and is compared only in a build with 4-byte
    // pointers.
    size_t offset;
    size_t offset32;
    size_t bytes;
    uint32_t value;
};

// Takes name, offset and width from the struct itself, so only the platform offset and the value
// are typed by hand. The name is kept as text for failure messages.
#define FIELD(f, off32, v) Field{#f, offsetof(IspSnsDefault, f), off32, sizeof(IspSnsDefault::f), v}

// Every field that is the same in both modes, except the flags, the image
// mode and the 12-byte block.
const Field kFixedFields[] = {
    FIELD(sensor_id, 688, 52030), FIELD(param_2b8, 696, 1),   FIELD(sample_bits, 700, 10),
    FIELD(param_2bd, 701, 0),     FIELD(param_2be, 702, 1),   FIELD(param_2bf, 703, 2),
    FIELD(param_2c0, 704, 1),     FIELD(param_2c4, 708, 2),   FIELD(param_2c6, 710, 2),
    FIELD(sample_max, 712, 1023), FIELD(param_2cc, 716, 1),   FIELD(param_2d0, 720, 1),
    FIELD(param_2d4, 724, 1),     FIELD(param_2d8, 728, 1),   FIELD(param_2dc, 732, 2),
    FIELD(param_2de, 734, 2),     FIELD(param_2e0, 736, 0),   FIELD(param_2e1, 737, 1),
    FIELD(param_2e2, 738, 1),     FIELD(param_2e3, 739, 2),
};
#undef FIELD

// The whole record as it must come back, apart from the seventeen pointers.
std::vector<uint8_t> expected_record(uint8_t image_mode, bool wdr)
{
    // Starting from zeros makes padding and unlisted fields part of the expectation: a byte the
    // library leaves stale shows as a difference.
    std::vector<uint8_t> img(sizeof(IspSnsDefault), 0);
    pd::put_le(img, 0, 1, 0x7B);
    pd::put_le(img, 1, 1, 0x6F);
    pd::put_le(img, 2, 1, 0x00);
    for (const Field &f : kFixedFields) {
        pd::put_le(img, f.offset, f.bytes, f.value);
    }
    pd::put_le(img, offsetof(IspSnsDefault, image_mode), 1, image_mode);
    const size_t p2e4 = offsetof(IspSnsDefault, param_2e4);
    const uint16_t block[6] = {378, 256, 430, 439, 256, 439};
    for (size_t i = 0; i < 6; ++i) {
        pd::put_le(img, p2e4 + 2 * i, 2, block[i]);
    }
    // Apart from the image mode and the pointers, this is the one value that depends on the WDR
    // mode.
    pd::put_le(img, offsetof(IspSnsDefault, param_2f0), 4, wdr ? 256 : 0);

    // The coefficient table: five entries in use, room for fifty.
    const size_t coef = offsetof(IspSnsDefault, coef_table);
    const char *entries[5][3] = {
        {"100", "0.060231", "0.233816"}, {"200", "0.113017", "0.44975"},  {"400", "0.212748", "0.937471"},
        {"800", "0.354252", "2.216004"}, {"1600", "0.65729", "4.290183"},
    };
    pd::put_le(img, coef, 4, 5);
    for (size_t i = 0; i < 5; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            // Each entry is three floats, 12 bytes, after the 4-byte count, so entry 4 starts 52
            // bytes into the table. Converting from decimal text straight to float rounds once,
            // which matters because the bytes are compared exactly. The unused entries stay zero.
            pd::put_f32(img, coef + 4 + 12 * i + 4 * j, std::strtof(entries[i][j], nullptr));
        }
    }
    return img;
}

// Offsets (outside the pointer area) where the record differs from the image.
std::vector<size_t> wrong_bytes(const IspSnsDefault &rec, const std::vector<uint8_t> &img)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&rec);
    std::vector<size_t> out;
    for (size_t i = 0; i < sizeof rec; ++i) {
        if ((i < kPtrArea || i >= kPtrAreaEnd) && p[i] != img[i]) {
            out.push_back(i);
        }
    }
    return out;
}

// Returns the empty slots as a set, so one comparison catches both a pointer that is missing and
// one that should not be there.
std::set<size_t> null_slots(const IspSnsDefault &rec)
{
    std::set<size_t> out;
    for (size_t k = 0; k < kSlots; ++k) {
        if (rec.tuning_ptr[k] == nullptr) {
            out.insert(k);
        }
    }
    return out;
}

// These slots must hold the same address in both modes. Slots 12 and 13 are empty in both, and the
// others have to change with the mode.
const std::set<size_t> kCommonSlots = {6, 7, 11, 14};

class IspDefault : public pd::PipelineTest {};

TEST_F(IspDefault, PlatformLayoutOfTheRecord)
{
    if (sizeof(void *) != 4) {
        GTEST_SKIP() << "the platform's layout needs 4-byte pointers";
    }
    EXPECT_EQ(sizeof(IspSnsDefault), 768u);
    // Seventeen 4-byte pointers from offset 8 end at 8 + 17 x 4 = 76, where the coefficient table
    // begins.
    EXPECT_EQ(offsetof(IspSnsDefault, tuning_ptr), 8u);
    EXPECT_EQ(offsetof(IspSnsDefault, coef_table), 76u);
    EXPECT_EQ(offsetof(IspSnsDefault, image_mode), 692u);
    EXPECT_EQ(offsetof(IspSnsDefault, param_2e4), 740u);
    EXPECT_EQ(offsetof(IspSnsDefault, param_2f0), 752u);
    for (const Field &f : kFixedFields) {
        EXPECT_EQ(f.offset, f.offset32) << f.name;
    }
}

TEST_F(IspDefault, LinearRecordInAStaleBuffer)
{
    linear_pipe(0);
    const IspSnsDefault rec = isp_default(0);
    EXPECT_EQ(wrong_bytes(rec, expected_record(1, false)), std::vector<size_t>{})
        << "every byte the record does not list must be 0";
    // Slot 2 is empty in linear mode only; the WDR record fills it.
    EXPECT_EQ(null_slots(rec), (std::set<size_t>{2, 12, 13}));
    EXPECT_EQ(pd::le32(&rec, offsetof(IspSnsDefault, sensor_id)), 52030u);
}

TEST_F(IspDefault, WdrRecordSwitchesTheModeBlocks)
{
    linear_pipe(0);
    const IspSnsDefault lin = isp_default(0);
    wdr_pipe(1);
    const IspSnsDefault wdr = isp_default(1);

    EXPECT_EQ(wrong_bytes(wdr, expected_record(2, true)), std::vector<size_t>{});
    EXPECT_EQ(null_slots(wdr), (std::set<size_t>{12, 13}));
    for (size_t k = 0; k < kSlots; ++k) {
        if (k == 12 || k == 13) {
            continue;
        }
        if (kCommonSlots.count(k) != 0) {
            EXPECT_EQ(wdr.tuning_ptr[k], lin.tuning_ptr[k]) << "common slot " << k;
        } else {
            // For slot 2 the linear side is null, so the inequality also requires the WDR record
            // to supply an address there.
            EXPECT_NE(wdr.tuning_ptr[k], lin.tuning_ptr[k]) << "mode slot " << k;
        }
    }
    // Every address appears once per record, except the two empty slots.
    std::set<const void *> distinct(std::begin(wdr.tuning_ptr), std::end(wdr.tuning_ptr));
    // Fifteen different addresses plus the null shared by slots 12 and 13 make 16. A block used
    // for two slots would lower the count.
    EXPECT_EQ(distinct.size(), 16u);
}

TEST_F(IspDefault, RecordFollowsTheModesAtTheTimeOfTheCall)
{
    ASSERT_EQ(register_pipe(0), 0);
    SnsCtx *ctx = lib_.ctx[0];
    // The pipe is registered but not yet initialised at this point, so the record has to be built
    // from a fresh state record.
    const IspSnsDefault before_init = isp_default(0);
    EXPECT_EQ(wrong_bytes(before_init, expected_record(0, false)), std::vector<size_t>{})
        << "before sensor_global_init: linear blocks, image mode 0";
    EXPECT_EQ(null_slots(before_init), (std::set<size_t>{2, 12, 13}));

    isp(0).sensor_global_init(0);
    const IspSnsDefault lin = isp_default(0);
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
    }
    // WDR blocks from the next call on, while the image mode stays 1 until it is set.
    const IspSnsDefault wdr_mode1 = isp_default(0);
    // Image mode 1 together with the WDR values shows that the two settings are read separately:
    // the image mode is copied, while the WDR mode alone picks the blocks.
    EXPECT_EQ(wrong_bytes(wdr_mode1, expected_record(1, true)), std::vector<size_t>{});
    EXPECT_NE(wdr_mode1.tuning_ptr[2], nullptr);
    EXPECT_NE(wdr_mode1.tuning_ptr[0], lin.tuning_ptr[0]);

    // Any WDR mode other than 3 counts as linear; the image mode is copied whatever it holds.
    struct Case {
        uint32_t wdr_mode;
        uint8_t image_mode;
        bool wdr;
    };
    for (const Case c : {Case{1, 0xEE, false}, Case{2, 7, false}, Case{0xFFFFFFFFu, 2, false}, Case{3, 0, true}}) {
        // Both modes are set directly in the state record to give the callback combinations such
        // as image mode 0xEE, and every call must follow the values of that moment.
        ctx->wdr_mode = c.wdr_mode;
        ctx->image_mode = c.image_mode;
        const IspSnsDefault rec = isp_default(0);
        EXPECT_EQ(wrong_bytes(rec, expected_record(c.image_mode, c.wdr)), std::vector<size_t>{})
            << "wdr_mode " << c.wdr_mode;
        for (size_t k = 0; k < kSlots; ++k) {
            // The slots are compared with the records taken earlier in this test, so a mode must
            // return the same addresses each time it is selected.
            EXPECT_EQ(rec.tuning_ptr[k], (c.wdr ? wdr_mode1 : lin).tuning_ptr[k]) << "slot " << k;
        }
    }
}

TEST_F(IspDefault, BlocksAreSharedByAllPipesAndStable)
{
    linear_pipe(0);
    linear_pipe(3);
    const IspSnsDefault a = isp_default(0);
    const IspSnsDefault b = isp_default(3);
    const IspSnsDefault again = isp_default(0);
    // Equal pointer arrays mean that pipes share the blocks rather than getting copies, so whoever
    // holds a record must not treat the blocks as belonging to one pipe.
    EXPECT_EQ(std::memcmp(a.tuning_ptr, b.tuning_ptr, sizeof a.tuning_ptr), 0);
    EXPECT_EQ(std::memcmp(a.tuning_ptr, again.tuning_ptr, sizeof a.tuning_ptr), 0);
    // Filling a record changes nothing in the pipe's state.
    EXPECT_EQ(lib_.ctx[0]->wdr_mode, 0u);
    EXPECT_EQ(lib_.ctx[0]->image_mode, 1);
}

TEST_F(IspDefault, RefusedCallsLeaveTheRecordAlone)
{
    linear_pipe(0);
    struct Case {
        int32_t pipe;
        bool null_record;
        // The source line expected in the diagnostic. It tells the null-record check, 638, from
        // the missing-state check, 640, and has to follow when those checks move in
        // cmos_get_isp_default.
        int line;
    };
    // Pipe 1 is not registered; -1 and 4 have no state record either. A null
    // record is reported before a missing state record.
    for (const Case c : {Case{0, true, 638}, Case{1, true, 638}, Case{1, false, 640}, Case{-1, false, 640},
                         Case{4, false, 640}, Case{4, true, 638}}) {
        IspSnsDefault rec;
        std::memset(&rec, kStale, sizeof rec);
        Capture cap;
        // Pipe 0 is the only one registered here, so its callback is used for every case and the
        // pipe argument alone varies.
        const int32_t rc = isp(0).get_isp_default(c.pipe, c.null_record ? nullptr : &rec);
        cap.stop();
        EXPECT_EQ(rc, SNS_ERR_NULL_PTR) << "pipe " << c.pipe;
        EXPECT_EQ(cap.err(), null_diag("cmos_get_isp_default", c.line)) << "pipe " << c.pipe;
        EXPECT_EQ(cap.out(), "");
        std::vector<uint8_t> stale(sizeof rec, kStale);
        // Nothing was filled in, so the pointer area and padding can be compared too: the whole
        // record must still hold the stale pattern.
        EXPECT_EQ(std::memcmp(&rec, stale.data(), sizeof rec), 0) << "pipe " << c.pipe;
    }
}

// ---- black level -------------------------------------------------------------

class BlackLevel : public pd::PipelineTest {
protected:
    // A caller's buffer larger than the 12 bytes the library owns.
    static constexpr size_t kBuffer = 32;
    // Stops the capture before returning, so the caller can read the printed text as soon as the
    // status is known.
    int32_t call(int32_t pipe, uint8_t *buf, Capture &cap)
    {
        const int32_t rc = isp(0).get_isp_black_level(pipe, reinterpret_cast<IspBlackLevel *>(buf));
        cap.stop();
        return rc;
    }
};

TEST_F(BlackLevel, WritesExactlyTwelveBytesInBothModes)
{
    linear_pipe(0);
    wdr_pipe(2);
    // 259 is 0x0103, stored low byte first as 03 01. The record is four zero bytes followed by
    // that value four times, 4 + 4 x 2 = 12 bytes.
    const uint8_t want[12] = {0, 0, 0, 0, 0x03, 0x01, 0x03, 0x01, 0x03, 0x01, 0x03, 0x01}; // 0, then 259 x4
    for (int32_t pipe : {0, 2}) {
        // The alignment is needed because the byte buffer is passed on as an IspBlackLevel. The 20
        // bytes after the record act as a guard zone that shows a write running too far.
        alignas(4) uint8_t buf[kBuffer];
        std::memset(buf, kStale, sizeof buf);
        Capture cap;
        EXPECT_EQ(call(pipe, buf, cap), 0);
        EXPECT_EQ(cap.err(), "");
        EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0) << "pipe " << pipe;
        for (size_t i = sizeof want; i < kBuffer; ++i) {
            EXPECT_EQ(buf[i], kStale) << "byte " << i << " belongs to the firmware";
        }
    }
}

TEST_F(BlackLevel, RefusedCallsWriteNothing)
{
    linear_pipe(0);
    struct Case {
        int32_t pipe;
        bool null_record;
        int line;
    };
    // Pipe 1 with a null record expects 758, not 760, which fixes the order of the two checks: the
    // record pointer first, then the pipe's state.
    for (const Case c : {Case{0, true, 758}, Case{1, true, 758}, Case{1, false, 760}, Case{-1, false, 760},
                         Case{4, false, 760}}) {
        alignas(4) uint8_t buf[kBuffer];
        std::memset(buf, kStale, sizeof buf);
        Capture cap;
        EXPECT_EQ(call(c.pipe, c.null_record ? nullptr : buf, cap), SNS_ERR_NULL_PTR);
        EXPECT_EQ(cap.err(), null_diag("cmos_get_isp_black_level", c.line)) << "pipe " << c.pipe;
        EXPECT_EQ(cap.out(), "");
        for (size_t i = 0; i < kBuffer; ++i) {
            // ASSERT rather than EXPECT ends the test at the first changed byte instead of
            // reporting up to 32 of them for a single stray write.
            ASSERT_EQ(buf[i], kStale) << "pipe " << c.pipe << " byte " << i;
        }
    }
}

} // namespace
