// The faults a test plants on an emulated bus: a node that is not there, an
// adapter that refuses or lacks functions, transfers that fail, a sensor that
// does not answer, a bus that hangs. The sensor's decoding acts on them
// (i2c_messages.cpp); bus_reset() takes them all away.
#include "sim/bus/bus_state.h"

namespace sim {

using detail::Bus;
using detail::State;
using detail::find_bus;
using detail::set_node_absent;
using detail::state;

namespace detail {

// Caller holds the lock.
void faults_clear(State &s, Bus &bus)
{
    if (bus.node_absent) {
        set_node_absent(s, bus, false);
    }
    bus.sensor.force_err = 0;
    bus.sensor.funcs_err = 0;
    bus.sensor.funcs = i2c_funcs();
    bus.sensor.write = Fault{};
    bus.sensor.read = Fault{};
    bus.sensor.absent = false;
    bus.sensor.hang_ns = 0;
}

} // namespace detail

void fault_node_absent(unsigned number, bool absent)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    Bus *bus = find_bus(s, number);
    if (bus != nullptr && bus->node_absent != absent) {
        set_node_absent(s, *bus, absent);
    }
}

void fault_slave_force(unsigned number, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.force_err = err;
    }
}

void fault_adapter_funcs(unsigned number, int err, unsigned long funcs)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.funcs_err = err;
        bus->sensor.funcs = funcs;
    }
}

void fault_write(unsigned number, int nth, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.write = Fault{nth, err};
    }
}

void fault_read(unsigned number, int nth, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.read = Fault{nth, err};
    }
}

void fault_sensor_absent(unsigned number, bool absent)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.absent = absent;
    }
}

void fault_bus_hangs(unsigned number, uint64_t timeout_ns, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.hang_ns = timeout_ns;
        bus->sensor.hang_err = err;
    }
}

void bus_set_transfer_time(unsigned number, uint64_t ns)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.transfer_ns = ns;
    }
}

} // namespace sim
