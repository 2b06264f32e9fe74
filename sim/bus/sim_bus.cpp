// The emulated i2c-dev buses and the VM415K behind each: set-up, the event
// log and the sensors' registers. The umockdev glue that serves the
// program's calls is in umockdev_glue.cpp, the faults in faults.cpp; the
// sensor's decoding of the calls in i2c_messages.cpp.
#include "sim/bus/sim_bus.h"

#include <dirent.h>
#include <linux/i2c.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/bus/bus_state.h"

namespace sim {

namespace detail {

// The one State is built on first use, so no static initialisation order matters. Getting the
// reference takes no lock; callers take s.lock before touching the members.
State &state()
{
    static State s;
    return s;
}

// Widening tv_sec before the multiplication keeps the product in 64 bits even where time_t is 32
// bits wide: 5 s and 7 ns give 5000000007.
uint64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Caller holds the lock.
Bus *find_bus(State &s, unsigned number)
{
    // The map keeps ownership, so the pointer is good only while the caller still holds the lock;
    // bus_stop empties the map under that same lock.
    auto it = s.buses.find(number);
    return it == s.buses.end() ? nullptr : it->second.get();
}

} // namespace detail

using detail::Bus;
using detail::State;
using detail::detach;
using detail::faults_clear;
using detail::find_bus;
using detail::link_target;
using detail::node_add;
using detail::now_ns;
using detail::preload_active;
using detail::state;
using detail::testbed_root;

const char *bus_op_name(BusOp op)
{
    switch (op) {
    case BusOp::Open: return "open";
    case BusOp::Ioctl: return "ioctl";
    case BusOp::Write: return "write";
    case BusOp::Transfer: return "rdwr";
    case BusOp::Read: return "read";
    case BusOp::Pause: return "pause";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "?";
}

std::string bus_start()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // A second start is a success that leaves the buses, log and connection numbers as they are.
    if (s.testbed != nullptr) {
        return "";
    }
    if (!preload_active()) {
        return "not running under the umockdev preload (umockdev-wrapper)";
    }
    s.testbed = umockdev_testbed_new();
    s.next_conn = 1;
    s.events.clear();
    s.conns.clear();
    return s.testbed != nullptr ? "" : "umockdev_testbed_new failed";
}

void bus_stop()
{
    State &s = state();
    std::map<unsigned, std::unique_ptr<Bus>> buses;
    UMockdevTestbed *testbed = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.testbed == nullptr) {
            return;
        }
        for (auto &entry : s.buses) {
            // A node made absent had its handler detached at that moment, so it is skipped here.
            if (!entry.second->node_absent) {
                detach(s, *entry.second);
            }
        }
        // The swap moves the buses into the local map, which lives until this function returns.
        // The handlers were given the address of their Bus, so each Bus has to outlast the release
        // of its handler below.
        buses.swap(s.buses);
        testbed = s.testbed;
        s.testbed = nullptr;
        s.conns.clear();
        s.events.clear();
        s.hook = nullptr;
    }
    // With the handlers detached nothing is served any more.
    g_object_unref(testbed);
    for (auto &entry : buses) {
        g_object_unref(entry.second->handler);
    }
}

bool bus_running()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.testbed != nullptr;
}

std::string bus_add(unsigned number)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.testbed == nullptr) {
        return "bus not started";
    }
    if (find_bus(s, number) != nullptr) {
        return "bus " + std::to_string(number) + " exists";
    }
    // The Bus goes on the heap before node_add because node_add hands its address to the signal
    // handlers. Moving the unique_ptr into the map later leaves that address unchanged; on failure
    // the map is not touched.
    auto bus = std::make_unique<Bus>();
    const std::string why = node_add(s, number, *bus);
    if (!why.empty()) {
        return why;
    }
    s.buses.emplace(number, std::move(bus));
    return "";
}

bool bus_added(unsigned number)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return find_bus(s, number) != nullptr;
}

void bus_reset()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.events.clear();
    for (auto &entry : s.buses) {
        faults_clear(s, *entry.second);
    }
}

// Returns a copy made under the lock, so events served later do not alter what the caller holds.
std::vector<BusEvent> bus_events()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.events;
}

// Empties the log alone: open connections keep their numbers and targets, and the next descriptor
// opened continues the count.
void bus_clear_events()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.events.clear();
}

// The event keeps conn 0, which no descriptor has because numbering starts at 1. The bus number is
// not checked against the added buses.
void bus_note_pause(unsigned bus, uint64_t ns)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    BusEvent e;
    e.op = BusOp::Pause;
    e.bus = bus;
    e.t_ns = now_ns();
    e.arg = static_cast<unsigned long>(ns);
    s.events.push_back(e);
}

std::string bus_testbed_dir()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.testbed == nullptr) {
        return "";
    }
    return testbed_root(s);
}

// A register read of 0x0100 that gave 05 comes out as "rdwr bus 0 conn 1 {0x30 W len 2 [01 00]}
// {0x30 R len 1 [05]} -> 2".
std::string describe(const BusEvent &e)
{
    char head[96];
    std::snprintf(head, sizeof head, "%s bus %u conn %u", bus_op_name(e.op), e.bus, e.conn);
    std::string text = head;
    auto hex = [](const std::vector<uint8_t> &bytes) {
        std::string out = "[";
        char b[4];
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(b, sizeof b, "%02x", bytes[i]);
            out += (i ? " " : "") + std::string(b);
        }
        return out + "]";
    };
    char num[64];
    switch (e.op) {
    case BusOp::Open: break;
    case BusOp::Ioctl:
        std::snprintf(num, sizeof num, " req 0x%04lx arg 0x%lx", e.request, e.arg);
        text += num;
        break;
    case BusOp::Write: text += " " + hex(e.bytes); break;
    case BusOp::Transfer:
        for (const I2cMsgRecord &m : e.msgs) {
            // The length is the one asked for, while the bytes are those recorded, so a refused
            // read shows len 1 with [].
            std::snprintf(num, sizeof num, " {0x%02x %s len %u ", m.addr, (m.flags & I2C_M_RD) ? "R" : "W", m.len);
            text += num + hex(m.data) + "}";
        }
        break;
    case BusOp::Read:
        std::snprintf(num, sizeof num, " len %lu", e.arg);
        text += num;
        break;
    case BusOp::Pause:
        std::snprintf(num, sizeof num, " %lu ns", e.arg);
        text += num;
        break;
    }
    // Open and Pause carry no system call result, so nothing is appended for them.
    if (e.op != BusOp::Open && e.op != BusOp::Pause) {
        std::snprintf(num, sizeof num, " -> %ld", e.result);
        text += num;
        if (e.err != 0) {
            text += std::string(" (") + std::strerror(e.err) + ")";
        }
    }
    return text;
}

// Only the node's path is fetched under the lock; the links are read after it is released. An
// unknown or absent bus gives 0, and -1 means the descriptor list could not be opened.
int bus_open_descriptors(unsigned number)
{
    std::string node_file;
    {
        State &s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        Bus *bus = find_bus(s, number);
        if (bus == nullptr || bus->node_absent) {
            return 0;
        }
        node_file = bus->node_file;
    }
    // The node is a link to the terminal umockdev serves it through; a
    // descriptor on the node is one on that terminal.
    const std::string device = link_target(node_file);
    // link_target also gives an empty string for a descriptor whose link cannot be read, so an
    // empty device would match those and count them.
    if (device.empty()) {
        return 0;
    }
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    // The listing includes the descriptor opendir itself uses, which must not be taken for one of
    // the program's.
    const int own = dirfd(dir);
    while (struct dirent *d = readdir(dir)) {
        if (d->d_name[0] == '.' || std::atoi(d->d_name) == own) {
            continue;
        }
        if (link_target(std::string("/proc/self/fd/") + d->d_name) == device) {
            ++count;
        }
    }
    closedir(dir);
    return count;
}









// An unknown bus reads as 0, the same as a zeroed register; bus_added tells the two apart.
uint8_t sensor_reg(unsigned number, uint16_t addr)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    Bus *bus = find_bus(s, number);
    return bus ? bus->sensor.regs[addr] : 0;
}

// Changes the register directly: no event is logged and the write hook is not called. An unknown
// bus is ignored.
void sensor_poke(unsigned number, uint16_t addr, uint8_t value)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.regs[addr] = value;
    }
}

void sensor_fill(unsigned number, uint8_t value)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor.regs.fill(value);
    }
}

// A write being finished copies the hook under the lock and calls it after unlocking, so the
// previous hook may still run once after this returns.
void bus_set_write_hook(RegWriteHook hook)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hook = std::move(hook);
}

} // namespace sim
