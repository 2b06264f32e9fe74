/*
 * Every diagnostic line the library prints on standard error, in one table:
 * the reporting function's name, the line number the platform's tools know
 * the message by, and the text. Each line goes out as
 * "[Func]:<func> [Line]:<line> [Info]:<text>". Call sites name an entry
 * (report<diag::kGainsState>()); the arguments of a text with conversions are
 * checked against it at compile time. The entries have internal linkage, so
 * that each file of the library holds only the texts it prints.
 */
#ifndef VM415K_DIAG_CATALOGUE_H
#define VM415K_DIAG_CATALOGUE_H

namespace vm415k::diag {

struct Message {
    const char *func;
    int line;
    const char *text;
};

/* The two texts most entries share. */
constexpr char kNullPointer[] = "Null Pointer!\n";
constexpr char kInvalidPipe[] = "Invalid pipe %d!\n";
/* ---- sensor object and registration ---------------------------------------- */
/* a pipe index outside 0 to 3 */
constexpr Message kSetBusInfoPipe = {"sensor_set_bus_info", 1150, kInvalidPipe};
/* no initial values */
constexpr Message kSetInitAttr = {"sensor_set_init", 1155, kNullPointer};
/* a pipe index outside 0 to 3 */
constexpr Message kSetInitPipe = {"sensor_set_init", 1157, kInvalidPipe};
/* no memory for the pipe's state record */
constexpr Message kCtxAlloc = {"sensor_ctx_init", 1059, "Isp[%d] SnsCtx malloc memory failed!\n"};
/* no AE library handle */
constexpr Message kRegisterAeLib = {"sensor_register_callback", 1090, kNullPointer};
/* no AWB library handle */
constexpr Message kRegisterAwbLib = {"sensor_register_callback", 1091, kNullPointer};
/* a pipe index outside 0 to 3 */
constexpr Message kRegisterPipe = {"sensor_register_callback", 1093, kInvalidPipe};
/* the ISP firmware refused the table */
constexpr Message kRegisterIsp = {"sensor_register_callback", 1102, "sensor register callback function failed!\n"};
/* the AE library refused the table */
constexpr Message kRegisterAe = {"sensor_register_callback", 1109, "sensor register callback function to ae lib failed!\n"};
/* the AWB library refused the table */
constexpr Message kRegisterAwb = {"sensor_register_callback", 1116, "sensor register callback function to awb lib failed!\n"};
/* no AE library handle */
constexpr Message kUnregisterAeLib = {"sensor_unregister_callback", 1127, kNullPointer};
/* no AWB library handle */
constexpr Message kUnregisterAwbLib = {"sensor_unregister_callback", 1128, kNullPointer};
/* a pipe index outside 0 to 3 */
constexpr Message kUnregisterPipe = {"sensor_unregister_callback", 1130, kInvalidPipe};
/* the ISP firmware refused to withdraw the table */
constexpr Message kUnregisterIsp = {"sensor_unregister_callback", 1132, "sensor unregister callback function failed!\n"};
/* the AE library refused to withdraw the table */
constexpr Message kUnregisterAe = {"sensor_unregister_callback", 1138, "sensor unregister callback function to ae lib failed!\n"};
/* the AWB library refused to withdraw the table */
constexpr Message kUnregisterAwb = {"sensor_unregister_callback", 1144, "sensor unregister callback function to awb lib failed!\n"};

/* ---- state record, register-sync record and modes -------------------------- */
/* the pipe is not registered */
constexpr Message kGlobalInitState = {"sensor_global_init", 990, kNullPointer};
/* no record to fill */
constexpr Message kRegsInfoRecord = {"cmos_get_sns_regs_info", 856, kNullPointer};
/* the pipe is not registered */
constexpr Message kRegsInfoState = {"cmos_get_sns_regs_info", 858, kNullPointer};
/* the pipe is not registered */
constexpr Message kWdrModeState = {"cmos_set_wdr_mode", 828, kNullPointer};
/* a WDR mode other than linear and 2-to-1 line */
constexpr Message kWdrModeUnsupported = {"cmos_set_wdr_mode", 842, "NOT support this mode!\n"};
/* no request */
constexpr Message kImageModeRequest = {"cmos_set_image_mode", 942, kNullPointer};
/* the pipe is not registered */
constexpr Message kImageModeState = {"cmos_set_image_mode", 944, kNullPointer};
/* larger than 1920 x 1080, linear */
constexpr Message kImageModeSizeLinear = {"cmos_set_image_mode", 955, "Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n"};
/* larger than 1920 x 1080, 2-to-1 line WDR */
constexpr Message kImageModeSizeWdr = {"cmos_set_image_mode", 963, "Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n"};
/* a WDR mode without image modes */
constexpr Message kImageModeUnknownWdr = {"cmos_set_image_mode", 967, "Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n"};

/* ---- register access and bring-up ------------------------------------------ */
/* a pipe index outside 0 to 3 */
constexpr Message kI2cInitPipe = {"vm415k_i2c_init", 57, kInvalidPipe};
/* the bus's device node did not open (the text names the bus number) */
constexpr Message kI2cOpen = {"vm415k_i2c_init", 61, "Open /dev/i2c_drv-%u error!\n"};
/* the bus refused the sensor's address */
constexpr Message kI2cSlaveForce = {"vm415k_i2c_init", 67, "I2C_SLAVE_FORCE error!\n"};
/* a pipe index outside 0 to 3 */
constexpr Message kI2cExitPipe = {"vm415k_i2c_exit", 81, kInvalidPipe};
/* a pipe index outside 0 to 3 */
constexpr Message kReadPipe = {"vm415k_read_register", 93, kInvalidPipe};
/* a read with the bus closed */
constexpr Message kReadClosed = {"vm415k_read_register", 97, "vm415k_read_register fd not opened!\n"};
/* a pipe index outside 0 to 3 */
constexpr Message kWritePipe = {"vm415k_write_register", 196, kInvalidPipe};
/* the sensor did not take a register write */
constexpr Message kWriteFailed = {"vm415k_write_register", 202, "I2C_WRITE error!\n"};
/* the pipe is not registered */
constexpr Message kInitState = {"vm415k_init", 246, kNullPointer};
/* an image mode without a power-on sequence */
constexpr Message kInitImageMode = {"vm415k_init", 252, "Not Support Image Mode %d\n"};
/* a pipe index outside 0 to 3 */
constexpr Message kLinearInitPipe = {"vm415k_linear_1080p30_init", 232, kInvalidPipe};
/* the pipe is not registered */
constexpr Message kDefaultRegInitState = {"vm415k_default_reg_init", 226, kNullPointer};

/* ---- exposure control ------------------------------------------------------ */
/* no record to fill */
constexpr Message kAeDefaultRecord = {"cmos_get_ae_default", 152, kNullPointer};
/* the pipe is not registered */
constexpr Message kAeDefaultState = {"cmos_get_ae_default", 154, kNullPointer};
/* no AE record */
constexpr Message kFpsRecord = {"cmos_fps_set", 278, kNullPointer};
/* the pipe is not registered */
constexpr Message kFpsState = {"cmos_fps_set", 280, kNullPointer};
/* a rate outside 2.5 to 30, linear */
constexpr Message kFpsLinear = {"cmos_fps_set", 288, "Not support Fps: %f\n"};
/* a rate outside 15 to 30, 2-to-1 line WDR */
constexpr Message kFpsWdr = {"cmos_fps_set", 299, "Not support Fps: %f\n"};
/* no AE record */
constexpr Message kSlowFpsRecord = {"cmos_slow_framerate_set", 338, kNullPointer};
/* the pipe is not registered */
constexpr Message kSlowFpsState = {"cmos_slow_framerate_set", 340, kNullPointer};
/* the pipe is not registered */
constexpr Message kInttimeState = {"cmos_inttime_update", 365, kNullPointer};
/* no gain */
constexpr Message kAgainTableLin = {"cmos_again_calc_table", 406, kNullPointer};
/* no code */
constexpr Message kAgainTableCode = {"cmos_again_calc_table", 407, kNullPointer};
/* no gain */
constexpr Message kDgainTableLin = {"cmos_dgain_calc_table", 433, kNullPointer};
/* no code */
constexpr Message kDgainTableCode = {"cmos_dgain_calc_table", 434, kNullPointer};
/* the pipe is not registered */
constexpr Message kGainsState = {"cmos_gains_update", 467, kNullPointer};
/* no ratio */
constexpr Message kInttimeMaxRatio = {"cmos_get_inttime_max", 505, kNullPointer};
/* nowhere for the short maximum */
constexpr Message kInttimeMaxShortMax = {"cmos_get_inttime_max", 506, kNullPointer};
/* nowhere for the short minimum */
constexpr Message kInttimeMaxShortMin = {"cmos_get_inttime_max", 507, kNullPointer};
/* nowhere for the long maximum */
constexpr Message kInttimeMaxLongMax = {"cmos_get_inttime_max", 508, kNullPointer};
/* the pipe is not registered */
constexpr Message kInttimeMaxState = {"cmos_get_inttime_max", 510, kNullPointer};
/* no attribute record */
constexpr Message kFswdrAttr = {"cmos_ae_fswdr_attr_set", 543, kNullPointer};
/* a pipe index outside 0 to 3 */
constexpr Message kFswdrPipe = {"cmos_ae_fswdr_attr_set", 545, kInvalidPipe};
/* the pipe is not registered */
constexpr Message kPixelDetectState = {"cmos_set_pixel_detect", 787, kNullPointer};

/* ---- image-pipeline defaults ----------------------------------------------- */
/* no record to fill */
constexpr Message kAwbDefaultRecord = {"cmos_get_awb_default", 577, kNullPointer};
/* the pipe is not registered */
constexpr Message kAwbDefaultState = {"cmos_get_awb_default", 579, kNullPointer};
/* no record to fill */
constexpr Message kIspDefaultRecord = {"cmos_get_isp_default", 638, kNullPointer};
/* the pipe is not registered */
constexpr Message kIspDefaultState = {"cmos_get_isp_default", 640, kNullPointer};
/* no record to fill */
constexpr Message kBlackLevelRecord = {"cmos_get_isp_black_level", 758, kNullPointer};
/* the pipe is not registered */
constexpr Message kBlackLevelState = {"cmos_get_isp_black_level", 760, kNullPointer};

/* ---- checking a call's arguments against the text ------------------------- */

/* The conversion a text takes for an argument of type T. */
template <typename T>
consteval char conversion_for()
{
    if constexpr (__is_same(T, int)) {
        return 'd';
    } else if constexpr (__is_same(T, unsigned)) {
        return 'u';
    } else if constexpr (__is_same(T, double)) {
        return 'f';
    } else {
        static_assert(__is_same(T, const char *), "a message argument is an int, unsigned, double or const char *");
        return 's';
    }
}

/* True when the text's conversions (%d, %u, %f, %s; %% is none) take
 * exactly the arguments' types, in order. */
template <typename... Args>
consteval bool arguments_fit(const char *text)
{
    constexpr char wanted[] = {conversion_for<Args>()..., '\0'};
    unsigned used = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        if (used == sizeof...(Args) || *p != wanted[used]) {
            return false;
        }
        ++used;
    }
    return used == sizeof...(Args);
}

} /* namespace vm415k::diag */

#endif /* VM415K_DIAG_CATALOGUE_H */
