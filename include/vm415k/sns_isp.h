/*
 * VM415K sensor library: records exchanged with the ISP firmware.
 */
#ifndef VM415K_SNS_ISP_H
#define VM415K_SNS_ISP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ISP_TUNING_SLOTS 17
#define ISP_COEF_ENTRIES 50

/* One entry of the coefficient table. */
typedef struct IspCoefEntry {
    float key;
    float coef_a;
    float coef_b;
} IspCoefEntry;

/* The 604-byte coefficient table the record carries by value. */
typedef struct IspCoefTable {
    uint32_t count;
    IspCoefEntry entry[ISP_COEF_ENTRIES];
} IspCoefTable;

/*
 * ISP default record, owned by the firmware: 768 bytes with the platform's
 * 4-byte pointers. With wider pointers (a 64-bit host build) the pointer area
 * grows and everything after it follows with natural alignment.
 */
typedef struct IspSnsDefault {
    uint8_t flags[3];
    uint8_t reserved_3[5];
    const void *tuning_ptr[ISP_TUNING_SLOTS]; /* 0x08 */
    IspCoefTable coef_table;                  /* 0x4c */
    uint8_t reserved_2a8[8];                  /* 0x2a8 */
    uint32_t sensor_id;                       /* 0x2b0 */
    uint8_t image_mode;                       /* 0x2b4 */
    uint8_t reserved_2b5[3];
    uint32_t param_2b8;                       /* 0x2b8 */
    uint8_t sample_bits;                      /* 0x2bc */
    uint8_t param_2bd;
    uint8_t param_2be;
    uint8_t param_2bf;
    uint32_t param_2c0;                       /* 0x2c0 */
    uint16_t param_2c4;
    uint16_t param_2c6;
    uint32_t sample_max;                      /* 0x2c8 */
    uint32_t param_2cc;
    uint32_t param_2d0;
    uint32_t param_2d4;
    uint32_t param_2d8;
    uint16_t param_2dc;
    uint16_t param_2de;
    uint8_t param_2e0;
    uint8_t param_2e1;
    uint8_t param_2e2;
    uint8_t param_2e3;
    uint16_t param_2e4[6];                    /* 0x2e4 */
    uint32_t param_2f0;                       /* 0x2f0 */
    uint8_t reserved_2f4[12];                 /* 0x2f4 */
} IspSnsDefault;

/* Black level: the 12 bytes this library writes. */
typedef struct IspBlackLevel {
    uint32_t head_word;
    uint16_t black_level[4];
} IspBlackLevel;

#ifdef __cplusplus
}
#endif

#endif /* VM415K_SNS_ISP_H */
