// The virtual I2C hardware of a camera board: Linux i2c-dev bus nodes
// /dev/i2c-N emulated in the test process (umockdev), each with a VM415K at
// the 7-bit address 0x30 behind it.
//
// The program must run under the umockdev preload (umockdev-wrapper, or
// qemu-arm -E LD_PRELOAD=... for ARM builds); ctest does that for programs
// declared with vm415k_add_gtest(... BUS).
//
// What the bus does, as a board would:
// - /dev/i2c-N exists only for the buses added; any other fails to open with
//   ENOENT.
// - I2C_SLAVE_FORCE / I2C_SLAVE set the descriptor's target address (EINVAL
//   above 0x7f). A plain write of three bytes to 0x30 writes one register
//   (address high byte, address low byte, value) and returns 3.
// - I2C_RDWR answers exactly the combined register read: a 2-byte write of the
//   register address then a 1-byte read, both to 0x30; it returns 2 with the
//   register's value in the read buffer. A single 3-byte write message writes
//   one register as a plain write does (it is how i2ctransfer writes) and
//   returns 1.
// - I2C_FUNCS answers plain I2C (I2C_FUNC_I2C) and nothing of SMBus, as a
//   bus adapter that only does I2C_RDWR; i2c-tools ask it before a transfer.
// - A transfer to another address, or to a sensor switched absent, gets no
//   acknowledge: -1 with ENXIO, as the kernel's i2c-dev gives.
// - Transfers complete at once unless the bus is given a transfer time (a
//   board's bit-banged controller takes 2-3 ms a transfer); a bus that hangs
//   (a controller the device tree declares but nothing drives) holds every
//   transfer until the driver gives up, then fails it (a board's gave ENXIO
//   after 8 s; a clock held low gives ETIMEDOUT).
// - An I2C_RDWR message longer than 8192 bytes is refused with EINVAL before
//   anything goes out, as i2c-dev does. A transfer of another shape (a plain write of
//   other than three bytes, other messages in I2C_RDWR, a plain read) is
//   refused by the sensor: -1 with EREMOTEIO. Other requests: -1 with ENOTTY.
//
// Other processes reach the same sensors: umockdev hands the bus calls of any
// process that runs with this testbed (its UMOCKDEV_DIR and the preload
// library, as every child of this process has) to the handlers here, so
// Debian's i2ctransfer can be pointed at a virtual sensor as at a board's.
//
// Threading: umockdev serves the bus on a worker thread of its own while the
// calling thread blocks in its system call. Every function here may be called
// from any thread; state is kept under one lock. The register-write hook runs
// on the worker thread, after the register is written and before the writer's
// call returns, with the lock released: it may read and poke registers and set
// faults, but must not use the bus itself (its transfer could never be served).
#ifndef VM415K_SIM_BUS_H
#define VM415K_SIM_BUS_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

constexpr uint16_t kSensorAddr = 0x30;       // 7-bit
constexpr size_t kSensorRegisters = 0x10000; // 16-bit register addresses
constexpr int kEveryTransfer = -1;           // fault on every transfer from now

// ---- testbed ---------------------------------------------------------------

// Sets up the emulated device tree. Returns "" on success, otherwise why not
// (typically: the program is not running under the umockdev preload).
std::string bus_start();
// Removes every bus and the device tree; descriptors still open stop working.
void bus_stop();
bool bus_running();

// Adds /dev/i2c-<bus> with a sensor whose registers are all zero. Returns ""
// on success or the reason of the failure.
std::string bus_add(unsigned bus);
bool bus_added(unsigned bus);

// Forgets the transaction log and every fault (absent nodes come back);
// registers and the write hook stay as they are.
void bus_reset();

// ---- transaction log ---------------------------------------------------------

enum class BusOp {
    Open,     // a descriptor connected to the node
    Ioctl,    // any ioctl other than I2C_RDWR (I2C_SLAVE_FORCE: request 0x0706, arg the address)
    Write,    // a plain write(): bytes
    Transfer, // I2C_RDWR: msgs
    Read,     // a plain read(): length asked in arg
    Pause,    // not served by the bus: the driver paused for arg nanoseconds (bus_note_pause)
};

const char *bus_op_name(BusOp op);

// One message of an I2C_RDWR transfer. data: the bytes written for a write
// message; for a read message the bytes handed back (empty when refused).
struct I2cMsgRecord {
    uint16_t addr = 0;
    uint16_t flags = 0;
    uint16_t len = 0;
    std::vector<uint8_t> data;
};

struct BusEvent {
    BusOp op = BusOp::Open;
    unsigned bus = 0;
    unsigned conn = 0;         // descriptor: 1, 2, ... in order of opening since bus_start
    uint64_t t_ns = 0;         // CLOCK_MONOTONIC when the bus served it
    unsigned long request = 0; // ioctl request (Ioctl, Transfer)
    unsigned long arg = 0;     // Ioctl: integer argument; Read: length asked
    std::vector<uint8_t> bytes;
    std::vector<I2cMsgRecord> msgs;
    long result = 0;           // what the caller's system call returned
    int err = 0;               // errno given to the caller, 0 on success
};

// Everything served since the start or the last reset, in order. An Open is
// logged when the bus accepts the descriptor's connection: after open()
// started, and before any transfer on that descriptor.
std::vector<BusEvent> bus_events();
void bus_clear_events();

// Notes in the log, in its place among the transactions, that the driver of
// the sensor on this bus paused for ns nanoseconds (a replay must wait too).
void bus_note_pause(unsigned bus, uint64_t ns);

// The testbed's folder (UMOCKDEV_DIR), through which other processes reach
// the buses; "" before bus_start.
std::string bus_testbed_dir();

// "write bus 0 conn 1 [01 00 05] -> 3" and the like, for failure messages.
std::string describe(const BusEvent &e);

// Descriptors this process holds open on /dev/i2c-<bus> right now.
int bus_open_descriptors(unsigned bus);

// ---- faults --------------------------------------------------------------------

// /dev/i2c-<bus> disappears (open fails with ENOENT) or comes back.
void fault_node_absent(unsigned bus, bool absent);
// I2C_SLAVE_FORCE is refused with err (0: accepted again).
void fault_slave_force(unsigned bus, int err);
// I2C_FUNCS is refused with err, as by a node that is no i2c adapter (ENOTTY),
// or (err 0) answers funcs; bus_reset gives plain I2C (I2C_FUNC_I2C) again.
constexpr unsigned long kFuncsPlainI2c = 0x00000001; // I2C_FUNC_I2C
// What a board's bit-banged adapter answers: plain I2C, 10-bit addresses,
// protocol mangling, no-start, SMBus PEC, block process calls and the SMBus
// functions the i2c core emulates. The emulated bus serves no I2C_SMBUS
// request, so it answers this only where a test asks for it.
constexpr unsigned long kFuncsBitBangAdapter = 0x0fff801f;
void fault_adapter_funcs(unsigned bus, int err, unsigned long funcs = kFuncsPlainI2c);
// The nth plain write from now (1 = the next one) fails with err, or every
// write with kEveryTransfer; 0 clears. A failed write changes no register.
void fault_write(unsigned bus, int nth, int err = EREMOTEIO);
// The same for I2C_RDWR register reads.
void fault_read(unsigned bus, int nth, int err = EREMOTEIO);
// The sensor stops (or starts again) acknowledging its address.
void fault_sensor_absent(unsigned bus, bool absent);
// The bus hangs: every transfer (plain write or read, I2C_RDWR) is held for
// timeout_ns, then fails with err and changes no register, as the kernel's
// driver gives up on a controller nothing answers behind (0: the bus works
// again; bus_reset clears it). The emulated board's undriven second
// controller failed each transfer with ENXIO after 8 s.
void fault_bus_hangs(unsigned bus, uint64_t timeout_ns, int err = ENXIO);

// Every transfer on the bus takes ns before the caller's call returns (0:
// none, the default); bus_reset keeps it. Target and I2C_FUNCS requests
// take no bus time.
void bus_set_transfer_time(unsigned bus, uint64_t ns);

// ---- the sensor's registers -------------------------------------------------

uint8_t sensor_reg(unsigned bus, uint16_t addr);
void sensor_poke(unsigned bus, uint16_t addr, uint8_t value);
void sensor_fill(unsigned bus, uint8_t value);

// Called after every register write that reached a sensor (see threading
// above); an empty function removes the hook.
using RegWriteHook = std::function<void(unsigned bus, uint16_t addr, uint8_t value)>;
void bus_set_write_hook(RegWriteHook hook);

} // namespace sim

#endif
