// The tuning blocks, reached as the firmware reaches them: through the
// pointers of the linear and the WDR default record.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pipeline_defaults/elf_objects.h"
#include "tests/pipeline_defaults/pipeline_fixture.h"

namespace {

using pd::le16;
using pd::le32;

// Number of tuning pointers read from a default record. It sizes the tables below, so a slot
// number anywhere in these tests must stay under 17.
constexpr size_t kSlots = 17;
// Block size per slot; 0 for the slots that stay empty.
constexpr size_t kBlockSize[kSlots] = {536, 68, 1032, 2052, 3048, 136, 68, 4628, 104, 36, 332, 292, 0, 0, 68, 16, 80};
const std::set<size_t> kCommon = {6, 7, 11, 14};

// The enumerators double as array indexes, as bit numbers in the mode masks (1 << m) and as the
// pipe numbers that SetUp uses, so their order and their values 0 and 1 must not change.
enum Mode { kLinear, kWdr };
const char *const kModeName[2] = {"linear", "WDR"};

enum class Ty { U8, U16, S16, U32 };
// Bytes per entry. U16 and S16 share the final 2.
size_t width(Ty t) { return t == Ty::U8 ? 1 : t == Ty::U32 ? 4 : 2; }

long long read(const uint8_t *block, size_t off, Ty t)
{
    // pd::le returns an unsigned number, so S16 has to be narrowed to int16_t before it is widened
    // again. The -50 of slot 16 is stored as 0xFFCE; without the cast it would read as 65486.
    const uint32_t raw = pd::le(block + off, width(t));
    return t == Ty::S16 ? static_cast<int16_t>(raw) : static_cast<long long>(raw);
}

// The listed values of one row of a block.
struct Row {
    // A row names its start in bytes and its length through v: v.size() * width(type) bytes are
    // claimed in the block of each mode whose bit is set. Rows of the same slot and mode may not
    // share a byte.
    size_t slot;
    int modes; // bit 0 linear, bit 1 WDR
    size_t offset;
    Ty type;
    std::vector<long long> v;
};
// Masks for the modes members below, equal to 1 << kLinear, 1 << kWdr and both together. A row
// marked B is compared with the linear block and with the WDR block.
constexpr int L = 1, W = 2, B = 3;

Row row(size_t slot, int modes, size_t offset, Ty type, const std::string &list)
{
    // The list alone fixes how many entries a row has. "1024 x33" as U16 from offset 34 takes 66
    // bytes and ends at 100, exactly where the curve of slot 0 begins, so a wrong repeat count
    // shows up as an overlap or as an unlisted byte.
    return Row{slot, modes, offset, type, pd::values(list)};
}

// Every value the blocks list outright (tables known by their shape are
// checked by the shape tests below).
std::vector<Row> listed_rows()
{
    // Gaps between rows carry meaning: a byte that neither a row nor a shaped range claims must be
    // zero. In slot 5 the sixteen bytes from 85 end at 100 and the next row starts at 102, so byte
    // 101 is expected to be padding of value 0.
    std::vector<Row> r = {
        // slot 0
        row(0, L, 0, Ty::U32, "0"), row(0, W, 0, Ty::U32, "1"), row(0, B, 4, Ty::U32, "0"),
        row(0, L, 8, Ty::U16, "512"), row(0, W, 8, Ty::U16, "1023"), row(0, B, 10, Ty::U16, "512"),
        row(0, L, 12, Ty::U8, "1, 2, 8, 0, 8, 6, 6, 64, 50, 12, 8, 0, 0, 35, 64, 32, 96, 253, 64, 32"),
        row(0, W, 12, Ty::U8, "0, 1, 9, 12, 4, 3, 3, 30, 50, 12, 10, 0, 0, 35, 36, 24, 96, 253, 36, 24"),
        row(0, B, 32, Ty::U16, "1480"),
        row(0, L, 34, Ty::U16, "1024 x33"),
        row(0, W, 34, Ty::U16, "1024 x14, 772, 768, 764, 760, 756, 752, 748, 744, 740, 736, 732, 728, 724, 720, "
                                "716, 712, 708, 704, 700"),
        row(0, L, 500, Ty::U8, "2, 180, 54, 180"), row(0, W, 500, Ty::U8, "6, 180, 50, 150"),
        row(0, B, 504, Ty::U16, "0, 0, 200, 400, 600, 1000, 0, 200, 400, 600, 1000 x6"),
        // slot 1
        row(1, B, 0, Ty::U32, "1"),
        row(1, L, 4, Ty::U8, "64 x16"), row(1, W, 4, Ty::U8, "64 x3, 48 x3, 32 x4, 16 x6"),
        row(1, L, 20, Ty::U8, "110, 100, 40, 28 x3, 24, 22, 20, 18 x7"),
        row(1, W, 20, Ty::U8, "40 x4, 32, 24, 18, 16 x9"),
        row(1, L, 36, Ty::U8, "3 x3, 5, 7 x12"), row(1, W, 36, Ty::U8, "3 x6, 5 x10"),
        row(1, L, 52, Ty::U8, "1, 2, 2, 3 x3, 4, 4, 5, 5, 7 x6"), row(1, W, 52, Ty::U8, "4 x6, 5 x4, 7 x6"),
        // slot 4: header
        row(4, B, 0, Ty::U8, "110, 128, 128, 149"), row(4, B, 4, Ty::U8, "31 x32"),
        row(4, B, 36, Ty::U16, "250, 420, 390 x5, 370, 350, 330, 310, 290, 270 x6, 266, 260, 244, 230 x6, 210, "
                               "190, 190, 170, 150"),
        row(4, B, 100, Ty::U16, "120, 123, 125, 128, 130, 135, 140, 148, 160, 168, 180, 190, 200, 210 x5, 200, "
                                "190, 185, 175, 165, 160, 146, 136, 130, 128, 125, 123, 120, 120"),
        row(4, B, 164, Ty::U16, "160"), row(4, B, 166, Ty::U16, "100"),
        row(4, B, 168, Ty::U8, "55, 70, 10, 9, 128, 180, 60, 18, 28, 32, 31, 23, 67, 0, 6, 0"),
        // slot 4: tail rows
        row(4, L, 2744, Ty::U16, "200, 200, 180, 180, 160, 160, 155, 170 x9"),
        row(4, W, 2744, Ty::U16, "200 x3, 190, 180, 170, 160, 150, 140, 130, 128, 110, 100 x4"),
        row(4, L, 2776, Ty::U16, "130, 115, 100 x8, 96 x6"),
        row(4, W, 2776, Ty::U16, "128 x3, 120, 115, 110, 105, 100 x3, 96 x6"),
        row(4, L, 2808, Ty::U8, "55, 60, 70, 70, 65, 55 x3, 50, 45, 40, 40, 10 x4"),
        row(4, W, 2808, Ty::U8, "50 x7, 48, 45, 30, 20, 10 x5"),
        row(4, L, 2824, Ty::U8, "65, 75, 80 x3, 70, 60, 55, 45, 45, 50, 50, 15 x4"),
        row(4, W, 2824, Ty::U8, "60 x7, 58, 55, 50, 40, 30, 20, 15 x3"),
        row(4, L, 2840, Ty::U8, "6, 6, 5, 5, 4, 4, 2, 2, 0 x8"),
        row(4, W, 2840, Ty::U8, "7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0"),
        row(4, L, 2856, Ty::U8, "8, 8, 6, 6, 4, 4, 2, 2, 0 x8"),
        row(4, W, 2856, Ty::U8, "9, 9, 8, 8, 7, 7, 6, 6, 0 x8"),
        row(4, L, 2872, Ty::U8, "135, 135, 128 x8, 120 x6"), row(4, W, 2872, Ty::U8, "128 x10, 120 x6"),
        row(4, B, 2888, Ty::U8, "160 x16"),
        row(4, B, 2904, Ty::U8, "50 x3, 55, 57, 60, 61, 62 x9"),
        row(4, L, 2920, Ty::U8, "28, 25, 20 x5, 31 x9"), row(4, W, 2920, Ty::U8, "28, 31 x15"),
        row(4, B, 2936, Ty::U8, "18 x16"), row(4, B, 2952, Ty::U8, "32 x16"), row(4, B, 2968, Ty::U8, "31 x16"),
        row(4, L, 2984, Ty::U8, "27, 27, 31 x14"), row(4, W, 2984, Ty::U8, "25, 27, 31 x14"),
        row(4, L, 3000, Ty::U16, "67, 70, 72, 74, 80 x12"), row(4, W, 3000, Ty::U16, "70, 70, 72, 74, 80 x12"),
        // slot 5
        row(5, B, 0, Ty::U32, "1"), row(5, B, 4, Ty::U8, "36"),
        row(5, L, 5, Ty::U8, "50 x3, 56, 64, 48, 0 x10"), row(5, W, 5, Ty::U8, "16, 16, 12, 8, 4, 0 x11"),
        row(5, L, 21, Ty::U8, "80, 72, 64, 56, 48, 32, 24, 20, 12, 8, 6, 2, 1 x4"), row(5, W, 21, Ty::U8, "80 x16"),
        row(5, L, 37, Ty::U8, "0, 0, 40 x3, 50, 60 x10"), row(5, W, 37, Ty::U8, "32 x3, 20 x6, 32 x7"),
        row(5, L, 53, Ty::U8, "50, 45 x4, 40, 40, 30, 20, 10, 0 x6"),
        row(5, W, 53, Ty::U8, "32, 32, 40, 45, 45, 24, 12, 8, 6, 0 x7"),
        row(5, L, 69, Ty::U8, "80 x5, 72, 64, 54, 36, 8, 6, 2, 1 x4"), row(5, W, 69, Ty::U8, "80 x16"),
        row(5, L, 85, Ty::U8, "128, 128, 50, 60, 70 x12"), row(5, W, 85, Ty::U8, "180, 180, 128 x14"),
        row(5, L, 102, Ty::U16, "20 x6, 30 x10"), row(5, W, 102, Ty::U16, "20 x4, 30 x12"),
        // slot 6
        row(6, B, 0, Ty::U16, "130, 150, 150, 200, 230, 240 x5, 152 x6"),
        row(6, B, 32, Ty::U16, "24, 24, 32 x4, 36 x3, 40, 50 x6"),
        // slot 7: header and the calibrated rows 0 and 8 of grid 0
        row(7, B, 0, Ty::U8, "0, 1, 4, 0"),
        row(7, B, 4, Ty::U16, "619, 478, 377, 298, 238, 196, 162, 148, 148, 151, 173, 200, 269, 307, 388, 509, 644"),
        row(7, B, 4 + 8 * 34, Ty::U16, "413, 308, 232, 172, 117, 72, 52, 4, 0, 10, 37, 80, 126, 181, 248, 336, 445"),
        // slot 8
        row(8, B, 0, Ty::U32, "1"), row(8, B, 4, Ty::U8, "13, 13"),
        row(8, B, 6, Ty::U16, "4800 x5, 4960 x4, 5120 x4, 5280 x4"),
        row(8, B, 40, Ty::U16, "128 x4, 129 x4, 130 x4, 131 x4"), row(8, B, 72, Ty::U16, "16384 x5, 32768 x11"),
        // slot 9
        row(9, B, 0, Ty::U32, "1"),
        row(9, L, 4, Ty::U8, "10, 10, 8, 8, 7 x3, 6 x3, 5, 4, 3, 2, 1, 0"), row(9, W, 4, Ty::U8, "4 x12, 3, 2, 1, 0"),
        row(9, L, 20, Ty::U8, "8 x4, 7 x3, 6 x3, 5, 4, 3, 2, 1, 0"), row(9, W, 20, Ty::U8, "4 x12, 3, 2, 1, 0"),
        // slot 10
        row(10, B, 0, Ty::U32, "1"), row(10, B, 4, Ty::U8, "0 x8"), row(10, B, 12, Ty::U8, "96, 0, 0, 1"),
        row(10, L, 16, Ty::U8, "86, 80, 80, 70, 70, 65, 65, 60, 50 x6, 40, 40"),
        row(10, W, 16, Ty::U8, "100, 95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 40, 40, 30 x3"),
        row(10, L, 32, Ty::U8, "1 x4, 2 x3, 3 x9"), row(10, W, 32, Ty::U8, "0 x16"),
        row(10, L, 48, Ty::U8, "0 x4, 1 x3, 2 x9"), row(10, W, 48, Ty::U8, "0 x16"),
        row(10, L, 64, Ty::U8, "0 x4, 1 x3, 2 x9"), row(10, W, 64, Ty::U8, "0 x16"),
        row(10, L, 80, Ty::U8, "1 x4, 2 x3, 3 x9"), row(10, W, 80, Ty::U8, "0 x16"),
        row(10, L, 96, Ty::U8, "0 x8"), row(10, W, 96, Ty::U8, "16, 6, 5, 0, 12, 3, 0, 0"),
        row(10, L, 104, Ty::U16, "80, 100, 110 x3, 120, 130, 150, 160, 170 x7"),
        row(10, W, 104, Ty::U16, "100, 120, 130, 135, 140, 145, 150, 155, 160 x8"),
        row(10, L, 136, Ty::U16, "80, 100, 110 x3, 120, 130, 150, 160, 170 x7"),
        row(10, W, 136, Ty::U16, "100, 105, 110, 115, 120, 125, 130, 135, 140 x8"),
        row(10, L, 168, Ty::U16, "80, 100, 110 x3, 120, 130, 150, 160, 170 x7"),
        row(10, W, 168, Ty::U16, "100, 105, 110, 115, 120, 125, 130, 135, 140 x8"),
        row(10, L, 200, Ty::U16, "80, 100, 110 x3, 120, 130, 150, 160, 170 x7"),
        row(10, W, 200, Ty::U16, "100, 120, 130, 135, 140, 145, 150, 155, 160 x8"),
        row(10, L, 232, Ty::U16, "50, 50, 60, 65, 70, 75, 60 x10"), row(10, W, 232, Ty::U16, "25 x5, 30 x11"),
        row(10, L, 264, Ty::U16, "90 x16"), row(10, W, 264, Ty::U16, "10, 20, 40, 80, 100 x12"),
        row(10, L, 296, Ty::U16, "91, 92, 93, 94, 95, 96, 97, 98, 99, 100 x7"), row(10, W, 296, Ty::U16, "100 x16"),
        row(10, B, 328, Ty::U16, "100"),
        // slot 11
        row(11, B, 0, Ty::U32, "1"),
        row(11, B, 260, Ty::U16, "1300, 1300, 1250, 1200, 1150, 1100, 1050, 1000, 950, 900, 900, 800 x5"),
        // slot 14
        row(14, B, 0, Ty::U32, "0"), row(14, B, 4, Ty::U32, "1"), row(14, B, 8, Ty::U16, "4032, 3008"),
        row(14, B, 12, Ty::U32, "1"), row(14, B, 16, Ty::U16, "500, 700"), row(14, B, 20, Ty::U32, "0"),
        row(14, B, 24, Ty::U16, "8"), row(14, B, 26, Ty::U8, "64 x4, 128, 255 x11"),
        row(14, B, 42, Ty::U8, "128 x5, 255 x11"), row(14, B, 58, Ty::U8, "15, 15"),
        row(14, B, 60, Ty::U16, "3000, 0, 0, 20"),
        // slot 15
        row(15, L, 0, Ty::U32, "0, 0, 0"), row(15, W, 0, Ty::U32, "1, 1, 1"),
        row(15, L, 12, Ty::U8, "128, 128"), row(15, W, 12, Ty::U8, "100, 128"),
        // slot 16
        row(16, B, 0, Ty::U32, "1"), row(16, B, 4, Ty::U16, "30"),
        row(16, L, 6, Ty::U16, "0"), row(16, W, 6, Ty::U16, "130"),
        row(16, B, 8, Ty::U16, "1500, 1500, 0, 1500, 1500, 0, 4095, 1500, 0, 3200, 1500, 0"),
        row(16, B, 32, Ty::S16, "-50 x3"), row(16, B, 38, Ty::U8, "0 x7, 3, 0 x16"), row(16, B, 62, Ty::U8, "3 x16"),
    };

    // Slot 4, table 1 (rows of sixteen bytes at 184).
    const std::vector<long long> t1_tail = pd::values("1, 2, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19, 20, "
                                                      "22, 23, 24, 26 x4, 27 x4, 28 x5");
    // One value for each of rows 0 to 12; the loop fetches it with at(i), so a shortened list
    // throws rather than reading past the end.
    const std::vector<long long> wdr_rise = pd::values("14, 15, 17, 18, 20, 21, 23, 24, 26, 27, 28, 29, 30");
    // One value for each of the last four rows, 28 to 31, indexed from 28.
    const std::vector<long long> wdr_fall = pd::values("29, 27, 25, 23");
    // Each table row is split at byte 13: thirteen bytes that depend on the mode, then three that
    // both modes share. WDR row 5, for example, starts at 184 + 80 = 264 and holds 31, 24, ten
    // times 21, 31, and then three times 8.
    for (size_t i = 0; i < 32; ++i) {
        const size_t at = 184 + 16 * i;
        // Rows are flat at 31 unless the WDR branches below change them. Linear rows stay flat,
        // and so do WDR rows 13 to 27.
        std::vector<long long> lin(13, 31);
        std::vector<long long> wdr(13, 31);
        if (i <= 12) {
            // Runs from 19 in row 0 to 31 in row 12, where it meets the flat level.
            wdr[1] = 19 + static_cast<long long>(i);
            // The end iterator is exclusive, so bytes 2 to 11 are filled and byte 12 keeps its 31.
            std::fill(wdr.begin() + 2, wdr.begin() + 12, wdr_rise.at(i));
        } else if (i >= 28) {
            // Here the fill starts at byte 1, because the last rows have no separate value for
            // that byte; bytes 0 and 12 keep 31.
            std::fill(wdr.begin() + 1, wdr.begin() + 12, wdr_fall.at(i - 28));
        }
        r.push_back(Row{4, L, at, Ty::U8, lin});
        r.push_back(Row{4, W, at, Ty::U8, wdr});
        // The shared tail takes bytes 13 to 15, directly behind the thirteen of either mode, which
        // completes the sixteen bytes of the row without overlap.
        r.push_back(Row{4, B, at + 13, Ty::U8, std::vector<long long>(3, t1_tail.at(i))});
    }
    // Tables 2 and 3: entries 12 to 15 of every row, entries 0 to 11 of the calibrated rows.
    const std::vector<long long> t2_pairs = pd::values(
        "76, 28, 130, 43, 185, 59, 238, 75, 288, 91, 332, 106, 372, 121, 410, 136, 444, 152, 475, 167, 503, 183, "
        "527, 199, 546, 214, 559, 228, 568, 241, 572, 254, 573, 267, 568, 283, 556, 298, 535, 313, 511, 325, "
        "482, 338, 450, 348, 417, 353, 383, 350, 347, 343, 309, 330, 269, 313, 224, 287, 117, 254, 128, 219, 80, 186");
    // One value per row, repeated over the last four entries of that row in the table at 1720.
    const std::vector<long long> t3_tail = pd::values("224, 244, 265, 285, 303, 319, 333, 346, 357, 364, 370, 374, "
                                                      "379, 384, 390, 394, 398 x6, 399, 402, 405, 408, 411, 413, "
                                                      "411, 408, 405, 402");
    // A row of these tables has sixteen 16-bit entries, 32 bytes, so + 24 skips the first twelve.
    // Row 1 of the table at 696 therefore gets 130, 43, 43, 43 at offset 696 + 32 + 24 = 752.
    for (size_t i = 0; i < 32; ++i) {
        const long long a = t2_pairs.at(2 * i);
        const long long b = t2_pairs.at(2 * i + 1);
        // The first number of a pair is entry 12, the second fills entries 13 to 15.
        r.push_back(Row{4, B, 696 + 32 * i + 24, Ty::U16, {a, b, b, b}});
        r.push_back(Row{4, B, 1720 + 32 * i + 24, Ty::U16, std::vector<long long>(4, t3_tail.at(i))});
    }
    // The first twelve entries of one row, given for both modes. They cover the 24 bytes that the
    // shared tail above leaves free in that row.
    struct Sample {
        size_t table_offset;
        size_t row;
        const char *linear;
        const char *wdr;
    };
    // Rows 0, 8, 16, 24 and 31 of both tables. shaped_ranges leaves out exactly these rows, so
    // adding or dropping a row here needs the matching change in its condition, or bytes end up
    // claimed twice or not at all.
    const Sample samples[] = {
        {696, 0, "164, 135, 148, 146, 138, 145, 140, 140, 140, 113, 87, 87",
         "60, 43, 32, 32, 32, 23, 23, 23, 23, 20, 23, 70"},
        {696, 8, "312, 300, 285, 255, 242, 243, 234, 243, 243, 229, 199, 199",
         "124, 105, 80, 78, 78, 62, 62, 62, 63, 56, 63, 127"},
        {696, 16, "269, 292, 260, 227, 208, 215, 207, 240, 240, 221, 235, 235",
         "153, 147, 136, 127, 124, 95, 97, 97, 84, 84, 84, 163"},
        {696, 24, "191, 248, 190, 174, 168, 153, 162, 192, 192, 175, 201, 201",
         "127, 127, 135, 126, 126, 121, 114, 114, 102, 102, 102, 132"},
        {696, 31, "128, 197, 131, 128, 128, 93, 119, 113, 113, 105, 118, 118",
         "64, 64, 65, 65, 65, 53, 53, 53, 37, 37, 37, 80"},
        {1720, 0, "219, 219, 193, 193, 172, 165, 131, 120, 432, 252, 214, 214",
         "51, 51, 36, 33, 29, 25, 25, 25, 19, 19, 19, 338"},
        {1720, 8, "255, 255, 239, 239, 208, 197, 185, 168, 554, 319, 288, 288",
         "116, 116, 105, 97, 80, 65, 65, 65, 60, 60, 60, 338"},
        {1720, 16, "286, 286, 265, 265, 241, 227, 222, 210, 627, 330, 307, 307",
         "113, 113, 101, 95, 99, 88, 88, 88, 84, 84, 84, 338"},
        {1720, 24, "272, 272, 264, 264, 244, 232, 232, 223, 627, 326, 291, 291",
         "60, 60, 53, 49, 55, 52, 52, 52, 60, 60, 60, 338"},
        {1720, 31, "235, 197, 179, 179, 156, 163, 169, 153, 507, 292, 243, 243",
         "16, 16, 15, 15, 15, 13, 13, 13, 17, 17, 17, 338"},
    };
    // Row 8 of the table at 696 begins at 952 and its twelve entries end at 975, one byte before
    // its tail.
    for (const Sample &s : samples) {
        r.push_back(row(4, L, s.table_offset + 32 * s.row, Ty::U16, s.linear));
        r.push_back(row(4, W, s.table_offset + 32 * s.row, Ty::U16, s.wdr));
    }
    return r;
}

// Byte ranges of the tables known by shape, bounds and sample entries.
struct Shaped {
    // Like Row, but without values: the range is only marked as accounted for, so that the zero
    // check leaves it alone. Its content is tested by the slot tests further down and by the
    // digests.
    size_t slot;
    int modes;
    size_t offset;
    size_t bytes;
};
std::vector<Shaped> shaped_ranges()
{
    // Sizes are entry count times width: 200 U16 in slot 0, 258 U32 in slot 2, 1025 U16 in slot 3,
    // 128 U16 in slot 11. Slot 3 has 2052 bytes, so its last two remain unclaimed and must be
    // zero. In slot 7 a grid row takes 17 * 2 = 34 bytes and a grid 17 * 34 = 578, and the last
    // range ends at 4628, the size of the block.
    std::vector<Shaped> s = {
        {0, B, 100, 400}, {2, W, 0, 1032}, {3, B, 0, 2050}, {11, B, 4, 256},
        // slot 7: grid 0 apart from its calibrated rows 0 and 8, then grids 1 to 7
        {7, B, 4 + 34, 7 * 34}, {7, B, 4 + 9 * 34, 8 * 34}, {7, B, 4 + 578, 7 * 578},
    };
    // slot 4: entries 0 to 11 of tables 2 and 3 outside the calibrated rows
    for (size_t i = 0; i < 32; ++i) {
        // Keeps the 27 rows that have no sample in listed_rows. The 24 bytes stop before entry 12,
        // since the tails are listed for every row.
        if (i % 8 != 0 && i != 31) {
            s.push_back({4, B, 696 + 32 * i, 24});
            s.push_back({4, B, 1720 + 32 * i, 24});
        }
    }
    return s;
}

// Gives each test the block pointers of both modes, taken from two pipes that are live at the same
// time. Tests address a block by mode and slot and ask present() before reading a slot that may be
// empty.
class TuningData : public pd::PipelineTest {
protected:
    void SetUp() override
    {
        pd::PipelineTest::SetUp();
        // Pipe 0 becomes linear and pipe 1 WDR, matching the values of Mode; the digest test
        // relies on this when it uses a pipe number as index into kModeName.
        linear_pipe(0);
        wdr_pipe(1);
        // The records end with SetUp while the pointers copied out of them stay in use. That works
        // because the blocks belong to the loaded library and not to the records.
        const IspSnsDefault lin = isp_default(0);
        const IspSnsDefault wdr = isp_default(1);
        for (size_t k = 0; k < kSlots; ++k) {
            // Null pointers are copied too, so that the first test can compare them with
            // present().
            block_[kLinear][k] = static_cast<const uint8_t *>(lin.tuning_ptr[k]);
            block_[kWdr][k] = static_cast<const uint8_t *>(wdr.tuning_ptr[k]);
        }
    }
    const uint8_t *block(Mode m, size_t slot) const { return block_[m][slot]; }
    // A slot is empty in both modes when its size is 0, as for 12 and 13; slot 2 has a size but is
    // filled only in WDR mode. This leaves 14 blocks for linear and 15 for WDR.
    bool present(Mode m, size_t slot) const { return kBlockSize[slot] != 0 && !(slot == 2 && m == kLinear); }

    // The entries of one table of a block.
    std::vector<long long> table(Mode m, size_t slot, size_t offset, Ty t, size_t n) const
    {
        // offset counts bytes while n counts entries. Nothing is bounds-checked here: the caller
        // must name a present slot and keep offset + n * width(t) within its size.
        std::vector<long long> v;
        for (size_t i = 0; i < n; ++i) {
            v.push_back(read(block(m, slot), offset + i * width(t), t));
        }
        return v;
    }

    // The distinct blocks of both sets.
    std::map<const uint8_t *, size_t> all_blocks() const
    {
        // Keyed by address, so a block that both modes point to is entered once and the 29 present
        // slots shrink to 25 entries. The map also yields the blocks in address order, which the
        // overlap check depends on.
        std::map<const uint8_t *, size_t> out;
        for (Mode m : {kLinear, kWdr}) {
            for (size_t k = 0; k < kSlots; ++k) {
                if (present(m, k)) {
                    out[block(m, k)] = kBlockSize[k];
                }
            }
        }
        return out;
    }

    // Indexed by mode, then slot. Null marks an empty slot.
    const uint8_t *block_[2][kSlots] = {};
};

TEST_F(TuningData, SlotsHoldTwentyFiveBlocksOfTheirSizes)
{
    // Compares both ways: a filled slot must have a pointer, and an empty one must be null rather
    // than point to some unused block.
    for (Mode m : {kLinear, kWdr}) {
        for (size_t k = 0; k < kSlots; ++k) {
            EXPECT_EQ(block(m, k) != nullptr, present(m, k)) << kModeName[m] << " slot " << k;
        }
    }
    ASSERT_FALSE(HasFatalFailure());
    const std::map<const uint8_t *, size_t> blocks = all_blocks();
    EXPECT_EQ(blocks.size(), 25u) << "ten linear, eleven WDR and four common blocks";

    // Each block is one object of the library with exactly its size, aligned
    // to 4 bytes, and no two overlap.
    std::string error;
    const std::map<uint64_t, pd::ElfObject> objects = pd::elf_objects(lib_.path, error);
    ASSERT_EQ(error, "");
    link_map *map = nullptr;
    // The link map supplies the load base of the library, needed below to turn run-time addresses
    // into those of the ELF file.
    ASSERT_EQ(dlinfo(lib_.handle, RTLD_DI_LINKMAP, &map), 0);
    size_t total = 0;
    const uint8_t *end_of_previous = nullptr;
    // Blocks arrive in ascending address order, so comparing each start with the end of its
    // predecessor is enough to rule out an overlap between any two. The null start value lets the
    // first block pass.
    for (const auto &[addr, size] : blocks) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(addr) % 4, 0u) << "block of " << size << " bytes";
        EXPECT_GE(addr, end_of_previous) << "blocks overlap";
        end_of_previous = addr + size;
        // l_addr is the difference between where the library was loaded and the addresses in its
        // file. The objects are looked up by file address, so it has to be subtracted first.
        const auto obj = objects.find(reinterpret_cast<uintptr_t>(addr) - map->l_addr);
        ASSERT_NE(obj, objects.end()) << "no object starts at the block of " << size << " bytes";
        EXPECT_EQ(obj->second.size, size) << obj->second.name;
        // Plain read-only data: no relocation touches a block.
        EXPECT_EQ(obj->second.section, ".rodata") << obj->second.name;
        total += size;
    }
    // The 14 linear and 15 WDR blocks add up to 23960 bytes; the second use of the common slots 6,
    // 7, 11 and 14 (68 + 4628 + 292 + 68 = 5056) drops out, which leaves 18904. A changed block
    // size has to be carried into this sum.
    EXPECT_EQ(total, 18904u);
}

// The blocks are read-only data of the loaded library: every byte of each lies
// in a mapping of the library's file that has no write permission.
TEST_F(TuningData, BlocksLieInReadOnlyMappingsOfTheLibrary)
{
    char real[PATH_MAX];
    // The kernel lists mapped files by their resolved path. A relative path or a symbolic link in
    // lib_.path would not compare equal to it, so the path is resolved first.
    ASSERT_NE(realpath(lib_.path, real), nullptr);
    struct Mapping {
        uintptr_t start, end;
        std::string perms, path;
    };
    std::vector<Mapping> maps;
    std::ifstream f("/proc/self/maps");
    // Fields are separated by blanks: address range, permissions, offset, device, inode, path.
    // Anonymous mappings have no path; the last read then leaves the string empty and the entry is
    // kept with an empty path.
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode >> path;
        // The range reads start-end in hexadecimal without a prefix, so stoul is told base 16
        // explicitly.
        const size_t dash = range.find('-');
        maps.push_back({std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16),
                        perms, path});
    }
    // If the maps file could not be opened the loop above reads nothing, and this stops the test
    // with a clear cause.
    ASSERT_FALSE(maps.empty());
    for (const auto &[addr, size] : all_blocks()) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(addr);
        // The address of the last byte, not the one behind it: a mapping's end is exclusive, so
        // first + size could already belong to the next mapping.
        const uintptr_t last = first + size - 1;
        // The block may straddle two adjacent mappings of the same kind; look at both ends.
        for (uintptr_t at : {first, last}) {
            // Half-open test, matching the exclusive end; an address on a border belongs to the
            // mapping that starts there.
            const auto hit = std::find_if(maps.begin(), maps.end(),
                                          [&](const Mapping &mp) { return at >= mp.start && at < mp.end; });
            // Fatal, because hit is dereferenced in the checks that follow.
            ASSERT_NE(hit, maps.end()) << "block of " << size << " bytes is not mapped";
            EXPECT_EQ(hit->path, real) << "block of " << size << " bytes";
            EXPECT_EQ(hit->perms.find('w'), std::string::npos) << "block of " << size << " bytes in " << hit->perms;
        }
    }
}

// Accounts for every byte of every present block. Listed rows are claimed and compared, shaped
// ranges are just claimed, and what is left over must be zero. A new table in a block therefore
// fails here until it is listed or declared as shaped.
TEST_F(TuningData, ListedValuesAndZerosElsewhere)
{
    std::vector<bool> covered[2][kSlots];
    for (Mode m : {kLinear, kWdr}) {
        for (size_t k = 0; k < kSlots; ++k) {
            // Empty slots get a vector of length 0, so the final loop passes over them and never
            // touches their null pointer.
            covered[m][k].assign(present(m, k) ? kBlockSize[k] : 0, false);
        }
    }
    // Claims a byte range for the modes in the mask. A byte claimed twice means that the
    // expectations contradict themselves, for instance through a wrong offset or repeat count, and
    // is reported even when the block's values happen to match.
    auto cover = [&](size_t slot, int modes, size_t offset, size_t bytes) {
        for (Mode m : {kLinear, kWdr}) {
            if ((modes & (1 << m)) == 0) {
                continue;
            }
            // Must come before the marking, since the vector of an absent slot has no elements to
            // index.
            ASSERT_TRUE(present(m, slot)) << kModeName[m] << " slot " << slot;
            // Keeps the indexes of the loop below within the vector, whose length is the block
            // size.
            ASSERT_LE(offset + bytes, kBlockSize[slot]) << "slot " << slot << " offset " << offset;
            for (size_t i = offset; i < offset + bytes; ++i) {
                ASSERT_FALSE(covered[m][slot][i]) << "slot " << slot << " byte " << i << " listed twice";
                covered[m][slot][i] = true;
            }
        }
    };
    for (const Row &r : listed_rows()) {
        // Sizes are passed in bytes: the 33 values of type U16 at offset 34 of slot 0 claim 66
        // bytes.
        cover(r.slot, r.modes, r.offset, r.v.size() * width(r.type));
        for (Mode m : {kLinear, kWdr}) {
            if ((r.modes & (1 << m)) == 0) {
                continue;
            }
            // Whole vectors are compared, so a failure prints the complete row next to the
            // expected one instead of a single number.
            EXPECT_EQ(table(m, r.slot, r.offset, r.type, r.v.size()), r.v)
                << kModeName[m] << " slot " << r.slot << " offset " << r.offset;
        }
    }
    // Runs after the rows and uses the same coverage map, so a shaped range that reaches into a
    // listed row is caught as well.
    for (const Shaped &s : shaped_ranges()) {
        cover(s.slot, s.modes, s.offset, s.bytes);
    }
    for (Mode m : {kLinear, kWdr}) {
        for (size_t k = 0; k < kSlots; ++k) {
            // Checks padding and unused fields, such as bytes 2050 and 2051 of slot 3. The block
            // is read only where its coverage vector has elements.
            for (size_t i = 0; i < covered[m][k].size(); ++i) {
                if (!covered[m][k][i]) {
                    EXPECT_EQ(block(m, k)[i], 0) << kModeName[m] << " slot " << k << " unlisted byte " << i;
                }
            }
        }
    }
}

TEST_F(TuningData, IdentitiesBetweenTheModes)
{
    // Slot 8: the same bytes, two blocks.
    EXPECT_NE(block(kLinear, 8), block(kWdr, 8));
    // An empty result means that all 104 bytes agree, although the two pointers differ.
    EXPECT_EQ(pd::differences(block(kLinear, 8), block(kWdr, 8), 104), std::vector<size_t>{});
    // Slot 16: only the 16-bit value at offset 6 (0 and 130).
    const std::vector<size_t> slot16 = pd::differences(block(kLinear, 16), block(kWdr, 16), 80);
    // Guards the loop below, which would pass without checking anything if the two blocks were
    // equal.
    EXPECT_FALSE(slot16.empty());
    // 130 is 0x0082, so next to 0 just the low byte at 6 differs. Byte 7 is accepted as the high
    // half of the same value.
    for (size_t at : slot16) {
        EXPECT_TRUE(at == 6 || at == 7) << "slot 16 differs at " << at;
    }
    // Slot 4: the first 184 bytes.
    EXPECT_EQ(pd::differences(block(kLinear, 4), block(kWdr, 4), 184), std::vector<size_t>{});
    // Slot 0: the 200-point curve.
    EXPECT_EQ(pd::differences(block(kLinear, 0) + 100, block(kWdr, 0) + 100, 400), std::vector<size_t>{});
    // The other mode blocks differ in content.
    for (size_t k : {0, 1, 3, 4, 5, 9, 10, 15}) {
        // Slot 2 must stay out of this list because it is null in linear mode and would be
        // dereferenced. Slots 6, 7, 11 and 14 are common to the modes, 12 and 13 are empty, and 8
        // and 16 were compared above.
        EXPECT_FALSE(pd::differences(block(kLinear, k), block(kWdr, k), kBlockSize[k]).empty()) << "slot " << k;
    }
}

// ---- tables known by shape ------------------------------------------------------

std::vector<long long> steps(const std::vector<long long> &v)
{
    // s[i] is the step into entry i, and s[0] stays 0 as there is nothing before it. Keeping the
    // length of the input lets the tests use the same index for a value and its step: 8, 8, 16, 24
    // gives 0, 0, 8, 8.
    std::vector<long long> s(v.size(), 0);
    for (size_t i = 1; i < v.size(); ++i) {
        s[i] = v[i] - v[i - 1];
    }
    return s;
}

void expect_entries(const std::vector<long long> &v, const std::map<size_t, long long> &want, const char *what)
{
    // at() throws for an index beyond the table, so a mistyped entry number fails the test instead
    // of reading stray memory.
    for (const auto &[i, value] : want) {
        EXPECT_EQ(v.at(i), value) << what << " entry " << i;
    }
}

// Pins the curve at some entries and then tests how it grows between them: first a strict rise,
// then the places where the step halves, then the ratio of neighbours. The anchors catch a shifted
// curve, the ratios a kink between anchors.
TEST_F(TuningData, Slot0CurveRisesWithFallingThenHeldGrowth)
{
    for (Mode m : {kLinear, kWdr}) {
        SCOPED_TRACE(kModeName[m]);
        const std::vector<long long> v = table(m, 0, 100, Ty::U16, 200);
        const std::vector<long long> head = pd::values("8, 8, 16, 24, 31, 39, 48, 56, 65, 75, 85, 95");
        EXPECT_EQ(std::vector<long long>(v.begin(), v.begin() + 12), head);
        expect_entries(v, {{20, 218}, {40, 844}, {60, 2767}, {80, 8669}, {100, 21204}, {120, 31309},
                           {140, 43784}, {160, 52592}, {180, 59783}, {199, 65234}}, "slot 0");
        const std::vector<long long> s = steps(v);
        // Starts at 2 because the first two entries are both 8, which makes the step into entry 1
        // zero.
        for (size_t i = 2; i < 200; ++i) {
            ASSERT_GT(s[i], 0) << "entry " << i << " must exceed the one before";
        }
        // The step halves at 96, 136 and 168: into h-1 the old step, into h the halved one.
        struct Halving {
            size_t h;
            long long before, after;
        };
        // The halves are approximate: 823 falls to 423, not 411. The exact numbers are pinned, so
        // a small change of the curve near these entries fails here.
        for (const Halving hv : {Halving{96, 823, 423}, Halving{136, 772, 390}, Halving{168, 515, 260}}) {
            EXPECT_EQ(s[hv.h - 1], hv.before) << "step into " << hv.h - 1;
            EXPECT_EQ(s[hv.h], hv.after) << "step into " << hv.h;
        }
        // Ratio to the preceding entry, computed in double because an integer division would give
        // 1 almost throughout. i must be at least 1.
        auto growth = [&](size_t i) { return static_cast<double>(v[i]) / static_cast<double>(v[i - 1]); };
        // About 1.08 near entry 20, falling to about 1.045 at 95.
        EXPECT_NEAR(growth(20), 1.08, 0.02);
        EXPECT_NEAR(growth(95), 1.045, 0.005);
        // Above any growth expected here, so the first stretch passes and sets the mark for the
        // next.
        double previous = 2.0;
        for (size_t from : {20, 40, 60, 80}) {
            // The last stretch stops at 95, just before the first halving at 96, which would
            // otherwise lower its mean.
            const size_t to = from == 80 ? 95 : from + 20;
            // Geometric mean of the growth per entry: the total ratio to the power of one over the
            // number of steps. From 20 to 40 it is (844 / 218)^(1/20), about 1.070, and from 40 to
            // 60 (2767 / 844)^(1/20), about 1.061, so the second is lower as required. Rounding of
            // single entries hardly affects it.
            const double mean = std::pow(static_cast<double>(v[to]) / static_cast<double>(v[from]), 1.0 / (to - from));
            EXPECT_LT(mean, previous) << "growth from " << from << " must fall";
            previous = mean;
        }
        // Then held within each stretch.
        struct Stretch {
            size_t first, last;
            double about, within;
        };
        // The stretches start at the three halvings and together cover entries 96 to 199. The
        // tolerance narrows with the growth itself, since 0.005 would exceed the whole growth of
        // the last stretch.
        for (const Stretch st : {Stretch{96, 135, 1.02, 0.005}, Stretch{136, 167, 1.009, 0.0025},
                                 Stretch{168, 199, 1.0046, 0.0006}}) {
            for (size_t i = st.first; i <= st.last; ++i) {
                EXPECT_NEAR(growth(i), st.about, st.within) << "entry " << i;
            }
        }
    }
}

// The curve rises throughout, but its step shrinks within a stretch and jumps up where the next
// stretch begins. The test checks both against a fixed list of boundaries, so a moved boundary
// fails on two counts: a jump where none is expected and none where one is.
TEST_F(TuningData, Slot2CurveRisesInStretches)
{
    // Read from the WDR block because linear mode has none in this slot. 258 entries of 4 bytes
    // fill its 1032 bytes completely.
    const std::vector<long long> v = table(kWdr, 2, 0, Ty::U32, 258);
    const std::vector<long long> head = pd::values("0, 3821, 7131, 9741, 11691, 13307, 14713, 15971, 17118, 18179");
    EXPECT_EQ(std::vector<long long>(v.begin(), v.begin() + 10), head);
    expect_entries(v, {{32, 50066}, {64, 105708}, {96, 182374}, {128, 269464}, {160, 381070}, {192, 529147},
                       {224, 716999}, {256, 1033701}, {257, 1048575}}, "slot 2");
    const std::vector<long long> s = steps(v);
    EXPECT_EQ(s[10], 1920);
    EXPECT_EQ(s[249], 8686);
    EXPECT_EQ(s[250], 17080);
    // Last entries of the stretches: the step into such an entry is still small and the one after
    // it is large. At 9 the step goes from 18179 - 17118 = 1061 to 1920, a factor of about 1.81;
    // at 249 it goes from 8686 to 17080, about 1.97.
    const std::set<size_t> boundary = {9, 21, 37, 53, 69, 102, 134, 166, 202, 233, 249};
    // Ends at 256 because the checks look one step ahead, and s[257] is the last step there is.
    for (size_t i = 1; i < 257; ++i) {
        ASSERT_GT(s[i], 0) << "entry " << i;
        if (i == 1) {
            continue;
        }
        if (boundary.count(i) != 0) {
            // The step to the next entry nearly doubles.
            const double jump = static_cast<double>(s[i + 1]) / static_cast<double>(s[i]);
            EXPECT_GT(jump, 1.75) << "at entry " << i;
            EXPECT_LT(jump, 2.25) << "at entry " << i;
        } else {
            // Strictly smaller: two equal steps in a row within a stretch fail.
            EXPECT_LT(s[i + 1], s[i]) << "the step after entry " << i << " must shrink";
        }
    }
}

// Both modes have a curve of 1025 entries, so index 1024 exists and is the end point 4095. The
// start is sampled at powers of two, the rest at multiples of 64, and the strict rise ties the
// entries between them.
TEST_F(TuningData, Slot3CurvesRiseStrictlyTo4095)
{
    struct Curve {
        Mode mode;
        const char *start;
        const char *every64;
    };
    for (const Curve c : {Curve{kLinear, "19, 38, 77, 156, 308, 596",
                                "0, 981, 1466, 1840, 2164, 2436, 2646, 2837, 3012, 3175, 3327, 3471, 3608, 3738, "
                                "3862, 3981, 4095"},
                          Curve{kWdr, "6, 12, 25, 49, 99, 199",
                                "0, 399, 790, 1155, 1512, 1887, 2238, 2520, 2764, 2984, 3183, 3364, 3531, 3687, "
                                "3831, 3967, 4095"}}) {
        SCOPED_TRACE(kModeName[c.mode]);
        const std::vector<long long> v = table(c.mode, 3, 0, Ty::U16, 1025);
        const std::vector<long long> start = pd::values(c.start);
        const std::vector<long long> every64 = pd::values(c.every64);
        // The entry numbers belonging to the six values of start, in the same order.
        const size_t start_at[6] = {1, 2, 4, 8, 16, 32};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(v[start_at[i]], start[i]) << "entry " << start_at[i];
        }
        // Seventeen samples, from entry 0 to entry 64 * 16 = 1024, the last of the table.
        for (size_t i = 0; i < 17; ++i) {
            EXPECT_EQ(v[64 * i], every64[i]) << "entry " << 64 * i;
        }
        for (size_t i = 1; i < 1025; ++i) {
            ASSERT_GT(v[i], v[i - 1]) << "entry " << i;
        }
        EXPECT_LT(*std::max_element(v.begin(), v.end()), 4096) << "12 bits";
    }
}

// Covers the rows that have no listed values by a range for each mode and table. The bounds are
// inclusive and also hold for the sampled rows, so all 32 are tested.
TEST_F(TuningData, Slot4TablesStayWithinTheirBounds)
{
    // entries counts from the start of a row. It stops before entry 12, as the tail of a row is
    // compared value by value elsewhere.
    struct Bound {
        Mode mode;
        size_t table_offset;
        size_t entries;
        long long lo, hi;
    };
    // The last case takes 11 entries instead of 12: entry 11 of the WDR rows at 1720 is 338, far
    // above the bound of 122, and is tested separately below.
    for (const Bound b : {Bound{kLinear, 696, 12, 87, 313}, Bound{kWdr, 696, 12, 20, 163},
                          Bound{kLinear, 1720, 12, 120, 628}, Bound{kWdr, 1720, 11, 13, 122}}) {
        for (size_t r = 0; r < 32; ++r) {
            for (long long v : table(b.mode, 4, b.table_offset + 32 * r, Ty::U16, b.entries)) {
                EXPECT_GE(v, b.lo) << kModeName[b.mode] << " table at " << b.table_offset << " row " << r;
                EXPECT_LE(v, b.hi) << kModeName[b.mode] << " table at " << b.table_offset << " row " << r;
            }
        }
    }
    for (size_t r = 0; r < 32; ++r) {
        // Entry 11 of a row lies 11 * 2 = 22 bytes behind its start.
        EXPECT_EQ(read(block(kWdr, 4), 1720 + 32 * r + 22, Ty::U16), 338) << "WDR table 3 row " << r;
    }
}

// True when the values fall (or hold) to a lowest place, then rise (or hold).
bool bowl_profile(const std::vector<long long> &v)
{
    // One index walks down as long as it can and then up as long as it can; the profile holds if
    // that reaches the last entry. 3, 1, 1, 2 passes, while 1, 3, 2 stops at index 1 and fails.
    // Purely rising or falling values pass too, with the lowest place at one end. An empty vector
    // gives false.
    size_t i = 0;
    while (i + 1 < v.size() && v[i + 1] <= v[i]) {
        ++i;
    }
    while (i + 1 < v.size() && v[i + 1] >= v[i]) {
        ++i;
    }
    return i + 1 == v.size();
}

TEST_F(TuningData, Slot7GridsAreBowls)
{
    // The corners are in the order first row left, first row right, last row left, last row right.
    // at_row and at_col locate the smallest value, which is not the centre in each grid: grid 4
    // has 3 at its centre and 0 one row above.
    struct Grid {
        long long centre;
        long long corner[4];
        long long smallest;
        size_t at_row, at_col;
        long long largest;
    };
    const Grid grids[8] = {
        {0, {619, 644, 580, 610}, 0, 8, 8, 644}, {1, {636, 683, 604, 645}, 1, 8, 8, 683},
        {0, {651, 689, 609, 655}, 0, 8, 8, 689}, {1, {654, 694, 610, 649}, 1, 8, 8, 694},
        {3, {921, 994, 895, 904}, 0, 7, 8, 994}, {5, {804, 914, 791, 855}, 1, 7, 8, 914},
        {5, {811, 909, 784, 864}, 1, 7, 8, 909}, {7, {752, 862, 720, 824}, 1, 7, 8, 862},
    };
    // One block serves for both modes, since slot 7 has the same digest in each.
    const uint8_t *blk = block(kLinear, 7);
    // Skips the 4 header bytes, then whole grids of 578 bytes, rows of 34 and entries of 2. The
    // centre of grid 0 is at 4 + 8 * 34 + 8 * 2 = 292.
    auto cell = [&](size_t g, size_t r, size_t c) { return read(blk, 4 + 578 * g + 34 * r + 2 * c, Ty::U16); };
    for (size_t g = 0; g < 8; ++g) {
        SCOPED_TRACE("grid " + std::to_string(g));
        const Grid &want = grids[g];
        EXPECT_EQ(cell(g, 8, 8), want.centre);
        EXPECT_EQ(cell(g, 0, 0), want.corner[0]);
        EXPECT_EQ(cell(g, 0, 16), want.corner[1]);
        EXPECT_EQ(cell(g, 16, 0), want.corner[2]);
        EXPECT_EQ(cell(g, 16, 16), want.corner[3]);
        long long lo = LLONG_MAX;
        long long hi = LLONG_MIN;
        // A single pass tests row r and column r: the second read swaps the indexes. The extremes
        // are taken from the row reads alone, which visit each of the 289 cells once.
        for (size_t r = 0; r < 17; ++r) {
            std::vector<long long> row_values, column;
            for (size_t c = 0; c < 17; ++c) {
                row_values.push_back(cell(g, r, c));
                column.push_back(cell(g, c, r));
                lo = std::min(lo, cell(g, r, c));
                hi = std::max(hi, cell(g, r, c));
            }
            EXPECT_TRUE(bowl_profile(row_values)) << "row " << r;
            EXPECT_TRUE(bowl_profile(column)) << "column " << r;
        }
        EXPECT_EQ(lo, want.smallest);
        // Requires that the named cell holds the minimum; other cells may share the value.
        EXPECT_EQ(cell(g, want.at_row, want.at_col), want.smallest);
        EXPECT_EQ(hi, want.largest);
        EXPECT_GE(lo, 0);
        EXPECT_LE(hi, 994);
    }
    // Grids 4 to 7 rise higher towards the edges than grids 0 to 3.
    for (size_t i = 0; i < 17; ++i) {
        // The i-th cell of each of the four edges. Corners come up twice, which does no harm.
        const std::pair<size_t, size_t> edge[4] = {{0, i}, {16, i}, {i, 0}, {i, 16}};
        for (const auto &[r, c] : edge) {
            // Compares the highest of grids 0 to 3 with the lowest of grids 4 to 7 in the same
            // cell, so each upper grid must exceed each lower one. In the first corner that is 752
            // against 654.
            long long low_max = 0;
            long long high_min = LLONG_MAX;
            for (size_t g = 0; g < 4; ++g) {
                low_max = std::max(low_max, cell(g, r, c));
                high_min = std::min(high_min, cell(g + 4, r, c));
            }
            EXPECT_GT(high_min, low_max) << "edge cell (" << r << ", " << c << ")";
        }
    }
}

TEST_F(TuningData, Slot11CurveNeverFalls)
{
    // The curve follows a leading 32-bit value, hence offset 4. The linear block suffices, as both
    // modes have the same digest for this slot.
    const std::vector<long long> v = table(kLinear, 11, 4, Ty::U16, 128);
    EXPECT_EQ(std::vector<long long>(v.begin(), v.begin() + 8), pd::values("516, 525, 534, 544, 554, 563, 573, 583"));
    expect_entries(v, {{16, 674}, {32, 811}, {48, 881}, {64, 924}, {80, 964}, {96, 993}, {112, 1006}, {127, 1024}},
                   "slot 11");
    size_t equal = 0;
    // Equality is allowed here, unlike in the other curves, but it is counted: the bool adds 1 for
    // each equal pair, and the limits below keep a flat stretch from passing as a rise.
    for (size_t i = 1; i < 128; ++i) {
        ASSERT_GE(v[i], v[i - 1]) << "entry " << i;
        equal += v[i] == v[i - 1];
    }
    EXPECT_GE(equal, 1u) << "a few neighbours are equal";
    EXPECT_LE(equal, 8u) << "only a few neighbours are equal";
}

// CRC-32 (the polynomial of zlib and Ethernet, reflected, 0xedb88320).
uint32_t crc32(const uint8_t *data, size_t size)
{
    // Starting with all ones and inverting at the end belongs to this form of CRC-32; leaving out
    // either changes every digest below. For size 0 the two cancel and the result is 0.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is a mask: all ones when the bit shifted out was set, otherwise 0.
            // The polynomial is thus applied only for a set bit, without a branch. Data is taken
            // lowest bit first, so the shift goes right.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Every byte of the tuning data, pinned: most tables are computed at build
// time from models, and the shape tests above would let a model change that
// moves one entry by one pass. Each block's digest, and that of the
// coefficient table of the default record, was taken from the released
// tables; a change of any byte fails here with the block's name.
struct Digest {
    Mode mode;
    size_t slot;
    uint32_t crc;
};

TEST_F(TuningData, EveryBlockAndTheCoefficientTableKeepTheirDigests)
{
    // Slots 6, 7, 8, 11 and 14 show the same digest in both modes, the first two and the last two
    // because the modes share the block, slot 8 because its two blocks are copies. A deliberate
    // change to one of these has to update both entries.
    const Digest digests[] = {
        {kLinear, 0, 0xe8f0cc45u}, {kLinear, 1, 0x2fa1aa77u}, {kLinear, 3, 0x8cbcb997u},
        {kLinear, 4, 0x68620182u}, {kLinear, 5, 0x08238b52u}, {kLinear, 6, 0xfe3a33ceu},
        {kLinear, 7, 0x54b0d64fu}, {kLinear, 8, 0xef3b5169u}, {kLinear, 9, 0x9c3cde35u},
        {kLinear, 10, 0x1db0736bu}, {kLinear, 11, 0xa6855795u}, {kLinear, 14, 0x178dfa69u},
        {kLinear, 15, 0xe0d7e6eeu}, {kLinear, 16, 0x91bc1238u},
        {kWdr, 0, 0x3cc3ec18u}, {kWdr, 1, 0x23e5980eu}, {kWdr, 2, 0x933297b9u},
        {kWdr, 3, 0x5c4854e4u}, {kWdr, 4, 0xe37e5fe4u}, {kWdr, 5, 0x4deebb7au},
        {kWdr, 6, 0xfe3a33ceu}, {kWdr, 7, 0x54b0d64fu}, {kWdr, 8, 0xef3b5169u},
        {kWdr, 9, 0xc072d67au}, {kWdr, 10, 0x4125292bu}, {kWdr, 11, 0xa6855795u},
        {kWdr, 14, 0x178dfa69u}, {kWdr, 15, 0x40adede1u}, {kWdr, 16, 0xffb4f8c8u},
    };
    // Entries seen per mode, compared further down with the number of present slots.
    size_t pinned[2] = {};
    for (const Digest &d : digests) {
        // Fatal, so that a null block never reaches crc32.
        ASSERT_TRUE(present(d.mode, d.slot)) << kModeName[d.mode] << " slot " << d.slot;
        char actual[16];
        // Formatted as text so that a failure shows hexadecimal digests that can be compared with
        // the list; "0x", eight digits and the terminator take 11 of the 16 characters.
        std::snprintf(actual, sizeof actual, "0x%08x", crc32(block(d.mode, d.slot), kBlockSize[d.slot]));
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, "0x%08x", d.crc);
        EXPECT_STREQ(actual, wanted) << kModeName[d.mode] << " slot " << d.slot << " (" << kBlockSize[d.slot]
                                     << " bytes)";
        ++pinned[d.mode];
    }
    // Every block the records point to is pinned.
    for (Mode m : {kLinear, kWdr}) {
        size_t blocks = 0;
        for (size_t k = 0; k < kSlots; ++k) {
            blocks += present(m, k) ? 1u : 0u;
        }
        // 14 for linear and 15 for WDR. A newly filled slot raises the right-hand side and fails
        // here until a digest is added for it.
        EXPECT_EQ(pinned[m], blocks) << kModeName[m];
    }
    // The coefficient table travels by value in the record, the same in
    // both modes.
    constexpr uint32_t kCoefTableCrc = 0x98214cc7u;
    for (int32_t pipe : {0, 1}) {
        // The table lies inside the record, so the record is held in a local while its bytes are
        // hashed.
        const IspSnsDefault rec = isp_default(pipe);
        char actual[16];
        // sizeof the member makes the digest cover its whole extent, so a change of its size or
        // layout alters the digest as much as a changed coefficient does.
        std::snprintf(actual, sizeof actual, "0x%08x",
                      crc32(reinterpret_cast<const uint8_t *>(&rec.coef_table), sizeof rec.coef_table));
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, "0x%08x", kCoefTableCrc);
        EXPECT_STREQ(actual, wanted) << "coefficient table, " << kModeName[pipe];
    }
}

} // namespace
