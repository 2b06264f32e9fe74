/*
 * Turns decoded rows and the summary of a trace into text: an aligned table, sentences, CSV, or
 * JSON with one object per line. The writers append to a string the caller passes and print
 * nothing themselves. A row's values are converted whether or not they are known, and the flag
 * passed beside each decides if the number, a dash, an empty field or null appears. The headers
 * stand apart from the rows, so a header goes out first, and the table's must get the same mode as
 * its rows because the mode decides the columns. The JSON row reuses the sentence of the
 * plain-text output, so a change of wording shows in both.
 */
#include "tools/trace/report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vmtrace {
namespace {

// Formats like printf and appends the result to out. The attribute lets the compiler check
// arguments against the format (parameter 2, values from 3); it sits on a separate declaration
// because GCC does not accept it after the parameter list of a definition.
void add(std::string &out, const char *f, ...) __attribute__((format(printf, 2, 3)));
void add(std::string &out, const char *f, ...)
{
    // Caps one call at 511 characters of output. Longer text has to go out in pieces or by a
    // direct append, as json_string does.
    char text[512];
    va_list args;
    va_start(args, f);
    const int n = std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the length the whole text would have had, not what fitted: for 600 the
        // buffer holds 511 characters and the terminator, so 511 are appended. A negative return,
        // a format error, appends nothing.
        out.append(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    }
}

// Decides the additional short-exposure columns, keys and words of a row. It reads through r.mode,
// which must therefore point to a mode.
bool wdr(const Row &r)
{
    return sns::has_short_frame(*r.mode);
}

// The total gain of a row, where both parts are known.
bool total_gain(const Row &r, double &gain)
{
    // On false, gain is left as it was, which is why callers set it to 0.0 before the call and
    // test the result before they show it.
    if (!takes(r.v, sns::kQuantityAgain) || !takes(r.v, sns::kQuantityDgain)) {
        return false;
    }
    gain = again_gain(r.v, sns::kQuantityAgain) * dgain_gain(r.v, sns::kQuantityDgain);
    return true;
}

// Three states in one int: -1 where the register is not known, else its lowest bit, 0 or 1.
// Callers test for below zero first, then above zero.
int streaming_of(const Row &r)
{
    return has(r.v, sns::kQuantityStreaming) ? static_cast<int>(r.v.value[sns::kQuantityStreaming] & 1) : -1;
}

// The cells of one table row, built in place (a row is one append).
struct Cells {
    // Neither cleared nor terminated: only the first len bytes count, so the row is appended with
    // its length. At the nominal widths the widest row, one with short-exposure columns, fills 120
    // bytes.
    char buf[256];
    size_t len = 0;
};

// Right-aligned text in a field of `width`.
void put_padded(Cells &t, int width, const char *text, size_t len)
{
    // The test adds text and width although only the larger of the two is written, so a cell that
    // passes stays inside buf. One that fails is left out whole, not cut.
    if (t.len + len + static_cast<size_t>(width) + 1 >= sizeof t.buf) {
        return; // cannot happen with the table's widths
    }
    // Starts at the text's own length: 5 characters in a width of 8 get 3 blanks, while a text as
    // long as the width or longer gets none and pushes the later columns right.
    for (size_t k = len; k < static_cast<size_t>(width); ++k) {
        t.buf[t.len++] = ' ';
    }
    std::memcpy(t.buf + t.len, text, len);
    t.len += len;
}

// v with `decimals` decimals, right-aligned: the table's numbers, formatted
// without printf's cost per row.
void put_fixed(Cells &t, int width, int decimals, double v)
{
    static const double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
    const bool neg = v < 0.0;
    const double a = neg ? -v : v;
    // Written as a negated comparison so that NaN takes the printf path too, along with infinity
    // and large values. Below the limit the scaled value is at most 1e12 * 1e6 = 1e18, which fits
    // 64 bits, and decimals is a valid index into kScale.
    if (decimals < 0 || decimals > 6 || !(a < 1e12)) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
        put_padded(t, width, text, n > 0 ? static_cast<size_t>(n) : 0);
        return;
    }
    // An exact half goes to the even neighbour, as printf rounds.
    const double x = a * kScale[decimals];
    uint64_t n = static_cast<uint64_t>(x); // the floor: x is not negative
    const double frac = x - static_cast<double>(n);
    // With no decimals, 2.5 gives n = 2 and a fraction of 0.5; 2 is even, so it stays 2. For 3.5,
    // n = 3 is odd and goes up to 4.
    n += (frac > 0.5 || (frac == 0.5 && (n & 1u) != 0)) ? 1u : 0u;
    char buf[32];
    char *end = buf + sizeof buf;
    char *p = end;
    // Taken after rounding and before the digit loops use n up: -0.04 with one decimal rounds to n
    // = 0 and prints as 0.0, without a sign.
    const bool minus = neg && n != 0;
    // Digits are written from the right end of buf. 29.97 with two decimals is n = 2997: first 7
    // and 9, then the point, then 9 and 2. Running exactly `decimals` times keeps the zeros after
    // the point, so 0.05 with three decimals (n = 50) gives 050 there.
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    if (decimals > 0) {
        *--p = '.';
    }
    // A do-while, so that at least one digit stands before the point even when n has run down to
    // 0, as in 0.050.
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (minus) {
        *--p = '-';
    }
    put_padded(t, width, p, static_cast<size_t>(end - p));
}

// A number, or a dash of the same width where it is not known.
void cell(Cells &t, bool known, int width, int decimals, double v)
{
    // The blank between columns is not part of the width: a cell of width 10 takes 11 characters,
    // and the titles in table_header are spaced for that.
    put_padded(t, 1, " ", 1);
    if (known) {
        put_fixed(t, width, decimals, v);
    } else {
        put_padded(t, width, "-", 1);
    }
}

// Fills the first column with the frame number or, for rows outside the frames, the name of their
// phase. A frame row whose number is negative shows the word "frame" instead.
void frame_cell(Cells &t, const Row &r)
{
    if (r.phase == Phase::Frame && r.frame >= 0) {
        put_fixed(t, 8, 0, static_cast<double>(r.frame));
    } else {
        const char *label = phase_label(r.phase);
        put_padded(t, 8, label, std::strlen(label));
    }
}

// ---- CSV and JSON pieces ---------------------------------------------------------

void csv_num(std::string &out, bool known, const char *f, double v)
{
    // The comma goes out before the test, so an unknown value leaves an empty field and the later
    // columns keep their places. f must be a format for exactly one double.
    out += ',';
    if (known) {
        add(out, f, v);
    }
}

void csv_text(std::string &out, const char *text)
{
    // Brings its own leading comma. The quotes keep commas and line breaks in the text inside one
    // field, and a quote within it is doubled, as CSV readers expect.
    out += ",\"";
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '"') {
            out += '"';
        }
        out += *p;
    }
    out += '"';
}

// Starts with a comma, so the object must already hold a member. The key is written without
// escaping and has to be plain text.
void json_num(std::string &out, const char *key, bool known, const char *f, double v)
{
    add(out, ",\"%s\":", key);
    // JSON has no form for infinity or NaN, so a known value that is not finite becomes null just
    // like an unknown one.
    if (known && std::isfinite(v)) {
        add(out, f, v);
    } else {
        out += "null";
    }
}

// Writes the findings the row holds as an array, followed by the number of those that were counted
// but not kept, so a reader can tell that the array is incomplete.
void json_findings(std::string &out, const Row &r)
{
    out += ",\"checks\":[";
    for (unsigned i = 0; i < r.nfindings; ++i) {
        out += i > 0 ? ",{\"check\":" : "{\"check\":";
        json_string(out, check_name(r.findings[i].check));
        out += ",\"text\":";
        json_string(out, r.findings[i].text);
        out += '}';
    }
    out += ']';
    add(out, ",\"checks_not_shown\":%u", r.findings_more);
}

} // namespace

// The same labels serve the table, the sentences, CSV and JSON, so renaming one changes the
// machine-readable output too. CSV and JSON write them unquoted or unescaped, which rules out
// commas, quotes and backslashes in them. The "?" is for a value outside the enumeration.
const char *phase_label(Phase p)
{
    switch (p) {
    case Phase::Setup: return "set-up";
    case Phase::BringUp: return "bring-up";
    case Phase::Start: return "start";
    case Phase::Frame: return "frame";
    case Phase::Teardown: return "shut-down";
    case Phase::Other: return "other";
    }
    return "?";
}

// ---- the table ---------------------------------------------------------------------

void table_header(std::string &out, const sns::SensorMode &mode)
{
    // Each title is as wide as its cell in table_row plus the blank before it: this first piece is
    // 18 characters, 8 for the frame and 1 + 9 for the time. Change a width there and the title
    // here together.
    out += "   frame    time s";
    out += sns::has_short_frame(mode) ? " long lines    long us short lines   short us" : "  exp lines     exp us";
    out += "  again  dgain    gain     dB  lines    fps";
    out += sns::has_short_frame(mode) ? " slimit" : "";
    out += " writes  notes\n";
}

// Collects the numeric cells in a fixed buffer and appends them at once, then the notes on the
// same line, then one line for each finding. The order of the cells must follow table_header.
void table_row(std::string &out, const Row &r)
{
    Cells t;
    frame_cell(t, r);
    cell(t, r.has_time, 9, 6, r.t_start);
    const bool exp = has(r.v, sns::kQuantityExposure);
    cell(t, exp, 10, 1, exposure_lines(r.v, sns::kQuantityExposure));
    cell(t, exp, 10, 1, exposure_us(r.v, sns::kQuantityExposure, *r.mode));
    if (wdr(r)) {
        const bool sh = has(r.v, sns::kQuantityShortExposure);
        cell(t, sh, 11, 1, exposure_lines(r.v, sns::kQuantityShortExposure));
        cell(t, sh, 10, 1, exposure_us(r.v, sns::kQuantityShortExposure, *r.mode));
    }
    cell(t, takes(r.v, sns::kQuantityAgain), 6, 3, again_gain(r.v, sns::kQuantityAgain));
    cell(t, takes(r.v, sns::kQuantityDgain), 6, 3, dgain_gain(r.v, sns::kQuantityDgain));
    double gain = 0.0;
    const bool g = total_gain(r, gain);
    cell(t, g, 7, 3, gain);
    // A gain of 0 has no value in decibels, so the cell shows a dash although the gain itself is
    // known.
    cell(t, g && gain > 0.0, 6, 2, sns::gain_db(gain));
    const bool fl = has(r.v, sns::kQuantityFrameLength);
    cell(t, fl, 6, 0, r.v.value[sns::kQuantityFrameLength]);
    // A frame length of 0 gives no rate: the length cell still shows the 0, the rate cell a dash.
    cell(t, fl && r.v.value[sns::kQuantityFrameLength] > 0, 6, 2, frame_rate(r.v, *r.mode));
    if (wdr(r)) {
        cell(t, has(r.v, sns::kQuantityShortMax), 6, 0, r.v.value[sns::kQuantityShortMax]);
    }
    cell(t, true, 6, 0, r.writes);
    out.append(t.buf, t.len);
    if (r.notes_len > 0) {
        add(out, "  %s", r.notes);
    }
    out += '\n';
    for (unsigned i = 0; i < r.nfindings; ++i) {
        add(out, "         ! %s: %s\n", check_title(r.findings[i].check), r.findings[i].text);
    }
    if (r.findings_more > 0) {
        add(out, "         ! and %u more in this row\n", r.findings_more);
    }
}

// ---- in words ---------------------------------------------------------------------------

namespace {

// A frame rate with the decimals it needs: "30", "29.97".
void add_rate(std::string &out, double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", fps);
    size_t n = std::strlen(text);
    // Stops at the point, so only zeros after it go: "100.00" becomes "100." and then "100",
    // "29.50" becomes "29.5", and "29.97" stays.
    while (n > 0 && text[n - 1] == '0') {
        --n;
    }
    if (n > 0 && text[n - 1] == '.') {
        --n;
    }
    out.append(text, n);
}

// sep is passed by reference and changes from empty to ", " once something has been written. The
// next piece then sets itself off, and row_sentence can tell whether any value was named.
void add_exposure(std::string &out, const Row &r, sns::QuantityId q, const char *which, const char *&sep)
{
    if (has(r.v, q)) {
        add(out, "%s%sexposure %.1f lines (%.1f ms)", sep, which, exposure_lines(r.v, q),
            exposure_us(r.v, q, *r.mode) / 1000.0);
        sep = ", ";
    }
}

} // namespace

// Builds the sentence without a line end, since lines_row adds notes after it and json_row puts it
// into a string. Values that are not known are left out, not shown as dashes.
void row_sentence(std::string &out, const Row &r)
{
    if (r.phase == Phase::Frame && r.frame >= 0) {
        add(out, "frame %ld: ", r.frame);
    } else {
        add(out, "%s: ", phase_label(r.phase));
    }
    const char *sep = "";
    add_exposure(out, r, sns::kQuantityExposure, wdr(r) ? "long " : "", sep);
    if (wdr(r)) {
        add_exposure(out, r, sns::kQuantityShortExposure, "short ", sep);
    }
    if (takes(r.v, sns::kQuantityAgain)) {
        add(out, "%sanalogue %.2fx", sep, again_gain(r.v, sns::kQuantityAgain));
        sep = ", ";
    }
    if (takes(r.v, sns::kQuantityDgain)) {
        add(out, "%sdigital %.2fx", sep, dgain_gain(r.v, sns::kQuantityDgain));
        sep = ", ";
    }
    const uint32_t lines = r.v.value[sns::kQuantityFrameLength];
    if (has(r.v, sns::kQuantityFrameLength) && lines > 0) {
        add(out, "%s%u lines = ", sep, lines);
        add_rate(out, frame_rate(r.v, *r.mode));
        out += " fps";
        sep = ", ";
    }
    if (wdr(r) && has(r.v, sns::kQuantityShortMax)) {
        add(out, "%sshort limit %u lines", sep, r.v.value[sns::kQuantityShortMax]);
        sep = ", ";
    }
    // An empty separator means that none of the values above was written, so the row says how many
    // register writes it had and does not end after the colon.
    if (*sep == '\0') {
        add(out, "%u register write%s", r.writes, r.writes == 1 ? "" : "s");
    }
}

void lines_row(std::string &out, const Row &r)
{
    row_sentence(out, r);
    if (r.notes_len > 0) {
        add(out, " (%s)", r.notes);
    }
    out += '\n';
    for (unsigned i = 0; i < r.nfindings; ++i) {
        add(out, "  ! %s: %s\n", check_title(r.findings[i].check), r.findings[i].text);
    }
    if (r.findings_more > 0) {
        add(out, "  ! and %u more in this row\n", r.findings_more);
    }
}

// ---- CSV ------------------------------------------------------------------------------

void csv_header(std::string &out)
{
    // The 20 columns are the same for each mode, unlike the table's; where no short exposure is
    // known, its fields stay empty. csv_row must write its fields in this order.
    out += "frame,phase,time_s,streaming,exposure_lines,exposure_us,short_exposure_lines,short_exposure_us,again,"
           "dgain,gain,gain_db,frame_lines,fps,short_max_lines,bus_writes,reads,failed,checks,notes\n";
}

void csv_row(std::string &out, const Row &r)
{
    // The first field has no comma before it and stays empty for a row that is no numbered frame;
    // the phase after it tells why.
    if (r.phase == Phase::Frame && r.frame >= 0) {
        add(out, "%ld", r.frame);
    }
    add(out, ",%s", phase_label(r.phase));
    csv_num(out, r.has_time, "%.6f", r.t_start);
    const int st = streaming_of(r);
    // An unknown state gives a bare comma, an empty field, so it is not mistaken for 0, which says
    // that the sensor is not streaming.
    out += st < 0 ? "," : st > 0 ? ",1" : ",0";
    const bool exp = has(r.v, sns::kQuantityExposure);
    csv_num(out, exp, "%.1f", exposure_lines(r.v, sns::kQuantityExposure));
    csv_num(out, exp, "%.3f", exposure_us(r.v, sns::kQuantityExposure, *r.mode));
    const bool sh = has(r.v, sns::kQuantityShortExposure);
    csv_num(out, sh, "%.1f", exposure_lines(r.v, sns::kQuantityShortExposure));
    csv_num(out, sh, "%.3f", exposure_us(r.v, sns::kQuantityShortExposure, *r.mode));
    csv_num(out, takes(r.v, sns::kQuantityAgain), "%.6f", again_gain(r.v, sns::kQuantityAgain));
    csv_num(out, takes(r.v, sns::kQuantityDgain), "%.6f", dgain_gain(r.v, sns::kQuantityDgain));
    double gain = 0.0;
    const bool g = total_gain(r, gain);
    csv_num(out, g, "%.6f", gain);
    csv_num(out, g && gain > 0.0, "%.4f", sns::gain_db(gain));
    const bool fl = has(r.v, sns::kQuantityFrameLength);
    const double lines = r.v.value[sns::kQuantityFrameLength];
    csv_num(out, fl, "%.0f", lines);
    csv_num(out, fl && lines > 0, "%.4f", frame_rate(r.v, *r.mode));
    csv_num(out, has(r.v, sns::kQuantityShortMax), "%.0f", r.v.value[sns::kQuantityShortMax]);
    // The last comma opens the checks field. The names in it are separated by blanks, so they
    // remain one field without quotes; csv_text then writes the comma before the notes.
    add(out, ",%u,%u,%u,", r.writes, r.reads, r.failed);
    for (unsigned i = 0; i < r.nfindings; ++i) {
        add(out, "%s%s", i > 0 ? " " : "", check_name(r.findings[i].check));
    }
    csv_text(out, r.notes);
    out += '\n';
}

// ---- JSON ----------------------------------------------------------------------------

void json_string(std::string &out, const char *text)
{
    out += '"';
    // Read as unsigned, since plain char may be signed and bytes from 0x80 up would then compare
    // as negative and be taken for control characters.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const unsigned char ch = *p;
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
            ++p;
        } else if (ch < 0x20 || ch == 0x7f) {
            add(out, "\\u%04x", ch);
            ++p;
        } else if (ch < 0x80) {
            out += static_cast<char>(ch);
            ++p;
        } else {
            // A UTF-8 sequence, checked byte by byte (no overlong forms, no
            // surrogates, nothing above U+10FFFF).
            int len = ch >= 0xc2 && ch <= 0xdf ? 2 : ch >= 0xe0 && ch <= 0xef ? 3 : ch >= 0xf0 && ch <= 0xf4 ? 4 : 0;
            // A length of 0 marks a byte that cannot start a sequence: a continuation byte on its
            // own, 0xc0, 0xc1, or anything above 0xf4.
            bool ok = len > 0;
            for (int k = 1; ok && k < len; ++k) {
                // The terminating zero is no continuation byte either, so a sequence cut off by
                // the end of the text fails here before anything beyond the terminator is read.
                ok = (p[k] & 0xc0) == 0x80;
            }
            if (ok && len == 3) {
                // After 0xe0 a second byte below 0xa0 would encode a value that fits two bytes;
                // after 0xed one from 0xa0 up would be a surrogate, as ed a0 80 is U+D800.
                ok = !(ch == 0xe0 && p[1] < 0xa0) && !(ch == 0xed && p[1] >= 0xa0);
            }
            if (ok && len == 4) {
                // After 0xf0 a second byte below 0x90 would fit three bytes; after 0xf4 one from
                // 0x90 up lies past the last code point, as f4 90 80 80 would be U+110000.
                ok = !(ch == 0xf0 && p[1] < 0x90) && !(ch == 0xf4 && p[1] >= 0x90);
            }
            if (ok) {
                out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(len));
                p += len;
            } else {
                // Replaces one byte only and tries again at the next, so a good character after a
                // broken start is kept: c3 41 gives the replacement character and then A.
                out += "\\ufffd";
                ++p;
            }
        }
    }
    out += '"';
}

// Writes one object and a line end. The keys of the short exposure are present only for modes that
// have one; other unknown values keep their key with null, so a reader must allow for both.
void json_row(std::string &out, const Row &r)
{
    out += "{\"type\":\"row\",\"frame\":";
    if (r.phase == Phase::Frame && r.frame >= 0) {
        add(out, "%ld", r.frame);
    } else {
        out += "null";
    }
    add(out, ",\"phase\":\"%s\",\"mode\":\"%s\"", phase_label(r.phase), r.mode->cli_name);
    json_num(out, "time_s", r.has_time, "%.6f", r.t_start);
    const int st = streaming_of(r);
    out += st < 0 ? ",\"streaming\":null" : st > 0 ? ",\"streaming\":true" : ",\"streaming\":false";
    const bool exp = has(r.v, sns::kQuantityExposure);
    json_num(out, "exposure_lines", exp, "%.1f", exposure_lines(r.v, sns::kQuantityExposure));
    json_num(out, "exposure_us", exp, "%.3f", exposure_us(r.v, sns::kQuantityExposure, *r.mode));
    if (wdr(r)) {
        const bool sh = has(r.v, sns::kQuantityShortExposure);
        json_num(out, "short_exposure_lines", sh, "%.1f", exposure_lines(r.v, sns::kQuantityShortExposure));
        json_num(out, "short_exposure_us", sh, "%.3f", exposure_us(r.v, sns::kQuantityShortExposure, *r.mode));
        json_num(out, "short_max_lines", has(r.v, sns::kQuantityShortMax), "%.0f",
                 r.v.value[sns::kQuantityShortMax]);
    }
    const bool ag = takes(r.v, sns::kQuantityAgain);
    const bool dg = takes(r.v, sns::kQuantityDgain);
    json_num(out, "again", ag, "%.6f", again_gain(r.v, sns::kQuantityAgain));
    json_num(out, "again_db", ag, "%.4f",
             sns::gain_db(again_gain(r.v, sns::kQuantityAgain)));
    json_num(out, "dgain", dg, "%.6f", dgain_gain(r.v, sns::kQuantityDgain));
    json_num(out, "dgain_db", dg && dgain_gain(r.v, sns::kQuantityDgain) > 0.0, "%.4f",
             sns::gain_db(dgain_gain(r.v, sns::kQuantityDgain)));
    double gain = 0.0;
    const bool g = total_gain(r, gain);
    json_num(out, "gain", g, "%.6f", gain);
    json_num(out, "gain_db", g && gain > 0.0, "%.4f", sns::gain_db(gain));
    const bool fl = has(r.v, sns::kQuantityFrameLength);
    const double lines = r.v.value[sns::kQuantityFrameLength];
    json_num(out, "frame_lines", fl, "%.0f", lines);
    json_num(out, "fps", fl && lines > 0, "%.4f", frame_rate(r.v, *r.mode));
    add(out, ",\"bus_writes\":%u,\"reads\":%u,\"failed\":%u,\"notes\":", r.writes, r.reads, r.failed);
    json_string(out, r.notes);
    // Built in a string of its own because the sentence holds the row's values as plain text and
    // must pass through json_string before it joins the object.
    std::string text;
    row_sentence(text, r);
    out += ",\"text\":";
    json_string(out, text.c_str());
    json_findings(out, r);
    out += "}\n";
}

// ---- the summary ----------------------------------------------------------------------

namespace {

// "9 rows with writes over 60 frames (frames 0 to 59), 1 power-on sequence;
// time span 2.000000 s", and what an untimed trace cannot tell.
void summary_rows(std::string &out, const Summary &s)
{
    add(out, "  %lu row%s with writes", s.rows, s.rows == 1 ? "" : "s");
    const bool timed = s.frames > 0 && s.frames_untimed == 0 && s.frame_first >= 0;
    // Only when each frame row has a time do the numbers count real frames, including those
    // without writes: first 0 and last 59 give 59 - 0 + 1 = 60, however few rows there are.
    // Otherwise just the number of frame rows is given.
    if (timed) {
        const long span = s.frame_last - s.frame_first + 1;
        add(out, " over %ld frame%s (frames %ld to %ld)", span, span == 1 ? "" : "s", s.frame_first, s.frame_last);
    } else if (s.frames > 0) {
        add(out, ", %lu of them frames", s.frames);
    }
    add(out, ", %lu power-on sequence%s", s.power_ons, s.power_ons == 1 ? "" : "s");
    if (s.has_time) {
        add(out, "; time span %.6f s\n", s.t_last - s.t_first);
    } else {
        out += "; no timestamps\n";
    }
    if (s.frames_untimed > 0) {
        add(out, "  %lu frame row%s without a time %s numbered in order: frames without writes are not seen, a frame "
            "whose writes all come after the frame before's in the firmware's slot order shares its row, and the "
            "checks that need timing (pause after power-on, update split) did not run there\n",
            s.frames_untimed, s.frames_untimed == 1 ? "" : "s", s.frames_untimed == 1 ? "is" : "are");
    }
}

const char *skip_name(int k)
{
    // Indexed like Summary::skipped, so the order must match the skip kinds. With fewer names than
    // kSkipCount the last entries would be null pointers, so a new kind needs its name here.
    static const char *const kNames[kSkipCount] = {"header", "other event", "smbus event", "function tracer",
                                                   "stack trace", "console"};
    return k >= 0 && k < kSkipCount ? kNames[k] : "?";
}

// Events lost, a wrapped buffer, time going back, lines skipped: each said
// once, in words.
void summary_losses(std::string &out, const Summary &s)
{
    if (s.lost > 0) {
        add(out, "  the tracer lost events (or its buffer wrapped) %lu time%s", s.lost, s.lost == 1 ? "" : "s");
        // lost counts the places where events went missing, lost_events the events themselves as
        // far as they were counted: 2 places may read "2 times, 5 events and more uncounted".
        if (s.lost_events > 0) {
            add(out, ", %llu event%s%s", static_cast<unsigned long long>(s.lost_events), s.lost_events == 1 ? "" : "s",
                s.lost_count_unknown ? " and more uncounted" : "");
        }
        out += ": the rows there may lack writes, and the frame numbers after them may have skipped frames "
               "(enlarge buffer_size_kb)\n";
    }
    if (s.overwritten > 0) {
        add(out, "  the trace buffer wrapped: its oldest %llu event%s were overwritten, so the trace starts in the "
            "middle of the run and frames are numbered from the first it holds\n",
            static_cast<unsigned long long>(s.overwritten),
            s.overwritten == 1 ? "" : "s");
    }
    if (s.pairing.backwards > 0) {
        add(out, "  the trace's time went back %lu time%s, first at line %ld by %llu %s: later times carry on from the "
            "latest, so no duration is negative\n", s.pairing.backwards, s.pairing.backwards == 1 ? "" : "s", s.pairing.backwards_line,
            static_cast<unsigned long long>(s.pairing.backwards_by), s.pairing.backwards_ticks ? "ticks" : "ns");
    }
    // Gathered first, so that the line and its heading appear only if something was skipped and
    // the commas fall between the kinds that occur.
    std::string skipped;
    for (int k = 0; k < kSkipCount; ++k) {
        if (s.skipped[k] > 0) {
            add(skipped, "%s%lu %s line%s", skipped.empty() ? "" : ", ", s.skipped[k], skip_name(k),
                s.skipped[k] == 1 ? "" : "s");
        }
    }
    if (!skipped.empty()) {
        out += "  lines that are no i2c event, skipped: " + skipped + "\n";
    }
    if (s.no_bytes > 0) {
        add(out, "  %lu write%s to the sensor without their bytes (the trace printed a pointer): their values are not "
            "known\n", s.no_bytes, s.no_bytes == 1 ? "" : "s");
    }
    if (s.clock_disagreements > 0) {
        add(out, "  %lu row%s numbered after the row before where the frame clock gave no later frame: the frame clock "
            "and the writes disagree there (see the rows' notes)\n", s.clock_disagreements,
            s.clock_disagreements == 1 ? "" : "s");
    }
    if (s.undecoded_msgs > 0) {
        add(out, "  %lu message%s of transfers to the sensor decoded as no register write or read (see the rows' "
            "notes)\n", s.undecoded_msgs, s.undecoded_msgs == 1 ? "" : "s");
    }
}

} // namespace

// Writes the whole summary for a reader, from the mode and the counts down to the verdict. Losses
// and oddities get a line only when they occurred, while each check is listed even with a count of
// 0.
void summary_text(std::string &out, const Decoder *d)
{
    const Summary &s = decoder_summary(d);
    const sns::SensorMode *mode = decoder_mode(d);
    add(out, "\nsummary: the sensor (0x%02x) on bus %d, %s mode (%s, %s)\n", vm415k::sensor::kBusAddr,
        decoder_bus(d), mode->cli_name, mode->name, s.mode_how);
    summary_rows(out, s);
    add(out, "  transfers to the sensor %lu: %lu register writes, %lu reads, %lu failed", s.transfers, s.writes,
        s.reads, s.failed);
    if (s.no_result > 0) {
        add(out, "; %lu without an i2c_result (is the event enabled?)", s.no_result);
    }
    out += '\n';
    summary_losses(out, s);
    add(out, "  frame-rate changes %lu", s.rate_changes);
    // rate_changes counts all the changes but rate_list holds at most kMaxRateChanges, so the loop
    // stops at whichever is smaller, and the "..." after it says that more took place.
    for (unsigned long i = 0; i < s.rate_changes && i < kMaxRateChanges; ++i) {
        const RateChange &c = s.rate_list[i];
        if (c.phase == Phase::Frame) {
            add(out, "%s frame %ld %.2f -> %.2f fps", i > 0 ? ";" : ":", c.frame, c.from_fps, c.to_fps);
        } else {
            add(out, "%s %s %.2f -> %.2f fps", i > 0 ? ";" : ":", phase_label(c.phase), c.from_fps, c.to_fps);
        }
    }
    out += s.rate_changes > kMaxRateChanges ? "; ...\n" : "\n";
    if (s.ndevices == 0) {
        out += "  other devices: none\n";
    } else {
        out += "  other devices:";
        for (unsigned i = 0; i < s.ndevices; ++i) {
            add(out, "%s 0x%02x on bus %d (%lu transfer%s)", i > 0 ? "," : "", s.devices[i].addr, s.devices[i].bus,
                s.devices[i].transfers, s.devices[i].transfers == 1 ? "" : "s");
        }
        // This counts transfers, not devices: how many devices lie beyond the list is not known
        // here.
        if (s.devices_more > 0) {
            add(out, ", and %lu transfers of further devices", s.devices_more);
        }
        out += '\n';
    }
    uint16_t addrs[16];
    unsigned long writes[16];
    // n may be larger than the 16 entries asked for, so the loop is bounded by both and a larger n
    // ends the list with "...".
    const unsigned n = decoder_unknown_regs(d, addrs, writes, 16);
    if (n > 0) {
        out += "  registers the description does not know (listed, not a fault):";
        for (unsigned i = 0; i < n && i < 16; ++i) {
            add(out, "%s 0x%04x (%lu write%s)", i > 0 ? "," : "", addrs[i], writes[i], writes[i] == 1 ? "" : "s");
        }
        out += n > 16 ? ", ...\n" : "\n";
    }
    out += "  checks:\n";
    for (int c = 0; c < kCheckCount; ++c) {
        add(out, "    %-30s %lu\n", check_title(static_cast<Check>(c)), s.checks[c]);
    }
    // A second pass, so the counts stay together as one block and the hints follow only for checks
    // that fired.
    for (int c = 0; c < kCheckCount; ++c) {
        if (s.checks[c] > 0) {
            add(out, "  %s: %s.\n", check_title(static_cast<Check>(c)), check_hint(static_cast<Check>(c)));
        }
    }
    out += summary_fired(s) ? "verdict: checks fired\n" : "verdict: no check fired\n";
}

// Writes the summary as one line whose type, "summary", tells it from the rows. The exit status is
// the caller's and is only passed on, so it must be settled before this call.
void summary_json(std::string &out, const Decoder *d, int exit_status)
{
    const Summary &s = decoder_summary(d);
    const sns::SensorMode *mode = decoder_mode(d);
    add(out, "{\"type\":\"summary\",\"bus\":%d,\"mode\":\"%s\",\"mode_how\":", decoder_bus(d), mode->cli_name);
    json_string(out, s.mode_how);
    add(out, ",\"rows\":%lu,\"frames\":%lu,\"power_ons\":%lu", s.rows, s.frames, s.power_ons);
    json_num(out, "frame_first", s.frame_first >= 0, "%.0f", static_cast<double>(s.frame_first));
    json_num(out, "frame_last", s.frame_last >= 0, "%.0f", static_cast<double>(s.frame_last));
    add(out, ",\"frames_untimed\":%lu", s.frames_untimed);
    json_num(out, "time_span_s", s.has_time, "%.6f", s.t_last - s.t_first);
    add(out, ",\"transfers\":%lu,\"writes\":%lu,\"reads\":%lu,\"failed\":%lu,\"no_result\":%lu,\"lost\":%lu",
        s.transfers, s.writes, s.reads, s.failed, s.no_result, s.lost);
    add(out, ",\"rate_changes\":%lu,\"rate_change_list\":[", s.rate_changes);
    // The list may be shorter than the rate_changes written before it, which is how a reader sees
    // that changes were left out.
    for (unsigned long i = 0; i < s.rate_changes && i < kMaxRateChanges; ++i) {
        const RateChange &c = s.rate_list[i];
        add(out, "%s{\"frame\":", i > 0 ? "," : "");
        if (c.phase == Phase::Frame) {
            add(out, "%ld", c.frame);
        } else {
            out += "null";
        }
        add(out, ",\"phase\":\"%s\",\"from_fps\":%.4f,\"to_fps\":%.4f}", phase_label(c.phase), c.from_fps, c.to_fps);
    }
    out += "],\"other_devices\":[";
    for (unsigned i = 0; i < s.ndevices; ++i) {
        add(out, "%s{\"bus\":%d,\"addr\":\"0x%02x\",\"transfers\":%lu}", i > 0 ? "," : "", s.devices[i].bus,
            s.devices[i].addr, s.devices[i].transfers);
    }
    add(out, "],\"other_device_transfers_not_listed\":%lu,\"unknown_registers\":[", s.devices_more);
    uint16_t addrs[64];
    unsigned long writes[64];
    const unsigned n = decoder_unknown_regs(d, addrs, writes, 64);
    // At most 64 registers are listed, while unknown_registers_count gives n itself, which may be
    // higher.
    for (unsigned i = 0; i < n && i < 64; ++i) {
        add(out, "%s{\"addr\":\"0x%04x\",\"writes\":%lu}", i > 0 ? "," : "", addrs[i], writes[i]);
    }
    add(out, "],\"unknown_registers_count\":%u,\"checks\":{", n);
    for (int c = 0; c < kCheckCount; ++c) {
        add(out, "%s\"%s\":%lu", c > 0 ? "," : "", check_name(static_cast<Check>(c)), s.checks[c]);
    }
    add(out, "},\"fired\":%s,\"exit_status\":%d}\n", summary_fired(s) ? "true" : "false", exit_status);
}

} // namespace vmtrace
