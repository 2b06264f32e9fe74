// Quantising of gains (in 1/1024) to what the sensor can set.
#include "exposure/exposure_common.h"

using vm415k::report;

namespace {

// The quantiser's analogue gains, from the sensor description.
using vm415k::sensor::g_au16AgainTable;
constexpr uint32_t kAgainEntries = vm415k::sensor::kAgainQuantCount;

constexpr int32_t kAgainTop = g_au16AgainTable[kAgainEntries - 1];

// Digital gain: whole multiples 1, 2, 4 and 8 only.
uint32_t dgain_multiplier(uint32_t whole)
{
    if (whole >= 8) {
        return 8;
    }
    if (whole >= 4) {
        return 4;
    }
    if (whole >= 2) {
        return 2;
    }
    return whole;
}

} // namespace

extern "C" {

void cmos_again_calc_table(int32_t, int32_t *again_lin, uint32_t *again_code)
{
    if (again_lin == nullptr) {
        report<diag::kAgainTableLin>();
        return;
    }
    if (again_code == nullptr) {
        report<diag::kAgainTableCode>();
        return;
    }
    const int32_t value = *again_lin;
    if (value >= kAgainTop) {
        *again_code = kAgainEntries - 1;
        *again_lin = kAgainTop;
        return;
    }
    // Round down to the highest step not above the request; anything below
    // the second step (negative values too) takes the first.
    uint32_t index = kAgainEntries - 2;
    while (index > 0 && g_au16AgainTable[index] > value) {
        --index;
    }
    *again_code = index;
    *again_lin = g_au16AgainTable[index];
}

void cmos_dgain_calc_table(int32_t, uint32_t *dgain_lin, uint32_t *dgain_code)
{
    if (dgain_lin == nullptr) {
        report<diag::kDgainTableLin>();
        return;
    }
    if (dgain_code == nullptr) {
        report<diag::kDgainTableCode>();
        return;
    }
    // Rounded down to a whole multiple; below 1 gives 0.
    const uint32_t multiplier = dgain_multiplier(*dgain_lin >> 10);
    *dgain_code = multiplier;
    *dgain_lin = multiplier << 10;
}

} // extern "C"
