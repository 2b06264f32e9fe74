// The simulated camera on a kernel i2c-dev node (/dev/i2c-N) instead of the
// emulated bus: whatever answers at the sensor's address there (a board's
// sensor, or a register file standing in for one) is driven by the library
// and the firmware stand-in, and the frames are paced by the frame clock the
// sensor's registers give, as a sensor paces a real ISP.
//
// Nothing here touches the emulated bus. The picture of such a run is still
// the virtual sensor's, computed from the registers the run wrote: it is a
// stand-in, not the device's image (a register file has none). The registers
// are known from one read-back burst right after bring-up and from the
// firmware's own writes after it; no other transfer is added but one probe
// read of the streaming register right before bring-up.
#ifndef VM415K_SIM_CAMERA_DEVICE_H
#define VM415K_SIM_CAMERA_DEVICE_H

#include <array>
#include <cstdint>
#include <string>

#include "host/library.h"
#include "sensor_ctl/vm415k_sensor.h"
#include "vm415k/sns_types.h"

namespace simcam {

// "/dev/i2c-N" with N a bus number 0 to 255: the bus, or -1.
int device_bus_of(const std::string &path);

// The node opens read-write and is an i2c-dev adapter (it answers
// I2C_FUNCS) doing plain I2C transfers. "" or why not, with the system's
// cause.
std::string device_check_node(const std::string &path);

// The sensor answers: the library opens the pipe's bus (vm415k_i2c_init)
// and reads the streaming register with its own combined read. "" or why
// not, with the system's cause.
std::string device_probe(const host::Library &lib, int32_t pipe);

// The registers the run wrote, as far as the picture needs them.
struct DeviceRegs {
    std::array<uint8_t, 0x10000> regs{};
};

// The registers that shape the picture (see sensor_image.h), in the order
// they are read back.
extern const uint16_t kPictureRegs[];
extern const unsigned kPictureRegCount;

// Reads every picture register through the sensor object's read entry (the
// library's own combined read) into r. "" or why not.
std::string device_read_back(const SnsObj *obj, int32_t pipe, DeviceRegs &r);

// The frame clock: frame k starts at the start of frame k - 1 plus that
// frame's period, from the first frame's start on CLOCK_MONOTONIC.
struct FrameClock {
    int64_t next_ns = 0;   // start of the frame to come
    bool started = false;
    unsigned late = 0;     // frames that began after their start had passed
    int64_t first_ns = 0;  // start of the first frame
};

// A frame's period in seconds from its frame length in lines, by the line
// rate the sensor description gives the mode (fallback_fps when no frame
// length is set).
double device_frame_period(uint32_t frame_lines, const vm415k::sensor::SensorMode &mode, double fallback_fps);

// Sleeps until the frame to come starts (the first starts at once).
void clock_wait_frame(FrameClock &c);
// The frame begun last lasts period_s.
void clock_frame_done(FrameClock &c, double period_s);
// Sleeps until the last frame begun is over; returns the seconds from the
// first frame's start until now (0 when no frame began).
double clock_wait_end(FrameClock &c);
int64_t monotonic_ns();

} // namespace simcam

#endif
