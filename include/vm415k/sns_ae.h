/*
 * VM415K sensor library: records exchanged with the AE library.
 */
#ifndef VM415K_SNS_AE_H
#define VM415K_SNS_AE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * AE default record, owned by the AE library: 3580 bytes as far as this
 * library is concerned. The reserved ranges belong to the AE library and are
 * never written here. Exposure in half-lines, gains in 1/128.
 */
typedef struct AeSnsDefault {
    uint8_t param_00;
    uint8_t param_01;
    uint8_t param_02;
    uint8_t param_03;
    uint8_t param_04;
    uint8_t reserved_05[3];
    uint32_t lines_per_500ms;   /* 0x08 */
    uint32_t param_0c;          /* 0x0c */
    float fps;                  /* 0x10 */
    uint32_t reserved_14;       /* 0x14 */
    uint32_t ae_init_value;     /* 0x18 */
    uint32_t reserved_1c[2];    /* 0x1c */
    uint32_t full_lines_std;    /* 0x24 */
    uint32_t full_lines_max;    /* 0x28 */
    uint32_t full_lines;        /* 0x2c */
    uint32_t int_time_max;      /* 0x30 */
    uint32_t int_time_min;      /* 0x34 */
    uint32_t int_time_max2;     /* 0x38 */
    uint32_t int_time_min2;     /* 0x3c */
    uint32_t int_time_res_mode; /* 0x40 */
    float int_time_res;         /* 0x44 */
    uint32_t int_time_res_aux;  /* 0x48 */
    uint32_t again_max;         /* 0x4c */
    uint32_t again_min;         /* 0x50 */
    uint32_t again_max2;        /* 0x54 */
    uint32_t again_min2;        /* 0x58 */
    uint32_t again_res_mode;    /* 0x5c */
    float again_res;            /* 0x60 */
    uint32_t again_res_aux;     /* 0x64 */
    uint32_t dgain_max;         /* 0x68 */
    uint32_t dgain_min;         /* 0x6c */
    uint32_t dgain_max2;        /* 0x70 */
    uint32_t dgain_min2;        /* 0x74 */
    uint32_t dgain_res_mode;    /* 0x78 */
    float dgain_res;            /* 0x7c */
    uint32_t dgain_res_aux;     /* 0x80 */
    uint32_t param_84;          /* 0x84 */
    uint32_t param_88;          /* 0x88 */
    uint32_t param_8c;          /* 0x8c */
    uint32_t reserved_90[3];    /* 0x90 */
    uint8_t block_9c[260];      /* 0x9c */
    uint32_t param_1a0;         /* 0x1a0 */
    uint32_t param_1a4;         /* 0x1a4 */
    uint8_t reserved_1a8[1032]; /* 0x1a8 */
    uint16_t param_5b0;         /* 0x5b0 */
    uint16_t reserved_5b2;      /* 0x5b2 */
    uint32_t param_5b4;         /* 0x5b4 */
    uint32_t param_5b8;         /* 0x5b8 */
    uint32_t param_5bc;         /* 0x5bc */
    uint8_t reserved_5c0[2084]; /* 0x5c0 */
    uint32_t param_de4;         /* 0xde4 */
    uint32_t param_de8;         /* 0xde8 */
    uint32_t param_dec;         /* 0xdec */
    uint32_t reserved_df0;      /* 0xdf0 */
    uint32_t param_df4;         /* 0xdf4 */
    uint32_t param_df8;         /* 0xdf8 */
} AeSnsDefault;

/* FSWDR attributes announced by the AE library; only the mode is read. */
typedef struct AeFswdrAttr {
    int32_t fswdr_mode;
} AeFswdrAttr;

#ifdef __cplusplus
}
#endif

#endif /* VM415K_SNS_AE_H */
