// What the sensor was told, frame by frame: the transfers of a trace paired
// into transactions, the ones to the sensor decoded through the sensor
// description, grouped into frames, and checked.
//
// A row is one group of writes: the power-on sequence with the writes that
// follow its pause, a frame's update, or a phase the simulated camera's
// script names. Its values are the sensor's registers after the row's
// writes: what the sensor takes for the frames that follow.
//
// One rule decides where a row starts (row_cut in rows.cpp) and which frame
// it is (frame_number there):
//  - in the simulated camera's script its comments ("# pipe 0, frame 12");
//  - with timestamps, writes less than a quarter of the frame period apart
//    are one burst, and frames are counted by the sensor's frame clock: a
//    frame runs at the frame length held as it began, a frame-length write
//    takes effect kFrameLengthLatchFrames later, so frames without writes
//    are counted at the period then held; a frame begins at its first
//    register write; a row with writes the clock gives no later frame than
//    the row before's takes the next number and says so (the rest of a
//    split update keeps its frame's);
//  - without timestamps, by the firmware's order: each frame it writes the
//    register-sync slots due, the most delayed first (collected that many
//    frames before), each collection in slot order, and only the slots that
//    changed; a write that goes back in that order starts the next frame.
//    Rows are numbered in order; frames whose writes all follow the frame
//    before's in that order share a row.
//  - in every form a write that goes back in that order ends the row, and
//    the host's start of the stream is a row of its own.
//
// Memory stays the same however long the trace: the register file, fixed
// tables and one row.
#ifndef VM415K_TOOLS_TRACE_DECODE_H
#define VM415K_TOOLS_TRACE_DECODE_H

#include <cstddef>
#include <cstdint>

#include "tools/trace/mode.h"
#include "tools/trace/parse.h"
#include "tools/trace/registers.h"
#include "tools/trace/transfers.h"

namespace vmtrace {

enum class Check {
    PowerOn,     // the power-on sequence differs from the description's
    Settle,      // the first exposure write came too soon after the sequence
    Failed,      // a transfer to the sensor failed
    Exposure,    // an exposure beyond the frame length less the margin
    Again,       // an analogue-gain code that is not a step
    Dgain,       // a digital-gain code the sensor does not take
    FrameLength, // a frame length outside the mode's range
    Split,       // one frame's writes in two bursts
    Standby,     // frame writes while the sensor stays in standby
    Count
};
constexpr int kCheckCount = static_cast<int>(Check::Count);

const char *check_name(Check c);  // "power-on", ... (JSON and CSV)
const char *check_title(Check c); // "power-on sequence", ...
const char *check_hint(Check c);  // what fired it; what to look for (a sentence)

struct Finding {
    Check check = Check::PowerOn;
    char text[240] = {};
};

constexpr unsigned kRowFindings = 6;
constexpr size_t kRowNotes = 400;

struct Row {
    Phase phase = Phase::Frame;
    long frame = -1;           // the frame's number (frames only)
    bool has_time = false;
    double t_start = 0.0;      // seconds from the trace's first transfer
    double t_end = 0.0;
    const sns::SensorMode *mode = &sns::kModeDefault;  // the row of the mode table the values are decoded in
    Values v;
    uint32_t written = 0;      // bit per quantity written in this row
    unsigned writes = 0;       // register writes to the sensor
    unsigned reads = 0;
    unsigned failed = 0;
    unsigned unordered_failed = 0; // of them, untimed and showing no register
    char notes[kRowNotes] = {}; // other registers, reads, events
    size_t notes_len = 0;
    Finding findings[kRowFindings];
    unsigned nfindings = 0;     // kept
    unsigned findings_more = 0; // beyond kRowFindings
};

// Decoded values of a row in sensor terms (valid where known).
double exposure_lines(const Values &v, sns::QuantityId q);
double exposure_us(const Values &v, sns::QuantityId q, const sns::SensorMode &mode);
double again_gain(const Values &v, sns::QuantityId q);
double dgain_gain(const Values &v, sns::QuantityId q);
double frame_rate(const Values &v, const sns::SensorMode &mode);
bool has(const Values &v, sns::QuantityId q);
// Known and a value the sensor takes: a gain code that is one of its steps
// or in its range. A code it cannot take has no gain: the outputs show it
// as unknown ('-', empty, null, a gap), and its check says why.
bool takes(const Values &v, sns::QuantityId q);

struct DecodeOptions {
    bool bus_given = false;
    int bus = 0;
    bool mode_given = false;
    const sns::SensorMode *mode = &sns::kModeDefault; // --mode: the row its command-line name finds
    uint32_t hz = 0;  // --hz N: integer timestamps are jiffies at N per second (0: their unit is unknown)
    uint64_t samplerate = 0; // --samplerate HZ: a logic analyzer's sample numbers are samples at HZ (0: untimed)
};

constexpr unsigned kMaxDevices = 32;  // other devices counted apart
constexpr unsigned kMaxRateChanges = 16;

struct Device {
    int bus = 0;
    uint16_t addr = 0;
    bool ten_bit = false;  // a 10-bit address (f=0010): never the sensor, whatever its number
    unsigned long transfers = 0;
};

struct RateChange {
    long frame = -1;
    Phase phase = Phase::Frame;
    double from_fps = 0.0;
    double to_fps = 0.0;
};

struct Summary {
    PairingCounts pairing;             // time going backwards, odd replies, transfers ended early
    unsigned long rows = 0;
    unsigned long frames = 0;          // frame rows
    long frame_first = -1;             // the numbers of the first and last frame rows
    long frame_last = -1;
    unsigned long frames_untimed = 0;  // frame rows without a time: numbered in order
    unsigned long power_ons = 0;
    bool has_time = false;
    double t_first = 0.0;
    double t_last = 0.0;
    unsigned long transfers = 0;       // to the sensor on its bus
    unsigned long writes = 0;
    unsigned long reads = 0;
    unsigned long failed = 0;
    unsigned long no_result = 0;       // transfers the trace gave no i2c_result for
    unsigned long lost = 0;            // times the tracer lost events (either marker) or its buffer wrapped
    uint64_t lost_events = 0;          // events lost or overwritten, where the trace says how many
    bool lost_count_unknown = false;   // a marker that gave no count
    uint64_t overwritten = 0;          // of those, overwritten in a wrapped buffer (before the first line)
    unsigned long skipped[kSkipCount] = {}; // lines that are no i2c event, by Skip
    unsigned long no_bytes = 0;        // writes to the sensor whose bytes the trace does not hold
    unsigned long undecoded_msgs = 0;  // messages of the sensor's transfers that are no register write or read
    unsigned long lost_ends = 0;       // transfers to the sensor whose result events were lost
    unsigned long checks[kCheckCount] = {};
    // Frame rows numbered after the row before where the frame clock gave no later frame.
    unsigned long clock_disagreements = 0;
    unsigned long rate_changes = 0;
    RateChange rate_list[kMaxRateChanges];
    Device devices[kMaxDevices];
    unsigned ndevices = 0;
    unsigned long devices_more = 0;    // transfers of devices beyond the table
    unsigned long unknown_regs = 0;    // distinct registers the description does not know
    const char *mode_how = "";         // how the mode was decided
};

// Where finished rows go; and every transfer as paired, of any device
// (for the tests of the layouts; may stay null).
struct Sink {
    void (*row)(void *ctx, const Row &row) = nullptr;
    void *ctx = nullptr;
    void (*transfer)(void *ctx, const Transfer &x) = nullptr;
};

struct Decoder;

// A decoder for one trace; free with decoder_free.
Decoder *decoder_new(const DecodeOptions &opt, const Sink &sink);
void decoder_free(Decoder *d);

// Feeds one parsed line (line_no counts from 1).
void decoder_line(Decoder *d, Form form, const Line &line, long line_no);
// The end of the trace: pending transfers and the last row are finished.
void decoder_finish(Decoder *d);

// The sensor's bus: -1 while none is chosen.
int decoder_bus(const Decoder *d);
// True once the sensor's address turned up on a second bus and no --bus
// was given: the trace is ambiguous; rows stop. The buses so far:
bool decoder_ambiguous(const Decoder *d);
unsigned decoder_sensor_buses(const Decoder *d, int *buses, unsigned max);
long decoder_ambiguous_line(const Decoder *d);

const Summary &decoder_summary(const Decoder *d);
// The row of the mode table the trace is decoded in (as it ended).
const sns::SensorMode *decoder_mode(const Decoder *d);
// Registers the description does not know, in address order, with their
// write counts; returns how many there are (fills at most max).
unsigned decoder_unknown_regs(const Decoder *d, uint16_t *addrs, unsigned long *writes, unsigned max);

// The lines of one trace, fed one at a time: recognises the form on the
// first line that is not blank, parses and decodes. False, with why, for a
// line that cannot be read (the caller adds the line number, f.line_no).
struct Feed {
    Form form = Form::Unknown;
    long line_no = 0;
    Line line;
};
bool feed_line(Feed &f, Decoder *d, const char *p, size_t n, char *why, size_t why_size);

// True when any check fired.
bool summary_fired(const Summary &s);

} // namespace vmtrace

#endif
