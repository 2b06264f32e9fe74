// Bring-up of the sensor: open the pipe's bus, write the power-on sequence of
// the image mode, let the sensor settle, then restore exposure, gains and
// frame length from the pipe's register-sync record.
#include <errno.h>
#include <time.h>

#include "sensor_object/sns_internal.h"

using vm415k::pipe_ctx;
using vm415k::print_line;
using vm415k::report;

namespace {

// The sensor needs a pause after the power-on sequence before it takes the
// exposure, gain and frame-length registers.
void settle()
{
    // Sleep the whole pause even if a signal cuts it short.
    struct timespec left = {0, vm415k::sensor::kPowerOnSettleNs};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void write_power_on_sequence(int32_t pipe, uint8_t image_mode)
{
    switch (image_mode) {
    case vm415k::kImageModeLinear1080p30:
        vm415k_linear_1080p30_init(pipe);
        break;
    case vm415k::kImageModeWdr1080p30:
        vm415k_wdr_1080p30_init(pipe);
        break;
    default:
        report<diag::kInitImageMode>(static_cast<int>(image_mode));
        break;
    }
}

} // namespace

extern "C" {

SNS_EXPORT void vm415k_linear_1080p30_init(int32_t pipe)
{
    if (!vm415k::check_pipe<diag::kLinearInitPipe>(pipe)) {
        return;
    }
    // A failed write is reported by the register access and does not stop
    // the sequence.
    for (const vm415k::sensor::RegWrite &w : vm415k::sensor::kPowerOnLinear1080p30) {
        vm415k_write_register(pipe, w.addr, w.value);
    }
    print_line("=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!===");
}

SNS_EXPORT void vm415k_wdr_1080p30_init(int32_t)
{
    print_line("=== NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===");
}

SNS_EXPORT void vm415k_default_reg_init(int32_t pipe)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kDefaultRegInitState>();
        return;
    }
    // Every slot in use goes out with the data it holds now, whatever its
    // update flag says. The count is read again after each write; the slot
    // array bounds it.
    const SnsRegsInfo &regs = ctx->regs[0];
    for (uint32_t i = 0; i < regs.reg_count && i < SNS_REG_SLOTS_USED; ++i) {
        const SnsRegSlot &slot = regs.slots[i];
        vm415k_write_register(pipe, slot.reg_addr, static_cast<int32_t>(slot.data & 0xffu));
    }
}

SNS_EXPORT void vm415k_init(int32_t pipe)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kInitState>();
        return;
    }
    const uint8_t image_mode = ctx->image_mode;
    // A bus that cannot be opened is reported there; the writes below then
    // send nothing, and the pipe still counts as brought up.
    vm415k_i2c_init(pipe);
    write_power_on_sequence(pipe, image_mode);
    settle();
    vm415k_default_reg_init(pipe);
    ctx->init_done = 1;
}

SNS_EXPORT int32_t vm415k_exit(int32_t pipe)
{
    return vm415k_i2c_exit(pipe);
}

// Standby and restart need nothing from this sensor: its output is started by
// the power-on sequence and runs until the next one.
SNS_EXPORT void vm415k_standby(int32_t) {}

SNS_EXPORT void vm415k_restart(int32_t) {}

} // extern "C"
