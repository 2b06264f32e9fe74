// Register access to the sensor over Linux i2c-dev: one open bus device per
// pipe, one system call (one bus transaction) per register access.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "sensor_ctl/pipe_state.h"
#include "sensor_ctl/reg_access.h"

using vm415k::check_pipe;
using vm415k::g_as32I2cFd;
using vm415k::report;

namespace {

constexpr uint16_t kSensorAddr = vm415k::sensor::kBusAddr;

// "/dev/i2c-" and at most three digits of an 8-bit bus number, with room.
constexpr size_t kDevPathMax = 16;

// Register address high byte first, as the sensor expects it on the wire.
constexpr uint8_t addr_high(uint32_t addr)
{
    return static_cast<uint8_t>((addr >> 8) & 0xffu);
}

constexpr uint8_t addr_low(uint32_t addr)
{
    return static_cast<uint8_t>(addr & 0xffu);
}

bool bus_open(int32_t pipe)
{
    return g_as32I2cFd[pipe] >= 0;
}

void close_bus(int32_t pipe)
{
    close(g_as32I2cFd[pipe]);
    g_as32I2cFd[pipe] = -1;
}

} // namespace

extern "C" {

SNS_EXPORT int32_t vm415k_i2c_init(int32_t pipe)
{
    if (!check_pipe<diag::kI2cInitPipe>(pipe)) {
        return -1;
    }
    // An open bus is kept as it is: same descriptor, target already set.
    if (bus_open(pipe)) {
        return 0;
    }
    const unsigned bus = g_aunVm415kBusInfo[pipe].i2c_dev;
    char path[kDevPathMax];
    snprintf(path, sizeof path, "/dev/i2c-%u", bus);
    // The entry takes whatever open gives, so a failed open leaves it -1.
    g_as32I2cFd[pipe] = open(path, O_RDWR, 0600);
    if (g_as32I2cFd[pipe] < 0) {
        report<diag::kI2cOpen>(bus);
        return -1;
    }
    // FORCE: the plain writes reach the sensor even where a kernel driver has
    // claimed the address.
    const int status = ioctl(g_as32I2cFd[pipe], I2C_SLAVE_FORCE, static_cast<unsigned long>(kSensorAddr));
    if (status < 0) {
        report<diag::kI2cSlaveForce>();
        close_bus(pipe);
        return status;
    }
    return 0;
}

SNS_EXPORT int32_t vm415k_i2c_exit(int32_t pipe)
{
    if (!check_pipe<diag::kI2cExitPipe>(pipe)) {
        return -1;
    }
    if (!bus_open(pipe)) {
        return -1;
    }
    close_bus(pipe);
    return 0;
}

SNS_EXPORT int32_t vm415k_read_register(int32_t pipe, uint32_t addr)
{
    if (!check_pipe<diag::kReadPipe>(pipe)) {
        return -1;
    }
    if (!bus_open(pipe)) {
        report<diag::kReadClosed>();
        return -1;
    }
    // One combined transfer with a repeated start: the register address goes
    // out, the byte read back lands over the address's high byte.
    uint8_t buf[2] = {addr_high(addr), addr_low(addr)};
    struct i2c_msg msgs[2] = {
        {kSensorAddr, 0, 2, buf},
        {kSensorAddr, I2C_M_RD, 1, buf},
    };
    struct i2c_rdwr_ioctl_data transfer = {msgs, 2};
    if (ioctl(g_as32I2cFd[pipe], I2C_RDWR, &transfer) < 0) {
        return -1;
    }
    return buf[0];
}

SNS_EXPORT int32_t vm415k_write_register(int32_t pipe, uint32_t addr, int32_t data)
{
    if (!check_pipe<diag::kWritePipe>(pipe)) {
        return -1;
    }
    // Nothing to send to on a closed bus; that is not an error here.
    if (!bus_open(pipe)) {
        return 0;
    }
    const uint8_t buf[3] = {addr_high(addr), addr_low(addr), static_cast<uint8_t>(data & 0xff)};
    if (write(g_as32I2cFd[pipe], buf, sizeof buf) < 0) {
        report<diag::kWriteFailed>();
        return -1;
    }
    return 0;
}

} // extern "C"

namespace vm415k {

void write_sensor_reg(int32_t pipe, const sensor::Reg &reg, uint32_t value)
{
    // A failed write is reported by the register access and does not stop
    // the others.
    for (uint32_t i = 0; i < reg.width; ++i) {
        vm415k_write_register(pipe, sensor::reg_addr(reg, i), sensor::reg_byte(reg, value, i));
    }
}

} // namespace vm415k
