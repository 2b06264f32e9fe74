// The umockdev glue of the emulated buses: each bus's node in the testbed,
// and the handlers that take the program's calls on it (open, write, read,
// ioctl) from umockdev to the sensor's decoding (i2c_messages.cpp) and back.
#include <dlfcn.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sim/bus/bus_state.h"

namespace sim::detail {
namespace {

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

// The ending every handler shares: the outcome into the event and the event
// into the log, under the lock; then, without it, the write hook told of a
// register written (it may call into the bus) and the caller's call
// completed after the bus's time.
void finish(State &s, std::unique_lock<std::mutex> &hold, UMockdevIoctlClient *client, BusEvent &e,
            const I2cOutcome &out)
{
    e.result = out.result;
    e.err = out.err;
    s.events.push_back(e);
    RegWriteHook hook = s.hook;
    hold.unlock();

    if (out.written && hook) {
        hook(e.bus, out.reg, out.value);
    }
    complete(client, e, out.delay_ns);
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
    finish(s, hold, client, e, out);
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
    finish(s, hold, client, e, out);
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
    finish(s, hold, client, e, out);
    return TRUE;
}

} // namespace

// A node for bus `number` in the testbed, served by a handler of its own
// that passes every call to this bus's sensor; the bus record takes the
// node's names and the handler. Caller holds the lock.
std::string node_add(State &s, unsigned number, Bus &bus)
{
    const std::string n = std::to_string(number);
    const std::string description = "P: /devices/i2c-dev/i2c-" + n + "\nN: i2c-" + n + "\nE: DEVNAME=/dev/i2c-" + n +
                                    "\nE: SUBSYSTEM=i2c-dev\nE: MAJOR=89\nE: MINOR=" + n + "\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(s.testbed, description.c_str(), &error)) {
        std::string why = error ? error->message : "add failed";
        g_clear_error(&error);
        return why;
    }
    bus.number = number;
    bus.node = "/dev/i2c-" + n;
    bus.node_file = testbed_root(s) + bus.node;
    bus.handler = umockdev_ioctl_base_new();
    g_signal_connect(bus.handler, "handle-ioctl", G_CALLBACK(on_ioctl), &bus);
    g_signal_connect(bus.handler, "handle-write", G_CALLBACK(on_write), &bus);
    g_signal_connect(bus.handler, "handle-read", G_CALLBACK(on_read), &bus);
    g_signal_connect(bus.handler, "client-connected", G_CALLBACK(on_connected), &bus);
    std::string why = attach(s, bus);
    if (!why.empty()) {
        g_object_unref(bus.handler);
        bus.handler = nullptr;
        return why;
    }
    return "";
}

std::string testbed_root(State &s)
{
    gchar *root = umockdev_testbed_get_root_dir(s.testbed);
    std::string dir = root;
    g_free(root);
    return dir;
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

} // namespace sim::detail
