#include "tools/trace/decode.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "sensor_object/sync_layout.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

constexpr sns::Reg kQuantityRegs[kQuantityCount] = {
    sns::kRegStreaming, sns::kRegFrameLength, sns::kRegExposure,   sns::kRegShortExposure, sns::kRegDgain,
    sns::kRegAgain,     sns::kRegShortDgain,  sns::kRegShortAgain, sns::kRegShortMax,
};

constexpr unsigned kRegSpace = 0x10000;
// Writes of one power-on sequence kept for the comparison: room for every
// write of the description's sequence written twice over.
constexpr unsigned kSeqCap = 2 * kPowerOnMaxCount + 50;
// A run of writes that starts with standby counts as a power-on sequence
// once this many of its writes go to registers of the description's sequence
// (a host that only stops the stream writes one).
constexpr unsigned kSeqMinTableWrites = 16;
// Bursts: writes closer together than this part of a frame period.
constexpr double kBurstFraction = 0.25;
// A write after a stall continues the power-on sequence where its register
// comes this few places after the last one matched in the description's
// sequence (a write or two missing, which the comparison then says).
constexpr unsigned kSeqLookahead = 8;
// Two bursts that start closer together than this part of a frame period
// are one frame's update split in two (a frame clock's jitter stays below).
constexpr double kSplitFraction = 0.75;

uint32_t bit(Quantity q)
{
    return 1u << static_cast<unsigned>(q);
}

bool wdr_only(Quantity q)
{
    return q == Quantity::ShortExposure || q == Quantity::ShortDgain || q == Quantity::ShortAgain ||
           q == Quantity::ShortMax;
}

// The quantity a register belongs to, or Count.
Quantity find_quantity(uint16_t addr)
{
    for (int i = 0; i < kQuantityCount; ++i) {
        const sns::Reg &r = kQuantityRegs[i];
        if (addr >= r.addr && addr < r.addr + r.width) {
            return static_cast<Quantity>(i);
        }
    }
    return Quantity::Count;
}

// Where a register comes in a burst of slot writes, 0 for one no slot holds.
// While the sensor streams, the firmware writes what is due by a frame
// oldest collection first (the slots of the largest delay, collected that
// many frames before), each collection in slot order. Before, the library
// writes the record's slots itself (the bring-up), in plain slot order.
uint8_t slot_order_of(uint16_t addr, bool firmware)
{
    for (uint32_t i = 0; i < SNS_REG_SLOTS_USED; ++i) {
        const vm415k::SlotLayout &sl = vm415k::kSlotTable.slot[i];
        if (sl.reg_addr == addr) {
            const uint32_t group = firmware ? sns::kSyncDelayMax - sl.delay_frames : 0;
            return static_cast<uint8_t>(1 + group * SNS_REG_SLOTS_USED + i);
        }
    }
    return 0;
}

struct Pending {
    bool used = false;
    Transfer x;
};

struct CheckText {
    const char *name;
    const char *title;
    const char *hint;
};

// Each hint is a plain sentence: what the trace showed, then what to look for.
constexpr CheckText kChecks[kCheckCount] = {
    {"power-on", "power-on sequence",
     "the bring-up wrote other registers or values than the sensor's power-on table; look for a library of another "
     "version, a second writer on the bus during bring-up, or writes lost on the bus (see the failed transfers)"},
    {"settle", "pause after power-on",
     "the exposure, gain and frame-length registers were written less than 10 ms after the power-on sequence, and "
     "the sensor may ignore them; look for a shortened or skipped pause in the library"},
    {"failed", "failed transfer",
     "the sensor did not acknowledge (ret -6 ENXIO, -121 EREMOTEIO) or the adapter timed out (-110), so the write "
     "did not reach the sensor; look at the wiring, the supplies, the reset line and the address"},
    {"exposure", "exposure beyond the frame",
     "the exposure is longer than the frame length less the margin; look for an AE exposure limit that did not "
     "follow a frame-rate change, or exposure and frame-length writes that went out in different frames"},
    {"again", "analogue gain not a step",
     "the analogue-gain code is none of the sensor's steps; look for a gain not quantised through the library, or "
     "a corrupted byte"},
    {"dgain", "digital gain out of range",
     "the digital-gain code is beyond what the sensor takes; look for a gain above the AE's limits reaching the "
     "registers"},
    {"frame-length", "frame length out of range",
     "the frame length is outside the mode's frame-rate range; look for a slow-shutter request beyond the mode's "
     "limits, or the other mode's frame length"},
    {"split", "update split over two bursts",
     "one frame's writes came in two bursts within one frame period, and the sensor may latch half an update (a "
     "one-frame flicker); look for firmware writes that were delayed or preempted"},
    {"standby", "writes in standby",
     "the frame's registers were written while the sensor stays in standby (0x0100 = 0), so nothing streams; in "
     "2-to-1 line WDR the library writes no power-on sequence, so look for the host's start of the stream"},
};

} // namespace

struct Decoder {
    DecodeOptions opt;
    Sink sink;
    Mode mode = Mode::Linear;
    Form form = Form::Unknown;

    int bus = -1;
    int sensor_buses[kMaxBuses] = {};
    unsigned nsensor_buses = 0;
    bool ambiguous = false;
    long ambiguous_line = 0;
    int pending_bus[kMaxBuses] = {};
    unsigned last_pending = 0;
    unsigned npending = 0;      // slots in use
    Pending pending[kMaxBuses];

    uint8_t regs[kRegSpace] = {};
    uint8_t reg_known[kRegSpace] = {};
    uint8_t desc_known[kRegSpace] = {};
    uint8_t quantity[kRegSpace] = {};   // find_quantity of every address
    uint32_t unknown_writes[kRegSpace] = {};
    uint32_t written_gen[kRegSpace] = {};
    uint8_t slot_order[2][kRegSpace] = {}; // slot_order_of every address: [0] the library's, [1] the firmware's
    bool cut_next = false;      // the stream's start: the next write opens a row
    uint8_t last_order = 0;     // of the open row's last slot write (0: none yet)
    uint32_t gen = 1;

    bool have_t0 = false;
    int64_t t0 = 0;
    int64_t script_time = 0;
    bool have_last = false;
    int64_t last_ts = 0;
    int64_t ts_min = 0;          // the earliest and latest times of the sensor's transfers
    int64_t ts_max = 0;

    bool row_open = false;
    Row row;
    Values row_start;
    int64_t row_start_ts = 0;
    bool row_has_ts = false;
    bool row_write_set = false; // the open row's first register write had a time
    int64_t row_write_ts = 0;   // and it (the frame clock's time of the row)
    bool clock_set = false;     // a frame row has been numbered
    long clock_frame = 0;       // its number
    int64_t clock_ts = 0;       // and when it began
    bool clock_has_ts = false;  // it had a time
    double clock_period = 0.0;  // the frame period its frame ran at
    double clock_period_after = 0.0; // and the one its writes left
    long numbered_last = -1;    // the number the last frame row took (above the clock's where they disagreed)
    bool prev_was_frame = false;
    bool prev_has_ts = false;
    int64_t prev_start_ts = 0;
    bool lost_pending = false;
    int script_pipe = -1;
    int pipe_bus[256] = {};
    Marker marker;
    bool marker_set = false;
    bool seen_bringup = false;

    bool collecting = false;
    sns::RegWrite seq[kSeqCap] = {};
    unsigned nseq = 0;
    unsigned seq_table_writes = 0;
    unsigned seq_pos = 0;        // the description's sequence matched up to here
    bool seq_done_in_row = false;
    bool seq_end_has_ts = false;
    int64_t seq_end_ts = 0;
    bool ext_started = false;
    bool await_exposure = false;
    unsigned standby_writes = 0; // in the open row, while the sensor was in standby
    uint32_t prev_gen = 0;       // the generation of the row before
    bool overlaps_prev = false;  // the open row writes a register the row before wrote
    bool split_candidate = false; // the open row's burst began soon after the one before
    double split_since = 0.0;
    double split_period = 0.0;
    bool mode_assumed = true;    // no --mode, nothing in the trace said
    uint16_t lcs[kSeqCap + 1][kPowerOnMaxCount + 1] = {};

    // Times of the kernel's events kept going forwards: the last time given
    // to a line and what was added to the trace's own since it stepped back.
    bool mono_set = false;
    int64_t mono_last = 0;
    int64_t mono_offset = 0;
    bool tick_set = false;
    uint64_t tick_last = 0;
    Loss last_loss;

    Summary sum;
};

namespace {

// ---- small helpers -------------------------------------------------------------------

void note(Decoder *d, const char *f, ...) __attribute__((format(printf, 2, 3)));
void note(Decoder *d, const char *f, ...)
{
    Row &r = d->row;
    if (r.notes_len + 8 >= kRowNotes) {
        return;
    }
    char text[160];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    const size_t k = std::strlen(text);
    const char *sep = r.notes_len > 0 ? "; " : "";
    if (r.notes_len + std::strlen(sep) + k + 5 >= kRowNotes) {
        std::snprintf(r.notes + r.notes_len, kRowNotes - r.notes_len, "%s...", sep);
        r.notes_len = kRowNotes - 1; // full
        return;
    }
    r.notes_len += static_cast<size_t>(
        std::snprintf(r.notes + r.notes_len, kRowNotes - r.notes_len, "%s%s", sep, text));
}

void finding(Decoder *d, Check c, const char *f, ...) __attribute__((format(printf, 3, 4)));
void finding(Decoder *d, Check c, const char *f, ...)
{
    Row &r = d->row;
    ++d->sum.checks[static_cast<int>(c)];
    if (r.nfindings >= kRowFindings) {
        ++r.findings_more;
        return;
    }
    Finding &fi = r.findings[r.nfindings++];
    fi.check = c;
    va_list args;
    va_start(args, f);
    std::vsnprintf(fi.text, sizeof fi.text, f, args);
    va_end(args);
}

uint32_t quantity_value(const Decoder *d, Quantity q)
{
    const sns::Reg &r = kQuantityRegs[static_cast<int>(q)];
    return sns::reg_value(r, &d->regs[r.addr]);
}

bool quantity_known(const Decoder *d, Quantity q)
{
    const sns::Reg &r = kQuantityRegs[static_cast<int>(q)];
    for (unsigned i = 0; i < r.width; ++i) {
        if (!d->reg_known[r.addr + i]) {
            return false;
        }
    }
    return true;
}

// The frame period the open row began with, or the mode's standard frame.
double start_period_s(const Decoder *d)
{
    const ModeFacts &m = mode_facts(d->mode);
    const int fl = static_cast<int>(Quantity::FrameLength);
    const uint32_t lines = d->row_start.known[fl] && d->row_start.value[fl] > 0 ? d->row_start.value[fl]
                                                                                 : m.frame_lines_min;
    return static_cast<double>(lines) / m.lines_per_sec;
}

// The frame period the registers give, or the mode's standard frame.
double frame_period_s(const Decoder *d)
{
    const ModeFacts &m = mode_facts(d->mode);
    uint32_t lines = m.frame_lines_min;
    if (quantity_known(d, Quantity::FrameLength) && quantity_value(d, Quantity::FrameLength) > 0) {
        lines = quantity_value(d, Quantity::FrameLength);
    }
    return static_cast<double>(lines) / m.lines_per_sec;
}

// How finely the trace's times are known: the printed microseconds, or one
// tick where integer timestamps are jiffies (--hz). A pause is too short
// only when it is, however the ticks fell.
int64_t time_resolution_ns(const Decoder *d)
{
    const int64_t tick = d->opt.hz > 0 ? 1000000000LL / d->opt.hz : 0;
    return tick > 1000 ? tick : 1000;
}

double resolution_s(const Decoder *d)
{
    return static_cast<double>(time_resolution_ns(d)) / 1e9;
}

double seconds_of(const Decoder *d, int64_t ts)
{
    return static_cast<double>(ts - d->t0) / 1e9;
}

// ---- the power-on sequence ------------------------------------------------------------

// Appends "0x3301, 0x3302" style lists with a bound.
void list_add(char *buf, size_t size, unsigned &shown, unsigned count, const char *item)
{
    const size_t len = std::strlen(buf);
    if (shown < 4 && len + std::strlen(item) + 4 < size) {
        std::snprintf(buf + len, size - len, "%s%s", shown > 0 ? ", " : "", item);
        ++shown;
    } else if (shown == 4 && count > 4 && len + 6 < size) {
        std::snprintf(buf + len, size - len, ", ...");
        ++shown;
    }
}

// One kind of difference of a sequence: how many, and the first few.
struct DiffList {
    unsigned count = 0;
    unsigned shown = 0;
    char items[120] = "";
};

void diff_add(DiffList &l, const char *f, ...) __attribute__((format(printf, 2, 3)));
void diff_add(DiffList &l, const char *f, ...)
{
    char item[40];
    va_list args;
    va_start(args, f);
    std::vsnprintf(item, sizeof item, f, args);
    va_end(args);
    ++l.count;
    list_add(l.items, sizeof l.items, l.shown, l.count, item);
}

struct SeqDiff {
    DiffList missing, extra, moved, different;
};

// The longest common subsequence of the collected writes and the table, on
// register addresses: lcs[i][j] for the writes from i and the rows from j.
void align_sequence(Decoder *d, const sns::RegWrite *e, unsigned m)
{
    const unsigned n = d->nseq;
    const sns::RegWrite *c = d->seq;
    for (unsigned i = n + 1; i-- > 0;) {
        for (unsigned j = m + 1; j-- > 0;) {
            if (i == n || j == m) {
                d->lcs[i][j] = 0;
            } else if (c[i].addr == e[j].addr) {
                d->lcs[i][j] = static_cast<uint16_t>(d->lcs[i + 1][j + 1] + 1);
            } else {
                d->lcs[i][j] = d->lcs[i + 1][j] >= d->lcs[i][j + 1] ? d->lcs[i + 1][j] : d->lcs[i][j + 1];
            }
        }
    }
}

// Walks the alignment: aligned writes of another value are different, the
// others are marked extra (collected) or missing (table).
void walk_alignment(const Decoder *d, const sns::RegWrite *e, unsigned m, bool *extra, bool *missing, SeqDiff &diff)
{
    const unsigned n = d->nseq;
    const sns::RegWrite *c = d->seq;
    unsigned i = 0;
    unsigned j = 0;
    while (i < n && j < m) {
        if (c[i].addr == e[j].addr) {
            if (c[i].value != e[j].value) {
                diff_add(diff.different, "0x%04x = 0x%02x not 0x%02x", c[i].addr, c[i].value, e[j].value);
            }
            ++i;
            ++j;
        } else if (d->lcs[i + 1][j] >= d->lcs[i][j + 1]) {
            extra[i++] = true;
        } else {
            missing[j++] = true;
        }
    }
    for (; i < n; ++i) {
        extra[i] = true;
    }
    for (; j < m; ++j) {
        missing[j] = true;
    }
}

// A register both missing and extra was written elsewhere in the order:
// reordered; what stays is missing or extra.
void pair_moved(const Decoder *d, const sns::RegWrite *e, unsigned m, bool *extra, bool *missing, SeqDiff &diff)
{
    const unsigned n = d->nseq;
    const sns::RegWrite *c = d->seq;
    for (unsigned k = 0; k < m; ++k) {
        for (unsigned x = 0; missing[k] && x < n; ++x) {
            if (extra[x] && c[x].addr == e[k].addr) {
                extra[x] = false;
                missing[k] = false;
                diff_add(diff.moved, "0x%04x", e[k].addr);
                if (c[x].value != e[k].value) {
                    diff_add(diff.different, "0x%04x = 0x%02x not 0x%02x", c[x].addr, c[x].value, e[k].value);
                }
            }
        }
        if (missing[k]) {
            diff_add(diff.missing, "0x%04x", e[k].addr);
        }
    }
    for (unsigned x = 0; x < n; ++x) {
        if (extra[x]) {
            diff_add(diff.extra, "0x%04x = 0x%02x", c[x].addr, c[x].value);
        }
    }
}

// Compares the collected writes with the description's sequence: aligned on
// their register addresses, a write of the table with no partner is missing,
// a collected one extra, a register that is both is reordered, and aligned
// writes of another value are different.
void compare_sequence(Decoder *d)
{
    const ModeFacts &lin = mode_facts(d->mode);
    SeqDiff diff;
    bool extra[kSeqCap] = {};
    bool missing[kPowerOnMaxCount] = {};
    align_sequence(d, lin.power_on, lin.power_on_count);
    walk_alignment(d, lin.power_on, lin.power_on_count, extra, missing, diff);
    pair_moved(d, lin.power_on, lin.power_on_count, extra, missing, diff);
    if (diff.missing.count + diff.extra.count + diff.moved.count + diff.different.count == 0) {
        note(d, "power-on sequence: %u writes as the description's", d->nseq);
        return;
    }
    char text[240] = "";
    size_t len = 0;
    const struct {
        const DiffList &list;
        const char *what;
    } parts[] = {{diff.missing, "missing"}, {diff.extra, "extra"}, {diff.moved, "reordered"}, {diff.different, "different"}};
    for (const auto &part : parts) {
        if (part.list.count > 0 && len + 8 < sizeof text) {
            const int k = std::snprintf(text + len, sizeof text - len, "%s%u %s (%s)", len > 0 ? "; " : "",
                                        part.list.count, part.what, part.list.items);
            len = k > 0 ? std::min(len + static_cast<size_t>(k), sizeof text - 1) : len;
        }
    }
    finding(d, Check::PowerOn, "%u writes against the description's %u: %s", d->nseq, lin.power_on_count, text);
}

void start_sequence(Decoder *d)
{
    d->collecting = true;
    d->nseq = 0;
    d->seq_table_writes = 0;
    d->seq_pos = 0;
}

// The collected write `addr` matched in the description's sequence: the
// next place from which it is found.
void advance_sequence(Decoder *d, uint16_t addr)
{
    const ModeFacts &m = mode_facts(d->mode);
    for (unsigned i = d->seq_pos; m.power_on != nullptr && i < m.power_on_count; ++i) {
        if (m.power_on[i].addr == addr) {
            d->seq_pos = i + 1;
            return;
        }
    }
}

// Whether a transfer continues the power-on sequence under way by content:
// its first register comes next, or a few places on, in the description's
// sequence. Such writes belong to the sequence whatever the gap before them.
bool continues_sequence(const Decoder *d, const Transfer &x)
{
    const ModeFacts &m = mode_facts(d->mode);
    if (!d->collecting || m.power_on == nullptr || x.nmsgs == 0 || msg_is_read(x.msgs[0]) ||
        x.msgs[0].ndata < 3) {
        return false;
    }
    const uint16_t addr = static_cast<uint16_t>(x.msgs[0].data[0] << 8 | x.msgs[0].data[1]);
    for (unsigned i = d->seq_pos; i < m.power_on_count && i < d->seq_pos + kSeqLookahead; ++i) {
        if (m.power_on[i].addr == addr) {
            return true;
        }
    }
    return false;
}

void finish_sequence(Decoder *d, bool has_ts, int64_t ts)
{
    d->collecting = false;
    if (d->seq_table_writes < kSeqMinTableWrites) {
        return; // a stop of the stream, not a power-on
    }
    ++d->sum.power_ons;
    d->seen_bringup = true;
    if (d->row.phase == Phase::Frame) {
        d->row.phase = Phase::BringUp;
    }
    if (!d->opt.mode_given && d->mode == Mode::Wdr) {
        // The short-frame registers came first: leave the mode as it is.
    } else if (d->mode_assumed) {
        d->mode_assumed = false;
        d->sum.mode_how = "inferred: the linear power-on sequence";
    }
    if (mode_facts(d->mode).power_on == nullptr) {
        finding(d, Check::PowerOn, "a power-on sequence of %u writes in %s mode, which has none: the sensor was set "
                "up for linear 1080p30", d->nseq, mode_facts(d->mode).name);
    } else {
        compare_sequence(d);
    }
    d->seq_done_in_row = true;
    d->seq_end_has_ts = has_ts;
    d->seq_end_ts = ts;
    d->ext_started = false;
    d->await_exposure = has_ts;
    ++d->gen; // the re-write after the pause repeats registers of the sequence
    d->last_order = 0; // and is the firmware's first burst, in slot order
}

// ---- rows ------------------------------------------------------------------------------

// Where the tracer lost events, the row after it says so, and that its
// frame number may have skipped frames (the lost events may have held a
// frame's writes, or a frame-length change the frame clock needed).
void note_loss(Decoder *d)
{
    const Loss &l = d->last_loss;
    char count[48] = "";
    if (l.count_known) {
        std::snprintf(count, sizeof count, " (%llu event%s)", static_cast<unsigned long long>(l.count),
                      l.count == 1 ? "" : "s");
    }
    if (l.kind == LossKind::Wrapped) {
        note(d, "the trace's ring buffer had wrapped: %llu older events were overwritten before this row; frames "
             "are numbered from the first it holds",
             static_cast<unsigned long long>(l.count));
    } else {
        note(d, "the tracer lost events before this row%s: writes may be missing, and the frame numbers from here "
             "may have skipped frames", count);
    }
}

void open_row(Decoder *d, Phase phase, bool has_ts, int64_t ts)
{
    d->row = Row{};
    d->row.phase = phase;
    d->row_open = true;
    d->row_has_ts = has_ts;
    d->row_start_ts = ts;
    d->row_write_set = false;
    d->row.has_time = has_ts;
    d->row.t_start = has_ts ? seconds_of(d, ts) : 0.0;
    d->row.t_end = d->row.t_start;
    d->seq_done_in_row = false;
    d->standby_writes = 0;
    d->overlaps_prev = false;
    d->last_order = 0;
    d->split_candidate = false;
    d->prev_gen = d->gen;
    ++d->gen;
    if (d->marker_set && d->form == Form::Script) {
        d->row.phase = d->marker.phase;
        d->row.frame = d->marker.frame;
    }
    if (d->lost_pending) {
        d->lost_pending = false;
        note_loss(d);
    }
}

void check_exposure(Decoder *d, Quantity q, const char *which)
{
    const uint32_t written = d->row.written;
    if ((written & (bit(q) | bit(Quantity::FrameLength))) == 0 || !quantity_known(d, q) ||
        !quantity_known(d, Quantity::FrameLength)) {
        return;
    }
    const ModeFacts &m = mode_facts(d->mode);
    const uint32_t exposure = quantity_value(d, q);
    const uint32_t frame_half = 2 * quantity_value(d, Quantity::FrameLength);
    const uint32_t longest = frame_half > m.exposure_margin ? frame_half - m.exposure_margin : 0;
    if (exposure > longest) {
        finding(d, Check::Exposure, "%sexposure %.1f lines is beyond the frame's %u lines less %.1f (the %s "
                "margin): at most %.1f lines", which, exposure / 2.0, frame_half / 2, m.exposure_margin / 2.0, m.name,
                longest / 2.0);
    }
}

void check_again(Decoder *d, Quantity q, const char *which)
{
    if ((d->row.written & bit(q)) == 0 || !quantity_known(d, q)) {
        return;
    }
    const uint32_t code = quantity_value(d, q);
    if (sns::again_step_of_code(code) < 0) {
        finding(d, Check::Again, "%sanalogue-gain code 0x%02x (register 0x%04x) is none of the sensor's steps", which,
                code, kQuantityRegs[static_cast<int>(q)].addr);
    }
}

void check_dgain(Decoder *d, Quantity q, const char *which)
{
    if ((d->row.written & bit(q)) == 0 || !quantity_known(d, q)) {
        return;
    }
    const uint32_t code = quantity_value(d, q);
    if (!sns::dgain_code_in_range(code)) {
        finding(d, Check::Dgain, "%sdigital-gain code 0x%04x is beyond the largest the sensor takes, 0x%04x (%.2fx)",
                which, code, sns::kDgainCodeMax, sns::dgain_of_code(sns::kDgainCodeMax));
    }
}

void check_frame_length(Decoder *d)
{
    if ((d->row.written & bit(Quantity::FrameLength)) == 0 || !quantity_known(d, Quantity::FrameLength)) {
        return;
    }
    const ModeFacts &m = mode_facts(d->mode);
    const uint32_t lines = quantity_value(d, Quantity::FrameLength);
    if (lines < m.frame_lines_min || lines > m.frame_lines_max) {
        finding(d, Check::FrameLength, "frame length %u lines (%.2f fps) outside the %s range %u to %u lines "
                "(%.2f to %.2f fps)", lines, lines > 0 ? m.lines_per_sec / lines : 0.0, m.name, m.frame_lines_min,
                m.frame_lines_max, m.lines_per_sec / m.frame_lines_max, m.lines_per_sec / m.frame_lines_min);
    }
}

// The streaming register as the trace leaves it: 1 streaming, 0 standby
// (written so, or never written since a power-on), -1 unknown.
int streaming_state(const Decoder *d)
{
    if (quantity_known(d, Quantity::Streaming)) {
        return (quantity_value(d, Quantity::Streaming) & sns::kStreamingOn) != 0 ? 1 : 0;
    }
    return d->seen_bringup ? 0 : -1;
}

void check_standby(Decoder *d)
{
    if (d->row.phase != Phase::Frame || d->standby_writes == 0 || streaming_state(d) != 0) {
        return;
    }
    finding(d, Check::Standby, "%u register writes while the sensor is in standby (0x%04x %s)", d->standby_writes,
            sns::kRegStreaming.addr,
            quantity_known(d, Quantity::Streaming) ? "= 0" : "never written since the bring-up");
}

Values current_values(const Decoder *d)
{
    Values v;
    for (int i = 0; i < kQuantityCount; ++i) {
        const Quantity q = static_cast<Quantity>(i);
        v.known[i] = quantity_known(d, q);
        v.value[i] = v.known[i] ? quantity_value(d, q) : 0;
    }
    return v;
}

// The values as the row begins (for the frame-rate changes).
// Whether the open row turned streaming on.
bool starts_stream(const Decoder *d)
{
    const int st = static_cast<int>(Quantity::Streaming);
    return (d->row.written & bit(Quantity::Streaming)) != 0 && quantity_known(d, Quantity::Streaming) &&
           (quantity_value(d, Quantity::Streaming) & sns::kStreamingOn) != 0 &&
           !(d->row_start.known[st] && (d->row_start.value[st] & sns::kStreamingOn) != 0);
}

// Frames of `period_s` in `elapsed_s`, rounded, bounded so that a far
// timestamp cannot overflow a 32-bit long.
long frames_in(double elapsed_s, double period_s)
{
    if (!(period_s > 0.0) || !(elapsed_s > 0.0)) {
        return 0;
    }
    const double n = std::floor(elapsed_s / period_s + 0.5);
    return n < 1e9 ? static_cast<long>(n) : 1000000000L;
}

// The number of a frame row of the kernel's form: the one rule for rows and
// frames. With timestamps, frames are counted by the sensor's frame clock:
// the row's writes went out as its frame began; that frame runs at the frame
// length the sensor held as it began, and a frame-length write takes effect
// kFrameLengthLatchFrames later, so the frames after it until the next row
// run at the length the row left. Frames without writes are thus counted at
// the period then held, and the rest of a split update keeps its frame's
// number. Without timestamps, rows are numbered in order (frames without
// writes cannot be seen).
long frame_number(Decoder *d)
{
    const double held = start_period_s(d); // the period this row's frame runs at
    const double after = frame_period_s(d); // and the frames after it
    // The frame began as its first write went out: reads the burst began
    // with (a read-back after the stream's start) come before the frame.
    const int64_t began = d->row_write_set ? d->row_write_ts : d->row_start_ts;
    if (!d->row_has_ts || !d->clock_set || !d->clock_has_ts) {
        const long n = d->clock_set ? d->clock_frame + 1 : 0;
        d->clock_set = true;
        d->clock_has_ts = d->row_has_ts;
        d->clock_frame = n;
        d->clock_ts = began;
        d->clock_period = held;
        d->clock_period_after = after;
        return n;
    }
    double elapsed = static_cast<double>(began - d->clock_ts) / 1e9;
    const double latched = static_cast<double>(sns::kFrameLengthLatchFrames) * d->clock_period;
    long frames = 0;
    if (elapsed <= latched) {
        frames = frames_in(elapsed, d->clock_period);
    } else {
        elapsed -= latched;
        frames = static_cast<long>(sns::kFrameLengthLatchFrames) + frames_in(elapsed, d->clock_period_after);
    }
    d->clock_frame = frames < 0x7fffffffL - d->clock_frame ? d->clock_frame + frames : 0x7fffffffL;
    d->clock_ts = began;
    d->clock_period = held;
    d->clock_period_after = after;
    return d->clock_frame;
}

// A burst soon after the one before that writes none of its registers is
// the rest of that frame's update, not the next frame's.
bool check_split(Decoder *d)
{
    if (!d->split_candidate || d->overlaps_prev || d->row.phase != Phase::Frame) {
        return false;
    }
    finding(d, Check::Split, "this burst began %.1f ms after the one before (frame period %.1f ms) and writes none "
            "of its registers: one frame's update in two bursts", d->split_since * 1e3, d->split_period * 1e3);
    return true;
}

// Two rows with writes never share a frame: where the frame clock gives a
// row no frame after the row before's (bursts closer than a frame period,
// as a camera that began frames late catches up), the row takes the next
// number, and says so. The rest of a split update (its check fired) keeps
// its frame's number, which its check says. Either way the frame clock stays
// anchored at the row it last numbered (`was`), where its count held; only
// the period its frames run at follows this row's writes.
struct ClockAnchor {
    long frame;
    int64_t ts;
    double period;
};

void number_after(Decoder *d, long prev, const ClockAnchor &was, bool split)
{
    Row &r = d->row;
    if (split) {
        r.frame = prev;
    } else {
        note(d, "the frame clock gives frame %ld, no later than the row before's: numbered %ld, as the frame clock "
             "and the writes disagree here", r.frame, prev + 1);
        ++d->sum.clock_disagreements;
        r.frame = prev < 0x7fffffffL ? prev + 1 : prev;
    }
    d->clock_frame = was.frame;
    d->clock_ts = was.ts;
    d->clock_period = was.period;
}

void snapshot(Decoder *d)
{
    d->row_start = current_values(d);
}

void record_rate_change(Decoder *d, const Values &before)
{
    const int fl = static_cast<int>(Quantity::FrameLength);
    if ((d->row.written & bit(Quantity::FrameLength)) == 0 || !before.known[fl] || !d->row.v.known[fl] ||
        before.value[fl] == d->row.v.value[fl]) {
        return;
    }
    Summary &s = d->sum;
    if (s.rate_changes < kMaxRateChanges) {
        RateChange &rc = s.rate_list[s.rate_changes];
        rc.frame = d->row.frame;
        rc.phase = d->row.phase;
        rc.from_fps = frame_rate(before, d->mode);
        rc.to_fps = frame_rate(d->row.v, d->mode);
    }
    ++s.rate_changes;
}

void close_row(Decoder *d)
{
    if (!d->row_open) {
        return;
    }
    if (d->collecting) {
        finish_sequence(d, d->have_last, d->last_ts);
    }
    d->row_open = false;
    Row &r = d->row;
    if (d->form == Form::Script && r.phase == Phase::BringUp && !d->seq_done_in_row && r.writes > 0 &&
        mode_facts(d->mode).power_on != nullptr) {
        finding(d, Check::PowerOn, "a bring-up without the power-on sequence (%s mode has one of %u writes)",
                mode_facts(d->mode).name, mode_facts(d->mode).power_on_count);
    }
    if (r.writes == 0 && r.reads == 0 && r.failed == 0 && r.nfindings == 0 && r.findings_more == 0 &&
        r.notes_len == 0) {
        return; // nothing on the sensor's bus (transfers without bytes are noted, and kept)
    }
    if (r.phase == Phase::BringUp) {
        d->seen_bringup = true;
    }
    check_exposure(d, Quantity::Exposure, d->mode == Mode::Wdr ? "long " : "");
    if (d->mode == Mode::Wdr) {
        check_exposure(d, Quantity::ShortExposure, "short ");
    }
    check_again(d, Quantity::Again, "");
    check_again(d, Quantity::ShortAgain, "short-frame ");
    check_dgain(d, Quantity::Dgain, "");
    check_dgain(d, Quantity::ShortDgain, "short-frame ");
    check_frame_length(d);
    check_standby(d);
    const bool split = check_split(d);
    if (d->form != Form::Script && r.phase == Phase::Frame && !d->clock_set && starts_stream(d)) {
        r.phase = Phase::Start; // the stream's start before any frame: not a frame's update
    }
    if (d->form != Form::Script && r.phase == Phase::Frame) {
        const bool numbered = d->clock_set;
        const ClockAnchor was = {d->clock_frame, d->clock_ts, d->clock_period};
        r.frame = frame_number(d);
        if (numbered && r.frame <= d->numbered_last && r.writes > 0) {
            number_after(d, d->numbered_last, was, split);
        }
        d->numbered_last = r.frame;
        d->sum.frames_untimed += d->row_has_ts ? 0 : 1;
    }
    if (r.phase == Phase::Frame && r.frame >= 0) {
        d->sum.frame_first = d->sum.frame_first < 0 ? r.frame : std::min(d->sum.frame_first, r.frame);
        d->sum.frame_last = std::max(d->sum.frame_last, r.frame);
    }
    r.v = current_values(d);
    r.mode = d->mode;
    record_rate_change(d, d->row_start);
    ++d->sum.rows;
    d->sum.frames += r.phase == Phase::Frame ? 1 : 0;
    d->prev_was_frame = r.phase == Phase::Frame;
    d->prev_has_ts = d->row_has_ts;
    d->prev_start_ts = d->row_start_ts;
    if (d->sink.row != nullptr) {
        d->sink.row(d->sink.ctx, r);
    }
}

// Opens a row for a transfer at ts where none is open, after closing the
// one open where the transfer starts a new burst.
void frame_for_transfer(Decoder *d, bool has_ts, int64_t ts, bool goes_back, bool continues)
{
    if (d->form == Form::Script) {
        if (!d->row_open) {
            open_row(d, Phase::Other, has_ts, ts);
            snapshot(d);
        }
        return;
    }
    bool split = false;
    if (d->row_open && has_ts && d->have_last) {
        const double gap = static_cast<double>(ts - d->last_ts) / 1e9;
        const double period = frame_period_s(d);
        // Coarse ticks (jiffies) widen every gap by up to one tick.
        if (gap > kBurstFraction * period + resolution_s(d)) {
            const bool extension = d->row.phase == Phase::BringUp && d->seq_done_in_row && !d->ext_started &&
                                   d->seq_end_has_ts && static_cast<double>(ts - d->seq_end_ts) / 1e9 < period;
            if (extension) {
                d->ext_started = true;
            } else if (continues) {
                note(d, "the power-on sequence paused %.1f ms after %u writes (bursts part at a quarter frame, "
                     "%.1f ms); the writes after continue it", gap * 1e3, d->nseq, kBurstFraction * period * 1e3);
            } else {
                close_row(d);
                split = true;
            }
        }
    }
    // A write that goes back in the firmware's order is the next frame's
    // update, with or without time.
    if (d->row_open && (goes_back || d->cut_next) && !d->collecting) {
        close_row(d);
    }
    d->cut_next = false;
    if (!d->row_open) {
        open_row(d, Phase::Frame, has_ts, ts);
        snapshot(d); // the values as the row begins (for the rate changes)
        if (split && d->prev_was_frame && d->prev_has_ts) {
            const double since = static_cast<double>(ts - d->prev_start_ts) / 1e9;
            const double period = frame_period_s(d);
            d->split_candidate = since + resolution_s(d) < kSplitFraction * period;
            d->split_since = since;
            d->split_period = period;
        }
    }
}

// ---- register writes ----------------------------------------------------------------

void infer_wdr(Decoder *d, Quantity q)
{
    if (d->opt.mode_given || d->mode == Mode::Wdr || !wdr_only(q)) {
        return;
    }
    d->mode = Mode::Wdr;
    d->mode_assumed = false;
    d->sum.mode_how = "inferred: short-frame registers written";
    note(d, "mode: wdr from here (short-frame registers written)");
}

void write_register(Decoder *d, uint16_t addr, uint8_t value, bool has_ts, int64_t ts)
{
    if (!d->collecting && addr == sns::kRegStreaming.addr && value == sns::kStreamingOff) {
        // Without timestamps nothing else parts a bring-up from the frame
        // before it (with them, its burst does).
        if (d->form == Form::Kernel && !has_ts && d->row_open && (d->row.writes > 0 || d->row.reads > 0)) {
            close_row(d);
            open_row(d, Phase::Frame, has_ts, ts);
            snapshot(d);
        }
        start_sequence(d);
    }
    bool in_sequence = false;
    if (d->collecting) {
        in_sequence = true;
        if (d->nseq < kSeqCap) {
            d->seq[d->nseq++] = {addr, value};
        }
        if (d->desc_known[addr] & 2) {
            ++d->seq_table_writes;
        }
        advance_sequence(d, addr);
    }
    const Quantity q = static_cast<Quantity>(d->quantity[addr]);
    if (d->await_exposure && (q == Quantity::Exposure || q == Quantity::ShortExposure) && has_ts &&
        d->seq_end_has_ts) {
        d->await_exposure = false;
        const int64_t pause = ts - d->seq_end_ts;
        if (pause < 0) {
            note(d, "the trace's time went back after the power-on sequence: the pause after it is not known");
        } else if (pause + time_resolution_ns(d) < sns::kPowerOnSettleNs) {
            finding(d, Check::Settle, "the first exposure write came %.3f ms after the power-on sequence; the "
                    "sensor needs %.0f ms", static_cast<double>(pause) / 1e6,
                    static_cast<double>(sns::kPowerOnSettleNs) / 1e6);
        }
    }
    if (q != Quantity::Streaming && streaming_state(d) == 0) {
        ++d->standby_writes;
    }
    if (d->written_gen[addr] == d->prev_gen) {
        d->overlaps_prev = true;
    }
    if (has_ts && !d->row_write_set) {
        d->row_write_set = true;
        d->row_write_ts = ts;
    }
    d->regs[addr] = value;
    d->reg_known[addr] = 1;
    d->written_gen[addr] = d->gen;
    if (!d->collecting && d->slot_order[0][addr] != 0) {
        d->last_order = d->slot_order[streaming_state(d) == 1][addr];
    }
    ++d->row.writes;
    ++d->sum.writes;
    if (q == Quantity::Streaming && !in_sequence) {
        note(d, "%s", (value & sns::kStreamingOn) != 0 ? "streaming on" : "standby");
        // The host's start of the stream: the firmware's bursts follow.
        d->cut_next = (value & sns::kStreamingOn) != 0;
    }
    if (q != Quantity::Count) {
        d->row.written |= bit(q);
        infer_wdr(d, q);
    } else if ((d->desc_known[addr] & 1) == 0) {
        if (d->unknown_writes[addr]++ == 0) {
            ++d->sum.unknown_regs;
        }
        note(d, "0x%04x = 0x%02x (a register the description does not know)", addr, value);
    } else if (!in_sequence) {
        note(d, "0x%04x = 0x%02x", addr, value);
    }
    if (d->collecting && addr == sns::kRegStreaming.addr && value == sns::kStreamingOn) {
        finish_sequence(d, has_ts, ts);
    } else if (d->collecting && d->nseq >= kSeqCap) {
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
    if (!all_writes(x) || x.msgs[0].ndata < 3 || d->last_order == 0) {
        return false;
    }
    const Msg &m = x.msgs[0];
    const uint8_t order = d->slot_order[streaming_state(d) == 1][static_cast<uint16_t>(m.data[0] << 8 | m.data[1])];
    return order != 0 && order <= d->last_order;
}

void describe_failure(char *text, size_t size, const Transfer &x)
{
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
    if (has_ts && !d->have_t0) {
        d->have_t0 = true;
        d->t0 = ts;
    }
    frame_for_transfer(d, has_ts, ts, goes_back_in_order(d, x), continues_sequence(d, x));
    ++d->sum.transfers;
    if (!x.has_result && d->form == Form::Kernel) {
        ++d->sum.no_result;
    }
    Row &r = d->row;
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
        d->ts_min = d->have_last ? std::min(d->ts_min, ts) : ts;
        d->ts_max = d->have_last ? std::max(d->ts_max, ts) : ts;
        d->have_last = true;
        d->last_ts = ts;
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
    for (unsigned i = 0; i < d->nsensor_buses; ++i) {
        if (d->sensor_buses[i] == bus) {
            return;
        }
    }
    if (d->nsensor_buses < kMaxBuses) {
        d->sensor_buses[d->nsensor_buses++] = bus;
    }
}

void transfer(Decoder *d, const Transfer &x)
{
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
        if (d->bus < 0 && !d->opt.bus_given) {
            d->bus = x.bus;
        } else if (d->bus != x.bus && !d->opt.bus_given && !d->ambiguous) {
            d->ambiguous = true;
            d->ambiguous_line = x.line;
        }
    }
    if (d->ambiguous) {
        return;
    }
    if (to_sensor && x.bus == d->bus) {
        sensor_transfer(d, x);
    } else {
        count_device(d, x.bus, x.msgs[0].addr, msg_is_ten_bit(x.msgs[0]));
    }
}

// ---- the kernel's events, paired into transfers ------------------------------------

Pending *pending_of(Decoder *d, int bus)
{
    if (d->npending == 0) {
        return nullptr;
    }
    Pending *last = &d->pending[d->last_pending];
    if (last->used && d->pending_bus[d->last_pending] == bus) {
        return last; // the bus of the event before, as a rule
    }
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        if (d->pending[i].used && d->pending_bus[i] == bus) {
            return &d->pending[i];
        }
    }
    return nullptr;
}

void flush(Decoder *d, Pending *p)
{
    p->used = false;
    --d->npending;
    transfer(d, p->x);
}

// A slot for a transfer on `bus`. With every slot taken (more buses busy at
// once than tracked, or results that never come), the oldest transfer that
// is not the sensor's ends without its result: the sensor's is never dropped.
Pending *pending_new(Decoder *d, int bus)
{
    Pending *victim = nullptr;
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        Pending &p = d->pending[i];
        if (!p.used) {
            p.used = true;
            d->pending_bus[i] = bus;
            d->last_pending = i;
            ++d->npending;
            return &p;
        }
        const bool sensors = d->pending_bus[i] == d->bus ||
                             (d->bus < 0 && p.x.nmsgs > 0 && p.x.msgs[0].addr == sns::kBusAddr);
        if (!sensors && (victim == nullptr || p.x.line < victim->x.line)) {
            victim = &p;
        }
    }
    if (victim == nullptr) {
        victim = &d->pending[0];
        for (Pending &p : d->pending) {
            victim = p.x.line < victim->x.line ? &p : victim;
        }
    }
    ++d->sum.early_flushes;
    flush(d, victim);
    return pending_new(d, bus);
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

When forward_time(Decoder *d, const Line &line, long line_no)
{
    When x;
    Summary &s = d->sum;
    if (line.has_ts) {
        int64_t t = 0;
        if (__builtin_add_overflow(line.ts_ns, d->mono_offset, &t)) {
            t = INT64_MAX;
        }
        if (d->mono_set && t < d->mono_last) {
            if (s.backwards++ == 0) {
                s.backwards_line = line_no;
                s.backwards_ticks = false;
                s.backwards_by = static_cast<uint64_t>(d->mono_last - t);
            }
            if (d->mono_last - t >= kRestartNs) {
                d->mono_offset += d->mono_last - t;
            }
            t = d->mono_last;
        }
        d->mono_set = true;
        d->mono_last = t;
        x.has_ts = true;
        x.ts_ns = t;
    } else if (line.has_tick) {
        uint64_t t = line.tick;
        if (d->tick_set && t < d->tick_last) {
            if (s.backwards++ == 0) {
                s.backwards_line = line_no;
                s.backwards_ticks = true;
                s.backwards_by = d->tick_last - t;
            }
            t = d->tick_last; // ticks only order the lines: no offset to carry
        }
        d->tick_set = true;
        d->tick_last = t;
        x.has_tick = true;
        x.tick = t;
    }
    return x;
}

// A reply fills the read message it names, of its own address and length,
// once; one aimed at a write (or of another length) is counted, never copied.
void pair_reply(Decoder *d, Pending *p, const Event &ev)
{
    if (p == nullptr) {
        return; // its transfer began before the trace did, or was lost
    }
    Transfer &x = p->x;
    if (ev.msg_nr >= x.nmsgs) {
        ++x.odd_replies;
        ++d->sum.odd_replies;
        return;
    }
    if (ev.msg_nr >= kXferMsgs) {
        return; // a message beyond those kept
    }
    Msg &m = x.msgs[ev.msg_nr];
    if (!msg_is_read(m) || m.len != ev.msg.len || m.addr != ev.msg.addr || m.has_data || m.no_bytes) {
        ++x.odd_replies;
        ++d->sum.odd_replies;
        return;
    }
    std::memcpy(m.data, ev.msg.data, ev.msg.ndata);
    m.ndata = ev.msg.ndata;
    m.has_data = ev.msg.has_data;
    m.no_bytes = ev.msg.no_bytes;
}

void kernel_event(Decoder *d, const Line &line, long line_no)
{
    const Event &ev = line.event;
    Pending *p = pending_of(d, ev.bus);
    switch (ev.kind) {
    case EventKind::Write:
    case EventKind::Read: {
        if (p != nullptr && (ev.msg_nr == 0 || ev.msg_nr != p->x.nmsgs)) {
            flush(d, p); // the transfer before came without its result
            p = nullptr;
        }
        const When started = forward_time(d, line, line_no);
        if (p == nullptr) {
            p = pending_new(d, ev.bus);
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
        pair_reply(d, p, ev);
        return;
    case EventKind::Result:
        if (p != nullptr) {
            p->x.has_result = true;
            p->x.ret = ev.ret;
            p->x.failed = ev.ret < 0 || static_cast<unsigned>(ev.ret) < p->x.nmsgs;
            flush(d, p);
        }
        return;
    }
}

void flush_all(Decoder *d)
{
    // Oldest first is unknown across buses: in bus table order.
    for (unsigned i = 0; i < kMaxBuses; ++i) {
        if (d->pending[i].used) {
            flush(d, &d->pending[i]);
        }
    }
}

void script_marker(Decoder *d, const Marker &m)
{
    close_row(d);
    d->marker = m;
    d->marker_set = true;
    d->script_pipe = m.pipe;
}

void script_transfer(Decoder *d, const Line &line, long line_no)
{
    Transfer x = line.xfer;
    x.has_ts = true;
    x.ts_ns = d->script_time;
    x.line = line_no;
    if (d->script_pipe >= 0 && d->pipe_bus[d->script_pipe] < 0) {
        d->pipe_bus[d->script_pipe] = x.bus;
    }
    transfer(d, x);
}

} // namespace

// ---- the interface ----------------------------------------------------------------------

const char *check_name(Check c)
{
    return kChecks[static_cast<int>(c)].name;
}

const char *check_title(Check c)
{
    return kChecks[static_cast<int>(c)].title;
}

const char *check_hint(Check c)
{
    return kChecks[static_cast<int>(c)].hint;
}

bool has(const Values &v, Quantity q)
{
    return v.known[static_cast<int>(q)];
}

bool takes(const Values &v, Quantity q)
{
    if (!has(v, q)) {
        return false;
    }
    const uint32_t code = v.value[static_cast<int>(q)];
    switch (q) {
    case Quantity::Again:
    case Quantity::ShortAgain:
        return sns::again_step_of_code(code) >= 0;
    case Quantity::Dgain:
    case Quantity::ShortDgain:
        return sns::dgain_code_in_range(code);
    default:
        return true;
    }
}

double exposure_lines(const Values &v, Quantity q)
{
    return v.value[static_cast<int>(q)] / 2.0;
}

double exposure_us(const Values &v, Quantity q, Mode mode)
{
    return exposure_lines(v, q) * 1e6 / mode_facts(mode).lines_per_sec;
}

double again_gain(const Values &v, Quantity q)
{
    return sns::again_of_code(v.value[static_cast<int>(q)]);
}

double dgain_gain(const Values &v, Quantity q)
{
    return sns::dgain_of_code(v.value[static_cast<int>(q)]);
}

double frame_rate(const Values &v, Mode mode)
{
    const uint32_t lines = v.value[static_cast<int>(Quantity::FrameLength)];
    return lines > 0 ? mode_facts(mode).lines_per_sec / lines : 0.0;
}

double gain_db(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : 0.0;
}

Decoder *decoder_new(const DecodeOptions &opt, const Sink &sink)
{
    Decoder *d = new (std::nothrow) Decoder;
    if (d == nullptr) {
        return nullptr;
    }
    d->opt = opt;
    d->sink = sink;
    d->mode = opt.mode_given ? opt.mode : Mode::Linear;
    d->sum.mode_how = opt.mode_given ? "given (--mode)" : "assumed: no short-frame register written";
    d->bus = opt.bus_given ? opt.bus : -1;
    for (int &b : d->pipe_bus) {
        b = -1;
    }
    // Registers the description knows: its quantities (bit 0) and the
    // power-on sequence's (bits 0 and 1).
    for (const sns::Reg &r : kQuantityRegs) {
        for (unsigned i = 0; i < r.width; ++i) {
            d->desc_known[r.addr + i] |= 1;
        }
    }
    for (int m = 0; m < 2; ++m) {
        const ModeFacts &f = mode_facts(static_cast<Mode>(m));
        for (unsigned i = 0; i < f.power_on_count; ++i) {
            d->desc_known[f.power_on[i].addr] |= 3;
        }
    }
    for (const sns::SelfChangingReg &r : sns::kSelfChangingRegs) {
        d->desc_known[r.addr] |= 1;
    }
    for (unsigned a = 0; a < kRegSpace; ++a) {
        d->quantity[a] = static_cast<uint8_t>(find_quantity(static_cast<uint16_t>(a)));
        d->slot_order[0][a] = slot_order_of(static_cast<uint16_t>(a), false);
        d->slot_order[1][a] = slot_order_of(static_cast<uint16_t>(a), true);
    }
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
        kernel_event(d, line, line_no);
        break;
    case LineKind::Lost: {
        // Transfers under way lost their ends: decoded as far as they came.
        for (Pending &p : d->pending) {
            if (p.used) {
                p.x.lost_end = true;
                flush(d, &p);
            }
        }
        close_row(d);
        d->lost_pending = true;
        d->last_loss = line.loss;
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
        d->script_time += line.sleep_ns;
        break;
    case LineKind::Marker:
        script_marker(d, line.marker);
        break;
    case LineKind::Bind:
        if (d->script_pipe >= 0) {
            d->pipe_bus[d->script_pipe] = line.bind_bus;
        }
        break;
    case LineKind::ModeHint:
        if (!d->opt.mode_given) {
            d->mode = line.hint_wdr ? Mode::Wdr : Mode::Linear;
            d->mode_assumed = false;
            d->sum.mode_how = "from the trace's header";
        }
        break;
    case LineKind::Ignored:
        if (form == Form::Kernel) {
            ++d->sum.skipped[static_cast<int>(line.skip)];
        }
        break;
    case LineKind::Blank:
        break;
    }
}

void decoder_finish(Decoder *d)
{
    flush_all(d);
    if (!d->ambiguous) {
        close_row(d);
    }
    Summary &s = d->sum;
    s.has_time = d->have_t0 && d->have_last;
    // The span from the earliest to the latest time: never negative, even
    // where the trace's time went backwards.
    s.t_first = s.has_time ? seconds_of(d, d->ts_min) : 0.0;
    s.t_last = s.has_time ? seconds_of(d, d->ts_max) : 0.0;
}

int decoder_bus(const Decoder *d)
{
    return d->bus;
}

bool decoder_ambiguous(const Decoder *d)
{
    return d->ambiguous;
}

long decoder_ambiguous_line(const Decoder *d)
{
    return d->ambiguous_line;
}

unsigned decoder_sensor_buses(const Decoder *d, int *buses, unsigned max)
{
    unsigned n = 0;
    for (; n < d->nsensor_buses && n < max; ++n) {
        buses[n] = d->sensor_buses[n];
    }
    return d->nsensor_buses;
}

const Summary &decoder_summary(const Decoder *d)
{
    return d->sum;
}

Mode decoder_mode(const Decoder *d)
{
    return d->mode;
}

unsigned decoder_unknown_regs(const Decoder *d, uint16_t *addrs, unsigned long *writes, unsigned max)
{
    unsigned n = 0;
    for (unsigned a = 0; a < kRegSpace; ++a) {
        if (d->unknown_writes[a] > 0) {
            if (n < max) {
                addrs[n] = static_cast<uint16_t>(a);
                writes[n] = d->unknown_writes[a];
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
    if (!parse_line(f.form, popt, p, n, f.line, why, why_size)) {
        return false;
    }
    decoder_line(d, f.form, f.line, f.line_no);
    return true;
}

bool summary_fired(const Summary &s)
{
    for (unsigned long c : s.checks) {
        if (c > 0) {
            return true;
        }
    }
    return false;
}

} // namespace vmtrace
