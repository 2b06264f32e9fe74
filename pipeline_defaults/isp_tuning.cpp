/*
 * The VM415K image tuning: 25 blocks (ten for linear operation, eleven for
 * 2-to-1 line WDR, four shared by both) and the coefficient table.
 *
 * Each block is built by a constexpr function into a constexpr object, so
 * the compiler writes the finished bytes into the library's read-only data
 * and nothing is built at load time. Value lists are written as in the
 * tuning sheets ("v xN" is N equal entries); the curves and grids known
 * from calibration points only come from tuning_shapes.h.
 */
#include "pipeline_defaults/isp_tuning.h"

#include "pipeline_defaults/tuning_build.h"
#include "pipeline_defaults/tuning_shapes.h"

namespace vm415k {
namespace {

using tune::put_list;
using tune::put_run;
using tune::require;

/* ---- slot 0 ------------------------------------------------------------------------- */

constexpr tune::Slot0Curve kSlot0Curve = tune::build_slot0_curve();

// Common start of both slot 0 builders: it sets param_0a, param_20, the curve and the tail.
// build_slot0_linear() and build_slot0_wdr() then fill the remaining fields on their own copy. A
// field that neither step sets reaches the firmware as zero.
constexpr IspTuneSlot0 slot0_common()
{
    // The empty braces zero the whole block. They are required here and in the other builders: a
    // constexpr object may not hold an uninitialised value, and reserved bytes are given no other
    // value.
    IspTuneSlot0 b = {};
    b.param_0a = 512;
    b.param_20 = 1480;
    // The bound 200 repeats the length of curve in IspTuneSlot0. If the two drift apart, a longer
    // array keeps zeros at its end, while a shorter one stops compilation with an out-of-range
    // index.
    for (size_t i = 0; i < 200; ++i) {
        b.curve[i] = kSlot0Curve.v[i];
    }
    // Six single values, four more, then six times 1000 make the sixteen entries of tail.
    put_list(b.tail, "0, 0, 200, 400, 600, 1000, 0, 200, 400, 600, 1000 x6");
    return b;
}

constexpr IspTuneSlot0 build_slot0_linear()
{
    // The block is returned by value, so changes made here do not reach the WDR block.
    IspTuneSlot0 b = slot0_common();
    b.param_00 = 0;
    b.param_04 = 0;
    b.param_08 = 512;
    put_list(b.bytes_0c, "1, 2, 8, 0, 8, 6, 6, 64, 50, 12, 8, 0, 0, 35, 64, 32, 96, 253, 64, 32");
    put_list(b.table_22, "1024 x33");
    put_list(b.bytes_1f4, "2, 180, 54, 180");
    return b;
}

constexpr IspTuneSlot0 build_slot0_wdr()
{
    IspTuneSlot0 b = slot0_common();
    b.param_00 = 1;
    b.param_04 = 0;
    b.param_08 = 1023;
    put_list(b.bytes_0c, "0, 1, 9, 12, 4, 3, 3, 30, 50, 12, 10, 0, 0, 35, 36, 24, 96, 253, 36, 24");
    // Entries 0 to 13 stay flat at 1024. The ramp that follows starts at 772, so the table drops
    // by 252 between entries 13 and 14.
    put_run(b.table_22, 0, 14, 1024);
    for (size_t i = 0; i < 19; ++i) {
        // 4 * i is a size_t, so the subtraction is unsigned and would wrap if it passed zero. The
        // largest step is i = 18, giving 772 - 72 = 700, which also fits the 16-bit entry.
        b.table_22[14 + i] = static_cast<uint16_t>(772 - 4 * i); /* 772 down to 700 */
    }
    // Ties the ramp to the end of the table: index 14 + 18 = 32 is the last of the 33 entries.
    // Changing the start, the step or the count without the others no longer meets this condition.
    require(b.table_22[32] == 700);
    put_list(b.bytes_1f4, "6, 180, 50, 150");
    return b;
}

// Because the object is constexpr, the builder must run completely inside the compiler. A write
// past the end of an array in a builder is then a compile error, not a stray write at run time.
constexpr IspTuneSlot0 kSlot0Linear = build_slot0_linear();
constexpr IspTuneSlot0 kSlot0Wdr = build_slot0_wdr();

/* ---- slot 1 ------------------------------------------------------------------------- */

constexpr IspTuneSlot1 build_slot1(const char *r0, const char *r1, const char *r2, const char *r3)
{
    // The four lists go to rows 0 to 3 in argument order. All parameters have the same type, so
    // two swapped lists would still compile and put valid bytes in the wrong rows.
    IspTuneSlot1 b = {};
    b.head = 1;
    put_list(b.rows[0], r0);
    put_list(b.rows[1], r1);
    put_list(b.rows[2], r2);
    put_list(b.rows[3], r3);
    return b;
}

constexpr IspTuneSlot1 kSlot1Linear = build_slot1("64 x16",
                                                  "110, 100, 40, 28 x3, 24, 22, 20, 18 x7",
                                                  "3 x3, 5, 7 x12",
                                                  "1, 2, 2, 3 x3, 4, 4, 5, 5, 7 x6");
// Each list must expand to sixteen entries. Row 0, for example, has 3 + 3 + 4 + 6 = 16.
constexpr IspTuneSlot1 kSlot1Wdr = build_slot1("64 x3, 48 x3, 32 x4, 16 x6",
                                               "40 x4, 32, 24, 18, 16 x9",
                                               "3 x6, 5 x10",
                                               "4 x6, 5 x4, 7 x6");

/* ---- slot 2 (WDR only) --------------------------------------------------------------- */

constexpr IspTuneSlot2 build_slot2()
{
    // The curve takes no arguments, so it can be a constexpr local, computed as a constant of its
    // own before the copy into the block.
    constexpr tune::Slot2Curve c = tune::build_slot2_curve();
    IspTuneSlot2 b = {};
    for (size_t i = 0; i < 258; ++i) {
        b.curve[i] = c.v[i];
    }
    return b;
}

constexpr IspTuneSlot2 kSlot2Wdr = build_slot2();

/* ---- slot 3 ------------------------------------------------------------------------- */

constexpr IspTuneSlot3 build_slot3(const int (&start)[6], const int (&every64)[17])
{
    // Only const, unlike the curve in build_slot2(): start and every64 are function parameters and
    // so not constant expressions inside the body. The result is still computed at compile time,
    // because the blocks that call this function are constexpr. The array references fix the
    // lengths at 6 and 17, so a list of another length does not compile.
    const tune::Slot3Curve c = tune::build_slot3_curve(start, every64);
    IspTuneSlot3 b = {};
    // 1025 entries of two bytes take 2050 bytes. The two reserved bytes after them stay zero and
    // bring the block to 2052, a multiple of 4.
    for (size_t i = 0; i < 1025; ++i) {
        b.curve[i] = c.v[i];
    }
    return b;
}

/* Linear: steep at the start, flattening. */
constexpr int kSlot3LinearStart[6] = {19, 38, 77, 156, 308, 596};
// Seventeen points 64 entries apart span 16 * 64 = 1024 steps, which matches indices 0 to 1024 of
// the curve. The first interval rises by 981, the second by 485 and the last by 114. The end value
// 4095 is the largest 12-bit number.
constexpr int kSlot3LinearEvery64[17] = {0, 981, 1466, 1840, 2164, 2436, 2646, 2837, 3012,
                                         3175, 3327, 3471, 3608, 3738, 3862, 3981, 4095};
/* WDR: nearly straight at the start. */
constexpr int kSlot3WdrStart[6] = {6, 12, 25, 49, 99, 199};
// The first six intervals rise by 399, 391, 365, 357, 375 and 351, then the slope eases to 128 in
// the last one. The end points 0 and 4095 are the same as in the linear list.
constexpr int kSlot3WdrEvery64[17] = {0, 399, 790, 1155, 1512, 1887, 2238, 2520, 2764,
                                      2984, 3183, 3364, 3531, 3687, 3831, 3967, 4095};

constexpr IspTuneSlot3 kSlot3Linear = build_slot3(kSlot3LinearStart, kSlot3LinearEvery64);
constexpr IspTuneSlot3 kSlot3Wdr = build_slot3(kSlot3WdrStart, kSlot3WdrEvery64);

/* ---- slot 4 ------------------------------------------------------------------------- */

/* Bytes 13 to 15 of each row of table 1, both modes. */
constexpr const char *kTable1Tail = "1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23, 24, "
                                    "26 x4, 27 x4, 28 x5";

/* Entries 12 to 15 of table 2, as pairs (a, b) for a, b, b, b; both modes. */
constexpr const char *kTable2Tail = "76, 28, 130, 43, 185, 59, 238, 75, 288, 91, 332, 106, 372, 121, 410, 136, "
                                    "444, 152, 475, 167, 503, 183, 527, 199, 546, 214, 559, 228, 568, 241, "
                                    "572, 254, 573, 267, 568, 283, 556, 298, 535, 313, 511, 325, 482, 338, "
                                    "450, 348, 417, 353, 383, 350, 347, 343, 309, 330, 269, 313, 224, 287, "
                                    "117, 254, 128, 219, 80, 186";

/* Entries 12 to 15 of table 3, four equal values per row; both modes. */
constexpr const char *kTable3Tail = "224, 244, 265, 285, 303, 319, 333, 346, 357, 364, 370, 374, 379, 384, "
                                    "390, 394, 398 x6, 399, 402, 405, 408, 411, 413, 411, 408, 405, 402";

/* Entries 0 to 11 of tables 2 and 3 on the calibrated rows 0, 8, 16, 24, 31. */
constexpr int kTable2Linear[5][12] = {
    {164, 135, 148, 146, 138, 145, 140, 140, 140, 113, 87, 87},
    {312, 300, 285, 255, 242, 243, 234, 243, 243, 229, 199, 199},
    {269, 292, 260, 227, 208, 215, 207, 240, 240, 221, 235, 235},
    {191, 248, 190, 174, 168, 153, 162, 192, 192, 175, 201, 201},
    {128, 197, 131, 128, 128, 93, 119, 113, 113, 105, 118, 118},
};
// The gaps between calibrated rows are 8, 8, 8 and 7, since the last one is row 31 and not 32.
// Column 0 reads 60, 124, 153, 127, 64: low at both ends and highest at row 16.
constexpr int kTable2Wdr[5][12] = {
    {60, 43, 32, 32, 32, 23, 23, 23, 23, 20, 23, 70},
    {124, 105, 80, 78, 78, 62, 62, 62, 63, 56, 63, 127},
    {153, 147, 136, 127, 124, 95, 97, 97, 84, 84, 84, 163},
    {127, 127, 135, 126, 126, 121, 114, 114, 102, 102, 102, 132},
    {64, 64, 65, 65, 65, 53, 53, 53, 37, 37, 37, 80},
};
// Columns 10 and 11 are equal on each calibrated row, as they are in kTable2Linear. Column 8 holds
// the largest value of each row, up to 627, so these entries need 16 bits.
constexpr int kTable3Linear[5][12] = {
    {219, 219, 193, 193, 172, 165, 131, 120, 432, 252, 214, 214},
    {255, 255, 239, 239, 208, 197, 185, 168, 554, 319, 288, 288},
    {286, 286, 265, 265, 241, 227, 222, 210, 627, 330, 307, 307},
    {272, 272, 264, 264, 244, 232, 232, 223, 627, 326, 291, 291},
    {235, 197, 179, 179, 156, 163, 169, 153, 507, 292, 243, 243},
};
// Column 11 is 338 on all five rows, far above its neighbours, while columns 0 to 10 change from
// row to row.
constexpr int kTable3Wdr[5][12] = {
    {51, 51, 36, 33, 29, 25, 25, 25, 19, 19, 19, 338},
    {116, 116, 105, 97, 80, 65, 65, 65, 60, 60, 60, 338},
    {113, 113, 101, 95, 99, 88, 88, 88, 84, 84, 84, 338},
    {60, 60, 53, 49, 55, 52, 52, 52, 60, 60, 60, 338},
    {16, 16, 15, 15, 15, 13, 13, 13, 17, 17, 17, 338},
};

/* The rows every table shares in both modes: header, tails of tables 1 to 3. */
constexpr IspTuneSlot4 slot4_common()
{
    // This block is incomplete until a mode builder has run: entries 0 to 12 of table 1, entries 0
    // to 11 of tables 2 and 3, row_ab8, row_ad8, row_bb8 and seven of the rows in rows_af8 are
    // still zero on return.
    IspTuneSlot4 b = {};
    put_list(b.head, "110, 128, 128, 149");
    put_list(b.bytes_004, "31 x32");
    put_list(b.row_024, "250, 420, 390 x5, 370, 350, 330, 310, 290, 270 x6, 266, 260, 244, 230 x6, "
                        "210, 190, 190, 170, 150");
    put_list(b.row_064, "120, 123, 125, 128, 130, 135, 140, 148, 160, 168, 180, 190, 200, 210 x5, 200, "
                        "190, 185, 175, 165, 160, 146, 136, 130, 128, 125, 123, 120, 120");
    b.param_0a4 = 160;
    b.param_0a6 = 100;
    put_list(b.bytes_0a8, "55, 70, 10, 9, 128, 180, 60, 18, 28, 32, 31, 23, 67, 0, 6, 0");

    // The tail strings hold one value or one pair per row, not whole rows, so they are unpacked
    // into temporaries first and then spread over the columns by the loop below.
    uint8_t t1[32] = {};
    put_list(t1, kTable1Tail);
    uint16_t t2[64] = {};
    put_list(t2, kTable2Tail);
    uint16_t t3[32] = {};
    put_list(t3, kTable3Tail);
    for (size_t r = 0; r < 32; ++r) {
        put_run(b.table1[r], 13, 3, t1[r]);
        // Table 2 uses two values per row, at 2 * r and 2 * r + 1. Row 1 reads t2[2] = 130 for
        // entry 12 and t2[3] = 43 for entries 13 to 15.
        put_run(b.table2[r], 12, 1, t2[2 * r]);
        put_run(b.table2[r], 13, 3, t2[2 * r + 1]);
        put_run(b.table3[r], 12, 4, t3[r]);
    }
    // Rows 5, 6, 8, 9 and 10 are the same in both modes; the mode builders fill 0 to 4, 7 and 11.
    // The number behind each line is the row's byte offset in the block, 2808 + 16 * row, so row 5
    // lies at 2808 + 80 = 2888.
    put_list(b.rows_af8[5], "160 x16");                               /* 2888 */
    put_list(b.rows_af8[6], "50 x3, 55, 57, 60, 61, 62 x9");          /* 2904 */
    put_list(b.rows_af8[8], "18 x16");                                /* 2936 */
    put_list(b.rows_af8[9], "32 x16");                                /* 2952 */
    put_list(b.rows_af8[10], "31 x16");                               /* 2968 */
    return b;
}

constexpr IspTuneSlot4 build_slot4_linear()
{
    IspTuneSlot4 b = slot4_common();
    for (size_t r = 0; r < 32; ++r) {
        // Thirteen entries from index 0 end at index 12, just before the tail that slot4_common()
        // put at 13 to 15. A longer run would overwrite it.
        put_run(b.table1[r], 0, 13, 31);
    }
    // The calibrated rows have twelve columns while the table has sixteen; columns 12 to 15 come
    // from the tails written by slot4_common().
    tune::fill_rows_between(b.table2, kTable2Linear);
    tune::fill_rows_between(b.table3, kTable3Linear);
    put_list(b.row_ab8, "200, 200, 180, 180, 160, 160, 155, 170 x9");
    put_list(b.row_ad8, "130, 115, 100 x8, 96 x6");
    put_list(b.rows_af8[0], "55, 60, 70, 70, 65, 55 x3, 50, 45, 40, 40, 10 x4");  /* 2808 */
    put_list(b.rows_af8[1], "65, 75, 80 x3, 70, 60, 55, 45, 45, 50, 50, 15 x4");  /* 2824 */
    put_list(b.rows_af8[2], "6, 6, 5, 5, 4, 4, 2, 2, 0 x8");                      /* 2840 */
    put_list(b.rows_af8[3], "8, 8, 6, 6, 4, 4, 2, 2, 0 x8");                      /* 2856 */
    put_list(b.rows_af8[4], "135, 135, 128 x8, 120 x6");                          /* 2872 */
    put_list(b.rows_af8[7], "28, 25, 20 x5, 31 x9");                              /* 2920 */
    put_list(b.rows_af8[11], "27, 27, 31 x14");                                   /* 2984 */
    put_list(b.row_bb8, "67, 70, 72, 74, 80 x12");
    return b;
}

constexpr IspTuneSlot4 build_slot4_wdr()
{
    IspTuneSlot4 b = slot4_common();
    for (size_t r = 0; r < 32; ++r) {
        // This flat fill has to come before the two loops below, which overwrite parts of it.
        // Entries 0 and 12 of every row, and the whole run in rows 13 to 27, keep the 31 written
        // here.
        put_run(b.table1[r], 0, 13, 31);
    }
    /* Rows 0 to 12 lift bytes 1 to 11 towards 31; rows 28 to 31 let them fall again. */
    uint8_t rising[13] = {};
    put_list(rising, "14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 28, 29, 30");
    for (size_t r = 0; r <= 12; ++r) {
        // Byte 1 climbs by one per row, from 19 in row 0 to 31 in row 12, and so meets the flat
        // value of row 13. Bytes 2 to 11 take the lower rising list. Row 0 becomes 31, 19, ten
        // times 14, 31, and then its tail 1, 1, 1.
        b.table1[r][1] = static_cast<uint8_t>(19 + r);
        put_run(b.table1[r], 2, 10, rising[r]);
    }
    uint8_t falling[4] = {};
    put_list(falling, "29, 27, 25, 23");
    for (size_t r = 28; r < 32; ++r) {
        // Byte 1 is included this time, so the run is eleven long and ends at byte 11. The list
        // starts at row 28, hence r - 28: row 31 takes falling[3] = 23.
        put_run(b.table1[r], 1, 11, falling[r - 28]);
    }
    tune::fill_rows_between(b.table2, kTable2Wdr);
    tune::fill_rows_between(b.table3, kTable3Wdr);
    put_list(b.row_ab8, "200 x3, 190, 180, 170, 160, 150, 140, 130, 128, 110, 100 x4");
    put_list(b.row_ad8, "128 x3, 120, 115, 110, 105, 100 x3, 96 x6");
    put_list(b.rows_af8[0], "50 x7, 48, 45, 30, 20, 10 x5");                      /* 2808 */
    put_list(b.rows_af8[1], "60 x7, 58, 55, 50, 40, 30, 20, 15 x3");              /* 2824 */
    put_list(b.rows_af8[2], "7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0");    /* 2840 */
    put_list(b.rows_af8[3], "9, 9, 8, 8, 7, 7, 6, 6, 0 x8");                      /* 2856 */
    put_list(b.rows_af8[4], "128 x10, 120 x6");                                   /* 2872 */
    put_list(b.rows_af8[7], "28, 31 x15");                                        /* 2920 */
    put_list(b.rows_af8[11], "25, 27, 31 x14");                                   /* 2984 */
    put_list(b.row_bb8, "70, 70, 72, 74, 80 x12");
    return b;
}

constexpr IspTuneSlot4 kSlot4Linear = build_slot4_linear();
constexpr IspTuneSlot4 kSlot4Wdr = build_slot4_wdr();

/* ---- slot 5 ------------------------------------------------------------------------- */

struct Slot5Rows {
    // Entry r fills byte row r of the block, so its values must fit 8 bits.
    const char *rows[6];
    // Kept apart from the six lists above because its target has 16-bit entries. A list left out
    // of the braces would become a null pointer, so all seven must be given.
    const char *row_66;
};

constexpr IspTuneSlot5 build_slot5(const Slot5Rows &v)
{
    IspTuneSlot5 b = {};
    b.head = 1;
    b.param_04 = 36;
    // The rows start at byte 5, right after param_04. Six rows of sixteen bytes end at 101, and
    // one reserved byte puts row_66 on the even offset 102.
    for (size_t r = 0; r < 6; ++r) {
        put_list(b.rows[r], v.rows[r]);
    }
    put_list(b.row_66, v.row_66);
    return b;
}

constexpr IspTuneSlot5 kSlot5Linear = build_slot5({{"50 x3, 56, 64, 48, 0 x10",
                                                    "80, 72, 64, 56, 48, 32, 24, 20, 12, 8, 6, 2, 1 x4",
                                                    "0, 0, 40 x3, 50, 60 x10",
                                                    "50, 45 x4, 40, 40, 30, 20, 10, 0 x6",
                                                    "80 x5, 72, 64, 54, 36, 8, 6, 2, 1 x4",
                                                    "128, 128, 50, 60, 70 x12"},
                                                   "20 x6, 30 x10"});
constexpr IspTuneSlot5 kSlot5Wdr = build_slot5({{"16, 16, 12, 8, 4, 0 x11",
                                                 "80 x16",
                                                 "32 x3, 20 x6, 32 x7",
                                                 "32, 32, 40, 45, 45, 24, 12, 8, 6, 0 x7",
                                                 "80 x16",
                                                 "180, 180, 128 x14"},
                                                "20 x4, 30 x12"});

/* ---- slot 6 (common) ------------------------------------------------------------------- */

constexpr IspTuneSlot6 build_slot6()
{
    IspTuneSlot6 b = {};
    // The row does not rise to its end: after five entries of 240 it falls back to 152 for the
    // last six.
    put_list(b.row_00, "130, 150, 150, 200, 230, 240 x5, 152 x6");
    put_list(b.row_20, "24, 24, 32 x4, 36 x3, 40, 50 x6");
    return b;
}

// Both sets point to this one object, so an edit here changes linear and WDR operation together.
// The same holds for slots 7, 11 and 14.
constexpr IspTuneSlot6 kSlot6 = build_slot6();

/* ---- slot 7 (common) ------------------------------------------------------------------- */

constexpr IspTuneSlot7 build_slot7()
{
    // All eight grids are computed as one constant and then copied entry by entry: 8 * 17 * 17 =
    // 2312 values or 4624 bytes, which with the four header bytes gives the block size of 4628.
    constexpr tune::BowlGrids grids = tune::build_bowls();
    IspTuneSlot7 b = {};
    put_list(b.head, "0, 1, 4, 0");
    for (size_t g = 0; g < 8; ++g) {
        for (size_t r = 0; r < 17; ++r) {
            for (size_t c = 0; c < 17; ++c) {
                b.grid[g][r][c] = grids.v[g][r][c];
            }
        }
    }
    return b;
}

constexpr IspTuneSlot7 kSlot7 = build_slot7();

/* ---- slot 8: the same bytes in both modes, kept as two blocks ----------------------- */

constexpr IspTuneSlot8 build_slot8()
{
    IspTuneSlot8 b = {};
    b.head = 1;
    b.param_04 = 13;
    b.param_05 = 13;
    // This row has seventeen entries, 5 + 4 + 4 + 4, one more than the two rows below. That length
    // puts row_28 at 6 + 34 = 40.
    put_list(b.row_06, "4800 x5, 4960 x4, 5120 x4, 5280 x4");
    put_list(b.row_28, "128 x4, 129 x4, 130 x4, 131 x4");
    // 32768 needs the unsigned entry type; it is one more than a signed 16-bit value can hold.
    put_list(b.row_48, "16384 x5, 32768 x11");
    return b;
}

constexpr IspTuneSlot8 kSlot8Linear = build_slot8();
// A separate object with its own address, so slot 8 differs between the sets as a pointer although
// the contents match. Sharing one block would also lower the size total checked at the end by 104
// bytes.
constexpr IspTuneSlot8 kSlot8Wdr = build_slot8();

/* ---- slot 9 ------------------------------------------------------------------------- */

constexpr IspTuneSlot9 build_slot9(const char *r0, const char *r1)
{
    // Same layout template as slot 1, with two rows in place of four: 4 + 2 * 16 = 36 bytes.
    IspTuneSlot9 b = {};
    b.head = 1;
    put_list(b.rows[0], r0);
    put_list(b.rows[1], r1);
    return b;
}

constexpr IspTuneSlot9 kSlot9Linear = build_slot9("10, 10, 8, 8, 7 x3, 6 x3, 5, 4, 3, 2, 1, 0",
                                                  "8 x4, 7 x3, 6 x3, 5, 4, 3, 2, 1, 0");
constexpr IspTuneSlot9 kSlot9Wdr = build_slot9("4 x12, 3, 2, 1, 0", "4 x12, 3, 2, 1, 0");

/* ---- slot 10 ------------------------------------------------------------------------ */

struct Slot10Rows {
    // The three members follow the block's order: five byte rows, the eight single bytes at 0x60,
    // then seven 16-bit rows. The nested braces of the two initialisers rely on this order.
    const char *bytes_rows[5];
    const char *bytes_60;
    const char *rows_68[7];
};

constexpr IspTuneSlot10 build_slot10(const Slot10Rows &v)
{
    IspTuneSlot10 b = {};
    b.head = 1;
    // bytes_04, the eight bytes before this field, is not set in either mode and stays zero.
    put_list(b.bytes_0c, "96, 0, 0, 1");
    for (size_t r = 0; r < 5; ++r) {
        put_list(b.rows_10[r], v.bytes_rows[r]);
    }
    put_list(b.bytes_60, v.bytes_60);
    for (size_t r = 0; r < 7; ++r) {
        put_list(b.rows_68[r], v.rows_68[r]);
    }
    b.param_148 = 100;
    return b;
}

// One string serves the first four 16-bit rows of the linear block, so editing it changes all
// four.
constexpr const char *kSlot10LinearGain = "80, 100, 110 x3, 120, 130, 150, 160, 170 x7";
constexpr const char *kSlot10WdrGainA = "100, 120, 130, 135, 140, 145, 150, 155, 160 x8";
// Used for 16-bit rows 1 and 2, with kSlot10WdrGainA for rows 0 and 3. Both lists start at 100;
// the second entries are 15 apart, and from the third on this list is 20 lower, ending at 140
// against 160.
constexpr const char *kSlot10WdrGainB = "100, 105, 110, 115, 120, 125, 130, 135, 140 x8";

constexpr IspTuneSlot10 kSlot10Linear = build_slot10({
    {"86, 80, 80, 70, 70, 65, 65, 60, 50 x6, 40, 40",
     "1 x4, 2 x3, 3 x9", "0 x4, 1 x3, 2 x9", "0 x4, 1 x3, 2 x9", "1 x4, 2 x3, 3 x9"},
    "0 x8",
    {kSlot10LinearGain, kSlot10LinearGain, kSlot10LinearGain, kSlot10LinearGain,
     "50, 50, 60, 65, 70, 75, 60 x10", "90 x16", "91, 92, 93, 94, 95, 96, 97, 98, 99, 100 x7"},
});
constexpr IspTuneSlot10 kSlot10Wdr = build_slot10({
    {"100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 40, 40, 30 x3",
     "0 x16", "0 x16", "0 x16", "0 x16"},
    "16, 6, 5, 0, 12, 3, 0, 0",
    {kSlot10WdrGainA, kSlot10WdrGainB, kSlot10WdrGainB, kSlot10WdrGainA,
     "25 x5, 30 x11", "10, 20, 40, 80, 100 x12", "100 x16"},
});

/* ---- slot 11 (common) ------------------------------------------------------------------ */

constexpr IspTuneSlot11 build_slot11()
{
    // The 128 points take 256 bytes after the head word, which puts row_104 at 4 + 256 = 260.
    constexpr tune::Slot11Curve c = tune::build_slot11_curve();
    IspTuneSlot11 b = {};
    b.head = 1;
    for (size_t i = 0; i < 128; ++i) {
        b.curve[i] = c.v[i];
    }
    put_list(b.row_104, "1300, 1300, 1250, 1200, 1150, 1100, 1050, 1000, 950, 900, 900, 800 x5");
    return b;
}

constexpr IspTuneSlot11 kSlot11 = build_slot11();

/* ---- slot 14 (common) ------------------------------------------------------------------ */

constexpr IspTuneSlot14 build_slot14()
{
    IspTuneSlot14 b = {};
    // Each field of this block is assigned, including those that are 0. The zero lines repeat what
    // the initialiser already did, so removing one would change no byte.
    b.param_00 = 0;
    b.param_04 = 1;
    b.param_08 = 4032;
    b.param_0a = 3008;
    b.param_0c = 1;
    b.param_10 = 500;
    b.param_12 = 700;
    b.param_14 = 0;
    b.param_18 = 8;
    // 255 is the largest value a byte entry can hold. This row passes through 128 once, at entry
    // 4, before reaching it; row_2a stays at 128 for its first five entries.
    put_list(b.row_1a, "64 x4, 128, 255 x11");
    put_list(b.row_2a, "128 x5, 255 x11");
    b.param_3a = 15;
    b.param_3b = 15;
    b.param_3c = 3000;
    b.param_3e = 0;
    b.param_40 = 0;
    b.param_42 = 20;
    return b;
}

constexpr IspTuneSlot14 kSlot14 = build_slot14();

/* ---- slot 15 ------------------------------------------------------------------------ */

constexpr IspTuneSlot15 kSlot15Linear = {0, 0, 0, 128, 128, {0, 0}};
// The values are matched to the fields by position, so reordering members of IspTuneSlot15 would
// move them without any error. The modes differ in the three words and in param_0c, 100 here
// against 128; param_0d is 128 in both.
constexpr IspTuneSlot15 kSlot15Wdr = {1, 1, 1, 100, 128, {0, 0}};

/* ---- slot 16: the modes differ only in param_06 ------------------------------------ */

constexpr IspTuneSlot16 build_slot16(uint16_t param_06)
{
    IspTuneSlot16 b = {};
    b.head = 1;
    b.param_04 = 30;
    b.param_06 = param_06;
    // Twelve values in four groups of three, each group ending in 0. Only the first value of a
    // group varies: 1500, 1500, 4095, 3200.
    put_list(b.row_08, "1500, 1500, 0, 1500, 1500, 0, 4095, 1500, 0, 3200, 1500, 0");
    // row_20 is the one signed row among the tuning blocks; -50 would not survive as a value in an
    // unsigned entry.
    put_list(b.row_20, "-50 x3");
    // The index is written as byte offset in the block minus the offset of the array: 45 - 38 = 7.
    // The other 23 bytes of bytes_26 stay zero.
    b.bytes_26[45 - 38] = 3;
    put_list(b.row_3e, "3 x16");
    return b;
}

constexpr IspTuneSlot16 kSlot16Linear = build_slot16(0);
// Reads 130 in param_06 where the linear block has 0. Two objects are needed for this single
// field, because the firmware is given whole blocks by address.
constexpr IspTuneSlot16 kSlot16Wdr = build_slot16(130);

} /* namespace */

/* ---- coefficient table ------------------------------------------------------------------ */

/* Five entries in use; keys double from entry to entry. */
constexpr IspCoefTable g_stIspCoefTable = {
    5,
    {
        {100.0f, 0.060231f, 0.233816f},
        {200.0f, 0.113017f, 0.44975f},
        {400.0f, 0.212748f, 0.937471f},
        {800.0f, 0.354252f, 2.216004f},
        {1600.0f, 0.65729f, 4.290183f},
    },
};

/* ---- the two sets ------------------------------------------------------------------------ */

constexpr IspTuneSet g_stIspTuneLinear = {{
    &kSlot0Linear, &kSlot1Linear, nullptr, &kSlot3Linear, &kSlot4Linear, &kSlot5Linear,
    &kSlot6, &kSlot7, &kSlot8Linear, &kSlot9Linear, &kSlot10Linear, &kSlot11,
    nullptr, nullptr, &kSlot14, &kSlot15Linear, &kSlot16Linear,
}};

// The position in this list is the slot number, and cmos_get_isp_default() copies the pointers
// index by index. As they are stored as const void *, the compiler cannot notice two swapped
// blocks. Slot 2 is filled here but null in the linear set. A constexpr object would normally be
// local to its source file; the extern declaration in isp_tuning.h, seen first, is what makes it
// reachable from isp_default.cpp.
constexpr IspTuneSet g_stIspTuneWdr = {{
    &kSlot0Wdr, &kSlot1Wdr, &kSlot2Wdr, &kSlot3Wdr, &kSlot4Wdr, &kSlot5Wdr,
    &kSlot6, &kSlot7, &kSlot8Wdr, &kSlot9Wdr, &kSlot10Wdr, &kSlot11,
    nullptr, nullptr, &kSlot14, &kSlot15Wdr, &kSlot16Wdr,
}};

/* 10 linear, 11 WDR and 4 shared blocks: 18904 bytes. */
static_assert(sizeof(kSlot0Linear) + sizeof(kSlot1Linear) + sizeof(kSlot3Linear) + sizeof(kSlot4Linear) +
                  sizeof(kSlot5Linear) + sizeof(kSlot8Linear) + sizeof(kSlot9Linear) + sizeof(kSlot10Linear) +
                  sizeof(kSlot15Linear) + sizeof(kSlot16Linear) + sizeof(kSlot0Wdr) + sizeof(kSlot1Wdr) +
                  sizeof(kSlot2Wdr) + sizeof(kSlot3Wdr) + sizeof(kSlot4Wdr) + sizeof(kSlot5Wdr) +
                  sizeof(kSlot8Wdr) + sizeof(kSlot9Wdr) + sizeof(kSlot10Wdr) + sizeof(kSlot15Wdr) +
                  sizeof(kSlot16Wdr) + sizeof(kSlot6) + sizeof(kSlot7) + sizeof(kSlot11) + sizeof(kSlot14) ==
              18904);

} /* namespace vm415k */
