// The simulated camera's bus as a logic analyzer sees it: a VCD (Value
// Change Dump) of SCL and SDA, the two wires of the sensor's i2c. Each
// transfer goes on the wire at the time the ftrace form gives it (the bus at
// 400 kHz, the library's pauses, the frames at their periods): a start, the
// address byte (7-bit address and R/W), the virtual sensor's ACK (SDA low on
// the 9th clock), the data bytes, a repeated start before each further
// message of a combined transfer, and a stop. A transfer the bus refused
// shows as a NACK and a stop: on its address where no device answered
// (ENXIO), else on the first byte written (the sensor refused the data).
// Written as the run goes, one transfer at a time.
#ifndef VM415K_SIM_CAMERA_VCD_WRITER_H
#define VM415K_SIM_CAMERA_VCD_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/camera/trace_writer.h"

namespace simcam {

// The dump's time unit: 100 ns, 25 steps per bit at 400 kHz (a sample rate
// of 10 MHz for the tools that read it).
constexpr uint64_t kVcdStepNs = 100;
constexpr uint64_t kVcdStepsPerBit = 25;

// One message on the wire: its 7-bit address, direction and bytes (those
// written, or those the sensor sent back).
struct WireMsg {
    uint16_t addr = 0;
    bool read = false;
    std::vector<uint8_t> bytes;
};

// Where the sensor's NACK ends a transfer, if it does.
enum class Refusal {
    None,
    Address, // the first address byte: no device answered
    Data,    // the first data byte of the first write message
};

struct VcdWriter {
    TraceWriter clock = trace_writer(TraceFormat::Ftrace, 0); // the ftrace form's times
    uint64_t step = 0;  // time of the last change, in steps
    bool scl = true;    // both wires idle high (pulled up)
    bool sda = true;
};

std::string vcd_head(const RunConfig &cfg);
// The value changes of a logged event (nothing for what is not a transfer).
std::string vcd_lines(VcdWriter &w, const LoggedEvent &le);
// Frame over on every pipe; it took 'seconds'.
void vcd_frame_done(VcdWriter &w, double seconds);
// The last time stamp: the end of the last frame (at least one bit time of
// idle bus after the last stop).
std::string vcd_tail(const VcdWriter &w);

// The wave of one transfer starting at step 'start': every message with a
// start (repeated start from the second on), its address byte and bytes;
// a refusal gives the NACK where it says, then the stop.
std::string vcd_transfer(VcdWriter &w, uint64_t start, const std::vector<WireMsg> &msgs,
                         Refusal refusal = Refusal::None);

} // namespace simcam

#endif
