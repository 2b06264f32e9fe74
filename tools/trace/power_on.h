// A power-on sequence as a trace wrote it, against the description's: which
// of the description's writes are missing, which written are extra, which
// came in another order, and which wrote another value.
#ifndef VM415K_TOOLS_TRACE_POWER_ON_H
#define VM415K_TOOLS_TRACE_POWER_ON_H

#include <cstddef>
#include <cstdint>

#include "sensor_ctl/vm415k_sensor.h"

namespace vmtrace {

// The longest power-on sequence of any row: room enough to compare one.
constexpr uint32_t power_on_max_count()
{
    uint32_t most = 0;
    for (const vm415k::sensor::SensorMode &row : vm415k::sensor::kModes) {
        most = row.power_on_count > most ? row.power_on_count : most;
    }
    return most;
}
inline constexpr uint32_t kPowerOnMaxCount = power_on_max_count();

// Writes of one power-on sequence kept for the comparison: room for every
// write of the description's sequence written twice over.
constexpr unsigned kSeqCap = 2 * kPowerOnMaxCount + 50;

// One kind of difference: how many, and the first few ("0x3301, 0x3302, ...").
struct SeqDiffList {
    unsigned count = 0;
    unsigned shown = 0;
    char items[120] = "";
};

struct SeqDiff {
    SeqDiffList missing;   // the description's writes with no partner, by register
    SeqDiffList extra;     // written, with no partner: "0x3000 = 0x12"
    SeqDiffList moved;     // a register both missing and extra: written elsewhere in the order
    SeqDiffList different; // partners of another value: "0x3000 = 0x12 not 0x34"
};

// The alignment's table, kept apart for its size: the longest common
// subsequence on register addresses of the writes from i and the rows from j.
struct SeqScratch {
    uint16_t lcs[kSeqCap + 1][kPowerOnMaxCount + 1];
};

// Compares `got` (n writes, at most kSeqCap taken) with the description's
// `want` (m rows, at most kPowerOnMaxCount taken).
void sequence_diff(const vm415k::sensor::RegWrite *got, unsigned n, const vm415k::sensor::RegWrite *want,
                   unsigned m, SeqScratch &scratch, SeqDiff &diff);

bool seq_diff_none(const SeqDiff &diff);

// "1 missing (0x3000); 2 extra (0x3001 = 0x05, 0x3002 = 0x06)": the kinds
// that occur, in that order, cut to fit.
void seq_diff_text(const SeqDiff &diff, char *text, size_t size);

} // namespace vmtrace

#endif
