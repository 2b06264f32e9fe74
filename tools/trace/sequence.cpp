// The power-on sequence as the trace writes it: collected from the stop of
// the stream to its start, followed through the description's sequence (a
// stall inside it does not part it), and compared with the description's
// when it ends.
#include "tools/trace/decoder.h"

namespace vmtrace {
namespace {

// The row set up by a power-on sequence: the first that has one.
const char *mode_with_power_on()
{
    for (const sns::SensorMode &row : sns::kModes) {
        if (row.power_on != nullptr) {
            return row.name;
        }
    }
    return "";
}

// A run of writes that starts with standby counts as a power-on sequence
// once this many of its writes go to registers of the description's sequence
// (a host that only stops the stream writes one).
constexpr unsigned kSeqMinTableWrites = 16;
// A write after a stall continues the power-on sequence where its register
// comes this few places after the last one matched in the description's
// sequence (a write or two missing, which the comparison then says).
constexpr unsigned kSeqLookahead = 8;

// Compares the collected writes with the description's sequence.
void compare_sequence(Decoder *d)
{
    const sns::SensorMode &m = *d->mode;
    SeqDiff diff;
    sequence_diff(d->seq.writes, d->seq.n, m.power_on, m.power_on_count, d->seq.scratch, diff);
    if (seq_diff_none(diff)) {
        note(d, "power-on sequence: %u writes as the description's", d->seq.n);
        return;
    }
    char text[240] = "";
    seq_diff_text(diff, text, sizeof text);
    finding(d, Check::PowerOn, "%u writes against the description's %u: %s", d->seq.n, m.power_on_count, text);
}

} // namespace

void start_sequence(Decoder *d)
{
    d->seq.collecting = true;
    d->seq.n = 0;
    d->seq.table_writes = 0;
    d->seq.pos = 0;
}

// The collected write `addr` matched in the description's sequence: the
// next place from which it is found.
void advance_sequence(Decoder *d, uint16_t addr)
{
    const sns::SensorMode &m = *d->mode;
    for (unsigned i = d->seq.pos; m.power_on != nullptr && i < m.power_on_count; ++i) {
        if (m.power_on[i].addr == addr) {
            d->seq.pos = i + 1;
            return;
        }
    }
}

// Whether a transfer continues the power-on sequence under way by content:
// its first register comes next, or a few places on, in the description's
// sequence. Such writes belong to the sequence whatever the gap before them.
bool continues_sequence(const Decoder *d, const Transfer &x)
{
    const sns::SensorMode &m = *d->mode;
    if (!d->seq.collecting || m.power_on == nullptr || x.nmsgs == 0 || msg_is_read(x.msgs[0]) ||
        x.msgs[0].ndata < 3) {
        return false;
    }
    const uint16_t addr = static_cast<uint16_t>(x.msgs[0].data[0] << 8 | x.msgs[0].data[1]);
    for (unsigned i = d->seq.pos; i < m.power_on_count && i < d->seq.pos + kSeqLookahead; ++i) {
        if (m.power_on[i].addr == addr) {
            return true;
        }
    }
    return false;
}

void finish_sequence(Decoder *d, bool has_ts, int64_t ts)
{
    d->seq.collecting = false;
    if (d->seq.table_writes < kSeqMinTableWrites) {
        return; // a stop of the stream, not a power-on
    }
    ++d->sum.power_ons;
    d->seen_bringup = true;
    if (d->rows.row.phase == Phase::Frame) {
        d->rows.row.phase = Phase::BringUp;
    }
    if (!d->opt.mode_given && sns::has_short_frame(*d->mode)) {
        // The short-frame registers came first: leave the mode as it is.
    } else if (d->mode_assumed) {
        d->mode_assumed = false;
        d->sum.mode_how = "inferred: the linear power-on sequence";
    }
    if (d->mode->power_on == nullptr) {
        finding(d, Check::PowerOn, "a power-on sequence of %u writes in %s mode, which has none: the sensor was set "
                "up for %s", d->seq.n, d->mode->cli_name, mode_with_power_on());
    } else {
        compare_sequence(d);
    }
    d->seq.done_in_row = true;
    d->seq.end_has_ts = has_ts;
    d->seq.end_ts = ts;
    d->seq.ext_started = false;
    d->seq.await_exposure = has_ts;
    ++d->mirror.gen; // the re-write after the pause repeats registers of the sequence
    d->rows.last_order = 0; // and is the firmware's first burst, in slot order
}

} // namespace vmtrace
