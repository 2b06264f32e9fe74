/*
 * VM415K sensor library: records shared with the ISP platform.
 *
 * Every record here crosses the binary interface to the platform's ISP
 * firmware, AE library or AWB library. Layouts are little-endian and fixed for
 * the platform's 32-bit ARM processor; the offsets are checked at compile time
 * in vm415k/sns_layout_check.h.
 */
#ifndef VM415K_SNS_TYPES_H
#define VM415K_SNS_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of video pipes; every per-pipe table has exactly this many entries. */
#define SNS_PIPE_COUNT 4

/* Status: a required pointer or the pipe's state record is missing. */
#define SNS_ERR_NULL_PTR ((int32_t)0xA01C8006u)

/* Identifier of the VM415K towards the platform. */
#define SNS_VM415K_SENSOR_ID 52030u

/* Slots of the register-sync record the library uses (8 linear, 15 WDR). */
#define SNS_REG_SLOTS_USED 15
#define SNS_REG_SLOTS_LINEAR 8

/* One sensor register write of the register-sync record: 24 bytes. */
typedef struct SnsRegSlot {
    uint32_t update;       /* 1: write this register from this record */
    uint8_t delay_frames;  /* frames by which the write is delayed: 0 or 2 */
    uint8_t reserved_5;
    uint8_t dev_addr;      /* sensor bus address, 8-bit form (0x60) */
    uint8_t reserved_7;
    uint32_t reg_addr;     /* sensor register address */
    uint32_t addr_bytes;   /* register address width in bytes (2) */
    uint32_t data;         /* value to write (one byte's worth) */
    uint32_t data_bytes;   /* data width in bytes (1) */
} SnsRegSlot;

/* The register-sync record exchanged with the ISP firmware: 1056 bytes. */
typedef struct SnsRegsInfo {
    uint32_t bus_type;     /* 0: the writes go over I2C */
    uint32_t reg_count;    /* slots in use, from slot 0 */
    uint8_t delay_max;     /* 2 in both modes */
    uint8_t i2c_bus;       /* the pipe's I2C bus number */
    uint8_t reserved_10[2];
    SnsRegSlot slots[SNS_REG_SLOTS_USED];
    uint8_t reserved_372[680];
    uint32_t diff_only;    /* set by the firmware: non-zero allows marking only changed slots */
} SnsRegsInfo;

/* The per-pipe state record of the library. */
typedef struct SnsCtx {
    uint32_t init_done;    /* 1 once vm415k_init has brought the sensor up */
    uint32_t sync_ready;   /* 1 once regs[0]'s slot layout is built for the mode */
    uint8_t image_mode;    /* 1: linear 1080p30; 2: WDR 1080p30 */
    uint32_t wdr_mode;     /* 0: linear; 3: two-to-one line WDR */
    SnsRegsInfo regs[2];   /* [0] current record, [1] as handed out last */
    uint32_t full_lines;   /* current frame length, half-lines */
    uint32_t full_lines_std; /* standard frame length of the image mode, half-lines */
} SnsCtx;

/* Host's initial values record; the library reads only the fields named here. */
typedef struct SnsInitAttr {
    uint8_t reserved_0[20];
    uint32_t ae_init_value;     /* offset 20 */
    uint8_t reserved_24[4];
    uint32_t lines_per_500ms;   /* offset 28 */
    uint8_t reserved_32[4];
    uint16_t awb_init_gain[3];  /* offsets 36, 38, 40 */
    uint16_t awb_init_pair[2];  /* offsets 42, 44 */
    uint16_t reserved_46;
} SnsInitAttr;

/* The library's per-pipe copy of the host's initial values. */
typedef struct SnsInitValues {
    uint32_t ae_init_value;
    uint32_t lines_per_500ms;
    uint16_t awb_init_gain[3];
    uint16_t awb_init_pair[2];
} SnsInitValues;

/* Image mode request of cmos_set_image_mode. */
typedef struct SnsImageMode {
    uint16_t width;
    uint16_t height;
    float frame_rate;
} SnsImageMode;

/* Attribute record handed to the three register calls. */
typedef struct SnsAttr {
    uint32_t sensor_id;
} SnsAttr;

/* Bus number of a pipe: the device node is /dev/i2c-N. */
typedef union SnsBusInfo {
    uint8_t i2c_dev;
} SnsBusInfo;

struct AeSnsDefault;
struct AeFswdrAttr;
struct IspSnsDefault;
struct IspBlackLevel;
struct AwbSnsDefault;

/* Callbacks of the ISP firmware, in table order. */
typedef struct IspSnsCallbacks {
    void (*sensor_init)(int32_t pipe);
    int32_t (*sensor_exit)(int32_t pipe);
    void (*sensor_global_init)(int32_t pipe);
    int32_t (*set_image_mode)(int32_t pipe, const SnsImageMode *req);
    int32_t (*set_wdr_mode)(int32_t pipe, uint32_t mode);
    int32_t (*get_isp_default)(int32_t pipe, struct IspSnsDefault *record);
    int32_t (*get_isp_black_level)(int32_t pipe, struct IspBlackLevel *record);
    int32_t (*get_sns_regs_info)(int32_t pipe, SnsRegsInfo *out);
    void (*set_pixel_detect)(int32_t pipe, int32_t enable);
} IspSnsCallbacks;

/* Callbacks of the AE library, in table order. */
typedef struct AeSnsCallbacks {
    int32_t (*get_ae_default)(int32_t pipe, struct AeSnsDefault *record);
    void (*fps_set)(int32_t pipe, float fps, struct AeSnsDefault *ae_default);
    void (*slow_framerate_set)(int32_t pipe, uint32_t req_full_lines, struct AeSnsDefault *ae_default);
    void (*inttime_update)(int32_t pipe, uint32_t int_time);
    void (*gains_update)(int32_t pipe, uint32_t again, uint32_t dgain);
    void (*again_calc_table)(int32_t pipe, int32_t *again_lin, uint32_t *again_code);
    void (*dgain_calc_table)(int32_t pipe, uint32_t *dgain_lin, uint32_t *dgain_code);
    void (*get_inttime_max)(int32_t pipe, uint32_t unused, const uint32_t *ratio,
                            uint32_t *short_int_time_max, uint32_t *short_int_time_min,
                            uint32_t *long_int_time_max);
    void (*ae_fswdr_attr_set)(int32_t pipe, const struct AeFswdrAttr *attr);
} AeSnsCallbacks;

/* Callbacks of the AWB library; slot 1 stays null. */
typedef struct AwbSnsCallbacks {
    int32_t (*get_awb_default)(int32_t pipe, struct AwbSnsDefault *record);
    int32_t (*reserved_1)(int32_t pipe, void *arg);
} AwbSnsCallbacks;

/* The sensor object: nine entry points in this order; slot 5 is empty. */
typedef struct SnsObj {
    int32_t (*register_callback)(int32_t pipe, void *ae_lib, void *awb_lib);
    int32_t (*unregister_callback)(int32_t pipe, void *ae_lib, void *awb_lib);
    int32_t (*set_bus_info)(int32_t pipe, uint32_t bus_info);
    void (*standby)(int32_t pipe); /* does nothing on this sensor */
    void (*restart)(int32_t pipe); /* does nothing on this sensor */
    void (*reserved_5)(int32_t pipe);
    int32_t (*write_register)(int32_t pipe, uint32_t addr, int32_t data);
    int32_t (*read_register)(int32_t pipe, uint32_t addr);
    int32_t (*set_init)(int32_t pipe, const SnsInitAttr *attr);
} SnsObj;

#ifdef __cplusplus
}
#endif

#endif /* VM415K_SNS_TYPES_H */
