// The decoder's record and the pieces its files share (not part of the
// interface): the pairing of events into transfers (transfers.h), the
// register mirror (registers.h), the power-on sequence being collected
// (sequence.cpp) and compared (power_on.h), the row being built and the
// frame clock (rows.cpp), the checks (checks.cpp), and the decoder that
// joins them (decode.cpp).
#ifndef VM415K_TOOLS_TRACE_DECODER_H
#define VM415K_TOOLS_TRACE_DECODER_H

#include <cstdint>

#include "tools/trace/capture.h"
#include "tools/trace/decode.h"
#include "tools/trace/mode.h"
#include "tools/trace/power_on.h"
#include "tools/trace/registers.h"
#include "tools/trace/transfers.h"

namespace vmtrace {

// The sensor's bus: the one bus that carries its address, or --bus.
struct BusChoice {
    int bus = -1;
    int sensor_buses[kMaxBuses] = {};
    unsigned nsensor_buses = 0;
    bool ambiguous = false;
    long ambiguous_line = 0;
};

// The times of the sensor's transfers: the first, the last, and the span.
struct Times {
    bool have_t0 = false;
    int64_t t0 = 0;
    bool have_last = false;
    int64_t last_ts = 0;
    int64_t ts_min = 0;
    int64_t ts_max = 0;
};

// A power-on sequence as it is written, and what follows it.
struct Sequence {
    bool collecting = false;
    vm415k::sensor::RegWrite writes[kSeqCap] = {};
    unsigned n = 0;
    unsigned table_writes = 0; // of them, to registers of a description's sequence
    unsigned pos = 0;          // the description's sequence matched up to here
    bool done_in_row = false;
    bool end_has_ts = false;
    int64_t end_ts = 0;
    bool ext_started = false;    // the re-write after the pause has begun
    bool await_exposure = false; // the pause ends at the first exposure write
    SeqScratch scratch;
};

// The sensor's frame clock: the last frame row numbered.
struct FrameClock {
    bool set = false;          // a frame row has been numbered
    long frame = 0;            // its number
    int64_t ts = 0;            // and when it began
    bool has_ts = false;       // it had a time
    double period = 0.0;       // the frame period its frame ran at
    double period_after = 0.0; // and the one its writes left
};

// The row being built, and what decides where the next one starts.
struct RowState {
    bool open = false;
    Row row;
    Values start;          // the values as the row began
    int64_t start_ts = 0;
    bool has_ts = false;
    bool write_set = false; // the open row's first register write had a time
    int64_t write_ts = 0;   // and it (the frame clock's time of the row)
    FrameClock clock;
    long numbered_last = -1; // the number the last frame row took (above the clock's where they disagreed)
    bool prev_was_frame = false;
    bool prev_has_ts = false;
    int64_t prev_start_ts = 0;
    uint32_t prev_gen = 0;        // the generation of the row before
    bool cut_next = false;        // the stream's start: the next write opens a row
    uint8_t last_order = 0;       // of the open row's last slot write (0: none yet)
    unsigned standby_writes = 0;  // in the open row, while the sensor was in standby
    bool overlaps_prev = false;   // the open row writes a register the row before wrote
    bool split_candidate = false; // the open row's burst began soon after the one before
    double split_since = 0.0;
    double split_period = 0.0;
    bool lost_pending = false;    // the tracer lost events before the next row
    Loss last_loss;
};

// The simulated camera's script: its clock and the pipe its lines are of.
struct ScriptState {
    int64_t time = 0;
    int pipe = -1;
    int pipe_bus[256] = {};
    Marker marker;
    bool marker_set = false;
};

struct Decoder {
    DecodeOptions opt;
    Sink sink;
    const sns::SensorMode *mode = &sns::kModeDefault;
    bool mode_assumed = true; // no --mode, nothing in the trace said
    Form form = Form::Unknown;
    bool seen_bringup = false;
    BusChoice choice;
    Pairing pairing;
    Capture capture; // a logic analyzer's bus events into transfers
    Mirror mirror;
    Sequence seq;
    RowState rows;
    Times time;
    ScriptState script;
    Summary sum;
};

// ---- the values the mirror holds -------------------------------------------------------

inline uint32_t quantity_value(const Decoder *d, sns::QuantityId q)
{
    return mirror_value(d->mirror, q);
}

inline bool quantity_known(const Decoder *d, sns::QuantityId q)
{
    return mirror_known(d->mirror, q);
}

inline uint32_t bit(sns::QuantityId q)
{
    return 1u << static_cast<unsigned>(q);
}

// The streaming register as the trace leaves it: 1 streaming, 0 standby
// (written so, or never written since a power-on), -1 unknown.
int streaming_state(const Decoder *d);

// The frame period the registers give, or the mode's standard frame.
inline double frame_period_s(const Decoder *d)
{
    const sns::SensorMode &m = *d->mode;
    uint32_t lines = m.timing.frame_lines;
    if (quantity_known(d, sns::kQuantityFrameLength) && quantity_value(d, sns::kQuantityFrameLength) > 0) {
        lines = quantity_value(d, sns::kQuantityFrameLength);
    }
    return lines_s(lines, m);
}

// How finely the trace's times are known: the printed microseconds, or one
// tick where integer timestamps are jiffies (--hz). A pause is too short
// only when it is, however the ticks fell.
inline int64_t time_resolution_ns(const Decoder *d)
{
    const int64_t tick = d->opt.hz > 0 ? 1000000000LL / d->opt.hz : 0;
    return tick > 1000 ? tick : 1000;
}

inline double seconds_of(const Decoder *d, int64_t ts)
{
    return static_cast<double>(ts - d->time.t0) / 1e9;
}

// ---- rows (rows.cpp) --------------------------------------------------------------------

// A note or a finding on the open row.
void note(Decoder *d, const char *f, ...) __attribute__((format(printf, 2, 3)));
void finding(Decoder *d, Check c, const char *f, ...) __attribute__((format(printf, 3, 4)));

// Where a row starts: the one rule (see decode.h), asked at every point
// that may start one.
enum class RowCut {
    None,      // the row goes on
    Burst,     // a gap of a quarter frame period: the next burst
    Extension, // the re-write after a power-on sequence's pause: the bring-up goes on
    Stall,     // a gap inside a power-on sequence whose writes go on with it: the sequence goes on
    Order,     // a write that goes back in the firmware's slot order, or after the stream's start
    Standby,   // an untimed stop of the stream: a bring-up parts from the frame before
    Marker,    // the script names the next frame or phase
    Lost,      // the tracer lost events
};
struct CutAt {
    enum class What { Transfer, StreamStop, Marker, Lost } what = What::Transfer;
    bool has_ts = false;
    int64_t ts = 0;
    bool goes_back = false; // a transfer whose write goes back in the slot order
    bool continues = false; // a transfer that continues the power-on sequence under way
};
RowCut row_cut(const Decoder *d, const CutAt &at);

void open_row(Decoder *d, Phase phase, bool has_ts, int64_t ts);
void close_row(Decoder *d);
// The row a transfer at ts belongs to: the open one, or a new one.
void row_for_transfer(Decoder *d, bool has_ts, int64_t ts, bool goes_back, bool continues);
void snapshot(Decoder *d);

// ---- the checks of a row (checks.cpp) --------------------------------------------------

void check_row(Decoder *d);
// Whether the open row is the rest of the frame's update before it (its
// check fires).
bool split_update(const Decoder *d);

// ---- the power-on sequence (sequence.cpp) ----------------------------------------------

// A stop of the stream begins one; its writes are collected.
void start_sequence(Decoder *d);
// A write collected: where it is in the description's sequence.
void advance_sequence(Decoder *d, uint16_t addr);
// Whether a transfer continues the power-on sequence under way by content.
bool continues_sequence(const Decoder *d, const Transfer &x);
// The sequence ends (the stream's start, the room for it full, the row
// closed): counted and compared where it was one.
void finish_sequence(Decoder *d, bool has_ts, int64_t ts);

} // namespace vmtrace

#endif
