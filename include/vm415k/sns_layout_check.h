/*
 * Compile-time checks of every record layout shared with the platform.
 * Included by the library's sources (C++) and usable from C11.
 */
#ifndef VM415K_SNS_LAYOUT_CHECK_H
#define VM415K_SNS_LAYOUT_CHECK_H

#include <stddef.h>

#include "vm415k/sns_vm415k.h"

#ifdef __cplusplus
/* Turns each layout assumption into a compile-time condition, so a record that drifts from the
   platform's binary layout stops the build instead of exchanging misplaced fields at run time. The
   size and offset macros below both go through this one name, which lets the same list compile as
   C++ and as C11. */
#define SNS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SNS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* #type becomes a string literal and joins the text before it, so a failed check names the record,
   as in "size of SnsRegSlot". */
#define SNS_CHECK_SIZE(type, size) SNS_STATIC_ASSERT(sizeof(type) == (size), "size of " #type)
#define SNS_CHECK_OFFSET(type, field, off) \
    SNS_STATIC_ASSERT(offsetof(type, field) == (off), "offset of " #type "." #field)

/* No field here is a pointer, so these numbers hold on a 64-bit host build too. */
SNS_CHECK_SIZE(SnsRegSlot, 24);
SNS_CHECK_OFFSET(SnsRegSlot, update, 0);
SNS_CHECK_OFFSET(SnsRegSlot, delay_frames, 4);
SNS_CHECK_OFFSET(SnsRegSlot, dev_addr, 6);
SNS_CHECK_OFFSET(SnsRegSlot, reg_addr, 8);
SNS_CHECK_OFFSET(SnsRegSlot, addr_bytes, 12);
SNS_CHECK_OFFSET(SnsRegSlot, data, 16);
SNS_CHECK_OFFSET(SnsRegSlot, data_bytes, 20);

/* 12 header bytes plus 15 slots of 24 bytes end at 372, and 680 reserved bytes lead to diff_only
   at 1052. Changing SNS_REG_SLOTS_USED by one moves the tail by 24 bytes unless reserved_372 is
   resized to match. */
SNS_CHECK_SIZE(SnsRegsInfo, 1056);
SNS_CHECK_OFFSET(SnsRegsInfo, bus_type, 0);
SNS_CHECK_OFFSET(SnsRegsInfo, reg_count, 4);
SNS_CHECK_OFFSET(SnsRegsInfo, delay_max, 8);
SNS_CHECK_OFFSET(SnsRegsInfo, i2c_bus, 9);
SNS_CHECK_OFFSET(SnsRegsInfo, slots, 12);
SNS_CHECK_OFFSET(SnsRegsInfo, reserved_372, 372);
SNS_CHECK_OFFSET(SnsRegsInfo, diff_only, 1052);

SNS_CHECK_OFFSET(SnsInitAttr, ae_init_value, 20);
SNS_CHECK_OFFSET(SnsInitAttr, lines_per_500ms, 28);
/* Three 16-bit gains fill 36 to 41, which puts the pair at 42 with no padding between. */
SNS_CHECK_OFFSET(SnsInitAttr, awb_init_gain, 36);
SNS_CHECK_OFFSET(SnsInitAttr, awb_init_pair, 42);

SNS_CHECK_SIZE(SnsImageMode, 8);
SNS_CHECK_OFFSET(SnsImageMode, width, 0);
SNS_CHECK_OFFSET(SnsImageMode, height, 2);
SNS_CHECK_OFFSET(SnsImageMode, frame_rate, 4);

SNS_CHECK_SIZE(SnsAttr, 4);
SNS_CHECK_SIZE(SnsBusInfo, 1);
SNS_CHECK_SIZE(AeFswdrAttr, 4);

/* Counted in function pointers, so the check holds for any pointer width: nine make 36 bytes with
   4-byte pointers and 72 with 8-byte ones. It catches an added or dropped entry, but not two
   entries that changed places. */
SNS_CHECK_SIZE(IspSnsCallbacks, 9 * sizeof(void (*)(void)));
SNS_CHECK_SIZE(AeSnsCallbacks, 9 * sizeof(void (*)(void)));
SNS_CHECK_SIZE(AwbSnsCallbacks, 2 * sizeof(void (*)(void)));
SNS_CHECK_SIZE(SnsObj, 9 * sizeof(void (*)(void)));

/* The last field, param_df8, starts at 3576 and takes 4 bytes. The offsets are decimal here and
   hexadecimal in the record's own comments: 0xdf8 is 3576. */
SNS_CHECK_SIZE(AeSnsDefault, 3580);
SNS_CHECK_OFFSET(AeSnsDefault, param_04, 4);
SNS_CHECK_OFFSET(AeSnsDefault, lines_per_500ms, 8);
SNS_CHECK_OFFSET(AeSnsDefault, param_0c, 12);
SNS_CHECK_OFFSET(AeSnsDefault, fps, 16);
SNS_CHECK_OFFSET(AeSnsDefault, ae_init_value, 24);
SNS_CHECK_OFFSET(AeSnsDefault, full_lines_std, 36);
SNS_CHECK_OFFSET(AeSnsDefault, full_lines_max, 40);
SNS_CHECK_OFFSET(AeSnsDefault, full_lines, 44);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_max, 48);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_min, 52);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_max2, 56);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_min2, 60);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_res_mode, 64);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_res, 68);
SNS_CHECK_OFFSET(AeSnsDefault, int_time_res_aux, 72);
SNS_CHECK_OFFSET(AeSnsDefault, again_max, 76);
SNS_CHECK_OFFSET(AeSnsDefault, again_min, 80);
SNS_CHECK_OFFSET(AeSnsDefault, again_max2, 84);
SNS_CHECK_OFFSET(AeSnsDefault, again_min2, 88);
SNS_CHECK_OFFSET(AeSnsDefault, again_res_mode, 92);
SNS_CHECK_OFFSET(AeSnsDefault, again_res, 96);
SNS_CHECK_OFFSET(AeSnsDefault, again_res_aux, 100);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_max, 104);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_min, 108);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_max2, 112);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_min2, 116);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_res_mode, 120);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_res, 124);
SNS_CHECK_OFFSET(AeSnsDefault, dgain_res_aux, 128);
SNS_CHECK_OFFSET(AeSnsDefault, param_84, 132);
SNS_CHECK_OFFSET(AeSnsDefault, param_88, 136);
SNS_CHECK_OFFSET(AeSnsDefault, param_8c, 140);
/* The array's 260 bytes end at 416, exactly where param_1a0 starts. */
SNS_CHECK_OFFSET(AeSnsDefault, block_9c, 156);
SNS_CHECK_OFFSET(AeSnsDefault, param_1a0, 416);
SNS_CHECK_OFFSET(AeSnsDefault, param_1a4, 420);
SNS_CHECK_OFFSET(AeSnsDefault, param_5b0, 1456);
SNS_CHECK_OFFSET(AeSnsDefault, param_5b4, 1460);
SNS_CHECK_OFFSET(AeSnsDefault, param_5b8, 1464);
SNS_CHECK_OFFSET(AeSnsDefault, param_5bc, 1468);
SNS_CHECK_OFFSET(AeSnsDefault, param_de4, 3556);
SNS_CHECK_OFFSET(AeSnsDefault, param_de8, 3560);
SNS_CHECK_OFFSET(AeSnsDefault, param_dec, 3564);
SNS_CHECK_OFFSET(AeSnsDefault, param_df4, 3572);
SNS_CHECK_OFFSET(AeSnsDefault, param_df8, 3576);

/* A 4-byte count and 50 entries of three floats: 4 + 50 * 12. */
SNS_CHECK_SIZE(IspCoefTable, 604);
SNS_CHECK_OFFSET(IspSnsDefault, flags, 0);
/* Three flags and five reserved bytes reach 8, which is aligned for 4-byte and 8-byte pointers
   alike, so this offset is checked outside the width branches. */
SNS_CHECK_OFFSET(IspSnsDefault, tuning_ptr, 8);
#if UINTPTR_MAX == 0xffffffffu
/* The platform's layout: 4-byte pointers. */
SNS_CHECK_SIZE(IspSnsDefault, 768);
/* 17 pointers of 4 bytes after offset 8 end at 76. The 604-byte table then ends at 680, and 8
   reserved bytes lead to sensor_id at 688. */
SNS_CHECK_OFFSET(IspSnsDefault, coef_table, 76);
SNS_CHECK_OFFSET(IspSnsDefault, sensor_id, 688);
SNS_CHECK_OFFSET(IspSnsDefault, image_mode, 692);
SNS_CHECK_OFFSET(IspSnsDefault, param_2b8, 696);
SNS_CHECK_OFFSET(IspSnsDefault, sample_bits, 700);
SNS_CHECK_OFFSET(IspSnsDefault, param_2bd, 701);
SNS_CHECK_OFFSET(IspSnsDefault, param_2be, 702);
SNS_CHECK_OFFSET(IspSnsDefault, param_2bf, 703);
SNS_CHECK_OFFSET(IspSnsDefault, param_2c0, 704);
SNS_CHECK_OFFSET(IspSnsDefault, param_2c4, 708);
SNS_CHECK_OFFSET(IspSnsDefault, param_2c6, 710);
SNS_CHECK_OFFSET(IspSnsDefault, sample_max, 712);
SNS_CHECK_OFFSET(IspSnsDefault, param_2cc, 716);
SNS_CHECK_OFFSET(IspSnsDefault, param_2d0, 720);
SNS_CHECK_OFFSET(IspSnsDefault, param_2d4, 724);
SNS_CHECK_OFFSET(IspSnsDefault, param_2d8, 728);
SNS_CHECK_OFFSET(IspSnsDefault, param_2dc, 732);
SNS_CHECK_OFFSET(IspSnsDefault, param_2de, 734);
SNS_CHECK_OFFSET(IspSnsDefault, param_2e0, 736);
SNS_CHECK_OFFSET(IspSnsDefault, param_2e3, 739);
SNS_CHECK_OFFSET(IspSnsDefault, param_2e4, 740);
SNS_CHECK_OFFSET(IspSnsDefault, param_2f0, 752);
#else
/* Wider pointers: the same fields after a larger pointer area. */
SNS_CHECK_OFFSET(IspSnsDefault, coef_table, 8 + ISP_TUNING_SLOTS * sizeof(void *));
/* With 8-byte pointers the area grows by 17 * 4 = 68, giving 836. The final 4 is tail padding that
   rounds the record up to a multiple of 8, so 840. */
SNS_CHECK_SIZE(IspSnsDefault, 768 + ISP_TUNING_SLOTS * (sizeof(void *) - 4) + 4);
#endif

SNS_CHECK_SIZE(IspBlackLevel, 12);
SNS_CHECK_OFFSET(IspBlackLevel, black_level, 4);

SNS_CHECK_SIZE(AwbStepTable, 20);
SNS_CHECK_SIZE(AwbMatrixEntry, 20);
/* A 2-byte count and seven 20-byte entries. Every member is 16 bits wide, so no padding comes in. */
SNS_CHECK_SIZE(AwbMatrixTable, 142);
/* cmos_get_awb_default clears sizeof(AwbSnsDefault) bytes in the caller's record, so a wrong size
   here would clear too much or too little. */
SNS_CHECK_SIZE(AwbSnsDefault, 232);
SNS_CHECK_OFFSET(AwbSnsDefault, calib_values, 2);
SNS_CHECK_OFFSET(AwbSnsDefault, coef, 12);
SNS_CHECK_OFFSET(AwbSnsDefault, param_24, 36);
SNS_CHECK_OFFSET(AwbSnsDefault, param_26, 38);
SNS_CHECK_OFFSET(AwbSnsDefault, awb_init_pair, 40);
SNS_CHECK_OFFSET(AwbSnsDefault, step_table, 44);
/* The table's 142 bytes run from 64 to 205, so awb_init_gain follows at once at 206. */
SNS_CHECK_OFFSET(AwbSnsDefault, matrix_table, 64);
SNS_CHECK_OFFSET(AwbSnsDefault, awb_init_gain, 206);
SNS_CHECK_OFFSET(AwbSnsDefault, reserved_212, 212);

#endif /* VM415K_SNS_LAYOUT_CHECK_H */
