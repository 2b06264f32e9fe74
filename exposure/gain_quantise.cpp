// Quantising of gains (in 1/1024) to what the sensor can set.
#include "exposure/exposure_common.h"

using vm415k::report;

namespace {

// Analogue gains in 1/1024: four octaves of sixteen equal steps, 1.0 to 15.5.
constexpr uint16_t g_au16AgainTable[64] = {
    1024, 1088, 1152, 1216, 1280, 1344, 1408, 1472, 1536, 1600, 1664, 1728, 1792, 1856, 1920, 1984,
    2048, 2176, 2304, 2432, 2560, 2688, 2816, 2944, 3072, 3200, 3328, 3456, 3584, 3712, 3840, 3968,
    4096, 4352, 4608, 4864, 5120, 5376, 5632, 5888, 6144, 6400, 6656, 6912, 7168, 7424, 7680, 7936,
    8192, 8704, 9216, 9728, 10240, 10752, 11264, 11776, 12288, 12800, 13312, 13824, 14336, 14848, 15360, 15872,
};
constexpr uint32_t kAgainEntries = sizeof g_au16AgainTable / sizeof g_au16AgainTable[0];

constexpr bool again_table_is_octave_steps()
{
    for (uint32_t i = 0; i < kAgainEntries; ++i) {
        if (g_au16AgainTable[i] != ((1024u + 64u * (i % 16u)) << (i / 16u))) {
            return false;
        }
    }
    return true;
}
static_assert(again_table_is_octave_steps());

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
