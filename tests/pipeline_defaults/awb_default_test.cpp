// The AWB default record: calibration, colour matrices by mode, start values by pipe.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/pipeline_defaults/pipeline_fixture.h"

namespace {

using pd::kStale;
using vt::Capture;
using vt::null_diag;

constexpr size_t kRecord = 232;

// Coefficients are stored row by row in units of 1/256, so each row sums to 256. In the first
// linear entry 455 - 185 - 14 = 256. The tables hold plain signed numbers; the encoding is applied
// when the image is built.
struct Matrix {
    int temp;
    int m[9]; // ignored for identity entries
    bool identity;
};

const Matrix kLinear[7] = {
    {6500, {455, -185, -14, -34, 321, -31, 28, -149, 377}, false},
    {5000, {448, -149, -43, -72, 350, -22, 26, -170, 400}, false},
    {3800, {520, -267, 3, -59, 322, -7, 24, -212, 444}, false},
    {2800, {479, -203, -20, -72, 330, -2, 59, -286, 483}, false},
    {1600, {}, true},
    {1400, {}, true},
    {1000, {}, true},
};
// WDR has three measured entries and four identity ones, against four and three in linear mode.
// The count written at offset 64 follows this split, so the two must change together.
const Matrix kWdr[7] = {
    {4900, {387, -115, -16, -98, 397, -43, -24, -169, 449}, false},
    {3850, {397, -140, -1, -110, 382, -16, -13, -223, 492}, false},
    {2650, {535, -275, -4, -108, 384, -20, -10, -217, 483}, false},
    {2100, {}, true},
    {1600, {}, true},
    {1400, {}, true},
    {1000, {}, true},
};

// Sign in bit 15, magnitude in bits 0 to 14.
uint16_t sign_magnitude(int v) { return static_cast<uint16_t>(v < 0 ? 0x8000 | -v : v); }
// The inverse of sign_magnitude: 0x80B9 has bit 15 set and magnitude 0xB9, which gives -185.
int decode_sign_magnitude(uint32_t v) { return (v & 0x8000) ? -static_cast<int>(v & 0x7FFF) : static_cast<int>(v); }

struct Start {
    uint16_t gain[3];
    uint16_t pair[2];
};

// Builds the record byte by byte at fixed offsets, without using the struct, so a shifted member
// shows up as a difference. The image starts as zeros, and offsets not written here, such as 10
// and 11, must therefore come back as 0 even from a stale buffer.
std::vector<uint8_t> expected_record(bool wdr, const Start &start)
{
    std::vector<uint8_t> img(kRecord, 0);
    const int calib[5] = {5000, 478, 256, 256, 497};
    for (size_t i = 0; i < 5; ++i) {
        pd::put_le(img, 2 * i, 2, static_cast<uint64_t>(calib[i]));
    }
    const int32_t coef[6] = {-102, 358, 0, 183957, 128, -135938};
    for (size_t i = 0; i < 6; ++i) {
        // The cast to uint32_t keeps the 32-bit two's complement pattern, so -102 becomes
        // 0xFFFFFF9A. These coefficients differ in that from the matrix entries, which are sign
        // and magnitude.
        pd::put_le(img, 12 + 4 * i, 4, static_cast<uint32_t>(coef[i]));
    }
    pd::put_le(img, 40, 2, start.pair[0]);
    pd::put_le(img, 42, 2, start.pair[1]);
    pd::put_le(img, 44, 4, 1);
    const std::vector<long long> steps =
        pd::values(wdr ? "80, 80, 75, 75, 70, 65, 60, 55, 50, 40, 30, 20 x5"
                       : "128, 120, 115, 110, 105, 95, 88, 80, 72, 64, 56 x6");
    // "x5" and "x6" repeat the last value: 11 + 5 and 10 + 6 both make 16 steps. The check catches
    // a mistyped list before it is laid over the fields that follow at offset 64.
    EXPECT_EQ(steps.size(), 16u);
    for (size_t i = 0; i < steps.size(); ++i) {
        pd::put_le(img, 48 + i, 1, static_cast<uint64_t>(steps[i]));
    }
    pd::put_le(img, 64, 2, wdr ? 3 : 4);
    const Matrix *table = wdr ? kWdr : kLinear;
    for (size_t e = 0; e < 7; ++e) {
        // An entry takes 20 bytes, 2 for the temperature and 9 x 2 for the coefficients. Seven of
        // them run from 66 to 205, so the start gains follow directly at 206.
        const size_t at = 66 + 20 * e;
        pd::put_le(img, at, 2, static_cast<uint64_t>(table[e].temp));
        for (size_t c = 0; c < 9; ++c) {
            // In a row-by-row 3 x 3 matrix the indexes 0, 4 and 8 are the diagonal, which c % 4 ==
            // 0 picks out; 256 stands for 1.0.
            const int v = table[e].identity ? (c % 4 == 0 ? 256 : 0) : table[e].m[c];
            pd::put_le(img, at + 2 + 2 * c, 2, sign_magnitude(v));
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        pd::put_le(img, 206 + 2 * i, 2, start.gain[i]);
    }
    return img;
}

class AwbDefault : public pd::PipelineTest {
protected:
    void set_start(int32_t pipe, const Start &s)
    {
        SnsInitAttr attr;
        std::memset(&attr, 0, sizeof attr);
        std::memcpy(attr.awb_init_gain, s.gain, sizeof s.gain);
        std::memcpy(attr.awb_init_pair, s.pair, sizeof s.pair);
        ASSERT_EQ(lib_.obj->set_init(pipe, &attr), 0);
    }
    static std::vector<size_t> wrong(const AwbSnsDefault &rec, const std::vector<uint8_t> &img)
    {
        // Returns the offsets that differ, so comparing with an empty vector makes a failure print
        // exactly which bytes are wrong.
        return pd::differences(reinterpret_cast<const uint8_t *>(&rec), img.data(), kRecord);
    }
};

TEST_F(AwbDefault, RecordLayout)
{
    EXPECT_EQ(sizeof(AwbSnsDefault), kRecord);
    EXPECT_EQ(offsetof(AwbSnsDefault, coef), 12u);
    EXPECT_EQ(offsetof(AwbSnsDefault, awb_init_pair), 40u);
    EXPECT_EQ(offsetof(AwbSnsDefault, step_table), 44u);
    EXPECT_EQ(offsetof(AwbSnsDefault, matrix_table), 64u);
    EXPECT_EQ(offsetof(AwbSnsDefault, awb_init_gain), 206u);
}

TEST_F(AwbDefault, EveryByteByModeInAStaleBuffer)
{
    const Start none = {{0, 0, 0}, {0, 0}};
    linear_pipe(0);
    EXPECT_EQ(wrong(awb_default(0), expected_record(false, none)), std::vector<size_t>{});
    wdr_pipe(1);
    EXPECT_EQ(wrong(awb_default(1), expected_record(true, none)), std::vector<size_t>{});

    // Before sensor_global_init the state is all zero: linear. Any WDR mode but 3 is linear too.
    ASSERT_EQ(register_pipe(2), 0);
    EXPECT_EQ(wrong(awb_default(2), expected_record(false, none)), std::vector<size_t>{});
    for (uint32_t mode : {1u, 2u, 4u, 0xFFFFFFFFu}) {
        // The mode is written straight into the state record, so the callback is tried with each
        // value without going through set_wdr_mode.
        lib_.ctx[2]->wdr_mode = mode;
        EXPECT_EQ(wrong(awb_default(2), expected_record(false, none)), std::vector<size_t>{}) << mode;
    }
    lib_.ctx[2]->wdr_mode = 3;
    EXPECT_EQ(wrong(awb_default(2), expected_record(true, none)), std::vector<size_t>{});
}

TEST_F(AwbDefault, SpotValues)
{
    linear_pipe(0);
    wdr_pipe(1);
    const AwbSnsDefault lin = awb_default(0);
    const AwbSnsDefault wdr = awb_default(1);
    EXPECT_EQ(pd::le16(&lin, 64), 4u);
    EXPECT_EQ(pd::le16(&lin, 66), 6500u);
    // The first matrix row encoded by hand, independently of sign_magnitude: 455 is 0x01C7, -185
    // is 0x80B9 and -14 is 0x800E.
    EXPECT_EQ(pd::le16(&lin, 68), 0x01C7u);
    EXPECT_EQ(pd::le16(&lin, 70), 0x80B9u);
    EXPECT_EQ(pd::le16(&lin, 72), 0x800Eu);
    EXPECT_EQ(pd::byte_at(&lin, 48), 128);
    EXPECT_EQ(pd::le16(&wdr, 64), 3u);
    EXPECT_EQ(pd::le16(&wdr, 66), 4900u);
    EXPECT_EQ(pd::byte_at(&wdr, 48), 80);
    EXPECT_EQ(std::memcmp(&lin, &wdr, 40), 0) << "offsets 0 to 39 do not depend on the mode";
}

TEST_F(AwbDefault, MatrixRowsSumToUnityAndTemperaturesFall)
{
    linear_pipe(0);
    wdr_pipe(1);
    for (int32_t pipe : {0, 1}) {
        const AwbSnsDefault rec = awb_default(pipe);
        // Shows that the row sums can tell the two encodings apart. Read as two's complement, the
        // first linear row would be 455 - 32583 - 32754 = -64882 instead of 256.
        bool twos_complement_breaks_a_row = false;
        for (size_t e = 0; e < 7; ++e) {
            const size_t at = 66 + 20 * e;
            if (e > 0) {
                EXPECT_LT(pd::le16(&rec, at), pd::le16(&rec, at - 20)) << "pipe " << pipe << " entry " << e;
            }
            for (size_t r = 0; r < 3; ++r) {
                int sum = 0;
                int wrong_sum = 0;
                for (size_t c = 0; c < 3; ++c) {
                    const uint32_t raw = pd::le16(&rec, at + 2 + 6 * r + 2 * c);
                    sum += decode_sign_magnitude(raw);
                    wrong_sum += static_cast<int16_t>(raw);
                }
                EXPECT_EQ(sum, 256) << "pipe " << pipe << " entry " << e << " row " << r;
                twos_complement_breaks_a_row |= (wrong_sum != 256);
            }
        }
        EXPECT_TRUE(twos_complement_breaks_a_row) << "the coefficients must not be two's complement";
        for (size_t i = 1; i < 16; ++i) {
            // Offset 47 + i is the step before. Equal neighbours are allowed because the tables
            // repeat values, such as the opening 80, 80 in WDR mode.
            EXPECT_LE(pd::byte_at(&rec, 48 + i), pd::byte_at(&rec, 47 + i)) << "step " << i;
        }
    }
}

TEST_F(AwbDefault, StartValuesArePerPipeAndTakenAsTheyStand)
{
    // All ones would show a clamped or masked value, and five different numbers would show two
    // fields swapped or a gain mixed up with the pair.
    const Start all_ones = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF}};
    const Start distinct = {{0x1234, 0x2345, 0x3456}, {0x4567, 0x5678}};
    const Start none = {{0, 0, 0}, {0, 0}};
    // Set before registration, as the host may.
    set_start(0, all_ones);
    linear_pipe(0);
    wdr_pipe(3);
    // Pipe 3 gets its values after its setup and pipe 0 before, so both orders are covered; pipe 1
    // must stay at zero beside them.
    set_start(3, distinct);
    linear_pipe(1); // never set
    EXPECT_EQ(wrong(awb_default(0), expected_record(false, all_ones)), std::vector<size_t>{});
    EXPECT_EQ(wrong(awb_default(3), expected_record(true, distinct)), std::vector<size_t>{});
    EXPECT_EQ(wrong(awb_default(1), expected_record(false, none)), std::vector<size_t>{});
    // A later set_init shows in the next record.
    set_start(0, distinct);
    EXPECT_EQ(wrong(awb_default(0), expected_record(false, distinct)), std::vector<size_t>{});
}

TEST_F(AwbDefault, RefusedCallsLeaveTheRecordAlone)
{
    linear_pipe(0);
    struct Case {
        int32_t pipe;
        bool null_record;
        int line;
    };
    // The line is part of the expected diagnostic, so moving the checks inside
    // cmos_get_awb_default means updating these numbers. A null record is reported first, at 577,
    // even when the pipe has no state either, as with pipes 2 and 100.
    for (const Case c : {Case{0, true, 577}, Case{2, true, 577}, Case{2, false, 579}, Case{-1, false, 579},
                         Case{4, false, 579}, Case{100, true, 577}}) {
        AwbSnsDefault rec;
        std::memset(&rec, kStale, sizeof rec);
        Capture cap;
        // The callback table of pipe 0 serves every case, since the other pipes here were never
        // registered and only the argument selects the state.
        const int32_t rc = awb(0).get_awb_default(c.pipe, c.null_record ? nullptr : &rec);
        cap.stop();
        EXPECT_EQ(rc, SNS_ERR_NULL_PTR) << "pipe " << c.pipe;
        EXPECT_EQ(cap.err(), null_diag("cmos_get_awb_default", c.line)) << "pipe " << c.pipe;
        EXPECT_EQ(cap.out(), "");
        const std::vector<uint8_t> stale(kRecord, kStale);
        EXPECT_EQ(wrong(rec, stale), std::vector<size_t>{}) << "pipe " << c.pipe;
    }
}

} // namespace
