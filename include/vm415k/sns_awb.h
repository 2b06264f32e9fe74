/*
 * VM415K sensor library: the record exchanged with the AWB library.
 */
#ifndef VM415K_SNS_AWB_H
#define VM415K_SNS_AWB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AWB_STEP_COUNT 16
#define AWB_MATRIX_ENTRIES 7

/* Sixteen-step table: 20 bytes. */
typedef struct AwbStepTable {
    uint32_t head_word;
    uint8_t steps[AWB_STEP_COUNT];
} AwbStepTable;

/* Colour matrix at one colour temperature; coefficients in sign-magnitude. */
typedef struct AwbMatrixEntry {
    uint16_t temp;
    uint16_t matrix[9];
} AwbMatrixEntry;

/* Colour matrices by falling colour temperature: 142 bytes. */
typedef struct AwbMatrixTable {
    uint16_t count;
    AwbMatrixEntry entry[AWB_MATRIX_ENTRIES];
} AwbMatrixTable;

/* AWB default record, owned by the AWB library: 232 bytes. */
typedef struct AwbSnsDefault {
    uint16_t calib_temp;         /* 0 */
    uint16_t calib_values[4];    /* 2 */
    uint8_t reserved_10[2];      /* 10 */
    int32_t coef[6];             /* 12 */
    uint16_t param_24;           /* 36 */
    uint16_t param_26;           /* 38 */
    uint16_t awb_init_pair[2];   /* 40 */
    AwbStepTable step_table;     /* 44 */
    AwbMatrixTable matrix_table; /* 64 */
    uint16_t awb_init_gain[3];   /* 206 */
    uint8_t reserved_212[20];    /* 212 */
} AwbSnsDefault;

#ifdef __cplusplus
}
#endif

#endif /* VM415K_SNS_AWB_H */
