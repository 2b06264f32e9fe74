// The checks of a row, one table: each runs as the row closes, on the
// registers as the row left them and what it wrote, and gives its findings
// in the words of the sensor description.
#include <cstdio>

#include "tools/trace/decoder.h"
#include "tools/trace/mode.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

// The texts of one check. The value of Check is the index into kChecks, so the table must follow
// the order of the enumerators. Too many entries do not compile, but too few would leave null
// texts at the end.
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


// Checks one exposure, long or short, against the frame. Writing either the exposure or the frame
// length can break the limit, so either one triggers the check, but both values must be known to
// compare them.
void check_exposure(Decoder *d, sns::QuantityId q, const char *which)
{
    const uint32_t written = d->rows.row.written;
    if ((written & (bit(q) | bit(sns::kQuantityFrameLength))) == 0 || !quantity_known(d, q) ||
        !quantity_known(d, sns::kQuantityFrameLength)) {
        return;
    }
    const sns::SensorMode &m = *d->mode;
    const uint32_t exposure = quantity_value(d, q);
    // Exposure and margin are in half lines, so the frame length is doubled to match. With 1000
    // lines and a margin of 8 the limit is 1992, or 996.0 lines, and an exposure of 1993 is a
    // finding.
    const uint32_t frame_half = 2 * quantity_value(d, sns::kQuantityFrameLength);
    // The values are unsigned: a margin larger than the frame would wrap to a huge limit and no
    // exposure would exceed it.
    const uint32_t longest = frame_half > m.exposure_margin ? frame_half - m.exposure_margin : 0;
    if (exposure > longest) {
        finding(d, Check::Exposure, "%sexposure %.1f lines is beyond the frame's %u lines less %.1f (the %s "
                "margin): at most %.1f lines", which, exposure / 2.0, frame_half / 2, m.exposure_margin / 2.0,
                m.cli_name, longest / 2.0);
    }
}

void check_again(Decoder *d, sns::QuantityId q, const char *which)
{
    // Looks just at codes written in this row, so a bad code left standing in the register is not
    // reported again with each later row.
    if ((d->rows.row.written & bit(q)) == 0 || !quantity_known(d, q)) {
        return;
    }
    const uint32_t code = quantity_value(d, q);
    // A negative step means that the code matches none of them.
    if (sns::again_step_of_code(code) < 0) {
        finding(d, Check::Again, "%sanalogue-gain code 0x%02x (register 0x%04x) is none of the sensor's steps", which,
                code, sns::kQuantities[static_cast<int>(q)].reg.addr);
    }
}

void check_dgain(Decoder *d, sns::QuantityId q, const char *which)
{
    if ((d->rows.row.written & bit(q)) == 0 || !quantity_known(d, q)) {
        return;
    }
    const uint32_t code = quantity_value(d, q);
    if (!sns::dgain_code_in_range(code)) {
        finding(d, Check::Dgain, "%sdigital-gain code 0x%04x is beyond the largest the sensor takes, 0x%04x (%.2fx)",
                which, code, sns::kDgainCodeMax, sns::dgain_of_code(sns::kDgainCodeMax));
    }
}

// The quantity is fixed here; the unnamed parameters are there to fit RowCheck::run.
void check_frame_length(Decoder *d, sns::QuantityId, const char *)
{
    if ((d->rows.row.written & bit(sns::kQuantityFrameLength)) == 0 || !quantity_known(d, sns::kQuantityFrameLength)) {
        return;
    }
    const sns::SensorMode &m = *d->mode;
    const uint32_t lines = quantity_value(d, sns::kQuantityFrameLength);
    const uint32_t shortest = m.timing.frame_lines;
    const uint32_t longest = sns::slowest_frame_lines(m);
    if (lines < shortest || lines > longest) {
        // Lines and rate run opposite ways, so the rates are printed from the longest frame to the
        // shortest. At 30000 lines per second, 1000 to 2000 lines would read as 15.00 to 30.00
        // fps.
        finding(d, Check::FrameLength, "frame length %u lines (%.2f fps) outside the %s range %u to %u lines "
                "(%.2f to %.2f fps)", lines, sns::frame_rate(lines, m), m.cli_name, shortest, longest,
                sns::frame_rate(longest, m), sns::frame_rate(shortest, m));
    }
}

void check_standby(Decoder *d, sns::QuantityId, const char *)
{
    // The streaming state is read after the row's writes, so a row that ends by starting the
    // stream is not reported. An unknown state (-1), as in a trace without a bring-up or a write
    // to the streaming register, gives no finding either.
    if (d->rows.row.phase != Phase::Frame || d->rows.standby_writes == 0 || streaming_state(d) != 0) {
        return;
    }
    finding(d, Check::Standby, "%u register writes while the sensor is in standby (0x%04x %s)", d->rows.standby_writes,
            sns::kRegStreaming.addr,
            quantity_known(d, sns::kQuantityStreaming) ? "= 0" : "never written since the bring-up");
}

// A burst soon after the one before that writes none of its registers is
// the rest of that frame's update, not the next frame's.
void check_split(Decoder *d, sns::QuantityId, const char *)
{
    if (!split_update(d)) {
        return;
    }
    // split_since and split_period are in seconds and are shown in milliseconds.
    finding(d, Check::Split, "this burst began %.1f ms after the one before (frame period %.1f ms) and writes none "
            "of its registers: one frame's update in two bursts", d->rows.split_since * 1e3,
            d->rows.split_period * 1e3);
}


// A check of a row: run on quantity q, its findings beginning with `which`
// (`which_short_frame` in a mode with a short frame); short_frame_only: not
// run in a mode without one.
struct RowCheck {
    // A check that needs no quantity still gets one from the table and ignores it.
    void (*run)(Decoder *d, sns::QuantityId q, const char *which);
    sns::QuantityId q;
    const char *which;
    const char *which_short_frame;
    bool short_frame_only;
};

// In the order their findings are listed.
constexpr RowCheck kRowChecks[] = {
    {check_exposure, sns::kQuantityExposure, "", "long ", false},
    {check_exposure, sns::kQuantityShortExposure, "short ", "short ", true},
    {check_again, sns::kQuantityAgain, "", "", false},
    {check_again, sns::kQuantityShortAgain, "short-frame ", "short-frame ", false},
    {check_dgain, sns::kQuantityDgain, "", "", false},
    {check_dgain, sns::kQuantityShortDgain, "short-frame ", "short-frame ", false},
    {check_frame_length, sns::kQuantityFrameLength, "", "", false},
    {check_standby, sns::kQuantityStreaming, "", "", false},
    {check_split, sns::kQuantityCount, "", "", false},
};

} // namespace

// Tells whether the open row is the rest of the update before it. If one burst writes the exposure
// and a candidate soon after writes just the gain, it is a split; if the second writes the
// exposure again, overlaps_prev is set and it counts as the next frame. Rows of another phase,
// such as a bring-up, do not count.
bool split_update(const Decoder *d)
{
    return d->rows.split_candidate && !d->rows.overlaps_prev && d->rows.row.phase == Phase::Frame;
}

// Has to run while the closing row's data and the mirror still stand as the row left them, since
// the checks read both.
void check_row(Decoder *d)
{
    // The mode is read at the close: if short-frame registers written in this row switched it to
    // WDR, the row is already checked as WDR.
    const bool short_frame = sns::has_short_frame(*d->mode);
    for (const RowCheck &c : kRowChecks) {
        // The short-frame gain checks also run in a mode without a short frame, where they stay
        // silent unless those registers were written. The short exposure has no such use there and
        // is skipped.
        if (!c.short_frame_only || short_frame) {
            c.run(d, c.q, short_frame ? c.which_short_frame : c.which);
        }
    }
}

// This and the two functions below index the table unchecked, so c must be a real check and not
// kCheckCount.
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


} // namespace vmtrace
