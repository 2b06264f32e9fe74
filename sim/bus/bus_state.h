// The emulated buses' shared state, for the three parts of sim/bus: the bus
// itself (sim_bus.cpp: set-up, the event log, the registers), its umockdev
// glue (umockdev_glue.cpp: the node of each bus and the handlers that pass
// the program's calls to the sensor's decoding in i2c_messages.cpp) and the
// faults a test plants (faults.cpp). One lock guards all of it.
#ifndef VM415K_SIM_BUS_BUS_STATE_H
#define VM415K_SIM_BUS_BUS_STATE_H

#include <umockdev.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus/i2c_messages.h"
#include "sim/bus/sim_bus.h"

namespace sim::detail {

struct Bus {
    unsigned number = 0;
    std::string node;     // /dev/i2c-N as the program names it
    std::string node_file; // the node inside the testbed
    UMockdevIoctlBase *handler = nullptr;
    bool node_absent = false;
    I2cSensor sensor;
};

// One open descriptor as the bus sees it.
struct Conn {
    unsigned id = 0;
    unsigned bus = 0;
    I2cTarget target;
};

struct State {
    std::mutex lock;
    UMockdevTestbed *testbed = nullptr;
    std::map<unsigned, std::unique_ptr<Bus>> buses;
    std::map<const void *, Conn> conns;
    unsigned next_conn = 1;
    std::vector<BusEvent> events;
    RegWriteHook hook;
};

// The one state of the process's emulated buses.
State &state();
uint64_t now_ns();

// Caller holds the lock.
Bus *find_bus(State &s, unsigned number);

// ---- umockdev glue (umockdev_glue.cpp); the caller holds the lock ----

// Adds bus `number`'s node to the testbed with its handler attached.
std::string node_add(State &s, unsigned number, Bus &bus);
// The handler off the node (nothing served) or back on it.
void detach(State &s, Bus &bus);
std::string attach(State &s, Bus &bus);
// The node hidden (an open fails with ENOENT, as without the adapter) or back.
void set_node_absent(State &s, Bus &bus, bool absent);
// The testbed's root folder, where the nodes are.
std::string testbed_root(State &s);
// Whether umockdev's preload serves this process's device access.
bool preload_active();
// The target of a symbolic link, or "".
std::string link_target(const std::string &path);

// ---- faults (faults.cpp) ----

// Every fault planted on the bus taken away. Caller holds the lock.
void faults_clear(State &s, Bus &bus);

} // namespace sim::detail

#endif
