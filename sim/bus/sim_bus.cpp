// The virtual i2c-dev buses and the VM415K behind each, served by umockdev.
#include "sim/bus/sim_bus.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <time.h>
#include <unistd.h>

#include <umockdev.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace sim {
namespace {

// The kernel's limit on the messages of one I2C_RDWR.
constexpr uint32_t kRdwrMaxMsgs = 42;

struct Fault {
    int nth = 0; // >0: countdown to the failing transfer; kEveryTransfer: all
    int err = 0;
};

struct Bus {
    unsigned number = 0;
    std::string node;     // /dev/i2c-N as the program names it
    std::string node_file; // the node inside the testbed
    UMockdevIoctlBase *handler = nullptr;
    bool node_absent = false;
    bool sensor_absent = false;
    int force_err = 0;
    int funcs_err = 0;                  // I2C_FUNCS refused with this
    unsigned long funcs = I2C_FUNC_I2C; // what I2C_FUNCS answers
    Fault write;
    Fault read;
    std::array<uint8_t, kSensorRegisters> regs{};
};

// One open descriptor as the bus sees it.
struct Conn {
    unsigned id = 0;
    unsigned bus = 0;
    uint16_t target = 0;
    bool target_set = false;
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

State &state()
{
    static State s;
    return s;
}

uint64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Whether the transfer now due is the one planned to fail; counts it.
bool take_fault(Fault &f)
{
    if (f.nth == kEveryTransfer) {
        return true;
    }
    if (f.nth > 0 && --f.nth == 0) {
        return true;
    }
    return false;
}

// Caller holds the lock.
Conn &conn_of(State &s, UMockdevIoctlClient *client, const Bus &bus)
{
    auto it = s.conns.find(client);
    if (it == s.conns.end()) {
        it = s.conns.emplace(client, Conn{s.next_conn++, bus.number}).first;
    }
    return it->second;
}

BusEvent event(BusOp op, const Bus &bus, const Conn &conn)
{
    BusEvent e;
    e.op = op;
    e.bus = bus.number;
    e.conn = conn.id;
    e.t_ns = now_ns();
    return e;
}

// True when the sensor acknowledges a transfer to this address.
bool acknowledged(const Bus &bus, uint16_t addr)
{
    return addr == kSensorAddr && !bus.sensor_absent;
}

void on_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    const Bus &bus = *static_cast<const Bus *>(data);
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // A new connection may reuse a vanished client's address: it is a new descriptor.
    Conn &conn = s.conns[client];
    conn = Conn{s.next_conn++, bus.number};
    s.events.push_back(event(BusOp::Open, bus, conn));
}

void complete(UMockdevIoctlClient *client, const BusEvent &e)
{
    umockdev_ioctl_client_complete(client, e.result, e.err);
}

// Plain write: three bytes make one register write.
gboolean on_write(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Bus &bus = *static_cast<Bus *>(data);
    State &s = state();
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const size_t len = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;

    std::unique_lock<std::mutex> hold(s.lock);
    const Conn &conn = conn_of(s, client, bus);
    BusEvent e = event(BusOp::Write, bus, conn);
    e.bytes.assign(arg->data, arg->data + len);
    const bool planned = take_fault(bus.write);
    bool written = false;
    uint16_t reg = 0;
    uint8_t value = 0;
    if (!conn.target_set || !acknowledged(bus, conn.target)) {
        e.result = -1;
        e.err = ENXIO;
    } else if (len != 3) {
        e.result = -1;
        e.err = EREMOTEIO;
    } else if (planned) {
        e.result = -1;
        e.err = bus.write.err;
    } else {
        reg = static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]);
        value = e.bytes[2];
        bus.regs[reg] = value;
        written = true;
        e.result = 3;
    }
    s.events.push_back(e);
    RegWriteHook hook = s.hook;
    hold.unlock();

    if (written && hook) {
        hook(bus.number, reg, value);
    }
    complete(client, e);
    return TRUE;
}

gboolean on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Bus &bus = *static_cast<Bus *>(data);
    State &s = state();
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::unique_lock<std::mutex> hold(s.lock);
    const Conn &conn = conn_of(s, client, bus);
    BusEvent e = event(BusOp::Read, bus, conn);
    e.arg = arg->data_len > 0 ? static_cast<unsigned long>(arg->data_len) : 0;
    e.result = -1;
    // The sensor only answers combined transfers.
    e.err = conn.target_set && acknowledged(bus, conn.target) ? EREMOTEIO : ENXIO;
    s.events.push_back(e);
    hold.unlock();
    complete(client, e);
    return TRUE;
}

unsigned long int_arg(UMockdevIoctlData *arg)
{
    unsigned long value = 0;
    const size_t len = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
    std::memcpy(&value, arg->data, len < sizeof value ? len : sizeof value);
    return value;
}

// The parts of an ioctl argument resolved while serving it. Each resolve
// hands over a reference of its own, released once the call is complete.
struct Resolved {
    std::vector<UMockdevIoctlData *> parts;

    UMockdevIoctlData *keep(UMockdevIoctlData *part)
    {
        if (part != nullptr) {
            parts.push_back(part);
        }
        return part;
    }
    ~Resolved()
    {
        for (UMockdevIoctlData *part : parts) {
            umockdev_ioctl_data_unref(part);
        }
    }
};

// A register a transfer wrote, for the write hook.
struct Written {
    bool done = false;
    uint16_t reg = 0;
    uint8_t value = 0;
};

// I2C_RDWR: the combined read of one register, or the write of one.
void serve_transfer(Bus &bus, UMockdevIoctlClient *client, BusEvent &e, Resolved &resolved, Written &written)
{
    GError *error = nullptr;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *rdwr =
        resolved.keep(umockdev_ioctl_data_resolve(arg, 0, sizeof(struct i2c_rdwr_ioctl_data), &error));
    if (rdwr == nullptr) {
        g_clear_error(&error);
        e.result = -1;
        e.err = EFAULT;
        return;
    }
    struct i2c_rdwr_ioctl_data head;
    std::memcpy(&head, rdwr->data, sizeof head);
    if (head.nmsgs == 0 || head.nmsgs > kRdwrMaxMsgs) {
        e.result = -1;
        e.err = EINVAL;
        return;
    }
    UMockdevIoctlData *msgs_data =
        resolved.keep(umockdev_ioctl_data_resolve(rdwr, 0, head.nmsgs * sizeof(struct i2c_msg), &error));
    if (msgs_data == nullptr) {
        g_clear_error(&error);
        e.result = -1;
        e.err = EFAULT;
        return;
    }
    std::vector<struct i2c_msg> msgs(head.nmsgs);
    std::memcpy(msgs.data(), msgs_data->data, msgs.size() * sizeof(struct i2c_msg));
    std::vector<UMockdevIoctlData *> bufs(msgs.size(), nullptr);
    for (size_t i = 0; i < msgs.size(); ++i) {
        I2cMsgRecord rec;
        rec.addr = msgs[i].addr;
        rec.flags = msgs[i].flags;
        rec.len = msgs[i].len;
        if (msgs[i].len > 0) {
            bufs[i] = resolved.keep(umockdev_ioctl_data_resolve(
                msgs_data, i * sizeof(struct i2c_msg) + offsetof(struct i2c_msg, buf), msgs[i].len, &error));
            if (bufs[i] == nullptr) {
                g_clear_error(&error);
                e.result = -1;
                e.err = EFAULT;
                return;
            }
            if ((msgs[i].flags & I2C_M_RD) == 0) {
                rec.data.assign(bufs[i]->data, bufs[i]->data + msgs[i].len);
            }
        }
        e.msgs.push_back(rec);
    }

    // A single write message is a register write and counts against the
    // write fault; everything else against the read fault, as before.
    const bool register_write = msgs.size() == 1 && msgs[0].flags == 0 && msgs[0].len == 3;
    const bool planned = take_fault(register_write ? bus.write : bus.read);
    for (const struct i2c_msg &m : msgs) {
        if (!acknowledged(bus, m.addr)) {
            e.result = -1;
            e.err = ENXIO;
            return;
        }
    }
    const bool register_read = msgs.size() == 2 && msgs[0].flags == 0 && msgs[0].len == 2 &&
                               msgs[1].flags == I2C_M_RD && msgs[1].len == 1;
    if (!register_read && !register_write) {
        e.result = -1;
        e.err = EREMOTEIO;
        return;
    }
    if (planned) {
        e.result = -1;
        e.err = register_write ? bus.write.err : bus.read.err;
        return;
    }
    const uint16_t reg = static_cast<uint16_t>(e.msgs[0].data[0] << 8 | e.msgs[0].data[1]);
    if (register_write) {
        bus.regs[reg] = e.msgs[0].data[2];
        written = {true, reg, e.msgs[0].data[2]};
    } else {
        const uint8_t value = bus.regs[reg];
        bufs[1]->data[0] = value;
        e.msgs[1].data.assign(1, value);
    }
    e.result = static_cast<long>(msgs.size());
}

// I2C_FUNCS: what the adapter can do, written through the caller's pointer.
void serve_funcs(const Bus &bus, UMockdevIoctlClient *client, BusEvent &e, Resolved &resolved)
{
    if (bus.funcs_err != 0) {
        e.result = -1;
        e.err = bus.funcs_err;
        return;
    }
    GError *error = nullptr;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *funcs = resolved.keep(umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned long), &error));
    if (funcs == nullptr) {
        g_clear_error(&error);
        e.result = -1;
        e.err = EFAULT;
        return;
    }
    std::memcpy(funcs->data, &bus.funcs, sizeof bus.funcs);
}

gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Bus &bus = *static_cast<Bus *>(data);
    State &s = state();
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    Resolved resolved; // released after the call is complete
    Written written;
    std::unique_lock<std::mutex> hold(s.lock);
    Conn &conn = conn_of(s, client, bus);
    BusEvent e = event(request == I2C_RDWR ? BusOp::Transfer : BusOp::Ioctl, bus, conn);
    e.request = request;
    switch (request) {
    case I2C_SLAVE_FORCE:
    case I2C_SLAVE:
        e.arg = int_arg(umockdev_ioctl_client_get_arg(client));
        if (request == I2C_SLAVE_FORCE && bus.force_err != 0) {
            e.result = -1;
            e.err = bus.force_err;
        } else if (e.arg > 0x7f) {
            e.result = -1;
            e.err = EINVAL;
        } else {
            conn.target = static_cast<uint16_t>(e.arg);
            conn.target_set = true;
        }
        break;
    case I2C_RDWR:
        serve_transfer(bus, client, e, resolved, written);
        break;
    case I2C_FUNCS:
        serve_funcs(bus, client, e, resolved);
        break;
    default:
        e.result = -1;
        e.err = ENOTTY;
        break;
    }
    s.events.push_back(e);
    RegWriteHook hook = s.hook;
    hold.unlock();

    if (written.done && hook) {
        hook(bus.number, written.reg, written.value);
    }
    complete(client, e);
    return TRUE;
}

// Caller holds the lock.
Bus *find_bus(State &s, unsigned number)
{
    auto it = s.buses.find(number);
    return it == s.buses.end() ? nullptr : it->second.get();
}

std::string attach(State &s, Bus &bus)
{
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(s.testbed, bus.node.c_str(), bus.handler, &error)) {
        std::string why = error ? error->message : "attach failed";
        g_clear_error(&error);
        return why;
    }
    return "";
}

void detach(State &s, Bus &bus)
{
    GError *error = nullptr;
    umockdev_testbed_detach_ioctl(s.testbed, bus.node.c_str(), &error);
    g_clear_error(&error);
}

// Caller holds the lock.
void set_node_absent(State &s, Bus &bus, bool absent)
{
    const std::string hidden = bus.node_file + ".absent";
    if (absent) {
        // The handler goes first: with it attached an open would still
        // connect to the bus.
        detach(s, bus);
        std::rename(bus.node_file.c_str(), hidden.c_str());
    } else {
        std::rename(hidden.c_str(), bus.node_file.c_str());
        attach(s, bus);
    }
    bus.node_absent = absent;
}

std::string link_target(const std::string &path)
{
    char target[512];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) {
        return "";
    }
    target[n] = '\0';
    return target;
}

// umockdev redirects device access only through its preload library.
bool preload_active()
{
    void *lib = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) {
        return false;
    }
    dlclose(lib);
    return true;
}

} // namespace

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
    return "?";
}

std::string bus_start()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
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
            if (!entry.second->node_absent) {
                detach(s, *entry.second);
            }
        }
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
    const std::string n = std::to_string(number);
    const std::string description = "P: /devices/i2c-dev/i2c-" + n + "\nN: i2c-" + n + "\nE: DEVNAME=/dev/i2c-" + n +
                                    "\nE: SUBSYSTEM=i2c-dev\nE: MAJOR=89\nE: MINOR=" + n + "\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(s.testbed, description.c_str(), &error)) {
        std::string why = error ? error->message : "add failed";
        g_clear_error(&error);
        return why;
    }
    auto bus = std::make_unique<Bus>();
    bus->number = number;
    bus->node = "/dev/i2c-" + n;
    gchar *root = umockdev_testbed_get_root_dir(s.testbed);
    bus->node_file = std::string(root) + bus->node;
    g_free(root);
    bus->handler = umockdev_ioctl_base_new();
    g_signal_connect(bus->handler, "handle-ioctl", G_CALLBACK(on_ioctl), bus.get());
    g_signal_connect(bus->handler, "handle-write", G_CALLBACK(on_write), bus.get());
    g_signal_connect(bus->handler, "handle-read", G_CALLBACK(on_read), bus.get());
    g_signal_connect(bus->handler, "client-connected", G_CALLBACK(on_connected), bus.get());
    std::string why = attach(s, *bus);
    if (!why.empty()) {
        g_object_unref(bus->handler);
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
        Bus &bus = *entry.second;
        if (bus.node_absent) {
            set_node_absent(s, bus, false);
        }
        bus.force_err = 0;
        bus.funcs_err = 0;
        bus.funcs = I2C_FUNC_I2C;
        bus.write = Fault{};
        bus.read = Fault{};
        bus.sensor_absent = false;
    }
}

std::vector<BusEvent> bus_events()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.events;
}

void bus_clear_events()
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.events.clear();
}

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
    gchar *root = umockdev_testbed_get_root_dir(s.testbed);
    std::string dir = root;
    g_free(root);
    return dir;
}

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
    if (e.op != BusOp::Open && e.op != BusOp::Pause) {
        std::snprintf(num, sizeof num, " -> %ld", e.result);
        text += num;
        if (e.err != 0) {
            text += std::string(" (") + std::strerror(e.err) + ")";
        }
    }
    return text;
}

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
    if (device.empty()) {
        return 0;
    }
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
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
        bus->force_err = err;
    }
}

void fault_adapter_funcs(unsigned number, int err, unsigned long funcs)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->funcs_err = err;
        bus->funcs = funcs;
    }
}

void fault_write(unsigned number, int nth, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->write = Fault{nth, err};
    }
}

void fault_read(unsigned number, int nth, int err)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->read = Fault{nth, err};
    }
}

void fault_sensor_absent(unsigned number, bool absent)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->sensor_absent = absent;
    }
}

uint8_t sensor_reg(unsigned number, uint16_t addr)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    Bus *bus = find_bus(s, number);
    return bus ? bus->regs[addr] : 0;
}

void sensor_poke(unsigned number, uint16_t addr, uint8_t value)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->regs[addr] = value;
    }
}

void sensor_fill(unsigned number, uint8_t value)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (Bus *bus = find_bus(s, number)) {
        bus->regs.fill(value);
    }
}

void bus_set_write_hook(RegWriteHook hook)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hook = std::move(hook);
}

} // namespace sim
