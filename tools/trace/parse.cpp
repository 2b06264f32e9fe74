#include "tools/trace/parse.h"

#include <cstdio>
#include <cstring>

#include "tools/trace/parse_parts.h"

namespace vmtrace {

using namespace scan;

Form form_of_first_line(const char *p, size_t n)
{
    while (n > 0 && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    if (starts(p, n, "#!") || starts(p, n, "i2ctransfer ") || starts(p, n, "sleep ") || starts(p, n, "set -e") ||
        starts(p, n, "# VM415K bus transactions") || starts(p, n, "# pipe ")) {
        return Form::Script;
    }
    if (starts(p, n, "name,type,start_time,duration,")) {
        return Form::Logic2;
    }
    if (is_sigrok_line(p, n)) {
        return Form::Sigrok;
    }
    return Form::Kernel;
}

namespace {

// Files that are no text trace, by their first bytes, with the command that
// gives one.
struct Magic {
    const char *bytes;
    size_t len;
    const char *hint;
};
constexpr Magic kMagic[] = {
    {"\x17\x08\x44tracing", 10, "a trace-cmd data file: decode its text, trace-cmd report FILE | vm415k-trace -"},
    {"PERFILE2", 8, "a perf data file: decode its text, perf script -i FILE | vm415k-trace -"},
    {"\x1f\x8b", 2, "a gzip file: zcat FILE | vm415k-trace -"},
    {"\x28\xb5\x2f\xfd", 4, "a zstd file: zstdcat FILE | vm415k-trace -"},
};

// Appends the line, quoted and cut to fit, to why: control characters and
// bytes that are not ASCII as \xNN.
void quote_line(const char *p, size_t n, char *why, size_t why_size)
{
    size_t len = std::strlen(why);
    constexpr size_t kShown = 120;
    if (len + 16 >= why_size) {
        return;
    }
    len += static_cast<size_t>(std::snprintf(why + len, why_size - len, ": \""));
    size_t shown = 0;
    size_t i = 0;
    for (; i < n && shown < kShown && len + 8 < why_size; ++i) {
        const unsigned char ch = static_cast<unsigned char>(p[i]);
        if (ch >= 0x20 && ch < 0x7f) {
            why[len++] = static_cast<char>(ch);
            ++shown;
        } else {
            len += static_cast<size_t>(std::snprintf(why + len, why_size - len, "\\x%02x", ch));
            shown += 4;
        }
    }
    std::snprintf(why + len, why_size - len, "%s\"", i < n ? "..." : "");
}

} // namespace

bool parse_line(Form form, const ParseOptions &opt, const char *p, size_t n, Line &out, char *why,
                size_t why_size)
{
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == ' ' || p[n - 1] == '\t')) {
        --n;
    }
    if (n == 0) {
        out.kind = LineKind::Blank;
        return true;
    }
    bool ok = false;
    if (form == Form::Script) {
        // A script's lines are few and their text may reach the report: each
        // is checked. A kernel line is checked where it fails to parse (an
        // event's fields are checked by parsing them; a task name is never
        // shown).
        if (!is_text(p, n)) {
            set_why(why, why_size, "not text (control characters in the line)");
            quote_line(p, n, why, why_size);
            return false;
        }
        size_t lead = 0;
        while (lead < n && (p[lead] == ' ' || p[lead] == '\t')) {
            ++lead;
        }
        if (lead == n) {
            out.kind = LineKind::Blank;
            return true;
        }
        ok = parse_script(p + lead, n - lead, out, why, why_size);
    } else if (form == Form::Sigrok) {
        ok = parse_sigrok(p, n, opt, out, why, why_size);
    } else if (form == Form::Logic2) {
        ok = parse_logic2(p, n, out, why, why_size);
    } else {
        ok = parse_kernel(p, n, opt, out, why, why_size);
    }
    if (ok) {
        return true;
    }
    if (!is_text(p, n)) {
        set_why(why, why_size, "not text (control characters in the line)");
        for (const Magic &m : kMagic) {
            if (n >= m.len && std::memcmp(p, m.bytes, m.len) == 0) {
                std::snprintf(why, why_size, "not text (control characters in the line): %s", m.hint);
            }
        }
    }
    quote_line(p, n, why, why_size);
    return false;
}

} // namespace vmtrace
