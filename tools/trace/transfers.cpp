#include "tools/trace/transfers.h"

#include <cstring>

#include "sensor_ctl/vm415k_sensor.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

Pending *pending_of(Pairing *pr, int bus)
{
    if (pr->npending == 0) {
        return nullptr;
    }
    Pending *last = &pr->pending[pr->last_pending];
    if (last->used && pr->pending_bus[pr->last_pending] == bus) {
        return last; // the bus of the event before, as a rule
    }
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        if (pr->pending[i].used && pr->pending_bus[i] == bus) {
            return &pr->pending[i];
        }
    }
    return nullptr;
}

void flush(Pairing *pr, Pending *p)
{
    p->used = false;
    --pr->npending;
    pr->out(pr->ctx, p->x);
}

// A slot for a transfer on `bus`. With every slot taken (more buses busy at
// once than tracked, or results that never come), the oldest transfer that
// is not the sensor's ends without its result: the sensor's is never dropped.
Pending *pending_new(Pairing *pr, int bus)
{
    Pending *victim = nullptr;
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        Pending &p = pr->pending[i];
        if (!p.used) {
            p.used = true;
            pr->pending_bus[i] = bus;
            pr->last_pending = i;
            ++pr->npending;
            return &p;
        }
        const bool sensors = pr->pending_bus[i] == *pr->sensor_bus ||
                             (*pr->sensor_bus < 0 && p.x.nmsgs > 0 && p.x.msgs[0].addr == sns::kBusAddr);
        if (!sensors && (victim == nullptr || p.x.line < victim->x.line)) {
            victim = &p;
        }
    }
    if (victim == nullptr) {
        victim = &pr->pending[0];
        for (Pending &p : pr->pending) {
            victim = p.x.line < victim->x.line ? &p : victim;
        }
    }
    ++pr->counts->early_flushes;
    flush(pr, victim);
    return pending_new(pr, bus);
}

// A step back of at least this much is a second trace or a clock set back:
// what follows carries on from the latest time. A smaller one is a line out
// of order (a CPU's events read late from trace_pipe): it takes the latest
// time, and the trace's own times hold after it (no drift).
constexpr int64_t kRestartNs = 1000000000;

// The time of a write or read line, kept going forwards: a step back is
// recorded (the first with its line and how far).
struct When {
    bool has_ts = false;
    int64_t ts_ns = 0;
    bool has_tick = false;
    uint64_t tick = 0;
};

When forward_time(Pairing *pr, const Line &line, long line_no)
{
    When x;
    PairingCounts &s = *pr->counts;
    if (line.has_ts) {
        int64_t t = 0;
        if (__builtin_add_overflow(line.ts_ns, pr->mono_offset, &t)) {
            t = INT64_MAX;
        }
        if (pr->mono_set && t < pr->mono_last) {
            if (s.backwards++ == 0) {
                s.backwards_line = line_no;
                s.backwards_ticks = false;
                s.backwards_by = static_cast<uint64_t>(pr->mono_last - t);
            }
            if (pr->mono_last - t >= kRestartNs) {
                pr->mono_offset += pr->mono_last - t;
            }
            t = pr->mono_last;
        }
        pr->mono_set = true;
        pr->mono_last = t;
        x.has_ts = true;
        x.ts_ns = t;
    } else if (line.has_tick) {
        uint64_t t = line.tick;
        if (pr->tick_set && t < pr->tick_last) {
            if (s.backwards++ == 0) {
                s.backwards_line = line_no;
                s.backwards_ticks = true;
                s.backwards_by = pr->tick_last - t;
            }
            t = pr->tick_last; // ticks only order the lines: no offset to carry
        }
        pr->tick_set = true;
        pr->tick_last = t;
        x.has_tick = true;
        x.tick = t;
    }
    return x;
}

// A reply fills the read message it names, of its own address and length,
// once; one aimed at a write (or of another length) is counted, never copied.
void pair_reply(Pairing *pr, Pending *p, const Event &ev)
{
    if (p == nullptr) {
        return; // its transfer began before the trace did, or was lost
    }
    Transfer &x = p->x;
    if (ev.msg_nr >= x.nmsgs) {
        ++x.odd_replies;
        ++pr->counts->odd_replies;
        return;
    }
    if (ev.msg_nr >= kXferMsgs) {
        return; // a message beyond those kept
    }
    Msg &m = x.msgs[ev.msg_nr];
    if (!msg_is_read(m) || m.len != ev.msg.len || m.addr != ev.msg.addr || m.has_data || m.no_bytes) {
        ++x.odd_replies;
        ++pr->counts->odd_replies;
        return;
    }
    std::memcpy(m.data, ev.msg.data, ev.msg.ndata);
    m.ndata = ev.msg.ndata;
    m.has_data = ev.msg.has_data;
    m.no_bytes = ev.msg.no_bytes;
}

} // namespace

void pairing_event(Pairing *pr, const Line &line, long line_no)
{
    const Event &ev = line.event;
    Pending *p = pending_of(pr, ev.bus);
    switch (ev.kind) {
    case EventKind::Write:
    case EventKind::Read: {
        if (p != nullptr && (ev.msg_nr == 0 || ev.msg_nr != p->x.nmsgs)) {
            flush(pr, p); // the transfer before came without its result
            p = nullptr;
        }
        const When started = forward_time(pr, line, line_no);
        if (p == nullptr) {
            p = pending_new(pr, ev.bus);
            Transfer &x = p->x;
            x.bus = ev.bus;
            x.nmsgs = 0;
            x.has_result = false;
            x.failed = false;
            x.ret = 0;
            x.lost_end = false;
            x.odd_replies = 0;
            x.why[0] = '\0';
            x.has_ts = started.has_ts;
            x.ts_ns = started.ts_ns;
            x.has_tick = started.has_tick;
            x.tick = started.tick;
            x.line = line_no;
        }
        Transfer &x = p->x;
        if (x.nmsgs < kXferMsgs) {
            x.msgs[x.nmsgs] = ev.msg;
            if (ev.kind == EventKind::Read) {
                x.msgs[x.nmsgs].flags = static_cast<uint16_t>(x.msgs[x.nmsgs].flags | kMsgRead);
                x.msgs[x.nmsgs].has_data = false;
            }
        }
        ++x.nmsgs;
        return;
    }
    case EventKind::Reply:
        pair_reply(pr, p, ev);
        return;
    case EventKind::Result:
        if (p != nullptr) {
            p->x.has_result = true;
            p->x.ret = ev.ret;
            p->x.failed = ev.ret < 0 || static_cast<unsigned>(ev.ret) < p->x.nmsgs;
            flush(pr, p);
        }
        return;
    }
}

void pairing_flush_all(Pairing *pr)
{
    // Oldest first is unknown across buses: in bus table order.
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        if (pr->pending[i].used) {
            flush(pr, &pr->pending[i]);
        }
    }
}

void pairing_lost(Pairing *pr)
{
    for (Pending &p : pr->pending) {
        if (p.used) {
            p.x.lost_end = true;
            flush(pr, &p);
        }
    }
}

} // namespace vmtrace
