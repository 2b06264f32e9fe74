#include "tools/trace/power_on.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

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

void diff_add(SeqDiffList &l, const char *f, ...) __attribute__((format(printf, 2, 3)));
void diff_add(SeqDiffList &l, const char *f, ...)
{
    char item[40];
    va_list args;
    va_start(args, f);
    std::vsnprintf(item, sizeof item, f, args);
    va_end(args);
    ++l.count;
    list_add(l.items, sizeof l.items, l.shown, l.count, item);
}

// The longest common subsequence of the collected writes and the table, on
// register addresses: lcs[i][j] for the writes from i and the rows from j.
void align_sequence(SeqScratch &s, const sns::RegWrite *c, unsigned n, const sns::RegWrite *e, unsigned m)
{
    for (unsigned i = n + 1; i-- > 0;) {
        for (unsigned j = m + 1; j-- > 0;) {
            if (i == n || j == m) {
                s.lcs[i][j] = 0;
            } else if (c[i].addr == e[j].addr) {
                s.lcs[i][j] = static_cast<uint16_t>(s.lcs[i + 1][j + 1] + 1);
            } else {
                s.lcs[i][j] = s.lcs[i + 1][j] >= s.lcs[i][j + 1] ? s.lcs[i + 1][j] : s.lcs[i][j + 1];
            }
        }
    }
}

// Walks the alignment: aligned writes of another value are different, the
// others are marked extra (collected) or missing (table).
void walk_alignment(const SeqScratch &s, const sns::RegWrite *c, unsigned n, const sns::RegWrite *e, unsigned m,
                    bool *extra, bool *missing, SeqDiff &diff)
{
    unsigned i = 0;
    unsigned j = 0;
    while (i < n && j < m) {
        if (c[i].addr == e[j].addr) {
            if (c[i].value != e[j].value) {
                diff_add(diff.different, "0x%04x = 0x%02x not 0x%02x", c[i].addr, c[i].value, e[j].value);
            }
            ++i;
            ++j;
        } else if (s.lcs[i + 1][j] >= s.lcs[i][j + 1]) {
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
void pair_moved(const sns::RegWrite *c, unsigned n, const sns::RegWrite *e, unsigned m, bool *extra, bool *missing,
                SeqDiff &diff)
{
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

} // namespace

// Aligned on their register addresses, a write of the table with no partner
// is missing, a collected one extra, a register that is both is reordered,
// and aligned writes of another value are different.
void sequence_diff(const sns::RegWrite *got, unsigned n, const sns::RegWrite *want, unsigned m, SeqScratch &scratch,
                   SeqDiff &diff)
{
    n = std::min(n, kSeqCap);
    m = std::min(m, kPowerOnMaxCount);
    diff = SeqDiff{};
    bool extra[kSeqCap] = {};
    bool missing[kPowerOnMaxCount] = {};
    align_sequence(scratch, got, n, want, m);
    walk_alignment(scratch, got, n, want, m, extra, missing, diff);
    pair_moved(got, n, want, m, extra, missing, diff);
}

bool seq_diff_none(const SeqDiff &diff)
{
    return diff.missing.count + diff.extra.count + diff.moved.count + diff.different.count == 0;
}

void seq_diff_text(const SeqDiff &diff, char *text, size_t size)
{
    size_t len = 0;
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    const struct {
        const SeqDiffList &list;
        const char *what;
    } parts[] = {
        {diff.missing, "missing"}, {diff.extra, "extra"}, {diff.moved, "reordered"}, {diff.different, "different"}};
    for (const auto &part : parts) {
        if (part.list.count > 0 && len + 8 < size) {
            const int k = std::snprintf(text + len, size - len, "%s%u %s (%s)", len > 0 ? "; " : "",
                                        part.list.count, part.what, part.list.items);
            len = k > 0 ? std::min(len + static_cast<size_t>(k), size - 1) : len;
        }
    }
}

} // namespace vmtrace
