/*
 * The VM415K image tuning handed to the ISP firmware: the layouts of the
 * tuning blocks and the blocks themselves.
 *
 * The firmware receives each block by address through the pointer slots of
 * IspSnsDefault; slot k of the record takes the block type IspTuneSlotK. The
 * library never reads them. Every block is little-endian, starts on a 4-byte
 * boundary and holds no pointer, so it is plain read-only data. Field names
 * carry the byte offset where the firmware's own name is not known.
 */
#ifndef VM415K_ISP_TUNING_H
#define VM415K_ISP_TUNING_H

#include <stddef.h>
#include <stdint.h>

#include "vm415k/sns_isp.h"

namespace vm415k {

/* Slot 0: header, a 33-entry table, a 200-point rising curve, a tail. */
struct alignas(4) IspTuneSlot0 {
    uint32_t param_00;
    uint32_t param_04;
    uint16_t param_08;
    uint16_t param_0a;
    uint8_t bytes_0c[20];
    uint16_t param_20;
    uint16_t table_22[33];
    uint16_t curve[200];
    uint8_t bytes_1f4[4];
    uint16_t tail[16];
};

/* Slots 1 and 9: a word and rows of sixteen bytes. */
template <size_t Rows>
struct alignas(4) IspTuneByteRows {
    uint32_t head;
    uint8_t rows[Rows][16];
};
using IspTuneSlot1 = IspTuneByteRows<4>;
using IspTuneSlot9 = IspTuneByteRows<2>;

/* Slot 2 (WDR only): 258-point rising curve of 20-bit levels. */
struct alignas(4) IspTuneSlot2 {
    uint32_t curve[258];
};

/* Slot 3: 1025-point rising curve of 12-bit values. */
struct alignas(4) IspTuneSlot3 {
    uint16_t curve[1025];
    uint8_t reserved_802[2];
};

/* Slot 4: header, three 32-row tables and a tail of sixteen-entry rows. */
struct alignas(4) IspTuneSlot4 {
    uint8_t head[4];
    uint8_t bytes_004[32];
    uint16_t row_024[32];
    uint16_t row_064[32];
    uint16_t param_0a4;
    uint16_t param_0a6;
    uint8_t bytes_0a8[16];
    uint8_t table1[32][16];  /* 0x0b8 */
    uint16_t table2[32][16]; /* 0x2b8 */
    uint16_t table3[32][16]; /* 0x6b8 */
    uint16_t row_ab8[16];
    uint16_t row_ad8[16];
    uint8_t rows_af8[12][16];
    uint16_t row_bb8[16];
    uint8_t reserved_bd8[16];
};

/* Slot 5: a word, a byte, six byte rows and one row of 16-bit values. */
struct alignas(4) IspTuneSlot5 {
    uint32_t head;
    uint8_t param_04;
    uint8_t rows[6][16];
    uint8_t reserved_65;
    uint16_t row_66[16];
    uint8_t reserved_86[2];
};

/* Slot 6 (common): two rows of 16-bit values. */
struct alignas(4) IspTuneSlot6 {
    uint16_t row_00[16];
    uint16_t row_20[16];
    uint8_t reserved_40[4];
};

/* Slot 7 (common): header bytes and eight 17 x 17 grids, row by row. */
struct alignas(4) IspTuneSlot7 {
    uint8_t head[4];
    uint16_t grid[8][17][17];
};

/* Slot 8: a word, two bytes and three rows of 16-bit values. */
struct alignas(4) IspTuneSlot8 {
    uint32_t head;
    uint8_t param_04;
    uint8_t param_05;
    uint16_t row_06[17];
    uint16_t row_28[16];
    uint16_t row_48[16];
};

/* Slot 10: a word, header bytes, five byte rows, seven 16-bit rows. */
struct alignas(4) IspTuneSlot10 {
    uint32_t head;
    uint8_t bytes_04[8];
    uint8_t bytes_0c[4];
    uint8_t rows_10[5][16];
    uint8_t bytes_60[8];
    uint16_t rows_68[7][16];
    uint16_t param_148;
    uint8_t reserved_14a[2];
};

/* Slot 11 (common): a word, a 128-point rising curve, one row. */
struct alignas(4) IspTuneSlot11 {
    uint32_t head;
    uint16_t curve[128];
    uint16_t row_104[16];
};

/* Slot 14 (common): mixed fields. */
struct alignas(4) IspTuneSlot14 {
    uint32_t param_00;
    uint32_t param_04;
    uint16_t param_08;
    uint16_t param_0a;
    uint32_t param_0c;
    uint16_t param_10;
    uint16_t param_12;
    uint32_t param_14;
    uint16_t param_18;
    uint8_t row_1a[16];
    uint8_t row_2a[16];
    uint8_t param_3a;
    uint8_t param_3b;
    uint16_t param_3c;
    uint16_t param_3e;
    uint16_t param_40;
    uint16_t param_42;
};

/* Slot 15: three words and two bytes. */
struct alignas(4) IspTuneSlot15 {
    uint32_t param_00;
    uint32_t param_04;
    uint32_t param_08;
    uint8_t param_0c;
    uint8_t param_0d;
    uint8_t reserved_0e[2];
};

/* Slot 16: a word, seventeen 16-bit values, then bytes. */
struct alignas(4) IspTuneSlot16 {
    uint32_t head;
    uint16_t param_04;
    uint16_t param_06;
    uint16_t row_08[12];
    int16_t row_20[3];
    uint8_t bytes_26[24];
    uint8_t row_3e[16];
    uint8_t reserved_4e[2];
};

/* ---- layouts the firmware depends on ------------------------------------------ */

static_assert(sizeof(IspTuneSlot0) == 536);
static_assert(offsetof(IspTuneSlot0, bytes_0c) == 12 && offsetof(IspTuneSlot0, param_20) == 32);
static_assert(offsetof(IspTuneSlot0, table_22) == 34 && offsetof(IspTuneSlot0, curve) == 100);
static_assert(offsetof(IspTuneSlot0, bytes_1f4) == 500 && offsetof(IspTuneSlot0, tail) == 504);
static_assert(sizeof(IspTuneSlot1) == 68 && offsetof(IspTuneSlot1, rows) == 4);
static_assert(sizeof(IspTuneSlot2) == 1032);
static_assert(sizeof(IspTuneSlot3) == 2052 && offsetof(IspTuneSlot3, reserved_802) == 2050);
static_assert(sizeof(IspTuneSlot4) == 3048);
static_assert(offsetof(IspTuneSlot4, row_024) == 36 && offsetof(IspTuneSlot4, row_064) == 100);
static_assert(offsetof(IspTuneSlot4, param_0a4) == 164 && offsetof(IspTuneSlot4, bytes_0a8) == 168);
static_assert(offsetof(IspTuneSlot4, table1) == 184 && offsetof(IspTuneSlot4, table2) == 696);
static_assert(offsetof(IspTuneSlot4, table3) == 1720 && offsetof(IspTuneSlot4, row_ab8) == 2744);
static_assert(offsetof(IspTuneSlot4, row_ad8) == 2776 && offsetof(IspTuneSlot4, rows_af8) == 2808);
static_assert(offsetof(IspTuneSlot4, row_bb8) == 3000 && offsetof(IspTuneSlot4, reserved_bd8) == 3032);
static_assert(sizeof(IspTuneSlot5) == 136 && offsetof(IspTuneSlot5, rows) == 5);
static_assert(offsetof(IspTuneSlot5, reserved_65) == 101 && offsetof(IspTuneSlot5, row_66) == 102);
static_assert(sizeof(IspTuneSlot6) == 68 && offsetof(IspTuneSlot6, row_20) == 32);
static_assert(sizeof(IspTuneSlot7) == 4628 && offsetof(IspTuneSlot7, grid) == 4);
static_assert(sizeof(IspTuneSlot8) == 104 && offsetof(IspTuneSlot8, row_06) == 6);
static_assert(offsetof(IspTuneSlot8, row_28) == 40 && offsetof(IspTuneSlot8, row_48) == 72);
static_assert(sizeof(IspTuneSlot9) == 36);
static_assert(sizeof(IspTuneSlot10) == 332 && offsetof(IspTuneSlot10, bytes_0c) == 12);
static_assert(offsetof(IspTuneSlot10, rows_10) == 16 && offsetof(IspTuneSlot10, bytes_60) == 96);
static_assert(offsetof(IspTuneSlot10, rows_68) == 104 && offsetof(IspTuneSlot10, param_148) == 328);
static_assert(sizeof(IspTuneSlot11) == 292 && offsetof(IspTuneSlot11, row_104) == 260);
static_assert(sizeof(IspTuneSlot14) == 68 && offsetof(IspTuneSlot14, param_18) == 24);
static_assert(offsetof(IspTuneSlot14, row_1a) == 26 && offsetof(IspTuneSlot14, row_2a) == 42);
static_assert(offsetof(IspTuneSlot14, param_3a) == 58 && offsetof(IspTuneSlot14, param_42) == 66);
static_assert(sizeof(IspTuneSlot15) == 16 && offsetof(IspTuneSlot15, param_0c) == 12);
static_assert(sizeof(IspTuneSlot16) == 80 && offsetof(IspTuneSlot16, row_08) == 8);
static_assert(offsetof(IspTuneSlot16, row_20) == 32 && offsetof(IspTuneSlot16, bytes_26) == 38);
static_assert(offsetof(IspTuneSlot16, row_3e) == 62 && offsetof(IspTuneSlot16, reserved_4e) == 78);

/* ---- the blocks ------------------------------------------------------------------ */

/* One set of tuning for the ISP firmware's seventeen slots; null where a slot is empty. */
struct IspTuneSet {
    const void *slot[ISP_TUNING_SLOTS];
};

/* Linear operation and 2-to-1 line WDR. */
extern const IspTuneSet g_stIspTuneLinear;
extern const IspTuneSet g_stIspTuneWdr;

/* The coefficient table the record carries by value. */
extern const IspCoefTable g_stIspCoefTable;

} /* namespace vm415k */

#endif /* VM415K_ISP_TUNING_H */
