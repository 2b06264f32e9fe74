// Bring-up of the sensor: open the pipe's bus, write the power-on sequence of
// the image mode, let the sensor settle, then restore exposure, gains and
// frame length from the pipe's register-sync record.
#include <errno.h>
#include <time.h>

#include "sensor_ctl/pipe_state.h"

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

// The exported bring-up entry of each mode, in the order of the modes' rows.
using ModeInit = void (*)(int32_t pipe);
constexpr ModeInit kModeInit[] = {
    vm415k_linear_1080p30_init,
    vm415k_wdr_1080p30_init,
};
static_assert(sizeof kModeInit / sizeof kModeInit[0] == vm415k::sensor::kModeCount,
              "every mode has its bring-up entry");

void write_power_on_sequence(int32_t pipe, const SnsCtx *ctx)
{
    const int row = vm415k::sensor::mode_index_of_image(ctx->image_mode);
    if (row < 0) {
        report<diag::kInitImageMode>(static_cast<int>(ctx->image_mode));
        return;
    }
    kModeInit[row](pipe);
}

// The mode's sequence as it stands, then its banner; a mode without a
// sequence only prints its banner. A failed write is reported by the
// register access and does not stop the sequence.
void bring_up_mode(int32_t pipe, const vm415k::sensor::SensorMode &mode)
{
    for (uint32_t i = 0; i < mode.power_on_count; ++i) {
        vm415k_write_register(pipe, mode.power_on[i].addr, mode.power_on[i].value);
    }
    print_line(mode.power_on_banner);
}

} // namespace

extern "C" {

SNS_EXPORT void vm415k_linear_1080p30_init(int32_t pipe)
{
    if (!vm415k::check_pipe<diag::kLinearInitPipe>(pipe)) {
        return;
    }
    bring_up_mode(pipe, vm415k::sensor::kModeLinear1080p30);
}

// 2-to-1 line WDR has no power-on sequence of its own: no register is written.
SNS_EXPORT void vm415k_wdr_1080p30_init(int32_t pipe)
{
    bring_up_mode(pipe, vm415k::sensor::kModeWdr1080p30);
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
    // A bus that cannot be opened is reported there; the writes below then
    // send nothing, and the pipe still counts as brought up.
    vm415k_i2c_init(pipe);
    write_power_on_sequence(pipe, ctx);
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
