/*
 * Collects the outcome of a check in a CheckResult and turns it into a text report, a JSON object
 * and an exit status. The step_* and setup_* functions fill fixed-size text buffers as the check
 * runs; the writers only read them afterwards. The verdict is not stored: first_failure derives it
 * from the step statuses, and a set-up failure takes precedence over it in both outputs and in the
 * exit status. Texts may carry foreign bytes, so the UTF-8 helpers keep a cut text from ending
 * inside a character and keep the JSON well-formed.
 */
#include "tools/board_check/result.h"

#include <stdarg.h>
#include <string.h>

namespace bc {
namespace {

// Indexed by StepId, so the order must follow the enum. A step added there without a name here
// would leave a null pointer at the end. write_json prints these names without escaping, so they
// must hold no quote or backslash.
constexpr const char *kStepNames[kStepCount] = {
    "device node",
    "sensor answers",
    "bring-up",
    "read-back",
    "per-frame path",
};

// By StepStatus: the report's word and the JSON value.
constexpr const char *kStatusWords[] = {"SKIPPED", "PASS", "FAIL"};
constexpr const char *kStatusJson[] = {"skipped", "pass", "fail"};

// The status is used as an index with no range check: a value added to StepStatus needs an entry
// in both word tables, at the same position.
const char *status_word(StepStatus s)
{
    return kStatusWords[static_cast<int>(s)];
}

const char *status_json(StepStatus s)
{
    return kStatusJson[static_cast<int>(s)];
}

// A JSON string: quotes, backslashes and control characters escaped; a byte
// that is not part of well-formed UTF-8 (a Latin-1 file name, a cut
// character) becomes U+FFFD, so that the output is always valid UTF-8.
} // namespace

void json_string(FILE *out, const char *s)
{
    fputc('"', out);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t left = strlen(s);
    while (left > 0) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            fprintf(out, "\\%c", c);
        } else if (c < 0x20) {
            fprintf(out, "\\u%04x", c);
        } else if (c < 0x80) {
            fputc(c, out);
        } else {
            // Only a whole sequence is copied. On a bad byte the loop moves on by one byte, not by
            // the length its lead byte promises, so a cut character in front of a quote cannot
            // swallow the quote, which is then escaped as usual. The bytes e2 82 followed by a
            // quote give two replacement characters and an escaped quote.
            const size_t n = utf8_sequence(p, left);
            if (n == 0) {
                fputs("\\ufffd", out);
                p += 1;
                left -= 1;
                continue;
            }
            fwrite(p, 1, n, out);
            p += n;
            left -= n;
            continue;
        }
        p += 1;
        left -= 1;
    }
    fputc('"', out);
}

namespace {

// Formats into out (of size n) and cuts a character the bound split.
void format_text(char *out, size_t n, const char *fmt, va_list ap)
{
    const int len = vsnprintf(out, n, fmt, ap);
    // vsnprintf returns the length the whole text would have had, so a result of n or more means
    // it was cut: with 320 bytes, 319 characters still fit beside the terminator. A text that
    // fitted is left as it is, even if it ends in stray bytes; json_string deals with those.
    if (len >= 0 && static_cast<size_t>(len) >= n) {
        utf8_cut_partial(out);
    }
}

const char *verdict_word(const CheckResult &r)
{
    // Tested in the same order as in exit_status, so that the JSON verdict and the exit status
    // agree.
    if (r.setup_failed) {
        return "error";
    }
    return first_failure(r) == kStepCount ? "pass" : "fail";
}

} // namespace

const char *step_name(StepId id)
{
    // kStepCount is a possible argument, since first_failure returns it when nothing failed; it
    // gives an empty name instead of a read past the table.
    return id < kStepCount ? kStepNames[id] : "";
}

void step_pass(Step &s, const char *fmt, ...)
{
    s.status = StepStatus::Pass;
    va_list ap;
    va_start(ap, fmt);
    format_text(s.summary, sizeof s.summary, fmt, ap);
    va_end(ap);
}

void step_fail(Step &s, const char *fix, const char *fmt, ...)
{
    s.status = StepStatus::Fail;
    // The fix is copied as plain text, not used as a format, so percent signs in it stay literal;
    // only the summary takes arguments.
    if (snprintf(s.fix, sizeof s.fix, "%s", fix) >= static_cast<int>(sizeof s.fix)) {
        utf8_cut_partial(s.fix);
    }
    va_list ap;
    va_start(ap, fmt);
    format_text(s.summary, sizeof s.summary, fmt, ap);
    va_end(ap);
}

void step_detail(Step &s, const char *fmt, ...)
{
    // The first kMaxDetails lines are kept and later ones only counted, so both outputs can say
    // how many are left out: 35 calls leave 32 lines and a dropped count of 3.
    if (s.detail_count == kMaxDetails) {
        ++s.details_dropped;
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    format_text(s.details[s.detail_count++], kTextSize, fmt, ap);
    va_end(ap);
}

void setup_error(CheckResult &r, const char *fmt, ...)
{
    r.setup_failed = true;
    va_list ap;
    va_start(ap, fmt);
    format_text(r.setup_error, sizeof r.setup_error, fmt, ap);
    va_end(ap);
}

void setup_fix(CheckResult &r, const char *fmt, ...)
{
    // Leaves setup_failed alone: the writers show this text only when setup_error has been called
    // as well.
    va_list ap;
    va_start(ap, fmt);
    format_text(r.setup_fix, sizeof r.setup_fix, fmt, ap);
    va_end(ap);
}

size_t utf8_sequence(const unsigned char *s, size_t len)
{
    if (len == 0) {
        return 0;
    }
    const unsigned char c = s[0];
    if (c < 0x80) {
        return 1;
    }
    // Lead byte: length and the range of the second byte (which excludes
    // overlong forms, surrogates and code points above U+10FFFF).
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    // c0 and c1 are not accepted as lead bytes, because they could only encode ASCII in two bytes.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        lo = c == 0xe0 ? 0xa0 : 0x80;
        hi = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        lo = c == 0xf0 ? 0x90 : 0x80;
        hi = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length is tested first, so s[1] is not read when the sequence runs past len. The bytes
    // e0 80 80 fail here because after e0 the second byte must be at least a0.
    if (len < n || s[1] < lo || s[1] > hi) {
        return 0;
    }
    for (size_t i = 2; i < n; ++i) {
        if (s[i] < 0x80 || s[i] > 0xbf) {
            return 0;
        }
    }
    return n;
}

void utf8_cut_partial(char *s)
{
    const size_t len = strlen(s);
    // The last character starts at most three bytes before the end.
    size_t start = len;
    // Steps back over the continuation bytes (80 to bf) at the end, so that s[start - 1] is the
    // byte before them, the possible lead.
    while (start > 0 && len - start < 4 && (static_cast<unsigned char>(s[start - 1]) & 0xc0) == 0x80) {
        --start;
    }
    if (start == 0 || static_cast<unsigned char>(s[start - 1]) < 0xc0) {
        return; // ends in plain ASCII, or in stray bytes that are no cut character
    }
    const size_t lead = start - 1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s + lead);
    // Whole characters pass this test and stay. For a text ending in e2 82, the lead e2 asks for
    // three bytes and only two are left, so the text is ended at e2.
    if (utf8_sequence(p, len - lead) == 0) {
        s[lead] = '\0';
    }
}

StepId first_failure(const CheckResult &r)
{
    // A skipped step is no failure, so a result without failed steps counts as a pass even where
    // some did not run.
    for (int i = 0; i < kStepCount; ++i) {
        if (r.steps[i].status == StepStatus::Fail) {
            return static_cast<StepId>(i);
        }
    }
    return kStepCount;
}

int exit_status(const CheckResult &r)
{
    if (r.setup_failed) {
        return kExitSetup;
    }
    return first_failure(r) == kStepCount ? kExitPass : kExitFail;
}

void write_report(const CheckResult &r, FILE *out)
{
    fprintf(out, "vm415k-check %s: library %s, pipe %d, bus %u (/dev/i2c-%u), %s mode\n", VM415K_VERSION,
            r.library != nullptr ? r.library : "", static_cast<int>(r.pipe), r.bus, r.bus, r.mode->cli_name);
    for (int i = 0; i < kStepCount; ++i) {
        const Step &s = r.steps[i];
        fprintf(out, "step %d %s: %s", i + 1, kStepNames[i], status_word(s.status));
        if (s.summary[0] != '\0') {
            fprintf(out, ": %s", s.summary);
        }
        fputc('\n', out);
        for (unsigned d = 0; d < s.detail_count; ++d) {
            fprintf(out, "    %s\n", s.details[d]);
        }
        if (s.details_dropped > 0) {
            fprintf(out, "    ... and %u more\n", s.details_dropped);
        }
        if (s.status == StepStatus::Fail && s.fix[0] != '\0') {
            fprintf(out, "    fix: %s\n", s.fix);
        }
    }
    // The steps are printed before this, so what had been found before the set-up failed is still
    // shown, but no step is named in the verdict.
    if (r.setup_failed) {
        fprintf(out, "verdict: ERROR: %s\n", r.setup_error);
        if (r.setup_fix[0] != '\0') {
            fprintf(out, "    fix: %s\n", r.setup_fix);
        }
        return;
    }
    const StepId failed = first_failure(r);
    if (failed == kStepCount) {
        fprintf(out, "verdict: PASS: the sensor, its bus and the library's bring-up and per-frame path work; "
                     "look for a fault in the ISP platform or its set-up\n");
    } else {
        fprintf(out, "verdict: FAIL at step %d (%s): %s\n", failed + 1, kStepNames[failed],
                r.steps[failed].summary);
    }
}

void write_json(const CheckResult &r, FILE *out)
{
    fprintf(out, "{\"tool\":\"vm415k-check\",\"version\":\"%s\",\"library\":", VM415K_VERSION);
    json_string(out, r.library != nullptr ? r.library : "");
    fprintf(out, ",\"pipe\":%d,\"bus\":%u,\"mode\":\"%s\",\"verdict\":\"%s\",\"exit_status\":%d",
            static_cast<int>(r.pipe), r.bus, r.mode->cli_name, verdict_word(r), exit_status(r));
    const StepId failed = first_failure(r);
    // The number counts from 1, as in the text report. The key is absent on a pass and on a set-up
    // error.
    if (!r.setup_failed && failed != kStepCount) {
        fprintf(out, ",\"failed_step\":%d", failed + 1);
    }
    if (r.setup_failed) {
        fputs(",\"error\":", out);
        json_string(out, r.setup_error);
        if (r.setup_fix[0] != '\0') {
            fputs(",\"fix\":", out);
            json_string(out, r.setup_fix);
        }
    }
    fputs(",\"steps\":[", out);
    for (int i = 0; i < kStepCount; ++i) {
        const Step &s = r.steps[i];
        fprintf(out, "%s{\"step\":%d,\"name\":\"%s\",\"status\":\"%s\",\"summary\":", i > 0 ? "," : "", i + 1,
                kStepNames[i], status_json(s.status));
        json_string(out, s.summary);
        // A failed step has this key even when its fix is empty, where the text report leaves the
        // line out.
        if (s.status == StepStatus::Fail) {
            fputs(",\"fix\":", out);
            json_string(out, s.fix);
        }
        fputs(",\"details\":[", out);
        for (unsigned d = 0; d < s.detail_count; ++d) {
            if (d > 0) {
                fputc(',', out);
            }
            json_string(out, s.details[d]);
        }
        fprintf(out, "],\"details_dropped\":%u}", s.details_dropped);
    }
    fputs("]}\n", out);
}

void write_usage_error_json(const char *why, FILE *out)
{
    // Needs no CheckResult, as none may exist when the arguments are refused. The keys shared with
    // write_json have the same names, so a reader can test the verdict in the same way.
    fprintf(out, "{\"tool\":\"vm415k-check\",\"version\":\"%s\",\"verdict\":\"error\",\"exit_status\":%d,"
                 "\"error\":",
            VM415K_VERSION, kExitSetup);
    json_string(out, why);
    fputs("}\n", out);
}

} // namespace bc
