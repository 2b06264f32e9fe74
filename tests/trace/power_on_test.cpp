// The power-on sequence diff on its own: the description's linear sequence
// with one kind of difference at a time, a register written again, the
// registers the description itself writes twice, the capacity the decoder
// keeps, and an empty run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/modes.h"
#include "tools/trace/power_on.h"

using namespace vmtrace;
namespace sns = vm415k::sensor;

namespace {

using Writes = std::vector<sns::RegWrite>;

// Returns a fresh copy on each call, so a case can erase or insert without touching the
// description or another case.
Writes table()
{
    return Writes(vt::kLinear->power_on, vt::kLinear->power_on + vt::kLinear->power_on_count);
}

struct DiffCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    Writes (*run)(); // the writes of the run
    // A write counts under one kind only: a moved or changed write is not also missing or extra.
    unsigned missing, extra, moved, different;
    const char *text; // seq_diff_text of the result
};

// Index 3 of the linear sequence is 0x301f = 0x19, a register it writes once;
// 0x36e9 it writes second (= 0x80) and again near its end.
constexpr unsigned kOnce = 3;

const DiffCase kCases[] = {
    {"as the description's", [] { return table(); }, 0, 0, 0, 0, ""},
    {"a write missing",
     [] {
         Writes w = table();
         w.erase(w.begin() + kOnce);
         return w;
     },
     1, 0, 0, 0, "1 missing (0x301f)"},
    {"an extra write",
     [] {
         Writes w = table();
         w.insert(w.begin() + kOnce, sns::RegWrite{0x5000, 0x12});
         return w;
     },
     0, 1, 0, 0, "1 extra (0x5000 = 0x12)"},
    {"a write moved later",
     [] {
         Writes w = table();
         // Copied before the erase, which shifts later elements down and would leave a reference
         // showing another write.
         const sns::RegWrite moved = w[kOnce];
         w.erase(w.begin() + kOnce);
         // Index 20 counts after the erase: the description's entries 4 to 20 now sit at 3 to 19,
         // ahead of the moved write. Only 0x301f is expected as reordered, not the 17 writes it
         // passed.
         w.insert(w.begin() + 20, moved);
         return w;
     },
     0, 0, 1, 0, "1 reordered (0x301f)"},
    {"another value",
     [] {
         Writes w = table();
         // The address stays, so this is one different write; the text gives the run's value
         // first, then the description's 0x19.
         w[kOnce].value = 0x20;
         return w;
     },
     0, 0, 0, 1, "1 different (0x301f = 0x20 not 0x19)"},
    {"a register written twice in a row",
     [] {
         Writes w = table();
         w.insert(w.begin() + kOnce + 1, w[kOnce]);
         return w;
     },
     0, 1, 0, 0, "1 extra (0x301f = 0x19)"},
    {"the second write of a register the description writes twice left out",
     [] {
         Writes w = table();
         // The test reads i before the decrement, so the body sees size - 1 down to 2. Index 1,
         // the first write of 0x36e9, is never reached, and the search from the end finds the
         // later one.
         for (size_t i = w.size(); i-- > 2;) {
             if (w[i].addr == 0x36e9) {
                 w.erase(w.begin() + static_cast<long>(i));
                 break;
             }
         }
         return w;
     },
     1, 0, 0, 0, "1 missing (0x36e9)"},
    {"the full capacity: the sequence twice over and 50 more",
     [] {
         Writes w = table();
         const Writes t = table();
         w.insert(w.end(), t.begin(), t.end());
         // Two copies make 350 writes, so k runs from 0 to 49 and adds 0x5000 to 0x5031. Extras
         // are the 175 of one copy plus these 50, 225 in all; the text names four and then an
         // ellipsis.
         for (uint16_t k = 0; w.size() < kSeqCap; ++k) {
             w.push_back({static_cast<uint16_t>(0x5000 + k), static_cast<uint8_t>(k)});
         }
         return w;
     },
     0, kSeqCap - kPowerOnMaxCount, 0, 0,
     "225 extra (0x0100 = 0x00, 0x36e9 = 0x80, 0x37f9 = 0x80, 0x301f = 0x19, ...)"},
    {"beyond the capacity: the writes after it are not taken",
     [] {
         Writes w = table();
         const Writes t = table();
         w.insert(w.end(), t.begin(), t.end());
         for (uint16_t k = 0; w.size() < kSeqCap; ++k) {
             w.push_back({static_cast<uint16_t>(0x5000 + k), static_cast<uint8_t>(k)});
         }
         // The run is now 409 writes, but the first 400 equal the case before, so the result must
         // too; counting the last nine would give 234 extra.
         w.insert(w.end(), t.begin(), t.begin() + 9); // past the end: a missing write there would count
         return w;
     },
     0, kSeqCap - kPowerOnMaxCount, 0, 0,
     "225 extra (0x0100 = 0x00, 0x36e9 = 0x80, 0x37f9 = 0x80, 0x301f = 0x19, ...)"},
    {"an empty run", [] { return Writes{}; }, kPowerOnMaxCount, 0, 0, 0,
     "175 missing (0x0100, 0x36e9, 0x37f9, 0x301f, ...)"},
};

TEST(TracePowerOnDiff, EachKindOfDifference)
{
    static_assert(kPowerOnMaxCount == 175 && kSeqCap == 400, "the counts the cases' texts name");
    // The empty run expects kPowerOnMaxCount missing writes, which holds only if the linear
    // sequence is exactly that long.
    ASSERT_EQ(vt::kLinear->power_on_count, kPowerOnMaxCount);
    // One scratch serves all cases in turn, so a result must not depend on what the previous call
    // left in it.
    auto scratch = std::make_unique<SeqScratch>();
    for (const DiffCase &c : kCases) {
        const Writes got = c.run();
        SeqDiff diff;
        // For the empty run data() may be null, with a count of 0.
        sequence_diff(got.data(), static_cast<unsigned>(got.size()), vt::kLinear->power_on,
                      vt::kLinear->power_on_count, *scratch, diff);
        EXPECT_EQ(diff.missing.count, c.missing) << c.name;
        EXPECT_EQ(diff.extra.count, c.extra) << c.name;
        EXPECT_EQ(diff.moved.count, c.moved) << c.name;
        EXPECT_EQ(diff.different.count, c.different) << c.name;
        EXPECT_EQ(seq_diff_none(diff), c.missing + c.extra + c.moved + c.different == 0) << c.name;
        char text[240];
        seq_diff_text(diff, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.name;
    }
}

// Every kind at once, in the order the finding lists them; and a mode
// without a sequence takes every write for extra.
TEST(TracePowerOnDiff, KindsTogetherAndNoSequence)
{
    auto scratch = std::make_unique<SeqScratch>();
    Writes w = table();
    // Flipping the lowest bit gives a differing value whatever the description holds. This comes
    // first, while index 10 is still the description's; the erase below shifts it to 9.
    w[10].value = static_cast<uint8_t>(w[10].value ^ 1);         // different
    const sns::RegWrite moved = w[kOnce];
    w.erase(w.begin() + kOnce);                                  // reordered ...
    w.insert(w.begin() + 30, moved);                             // ... later
    // The erase at 3 and the insert at 30 cancel out beyond 30, so this removes the description's
    // entry 40, clear of the other edits.
    w.erase(w.begin() + 40);                                     // missing
    w.insert(w.begin() + 50, sns::RegWrite{0x5000, 0x12});       // extra
    SeqDiff diff;
    sequence_diff(w.data(), static_cast<unsigned>(w.size()), vt::kLinear->power_on, vt::kLinear->power_on_count,
                  *scratch, diff);
    EXPECT_EQ(diff.missing.count, 1u);
    EXPECT_EQ(diff.extra.count, 1u);
    EXPECT_EQ(diff.moved.count, 1u);
    EXPECT_EQ(diff.different.count, 1u);
    char text[240];
    seq_diff_text(diff, text, sizeof text);
    const std::string s = text;
    // npos is the largest size_t, so r < d alone would pass with the last part absent; hence the
    // explicit checks.
    const size_t m = s.find("1 missing ("), e = s.find("; 1 extra (0x5000 = 0x12)"),
                 r = s.find("; 1 reordered (0x301f)"), d = s.find("; 1 different (");
    EXPECT_TRUE(m == 0 && e != std::string::npos && r != std::string::npos && d != std::string::npos && m < e &&
                e < r && r < d)
        << s;

    const Writes three = {{0x0100, 0x00}, {0x3000, 0x01}, {0x0100, 0x01}};
    // Reuses the diff that holds one of each kind, so the call must reset the counts. Both writes
    // of 0x0100 count as extra.
    sequence_diff(three.data(), 3, vt::kWdr->power_on, vt::kWdr->power_on_count, *scratch, diff);
    EXPECT_EQ(vt::kWdr->power_on_count, 0u);
    EXPECT_EQ(diff.extra.count, 3u);
    EXPECT_EQ(diff.missing.count + diff.moved.count + diff.different.count, 0u);
    seq_diff_text(diff, text, sizeof text);
    EXPECT_STREQ(text, "3 extra (0x0100 = 0x00, 0x3000 = 0x01, 0x0100 = 0x01)");
}

} // namespace
