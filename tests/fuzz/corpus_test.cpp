// The committed fuzzing corpus through the harness, as a test of every build:
// each input runs with all the harness's checks (a violation aborts the
// program with its description), and the committed seeds are the sessions
// the harness writes, so that a change of the input format cannot leave the
// corpus meaning something else.
// Directory entries with 64-bit inode numbers, also for 32-bit ARM.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_harness.h"

namespace {

std::vector<std::string> corpus_files()
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(VM415K_FUZZ_CORPUS)) {
        while (struct dirent *d = readdir(dir)) {
            if (d->d_name[0] != '.') {
                names.push_back(d->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return bytes;
}

TEST(FuzzCorpus, EveryCommittedInputRunsCleanThroughTheHarness)
{
    ASSERT_EQ(LLVMFuzzerInitialize(nullptr, nullptr), 0);
    const std::vector<std::string> names = corpus_files();
    ASSERT_GE(names.size(), vfz::seed_inputs().size());
    for (const std::string &name : names) {
        const std::vector<uint8_t> bytes = read_file(std::string(VM415K_FUZZ_CORPUS) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << name;
    }
    // The corpus reaches the bus, its faults and the platform's failures.
    const vfz::Totals t = vfz::totals();
    EXPECT_EQ(t.inputs, static_cast<long>(names.size()));
    EXPECT_GT(t.bring_ups, 0);
    EXPECT_GT(t.bus_faults, 0);
    EXPECT_GT(t.platform_faults, 0);
}

TEST(FuzzCorpus, CommittedSeedsAreTheHarnessSessions)
{
    for (const vfz::Seed &seed : vfz::seed_inputs()) {
        EXPECT_EQ(read_file(std::string(VM415K_FUZZ_CORPUS) + "/" + seed.name), seed.bytes)
            << seed.name << ": rewrite the seeds with tools/fuzz.sh --seeds";
    }
}

} // namespace
