// The host kit's pieces on their own: the firmware's queue with its frame
// delays, and the capture of the standard streams in each of its modes,
// also when the streams were closed before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/firmware.h"

namespace {

// ---- the firmware's queue -------------------------------------------------------

// A record of n slots: slot i flagged as 'flags' says, with a delay of
// 'delays[i]', register 0x1000 + i holding i.
SnsRegsInfo record(std::vector<bool> flags, std::vector<uint8_t> delays, uint8_t bus = 7)
{
    SnsRegsInfo rec;
    // Zeroing first leaves the slots past flags.size() unflagged and gives every field not set
    // below a known value.
    std::memset(&rec, 0, sizeof rec);
    rec.reg_count = static_cast<uint32_t>(flags.size());
    rec.i2c_bus = bus;
    // The loop runs over flags and indexes delays with the same i, so delays needs at least as
    // many entries as flags.
    for (size_t i = 0; i < flags.size(); ++i) {
        SnsRegSlot &s = rec.slots[i];
        s.update = flags[i] ? 1 : 0;
        s.delay_frames = delays[i];
        s.dev_addr = 0x60;
        s.reg_addr = 0x1000 + static_cast<uint32_t>(i);
        s.addr_bytes = 2;
        s.data = static_cast<uint32_t>(i);
        s.data_bytes = 1;
    }
    return rec;
}

// One write as perform_due handed it out: the frame it was performed in, its slot, and the frame
// its record was collected in.
struct Performed {
    int frame;
    uint32_t slot;
    int collected;
};

// ctx must be the std::vector<Performed> that the test passes to perform_due; appending keeps the
// order of the calls, which the first test compares.
void note(void *ctx, const host::QueuedWrite &w, int frame)
{
    static_cast<std::vector<Performed> *>(ctx)->push_back({frame, w.slot, w.collected});
}

TEST(FirmwareQueue, FlaggedSlotsGoOutAfterTheirDelayOldestCollectionFirst)
{
    host::WriteQueue q;
    std::vector<Performed> out;
    // Frame 0: slots 0 (delay 0), 1 (not flagged), 2 (delay 2). Frame 1:
    // slot 0 again (delay 0) and slot 2 (delay 1): both delayed writes fall
    // due in frame 2, the older collection's first.
    EXPECT_EQ(host::queue_collected(q, record({true, false, true}, {0, 0, 2}), 0), 2u);
    // Only slot 0 is due at once; slot 2 waits until frame 0 + 2 = 2.
    EXPECT_EQ(host::perform_due(q, 0, note, &out), 1u);
    EXPECT_EQ(host::queue_collected(q, record({true, false, true}, {0, 0, 1}), 1), 2u);
    EXPECT_EQ(host::perform_due(q, 1, note, &out), 1u);
    EXPECT_EQ(host::perform_due(q, 2, note, &out), 2u);
    EXPECT_EQ(q.count, 0u);
    // Rows are frame, slot, collected. The last two differ only in the collected frame, so they
    // are what pins the older collection going first.
    const std::vector<std::vector<int>> want = {{0, 0, 0}, {1, 0, 1}, {2, 2, 0}, {2, 2, 1}};
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(out[i].frame, want[i][0]) << i;
        EXPECT_EQ(static_cast<int>(out[i].slot), want[i][1]) << i;
        EXPECT_EQ(out[i].collected, want[i][2]) << i;
    }
}

TEST(FirmwareQueue, TheRecordGivesBusDeviceAndWidths)
{
    struct Case {
        uint32_t reg;
        uint32_t addr_bytes;
        uint32_t data;
        uint32_t data_bytes;
        std::vector<uint8_t> wire;
    };
    // The wire column is the register address, then the data, each with its most significant byte
    // first and cut or padded to its width.
    const Case cases[] = {
        {0x3e01, 2, 0x8c, 1, {0x3e, 0x01, 0x8c}},
        {0x3e01, 2, 0x18c, 1, {0x3e, 0x01, 0x8c}}, // one byte's worth of data
        {0x12, 1, 0xabcd, 2, {0x12, 0xab, 0xcd}},
        {0x11223344, 9, 0x55, 9, {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x55}}, // at most four bytes each
    };
    for (const Case &c : cases) {
        SnsRegsInfo rec = record({true}, {0}, 5);
        rec.slots[0].reg_addr = c.reg;
        rec.slots[0].addr_bytes = c.addr_bytes;
        rec.slots[0].data = c.data;
        rec.slots[0].data_bytes = c.data_bytes;
        // A fresh queue for each case, so writes[0] is the write of this case.
        host::WriteQueue q;
        ASSERT_EQ(host::queue_collected(q, rec, 0), 1u);
        EXPECT_EQ(q.writes[0].bus, 5u);
        // The record holds the device address in its 8-bit form; the queue keeps the 7-bit one,
        // 0x60 >> 1 = 0x30.
        EXPECT_EQ(q.writes[0].addr7, 0x30);
        // Eight bytes are enough because address and data are limited to four each, which the last
        // case reaches.
        uint8_t bytes[8];
        const size_t n = host::write_bytes(q.writes[0], bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), c.wire) << std::hex << c.reg;
    }
}

TEST(FirmwareQueue, AFilterRefusesSlotsAndAFullQueueCountsWhatItDrops)
{
    host::WriteQueue q;
    // Only even slots.
    auto even = [](void *, uint32_t slot, const SnsRegSlot &, int) { return slot % 2 == 0; };
    // Of slots 0 to 14 the filter lets 0, 2, ... 14 pass, which makes 8. The delay is irrelevant
    // here, as nothing is performed and the queue only grows.
    EXPECT_EQ(host::queue_collected(q, record(std::vector<bool>(15, true), std::vector<uint8_t>(15, 2)), 0, even), 8u);
    // A record that claims more slots than exist is read to 15 only.
    SnsRegsInfo big = record(std::vector<bool>(15, true), std::vector<uint8_t>(15, 2));
    big.reg_count = 1000;
    size_t queued = q.count;
    // Adds whole records while all 15 slots still fit, so that the next record is the one that
    // meets the limit, with 0 to 14 places left.
    while (queued + 15 <= host::kMaxQueuedWrites) {
        EXPECT_EQ(host::queue_collected(q, big, 0), 15u);
        queued += 15;
    }
    const size_t room = host::kMaxQueuedWrites - q.count;
    EXPECT_EQ(host::queue_collected(q, big, 0), room);
    EXPECT_EQ(q.count, host::kMaxQueuedWrites);
    // Only writes lost to the full queue count: with 5 places left, 10 would be dropped. The 7
    // slots the filter refused earlier are not in this number.
    EXPECT_EQ(q.dropped, 15u - room);
}

// ---- the capture of the standard streams ------------------------------------------

std::string taken(const host::Capture &c, host::CaptureStream s)
{
    std::string text;
    char buf[256];
    ssize_t n;
    // The length read so far is the next offset. A failing read ends the loop just as the end of
    // the data does, so the result is then the text up to that point.
    while ((n = host::capture_read(c, s, text.size(), buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// Descriptor fd's state: "closed", or the file it is (device and inode).
std::string identity(int fd)
{
    struct stat st;
    // Any failure of fstat is reported as closed. Equal strings mean the same file, not the same
    // descriptor number.
    if (fstat(fd, &st) != 0) {
        return "closed";
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(Capture, EachModeTakesWhatItSaysAndPutsTheStreamsBack)
{
    struct Case {
        const char *name;
        host::CaptureMode mode;
        const char *out;
        const char *err;
    };
    // In merged mode both streams read back the same text, in the order of writing; discard leaves
    // nothing to read on either.
    const Case cases[] = {
        {"separate", host::CaptureMode::Separate, "o1\no2\n", "e1\n"},
        {"merged", host::CaptureMode::Merged, "o1\ne1\no2\n", "o1\ne1\no2\n"},
        {"discard", host::CaptureMode::Discard, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out_before = identity(1);
        const std::string err_before = identity(2);
        host::Capture cap;
        ASSERT_TRUE(host::capture_begin(cap, c.mode));
        EXPECT_GT(cap.file[0], 2);
        EXPECT_GT(cap.file[1], 2);
        std::printf("o1\n");
        // The next write goes straight to descriptor 2, past stdio. Without this flush o1 could
        // still sit in the buffer and land after e1 in merged mode.
        std::fflush(stdout);
        (void)!write(2, "e1\n", 3);
        // No flush follows, so where stdout is fully buffered the expected o2 depends on
        // capture_end flushing before it puts descriptor 1 back.
        std::printf("o2\n");
        host::capture_end(cap);
        EXPECT_EQ(identity(1), out_before);
        EXPECT_EQ(identity(2), err_before);
        // The captured text is read after capture_end, when the streams are back, but before
        // capture_close.
        EXPECT_EQ(taken(cap, host::kCaptureOut), c.out);
        EXPECT_EQ(taken(cap, host::kCaptureErr), c.err);
        host::capture_close(cap);
    }
}

TEST(Capture, ClosedStreamsStayClosedAndTheCaptureTakesNoneOfThem)
{
    for (int closed_fd : {0, 1, 2}) {
        SCOPED_TRACE(closed_fd);
        std::fflush(stdout);
        // The copy is placed at 10 or above, so it does not occupy one of the low numbers whose
        // reuse is being tested.
        const int keep = fcntl(closed_fd, F_DUPFD_CLOEXEC, 10);
        ASSERT_GE(keep, 0);
        // A new descriptor takes the lowest free number, so from here a plain open would land on
        // closed_fd. The checks for numbers above 2 catch a capture that keeps such a one.
        close(closed_fd);
        host::Capture cap;
        const bool began = host::capture_begin(cap, host::CaptureMode::Separate);
        // Copied now because the checks run only after capture_close.
        const int files[2] = {cap.file[0], cap.file[1]};
        const int saved[2] = {cap.saved[0], cap.saved[1]};
        (void)!write(1, "x", 1);
        host::capture_end(cap);
        // Has to be asked before dup2 below opens the number again.
        const bool still_closed = fcntl(closed_fd, F_GETFD) < 0;
        const std::string got = taken(cap, host::kCaptureOut);
        host::capture_close(cap);
        // The descriptor comes back before the first assertion on the capture, since a failing
        // ASSERT returns at once and would leave it closed for the rest of the process.
        dup2(keep, closed_fd);
        close(keep);
        ASSERT_TRUE(began);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GT(files[i], 2);
            EXPECT_TRUE(saved[i] > 2 || saved[i] == -1) << saved[i];
        }
        EXPECT_TRUE(still_closed) << "descriptor " << closed_fd << " is closed again";
        EXPECT_EQ(got, "x");
    }
}

TEST(Capture, ReservingTheStandardDescriptorsFillsOnlyTheClosedOnes)
{
    std::fflush(stdout);
    // Whether descriptor 0 is open depends on how the test was started, so its state is recorded,
    // not assumed.
    const bool in_was_closed = fcntl(0, F_GETFD) < 0;
    const int keep = fcntl(1, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(keep, 0);
    const std::string err_before = identity(2);
    close(1);
    // All start as true, so the false expected for descriptor 2 has to be written by the call.
    bool closed[3] = {true, true, true};
    const bool ok = host::reserve_standard_descriptors(closed);
    // Taken while descriptor 1 is still the filler; the dup2 that follows replaces it.
    const std::string out_now = identity(1);
    dup2(keep, 1);
    close(keep);
    EXPECT_TRUE(ok);
    EXPECT_EQ(closed[0], in_was_closed);
    EXPECT_TRUE(closed[1]);
    EXPECT_FALSE(closed[2]);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(out_now, identity(null_fd)) << "1 on /dev/null";
    close(null_fd);
    EXPECT_EQ(identity(2), err_before);
}

} // namespace
