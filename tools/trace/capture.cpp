// A logic analyzer's bus events put together into transfers (see capture.h).
#include "tools/trace/capture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vmtrace {

namespace {

constexpr int kEnxio = 6; // the kernel's error for an address no device answered
constexpr int kEio = 5;

// The message under way, or the last one kept once nmsgs has passed the storage. An address must
// have been seen first, so that nmsgs is at least 1.
Msg &current(Capture &c)
{
    return c.x.msgs[c.x.nmsgs - 1 < kXferMsgs ? c.x.nmsgs - 1 : kXferMsgs - 1];
}

// Hands over an open transfer that has at least one message; a start followed at once by a stop
// gives nothing. Success returns the message count, as I2C_RDWR does. Closing the state means that
// a flush after the last stop does not deliver the transfer twice.
void end_transfer(Capture &c)
{
    if (c.open && c.x.nmsgs > 0) {
        c.x.has_result = true;
        if (!c.x.failed) {
            c.x.ret = static_cast<int>(c.x.nmsgs);
        }
        c.out(c.ctx, c.x);
    }
    c.open = false;
    c.in_msg = false;
    c.await = Capture::Await::None;
}

void begin_transfer(Capture &c, const Line &line, long line_no)
{
    c.x = Transfer{};
    c.x.has_ts = line.has_ts;
    c.x.ts_ns = line.ts_ns;
    c.x.has_tick = line.has_tick;
    c.x.tick = line.tick;
    c.x.line = line_no;
    c.open = true;
}

void fail(Capture &c, int err, const char *why)
{
    // The first failure stays: a later one does not replace its error or reason.
    if (!c.x.failed) {
        c.x.failed = true;
        c.x.ret = -err;
        std::snprintf(c.x.why, sizeof c.x.why, "%s", why);
    }
}

void ack(Capture &c, bool nack)
{
    if (nack && c.await == Capture::Await::Addr) {
        fail(c, kEnxio, "no device answered: NACK on the address");
    } else if (nack && c.await == Capture::Await::Data && c.in_msg && !msg_is_read(current(c))) {
        fail(c, kEio, "NACK on a written byte");
    }
    // One answer belongs to one byte, so a further NACK without a new byte is not taken as a
    // failure.
    c.await = Capture::Await::None;
}

void address(Capture &c, const BusEvent &ev, const Line &line, long line_no)
{
    if (!c.open) {
        begin_transfer(c, line, line_no); // the capture began after the start
    }
    // Messages beyond the storage are still counted below, which keeps nmsgs and the result true
    // to the bus.
    if (c.x.nmsgs < kXferMsgs) {
        Msg &m = c.x.msgs[c.x.nmsgs];
        m = Msg{};
        m.addr = ev.value;
        m.flags = ev.read ? kMsgRead : 0;
        m.has_data = true;
    }
    ++c.x.nmsgs;
    c.in_msg = true;
    c.await = Capture::Await::Addr;
}

void data(Capture &c, const BusEvent &ev)
{
    if (!c.in_msg) {
        return; // bytes before any address: the capture began mid-message
    }
    // Bytes of a message that was not kept are left out; current() would otherwise append them to
    // the last kept one.
    if (c.x.nmsgs <= kXferMsgs) {
        Msg &m = current(c);
        if (m.ndata < kMsgData) {
            m.data[m.ndata++] = ev.value;
        }
        // len counts bytes beyond those stored, so a reader can tell a cut message by len > ndata.
        // It stops at its largest value instead of wrapping to 0.
        if (m.len < UINT16_MAX) {
            ++m.len;
        }
    }
    c.await = Capture::Await::Data;
}

} // namespace

void capture_event(Capture &c, const Line &line, long line_no)
{
    const BusEvent &ev = line.bus_ev;
    switch (ev.kind) {
    case BusKind::Start:
        // With no message collected yet, a second start begins the transfer anew and takes the
        // later line's time.
        if (c.open && c.x.nmsgs > 0) {
            // A start without a stop before it: a repeated start, as the
            // export prints one.
            c.in_msg = false;
            c.await = Capture::Await::None;
            break;
        }
        begin_transfer(c, line, line_no);
        break;
    case BusKind::RepeatStart:
        if (!c.open) {
            begin_transfer(c, line, line_no);
        }
        c.in_msg = false;
        c.await = Capture::Await::None;
        break;
    case BusKind::Address:
        address(c, ev, line, line_no);
        break;
    case BusKind::Data:
        data(c, ev);
        break;
    case BusKind::Ack:
    case BusKind::Nack:
        ack(c, ev.kind == BusKind::Nack);
        break;
    case BusKind::Stop:
        end_transfer(c);
        break;
    }
    // Must follow the switch: an answer printed with its byte is judged by the await state that
    // address() or data() has just set.
    if (ev.has_ack) {
        ack(c, ev.nack);
    }
}

void capture_flush(Capture &c)
{
    end_transfer(c);
}

bool parse_samplerate(const char *text, uint64_t &hz)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char *q = text; *q != '\0'; ++q) {
        // Keeps out forms strtod would accept, such as signs, exponents, hexadecimal and "inf". A
        // suffix is allowed just as the last character.
        if (!((*q >= '0' && *q <= '9') || *q == '.' || ((*q == 'k' || *q == 'M' || *q == 'G') && q[1] == '\0'))) {
            return false;
        }
    }
    if (*text == '.') {
        return false;
    }
    char *end = nullptr;
    double v = std::strtod(text, &end);
    double scale = 1.0;
    if (*end == 'k') {
        scale = 1e3;
    } else if (*end == 'M') {
        scale = 1e6;
    } else if (*end == 'G') {
        scale = 1e9;
    }
    if (end == text || (*end != '\0' && end[1] != '\0')) {
        return false;
    }
    v *= scale;
    // The rate must come out as whole hertz: "1.5k" gives 1500, while a plain "1.5" is refused. On
    // refusal hz is left as it was.
    if (!std::isfinite(v) || v < 1.0 || v > 1e11 || v != std::floor(v)) {
        return false;
    }
    hz = static_cast<uint64_t>(v);
    return true;
}

} // namespace vmtrace
