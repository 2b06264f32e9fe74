// The decoder: transfers to the sensor on its bus become register writes
// on the mirror, inside the rows the one rule opens; a power-on sequence is
// collected and compared with the description's; other devices are counted.
#include "tools/trace/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/trace/decoder.h"

namespace vmtrace {

// The streaming register as the trace leaves it: 1 streaming, 0 standby
// (written so, or never written since a power-on), -1 unknown.
int streaming_state(const Decoder *d)
{
    if (quantity_known(d, sns::kQuantityStreaming)) {
        return (quantity_value(d, sns::kQuantityStreaming) & sns::kStreamingOn) != 0 ? 1 : 0;
    }
    return d->seen_bringup ? 0 : -1;
}

namespace {

void infer_wdr(Decoder *d, sns::QuantityId q)
{
    if (d->opt.mode_given || sns::has_short_frame(*d->mode) || !sns::kQuantities[q].short_frame) {
        return;
    }
    d->mode = mode_of_short_frame(true);
    d->mode_assumed = false;
    d->sum.mode_how = "inferred: short-frame registers written";
    note(d, "mode: wdr from here (short-frame registers written)");
}

// A firmware write to a slot of the register-sync record (outside the
// power-on sequence) is where the open burst now stands in the slot order.
void take_slot_order(Decoder *d, uint16_t addr)
{
    if (!d->seq.collecting && d->mirror.slot_order[0][addr] != 0) {
        d->rows.last_order = d->mirror.slot_order[streaming_state(d) == 1][addr];
    }
}

void write_register(Decoder *d, uint16_t addr, uint8_t value, bool has_ts, int64_t ts)
{
    if (!d->seq.collecting && addr == sns::kRegStreaming.addr && value == sns::kStreamingOff) {
        // Without timestamps nothing else parts a bring-up from the frame
        // before it (with them, its burst does).
        if (row_cut(d, CutAt{CutAt::What::StreamStop, has_ts, ts, false}) == RowCut::Standby) {
            close_row(d);
            open_row(d, Phase::Frame, has_ts, ts);
            snapshot(d);
        }
        start_sequence(d);
    }
    bool in_sequence = false;
    if (d->seq.collecting) {
        in_sequence = true;
        if (d->seq.n < kSeqCap) {
            d->seq.writes[d->seq.n++] = {addr, value};
        }
        if (mirror_is(d->mirror, addr, kRegPowerOn)) {
            ++d->seq.table_writes;
        }
        advance_sequence(d, addr);
    }
    const sns::QuantityId q = static_cast<sns::QuantityId>(d->mirror.quantity[addr]);
    if (d->seq.await_exposure && (q == sns::kQuantityExposure || q == sns::kQuantityShortExposure) && has_ts &&
        d->seq.end_has_ts) {
        d->seq.await_exposure = false;
        const int64_t pause = ts - d->seq.end_ts;
        if (pause < 0) {
            note(d, "the trace's time went back after the power-on sequence: the pause after it is not known");
        } else if (pause + time_resolution_ns(d) < sns::kPowerOnSettleNs) {
            finding(d, Check::Settle, "the first exposure write came %.3f ms after the power-on sequence; the "
                    "sensor needs %.0f ms", static_cast<double>(pause) / 1e6,
                    static_cast<double>(sns::kPowerOnSettleNs) / 1e6);
        }
    }
    if (q != sns::kQuantityStreaming && streaming_state(d) == 0) {
        ++d->rows.standby_writes;
    }
    if (d->mirror.written_gen[addr] == d->rows.prev_gen) {
        d->rows.overlaps_prev = true;
    }
    if (has_ts && !d->rows.write_set) {
        d->rows.write_set = true;
        d->rows.write_ts = ts;
    }
    mirror_write(d->mirror, addr, value);
    take_slot_order(d, addr);
    ++d->rows.row.writes;
    ++d->sum.writes;
    if (q == sns::kQuantityStreaming && !in_sequence) {
        note(d, "%s", (value & sns::kStreamingOn) != 0 ? "streaming on" : "standby");
        // The host's start of the stream: the firmware's bursts follow.
        d->rows.cut_next = (value & sns::kStreamingOn) != 0;
    }
    if (q != sns::kQuantityCount) {
        d->rows.row.written |= bit(q);
        infer_wdr(d, q);
    } else if (!mirror_is(d->mirror, addr, kRegDescribed)) {
        if (d->mirror.unknown_writes[addr]++ == 0) {
            ++d->sum.unknown_regs;
        }
        note(d, "0x%04x = 0x%02x (a register the description does not know)", addr, value);
    } else if (!in_sequence) {
        note(d, "0x%04x = 0x%02x", addr, value);
    }
    if (d->seq.collecting && addr == sns::kRegStreaming.addr && value == sns::kStreamingOn) {
        finish_sequence(d, has_ts, ts);
    } else if (d->seq.collecting && d->seq.n >= kSeqCap) {
        finish_sequence(d, has_ts, ts);
    }
}

// Whether every message of a transfer that was kept is a write (one or an
// I2C_RDWR of several).
bool all_writes(const Transfer &x)
{
    for (unsigned k = 0; k < x.nmsgs && k < kXferMsgs; ++k) {
        if (msg_is_read(x.msgs[k])) {
            return false;
        }
    }
    return x.nmsgs > 0;
}

// Each write message of a transfer to the sensor is a register write, in
// order: one message, or several in one I2C_RDWR as i2ctransfer sends them.
// A message that is none (another address, fewer than 3 bytes, bytes the
// trace does not hold, beyond the messages kept) is counted and said.
void decode_writes(Decoder *d, const Transfer &x, bool has_ts, int64_t ts)
{
    unsigned undecoded = x.nmsgs > kXferMsgs ? x.nmsgs - kXferMsgs : 0;
    for (unsigned k = 0; k < x.nmsgs && k < kXferMsgs; ++k) {
        const Msg &m = x.msgs[k];
        if (m.addr != sns::kBusAddr || msg_is_ten_bit(m) || m.len < 3 || !m.has_data || m.ndata < 2) {
            ++undecoded;
            continue;
        }
        const uint16_t base = static_cast<uint16_t>(m.data[0] << 8 | m.data[1]);
        if (m.len > m.ndata) {
            note(d, "a write of %u bytes from 0x%04x, the first %u decoded", m.len, base, m.ndata - 2);
        }
        for (unsigned i = 2; i < m.ndata; ++i) {
            write_register(d, static_cast<uint16_t>(base + i - 2), m.data[i], has_ts, ts);
        }
    }
    if (undecoded > 0) {
        d->sum.undecoded_msgs += undecoded;
        note(d, "%u of the transfer's %u messages no register write of the sensor (not decoded)", undecoded,
             x.nmsgs);
    }
}

// Whether a write starts the next frame's burst by the firmware's order: a
// slot that does not come after the open row's last one in that order (the
// same register written again, or one the firmware writes before it). The
// library flags only the slots whose value changed, so a frame may write
// any subset; only going back in the order tells two frames apart.
bool goes_back_in_order(const Decoder *d, const Transfer &x)
{
    if (!all_writes(x) || x.msgs[0].ndata < 3 || d->rows.last_order == 0) {
        return false;
    }
    const Msg &m = x.msgs[0];
    const uint16_t addr = static_cast<uint16_t>(m.data[0] << 8 | m.data[1]);
    const uint8_t order = d->mirror.slot_order[streaming_state(d) == 1][addr];
    return order != 0 && order <= d->rows.last_order;
}

// A refused write was still the firmware's, in its slot order: without
// time, the writes after it are cut by that order as after a write that
// went through. A refusal that shows no register (a logic analyzer sees no
// byte after a NACK on the address) cannot be ordered: it stays in the
// burst under way, and an untimed row says so.
void order_failed_write(Decoder *d, const Transfer &x)
{
    if (x.nmsgs == 0) {
        return;
    }
    const Msg &m = x.msgs[x.nmsgs - 1];
    if (!all_writes(x) || m.addr != sns::kBusAddr || !m.has_data || m.ndata < 3) {
        if (!x.has_ts && x.msgs[0].ndata < 2 && d->rows.row.unordered_failed++ == 0) {
            note(d, "a failed transfer that shows no register: without time, its frame is not known");
        }
        return;
    }
    take_slot_order(d, static_cast<uint16_t>(m.data[0] << 8 | m.data[1]));
}

void describe_failure(char *text, size_t size, const Transfer &x)
{
    // The message still holds the bytes the host tried to send, so the register can be named
    // although the write did not succeed.
    const Msg &m = x.msgs[0];
    if (x.nmsgs >= 1 && !msg_is_read(m) && m.ndata >= 3) {
        std::snprintf(text, size, "the write of 0x%02x to 0x%04x", m.data[2], (m.data[0] << 8) | m.data[1]);
    } else if (x.nmsgs >= 2 && m.ndata >= 2) {
        std::snprintf(text, size, "the read of 0x%04x", (m.data[0] << 8) | m.data[1]);
    } else {
        std::snprintf(text, size, "a transfer of %u message(s)", x.nmsgs);
    }
}

void sensor_transfer(Decoder *d, const Transfer &x)
{
    const bool has_ts = x.has_ts;
    const int64_t ts = x.ts_ns;
    if (has_ts && !d->time.have_t0) {
        d->time.have_t0 = true;
        d->time.t0 = ts;
    }
    row_for_transfer(d, has_ts, ts, goes_back_in_order(d, x), continues_sequence(d, x));
    ++d->sum.transfers;
    if (!x.has_result && d->form == Form::Kernel) {
        ++d->sum.no_result;
    }
    Row &r = d->rows.row;
    if (x.lost_end) {
        ++d->sum.lost_ends;
        note(d, "a transfer whose result was lost with the tracer's events");
    }
    if (x.odd_replies > 0) {
        note(d, "%u i2c_reply event(s) matching no read message of this transfer (ignored)", x.odd_replies);
    }
    if (x.failed) {
        ++r.failed;
        ++d->sum.failed;
        char what[64];
        describe_failure(what, sizeof what, x);
        if (x.why[0] != '\0') {
            finding(d, Check::Failed, "%s failed (%s)", what, x.why);
        } else {
            finding(d, Check::Failed, "%s failed (ret=%d of %u message(s))", what, x.ret, x.nmsgs);
        }
        order_failed_write(d, x);
    } else if (x.nmsgs >= 1 && !msg_is_read(x.msgs[0]) && !x.msgs[0].has_data) {
        // The trace printed no bytes (a pointer in their place): the
        // registers and values are unknown, never taken as zeros.
        ++d->sum.no_bytes;
        note(d, "a %s of %u bytes the trace does not hold (%s)", x.nmsgs == 1 ? "write" : "transfer",
             x.msgs[0].len, x.msgs[0].no_bytes ? "printed as a pointer" : "no bytes");
    } else if (all_writes(x) && (x.nmsgs > 1 || x.msgs[0].len >= 3)) {
        decode_writes(d, x, has_ts, ts);
    } else if (x.nmsgs == 2 && !msg_is_read(x.msgs[0]) && x.msgs[0].len == 2 && msg_is_read(x.msgs[1])) {
        const uint16_t reg = static_cast<uint16_t>(x.msgs[0].data[0] << 8 | x.msgs[0].data[1]);
        ++r.reads;
        ++d->sum.reads;
        if (x.msgs[1].has_data && x.msgs[1].ndata >= 1) {
            note(d, "read 0x%04x = 0x%02x", reg, x.msgs[1].data[0]);
        } else {
            note(d, "read 0x%04x", reg);
        }
    } else if (x.nmsgs == 1 && !msg_is_read(x.msgs[0]) && x.msgs[0].len == 2) {
        note(d, "register pointer set to 0x%04x", x.msgs[0].data[0] << 8 | x.msgs[0].data[1]);
    } else {
        d->sum.undecoded_msgs += x.nmsgs;
        note(d, "a transfer of %u message(s) of another form", x.nmsgs);
    }
    if (has_ts) {
        d->time.ts_min = d->time.have_last ? std::min(d->time.ts_min, ts) : ts;
        d->time.ts_max = d->time.have_last ? std::max(d->time.ts_max, ts) : ts;
        d->time.have_last = true;
        d->time.last_ts = ts;
        r.t_end = seconds_of(d, ts);
        r.has_time = true;
    }
}

void count_device(Decoder *d, int bus, uint16_t addr, bool ten_bit)
{
    Summary &s = d->sum;
    for (unsigned i = 0; i < s.ndevices; ++i) {
        if (s.devices[i].bus == bus && s.devices[i].addr == addr && s.devices[i].ten_bit == ten_bit) {
            ++s.devices[i].transfers;
            return;
        }
    }
    if (s.ndevices < kMaxDevices) {
        s.devices[s.ndevices++] = {bus, addr, ten_bit, 1};
    } else {
        ++s.devices_more;
    }
}

void note_sensor_bus(Decoder *d, int bus)
{
    for (unsigned i = 0; i < d->choice.nsensor_buses; ++i) {
        if (d->choice.sensor_buses[i] == bus) {
            return;
        }
    }
    if (d->choice.nsensor_buses < kMaxBuses) {
        d->choice.sensor_buses[d->choice.nsensor_buses++] = bus;
    }
}

void transfer(void *ctx, const Transfer &x)
{
    Decoder *d = static_cast<Decoder *>(ctx);
    if (x.nmsgs == 0) {
        return;
    }
    if (d->sink.transfer != nullptr) {
        d->sink.transfer(d->sink.ctx, x);
    }
    // A 10-bit address of the same number is another device.
    const bool to_sensor = x.msgs[0].addr == sns::kBusAddr && !msg_is_ten_bit(x.msgs[0]);
    if (to_sensor) {
        note_sensor_bus(d, x.bus);
        if (d->choice.bus < 0 && !d->opt.bus_given) {
            d->choice.bus = x.bus;
        } else if (d->choice.bus != x.bus && !d->opt.bus_given && !d->choice.ambiguous) {
            d->choice.ambiguous = true;
            d->choice.ambiguous_line = x.line;
        }
    }
    if (d->choice.ambiguous) {
        return;
    }
    if (to_sensor && x.bus == d->choice.bus) {
        sensor_transfer(d, x);
    } else {
        count_device(d, x.bus, x.msgs[0].addr, msg_is_ten_bit(x.msgs[0]));
    }
}

void script_marker(Decoder *d, const Marker &m)
{
    if (row_cut(d, CutAt{CutAt::What::Marker, false, 0, false}) != RowCut::None) {
        close_row(d);
    }
    d->script.marker = m;
    d->script.marker_set = true;
    d->script.pipe = m.pipe;
}

void script_transfer(Decoder *d, const Line &line, long line_no)
{
    Transfer x = line.xfer;
    x.has_ts = true;
    x.ts_ns = d->script.time;
    x.line = line_no;
    if (d->script.pipe >= 0 && d->script.pipe_bus[d->script.pipe] < 0) {
        d->script.pipe_bus[d->script.pipe] = x.bus;
    }
    transfer(d, x);
}

} // namespace

bool has(const Values &v, sns::QuantityId q)
{
    return v.known[q];
}

bool takes(const Values &v, sns::QuantityId q)
{
    if (!has(v, q)) {
        return false;
    }
    const uint32_t code = v.value[q];
    switch (q) {
    case sns::kQuantityAgain:
    case sns::kQuantityShortAgain:
        return sns::again_step_of_code(code) >= 0;
    case sns::kQuantityDgain:
    case sns::kQuantityShortDgain:
        return sns::dgain_code_in_range(code);
    default:
        return true;
    }
}

double exposure_lines(const Values &v, sns::QuantityId q)
{
    return sns::exposure_lines(v.value[q]);
}

double exposure_us(const Values &v, sns::QuantityId q, const sns::SensorMode &mode)
{
    return sns::exposure_us(v.value[q], mode);
}

double again_gain(const Values &v, sns::QuantityId q)
{
    return sns::again_of_code(v.value[q]);
}

double dgain_gain(const Values &v, sns::QuantityId q)
{
    return sns::dgain_of_code(v.value[q]);
}

double frame_rate(const Values &v, const sns::SensorMode &mode)
{
    return sns::frame_rate(v.value[sns::kQuantityFrameLength], mode);
}

Decoder *decoder_new(const DecodeOptions &opt, const Sink &sink)
{
    Decoder *d = new (std::nothrow) Decoder;
    if (d == nullptr) {
        return nullptr;
    }
    d->opt = opt;
    d->sink = sink;
    d->mode = opt.mode_given ? opt.mode : mode_of_short_frame(false);
    d->sum.mode_how = opt.mode_given ? "given (--mode)" : "assumed: no short-frame register written";
    d->choice.bus = opt.bus_given ? opt.bus : -1;
    for (int &b : d->script.pipe_bus) {
        b = -1;
    }
    mirror_init(d->mirror);
    d->pairing.out = transfer;
    d->pairing.ctx = d;
    d->capture.out = transfer;
    d->capture.ctx = d;
    d->pairing.sensor_bus = &d->choice.bus;
    d->pairing.counts = &d->sum.pairing;
    return d;
}

void decoder_free(Decoder *d)
{
    delete d;
}

void decoder_line(Decoder *d, Form form, const Line &line, long line_no)
{
    d->form = form;
    switch (line.kind) {
    case LineKind::Event:
        pairing_event(&d->pairing, line, line_no);
        break;
    case LineKind::Lost: {
        // Transfers under way lost their ends: decoded as far as they came.
        pairing_lost(&d->pairing);
        if (row_cut(d, CutAt{CutAt::What::Lost, false, 0, false}) != RowCut::None) {
            close_row(d);
        }
        d->rows.lost_pending = true;
        d->rows.last_loss = line.loss;
        Summary &s = d->sum;
        ++s.lost;
        if (line.loss.count_known) {
            s.lost_events += line.loss.count;
            s.overwritten += line.loss.kind == LossKind::Wrapped ? line.loss.count : 0;
        } else {
            s.lost_count_unknown = true;
        }
        break;
    }
    case LineKind::Transfer:
        script_transfer(d, line, line_no);
        break;
    case LineKind::Sleep:
        d->script.time += line.sleep_ns;
        break;
    case LineKind::Marker:
        script_marker(d, line.marker);
        break;
    case LineKind::Bind:
        if (d->script.pipe >= 0) {
            d->script.pipe_bus[d->script.pipe] = line.bind_bus;
        }
        break;
    case LineKind::ModeHint:
        if (!d->opt.mode_given) {
            d->mode = mode_of_short_frame(line.hint_wdr);
            d->mode_assumed = false;
            d->sum.mode_how = "from the trace's header";
        }
        break;
    case LineKind::Ignored:
        if (form == Form::Kernel) {
            ++d->sum.skipped[static_cast<int>(line.skip)];
        }
        break;
    case LineKind::Bus:
        capture_event(d->capture, line, line_no);
        break;
    case LineKind::Blank:
        break;
    }
}

void decoder_finish(Decoder *d)
{
    pairing_flush_all(&d->pairing);
    capture_flush(d->capture);
    if (!d->choice.ambiguous) {
        close_row(d);
    }
    Summary &s = d->sum;
    s.has_time = d->time.have_t0 && d->time.have_last;
    // The span from the earliest to the latest time: never negative, even
    // where the trace's time went backwards.
    s.t_first = s.has_time ? seconds_of(d, d->time.ts_min) : 0.0;
    s.t_last = s.has_time ? seconds_of(d, d->time.ts_max) : 0.0;
}

int decoder_bus(const Decoder *d)
{
    return d->choice.bus;
}

bool decoder_ambiguous(const Decoder *d)
{
    return d->choice.ambiguous;
}

long decoder_ambiguous_line(const Decoder *d)
{
    return d->choice.ambiguous_line;
}

unsigned decoder_sensor_buses(const Decoder *d, int *buses, unsigned max)
{
    unsigned n = 0;
    for (; n < d->choice.nsensor_buses && n < max; ++n) {
        buses[n] = d->choice.sensor_buses[n];
    }
    return d->choice.nsensor_buses;
}

const Summary &decoder_summary(const Decoder *d)
{
    return d->sum;
}

const sns::SensorMode *decoder_mode(const Decoder *d)
{
    return d->mode;
}

unsigned decoder_unknown_regs(const Decoder *d, uint16_t *addrs, unsigned long *writes, unsigned max)
{
    unsigned n = 0;
    for (unsigned a = 0; a < kRegSpace; ++a) {
        if (d->mirror.unknown_writes[a] > 0) {
            if (n < max) {
                addrs[n] = static_cast<uint16_t>(a);
                writes[n] = d->mirror.unknown_writes[a];
            }
            ++n;
        }
    }
    return n;
}

bool feed_line(Feed &f, Decoder *d, const char *p, size_t n, char *why, size_t why_size)
{
    ++f.line_no;
    if (f.form == Form::Unknown) {
        size_t k = 0;
        while (k < n && (p[k] == ' ' || p[k] == '\t' || p[k] == '\r')) {
            ++k;
        }
        if (k == n) {
            return true;
        }
        f.form = form_of_first_line(p, n);
    }
    ParseOptions popt;
    popt.hz = d->opt.hz;
    popt.samplerate = d->opt.samplerate;
    if (!parse_line(f.form, popt, p, n, f.line, why, why_size)) {
        return false;
    }
    decoder_line(d, f.form, f.line, f.line_no);
    return true;
}

bool summary_fired(const Summary &s)
{
    // The counters rise even for findings a full row could not store, so this is true although
    // such a finding's text is nowhere kept.
    for (unsigned long c : s.checks) {
        if (c > 0) {
            return true;
        }
    }
    return false;
}

} // namespace vmtrace
