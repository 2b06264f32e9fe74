// Fixture for tests on the emulated i2c-dev bus: the library loaded as in
// LibTest, with the virtual buses and the sensor behind them. Programs using
// it are declared with vm415k_add_gtest(... BUS).
#ifndef VM415K_TEST_BUS_FIXTURE_H
#define VM415K_TEST_BUS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/bus/sim_bus.h"
#include "tests/common/lib_fixture.h"

namespace vt {

// One register write as it went over the wire.
struct RegWrite {
    uint16_t addr;
    uint8_t value;
    bool operator==(const RegWrite &) const = default;
};

inline void PrintTo(const RegWrite &w, std::ostream *os)
{
    char text[24];
    std::snprintf(text, sizeof text, "{0x%04x, 0x%02x}", w.addr, w.value);
    *os << text;
}

// The events of one kind.
inline std::vector<sim::BusEvent> events_of(const std::vector<sim::BusEvent> &events, sim::BusOp op)
{
    std::vector<sim::BusEvent> out;
    for (const sim::BusEvent &e : events) {
        if (e.op == op) {
            out.push_back(e);
        }
    }
    return out;
}

// The plain writes of a log as register writes, in order (any write that is
// not three bytes long shows up as {0xffff, 0xff} so that it cannot match).
inline std::vector<RegWrite> register_writes(const std::vector<sim::BusEvent> &events)
{
    std::vector<RegWrite> out;
    for (const sim::BusEvent &e : events) {
        if (e.op != sim::BusOp::Write) {
            continue;
        }
        if (e.bytes.size() != 3) {
            out.push_back({0xffff, 0xff});
            continue;
        }
        out.push_back({static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]), e.bytes[2]});
    }
    return out;
}

// The whole log, one event a line, for failure messages.
inline std::string describe_all(const std::vector<sim::BusEvent> &events)
{
    std::string text;
    for (const sim::BusEvent &e : events) {
        text += sim::describe(e) + "\n";
    }
    return text;
}

class BusTest : public LibTest {
protected:
    ~BusTest() override { sim::bus_stop(); }

    void SetUp() override
    {
        LibTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(sim::bus_start(), "");
        sim::bus_reset();
    }

    // Closes what the test left open, so that the next load starts clean.
    void TearDown() override
    {
        if (lib_.handle != nullptr) {
            Capture quiet;
            for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
                lib_.i2c_exit(pipe);
            }
        }
        LibTest::TearDown();
    }

    void add_bus(unsigned bus) { ASSERT_EQ(sim::bus_add(bus), ""); }

    // The pipe's bus set and added, and opened by the library; the log is
    // cleared afterwards so that the test sees only its own transfers.
    void open_pipe_bus(int32_t pipe, unsigned bus)
    {
        ASSERT_EQ(lib_.obj->set_bus_info(pipe, bus), 0);
        if (!sim::bus_added(bus)) {
            add_bus(bus);
        }
        ASSERT_EQ(lib_.i2c_init(pipe), 0);
        sim::bus_clear_events();
    }

    static std::vector<sim::BusEvent> events() { return sim::bus_events(); }
    static std::vector<RegWrite> writes() { return register_writes(sim::bus_events()); }
};

} // namespace vt

#endif
