// The virtual i2c-dev buses and the VM415K behind each, served by umockdev:
// the glue between umockdev's calls and the sensor's decoding of them
// (i2c_messages.cpp).
#include "sim/bus/sim_bus.h"
#include "sim/bus/i2c_messages.h"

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

// Caller holds the lock.
Conn &conn_of(State &s, UMockdevIoctlClient *client, const Bus &bus)
{
    auto it = s.conns.find(client);
    if (it == s.conns.end()) {
        it = s.conns.emplace(client, Conn{s.next_conn++, bus.number, I2cTarget{}}).first;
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

void on_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    const Bus &bus = *static_cast<const Bus *>(data);
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // A new connection may reuse a vanished client's address: it is a new descriptor.
    Conn &conn = s.conns[client];
    conn = Conn{s.next_conn++, bus.number, I2cTarget{}};
    s.events.push_back(event(BusOp::Open, bus, conn));
}

// The caller's call returns once the bus has done with it: after the
// transfer's time on the wire, or a hung bus's timeout.
void complete(UMockdevIoctlClient *client, const BusEvent &e, uint64_t delay_ns = 0)
{
    if (delay_ns > 0) {
        struct timespec d;
        d.tv_sec = static_cast<time_t>(delay_ns / 1000000000u);
        d.tv_nsec = static_cast<long>(delay_ns % 1000000000u);
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &d, &d) == EINTR) {
        }
    }
    umockdev_ioctl_client_complete(client, e.result, e.err);
}

void take_outcome(BusEvent &e, const I2cOutcome &out)
{
    e.result = out.result;
    e.err = out.err;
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
    const I2cOutcome out = i2c_plain_write(bus.sensor, conn.target, e.bytes.data(), e.bytes.size());
    take_outcome(e, out);
    s.events.push_back(e);
    RegWriteHook hook = s.hook;
    hold.unlock();

    if (out.written && hook) {
        hook(bus.number, out.reg, out.value);
    }
    complete(client, e, out.delay_ns);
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
    const I2cOutcome out = i2c_plain_read(bus.sensor, conn.target);
    take_outcome(e, out);
    s.events.push_back(e);
    hold.unlock();
    complete(client, e, out.delay_ns);
    return TRUE;
}

// A system call that failed before the sensor saw it.
I2cOutcome failed_call(int err)
{
    I2cOutcome out;
    out.result = -1;
    out.err = err;
    return out;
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

// I2C_RDWR: reads the messages in from the caller's memory, has the sensor
// answer them, and hands a read value back.
I2cOutcome serve_transfer(Bus &bus, UMockdevIoctlClient *client, BusEvent &e, Resolved &resolved)
{
    GError *error = nullptr;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *rdwr =
        resolved.keep(umockdev_ioctl_data_resolve(arg, 0, sizeof(struct i2c_rdwr_ioctl_data), &error));
    if (rdwr == nullptr) {
        g_clear_error(&error);
        return failed_call(EFAULT);
    }
    struct i2c_rdwr_ioctl_data head;
    std::memcpy(&head, rdwr->data, sizeof head);
    if (!i2c_rdwr_count_valid(head.nmsgs)) {
        return failed_call(EINVAL);
    }
    UMockdevIoctlData *msgs_data =
        resolved.keep(umockdev_ioctl_data_resolve(rdwr, 0, head.nmsgs * sizeof(struct i2c_msg), &error));
    if (msgs_data == nullptr) {
        g_clear_error(&error);
        return failed_call(EFAULT);
    }
    std::vector<struct i2c_msg> msgs(head.nmsgs);
    std::memcpy(msgs.data(), msgs_data->data, msgs.size() * sizeof(struct i2c_msg));
    for (const struct i2c_msg &m : msgs) {
        if (!i2c_rdwr_len_valid(m.len)) {
            return failed_call(EINVAL);
        }
    }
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
                return failed_call(EFAULT);
            }
            if ((msgs[i].flags & I2C_M_RD) == 0) {
                rec.data.assign(bufs[i]->data, bufs[i]->data + msgs[i].len);
            }
        }
        e.msgs.push_back(rec);
    }

    const I2cOutcome out = i2c_transfer(bus.sensor, e.msgs);
    if (out.read_back) {
        bufs[1]->data[0] = e.msgs[1].data[0];
    }
    return out;
}

// I2C_FUNCS: what the adapter can do, written through the caller's pointer.
I2cOutcome serve_funcs(const Bus &bus, UMockdevIoctlClient *client, Resolved &resolved)
{
    if (bus.sensor.funcs_err != 0) {
        return failed_call(bus.sensor.funcs_err);
    }
    GError *error = nullptr;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *funcs = resolved.keep(umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned long), &error));
    if (funcs == nullptr) {
        g_clear_error(&error);
        return failed_call(EFAULT);
    }
    const unsigned long answer = bus.sensor.funcs;
    std::memcpy(funcs->data, &answer, sizeof answer);
    return I2cOutcome{};
}

gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    Bus &bus = *static_cast<Bus *>(data);
    State &s = state();
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    Resolved resolved; // released after the call is complete
    std::unique_lock<std::mutex> hold(s.lock);
    Conn &conn = conn_of(s, client, bus);
    const I2cRequest kind = i2c_request_kind(request);
    BusEvent e = event(kind == I2cRequest::Transfer ? BusOp::Transfer : BusOp::Ioctl, bus, conn);
    e.request = request;
    I2cOutcome out;
    switch (kind) {
    case I2cRequest::SetTarget:
        e.arg = int_arg(umockdev_ioctl_client_get_arg(client));
        out = i2c_set_target(bus.sensor, conn.target, request, e.arg);
        break;
    case I2cRequest::Transfer:
        out = serve_transfer(bus, client, e, resolved);
        break;
    case I2cRequest::Funcs:
        out = serve_funcs(bus, client, resolved);
        break;
    case I2cRequest::Unknown:
        out = i2c_unknown_request();
        break;
    }
    take_outcome(e, out);
    s.events.push_back(e);
    RegWriteHook hook = s.hook;
    hold.unlock();

    if (out.written && hook) {
        hook(bus.number, out.reg, out.value);
    }
    complete(client, e, out.delay_ns);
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
        bus.sensor.force_err = 0;
        bus.sensor.funcs_err = 0;
        bus.sensor.funcs = i2c_funcs();
        bus.sensor.write = Fault{};
        bus.sensor.read = Fault{};
        bus.sensor.absent = false;
        bus.sensor.hang_ns = 0;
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

uint8_t sensor_reg(unsigned number, uint16_t addr)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    Bus *bus = find_bus(s, number);
    return bus ? bus->sensor.regs[addr] : 0;
}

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

void bus_set_write_hook(RegWriteHook hook)
{
    State &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.hook = std::move(hook);
}

} // namespace sim
