// Rows and frames: where a row starts (row_cut, the one rule decode.h
// describes), the row's number on the sensor's frame clock, and what a
// finished row adds to the summary before it goes to the sink.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/trace/decoder.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

// Bursts: writes closer together than this part of a frame period.
constexpr double kBurstFraction = 0.25;
// Two bursts that start closer together than this part of a frame period
// are one frame's update split in two (a frame clock's jitter stays below).
constexpr double kSplitFraction = 0.75;

} // namespace

void note(Decoder *d, const char *f, ...)
{
    Row &r = d->rows.row;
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

void finding(Decoder *d, Check c, const char *f, ...)
{
    Row &r = d->rows.row;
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

namespace {

// The frame period the open row began with, or the mode's standard frame.
double start_period_s(const Decoder *d)
{
    const sns::SensorMode &m = *d->mode;
    const int fl = sns::kQuantityFrameLength;
    const uint32_t lines = d->rows.start.known[fl] && d->rows.start.value[fl] > 0 ? d->rows.start.value[fl]
                                                                                 : m.timing.frame_lines;
    return lines_s(lines, m);
}

} // namespace

namespace {

double resolution_s(const Decoder *d)
{
    return static_cast<double>(time_resolution_ns(d)) / 1e9;
}

// Where the tracer lost events, the row after it says so, and that its
// frame number may have skipped frames (the lost events may have held a
// frame's writes, or a frame-length change the frame clock needed).
void note_loss(Decoder *d)
{
    const Loss &l = d->rows.last_loss;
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

} // namespace

void open_row(Decoder *d, Phase phase, bool has_ts, int64_t ts)
{
    d->rows.row = Row{};
    d->rows.row.phase = phase;
    d->rows.open = true;
    d->rows.has_ts = has_ts;
    d->rows.start_ts = ts;
    d->rows.write_set = false;
    d->rows.row.has_time = has_ts;
    d->rows.row.t_start = has_ts ? seconds_of(d, ts) : 0.0;
    d->rows.row.t_end = d->rows.row.t_start;
    d->seq.done_in_row = false;
    d->rows.standby_writes = 0;
    d->rows.overlaps_prev = false;
    d->rows.last_order = 0;
    d->rows.split_candidate = false;
    d->rows.prev_gen = d->mirror.gen;
    ++d->mirror.gen;
    if (d->script.marker_set && d->form == Form::Script) {
        d->rows.row.phase = d->script.marker.phase;
        d->rows.row.frame = d->script.marker.frame;
    }
    if (d->rows.lost_pending) {
        d->rows.lost_pending = false;
        note_loss(d);
    }
}

namespace {

bool starts_stream(const Decoder *d)
{
    const int st = sns::kQuantityStreaming;
    return (d->rows.row.written & bit(sns::kQuantityStreaming)) != 0 && quantity_known(d, sns::kQuantityStreaming) &&
           (quantity_value(d, sns::kQuantityStreaming) & sns::kStreamingOn) != 0 &&
           !(d->rows.start.known[st] && (d->rows.start.value[st] & sns::kStreamingOn) != 0);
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
    const int64_t began = d->rows.write_set ? d->rows.write_ts : d->rows.start_ts;
    if (!d->rows.has_ts || !d->rows.clock.set || !d->rows.clock.has_ts) {
        const long n = d->rows.clock.set ? d->rows.clock.frame + 1 : 0;
        d->rows.clock.set = true;
        d->rows.clock.has_ts = d->rows.has_ts;
        d->rows.clock.frame = n;
        d->rows.clock.ts = began;
        d->rows.clock.period = held;
        d->rows.clock.period_after = after;
        return n;
    }
    double elapsed = static_cast<double>(began - d->rows.clock.ts) / 1e9;
    const double latched = static_cast<double>(sns::kFrameLengthLatchFrames) * d->rows.clock.period;
    long frames = 0;
    if (elapsed <= latched) {
        frames = frames_in(elapsed, d->rows.clock.period);
    } else {
        elapsed -= latched;
        frames = static_cast<long>(sns::kFrameLengthLatchFrames) + frames_in(elapsed, d->rows.clock.period_after);
    }
    d->rows.clock.frame = frames < 0x7fffffffL - d->rows.clock.frame ? d->rows.clock.frame + frames : 0x7fffffffL;
    d->rows.clock.ts = began;
    d->rows.clock.period = held;
    d->rows.clock.period_after = after;
    return d->rows.clock.frame;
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
    Row &r = d->rows.row;
    if (split) {
        r.frame = prev;
    } else {
        note(d, "the frame clock gives frame %ld, no later than the row before's: numbered %ld, as the frame clock "
             "and the writes disagree here", r.frame, prev + 1);
        ++d->sum.clock_disagreements;
        r.frame = prev < 0x7fffffffL ? prev + 1 : prev;
    }
    d->rows.clock.frame = was.frame;
    d->rows.clock.ts = was.ts;
    d->rows.clock.period = was.period;
}

void record_rate_change(Decoder *d, const Values &before)
{
    const int fl = sns::kQuantityFrameLength;
    if ((d->rows.row.written & bit(sns::kQuantityFrameLength)) == 0 || !before.known[fl] || !d->rows.row.v.known[fl] ||
        before.value[fl] == d->rows.row.v.value[fl]) {
        return;
    }
    Summary &s = d->sum;
    if (s.rate_changes < kMaxRateChanges) {
        RateChange &rc = s.rate_list[s.rate_changes];
        rc.frame = d->rows.row.frame;
        rc.phase = d->rows.row.phase;
        rc.from_fps = frame_rate(before, *d->mode);
        rc.to_fps = frame_rate(d->rows.row.v, *d->mode);
    }
    ++s.rate_changes;
}

} // namespace

void snapshot(Decoder *d)
{
    d->rows.start = mirror_values(d->mirror);
}

void close_row(Decoder *d)
{
    if (!d->rows.open) {
        return;
    }
    if (d->seq.collecting) {
        finish_sequence(d, d->time.have_last, d->time.last_ts);
    }
    d->rows.open = false;
    Row &r = d->rows.row;
    if (d->form == Form::Script && r.phase == Phase::BringUp && !d->seq.done_in_row && r.writes > 0 &&
        d->mode->power_on != nullptr) {
        finding(d, Check::PowerOn, "a bring-up without the power-on sequence (%s mode has one of %u writes)",
                d->mode->cli_name, d->mode->power_on_count);
    }
    if (r.writes == 0 && r.reads == 0 && r.failed == 0 && r.nfindings == 0 && r.findings_more == 0 &&
        r.notes_len == 0) {
        return; // nothing on the sensor's bus (transfers without bytes are noted, and kept)
    }
    if (r.phase == Phase::BringUp) {
        d->seen_bringup = true;
    }
    const bool split = split_update(d);
    check_row(d);
    if (d->form != Form::Script && r.phase == Phase::Frame && !d->rows.clock.set && starts_stream(d)) {
        r.phase = Phase::Start; // the stream's start before any frame: not a frame's update
    }
    if (d->form != Form::Script && r.phase == Phase::Frame) {
        const bool numbered = d->rows.clock.set;
        const ClockAnchor was = {d->rows.clock.frame, d->rows.clock.ts, d->rows.clock.period};
        r.frame = frame_number(d);
        if (numbered && r.frame <= d->rows.numbered_last && r.writes > 0) {
            number_after(d, d->rows.numbered_last, was, split);
        }
        d->rows.numbered_last = r.frame;
        d->sum.frames_untimed += d->rows.has_ts ? 0 : 1;
    }
    if (r.phase == Phase::Frame && r.frame >= 0) {
        d->sum.frame_first = d->sum.frame_first < 0 ? r.frame : std::min(d->sum.frame_first, r.frame);
        d->sum.frame_last = std::max(d->sum.frame_last, r.frame);
    }
    r.v = mirror_values(d->mirror);
    r.mode = d->mode;
    record_rate_change(d, d->rows.start);
    ++d->sum.rows;
    d->sum.frames += r.phase == Phase::Frame ? 1 : 0;
    d->rows.prev_was_frame = r.phase == Phase::Frame;
    d->rows.prev_has_ts = d->rows.has_ts;
    d->rows.prev_start_ts = d->rows.start_ts;
    if (d->sink.row != nullptr) {
        d->sink.row(d->sink.ctx, r);
    }
}

// The one rule for where a row starts (decode.h): in the script its
// comments; with timestamps a gap of more than a quarter frame period (but
// not the pause a power-on sequence needs before its re-write, nor a stall
// inside a sequence whose writes then go on with it); in every
// kernel form a write that goes back in the firmware's order or the first
// after the host started the stream, and an untimed stop of the stream
// (nothing else parts a bring-up from the frame before it); and a loss of
// events.
RowCut row_cut(const Decoder *d, const CutAt &at)
{
    switch (at.what) {
    case CutAt::What::Marker:
        return RowCut::Marker;
    case CutAt::What::Lost:
        return RowCut::Lost;
    case CutAt::What::StreamStop:
        return d->form == Form::Kernel && !at.has_ts && d->rows.open && !d->seq.collecting &&
                       (d->rows.row.writes > 0 || d->rows.row.reads > 0)
                   ? RowCut::Standby
                   : RowCut::None;
    case CutAt::What::Transfer:
        break;
    }
    if (d->form == Form::Script || !d->rows.open) {
        return RowCut::None;
    }
    const bool order = (at.goes_back || d->rows.cut_next) && !d->seq.collecting;
    if (at.has_ts && d->time.have_last) {
        const double gap = static_cast<double>(at.ts - d->time.last_ts) / 1e9;
        const double period = frame_period_s(d);
        // Coarse ticks (jiffies) widen every gap by up to one tick.
        if (gap > kBurstFraction * period + resolution_s(d)) {
            const bool extension = d->rows.row.phase == Phase::BringUp && d->seq.done_in_row && !d->seq.ext_started &&
                                   d->seq.end_has_ts && static_cast<double>(at.ts - d->seq.end_ts) / 1e9 < period;
            if (extension) {
                return order ? RowCut::Order : RowCut::Extension;
            }
            return at.continues ? RowCut::Stall : RowCut::Burst;
        }
    }
    return order ? RowCut::Order : RowCut::None;
}

void row_for_transfer(Decoder *d, bool has_ts, int64_t ts, bool goes_back, bool continues)
{
    if (d->form == Form::Script) {
        if (!d->rows.open) {
            open_row(d, Phase::Other, has_ts, ts);
            snapshot(d);
        }
        return;
    }
    const RowCut cut = row_cut(d, CutAt{CutAt::What::Transfer, has_ts, ts, goes_back, continues});
    if (cut == RowCut::Extension) {
        d->seq.ext_started = true;
    } else if (cut == RowCut::Stall) {
        const double gap = static_cast<double>(ts - d->time.last_ts) / 1e9;
        note(d, "the power-on sequence paused %.1f ms after %u writes (bursts part at a quarter frame, %.1f ms); the "
             "writes after continue it", gap * 1e3, d->seq.n, kBurstFraction * frame_period_s(d) * 1e3);
    } else if (cut != RowCut::None) {
        close_row(d);
    }
    d->rows.cut_next = false;
    if (!d->rows.open) {
        open_row(d, Phase::Frame, has_ts, ts);
        snapshot(d); // the values as the row begins (for the rate changes)
        if (cut == RowCut::Burst && d->rows.prev_was_frame && d->rows.prev_has_ts) {
            const double since = static_cast<double>(ts - d->rows.prev_start_ts) / 1e9;
            // The frame before ran at the length it began with: a frame-length
            // write in it takes effect only for the frames after.
            const double period = d->rows.clock.set ? d->rows.clock.period : frame_period_s(d);
            d->rows.split_candidate = since + resolution_s(d) < kSplitFraction * period;
            d->rows.split_since = since;
            d->rows.split_period = period;
        }
    }
}
} // namespace vmtrace
