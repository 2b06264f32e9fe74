// A logic analyzer's decode of the bus: sigrok-cli's i2c annotations and the
// Logic 2 I2C export, written here by their documented formats from the
// transfers of a kernel-form bring-up and frames, decode to the same
// transfers and rows; NACKs fail transfers as the kernel's drivers do; bad
// lines are refused with the line quoted; --samplerate's values.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/trace/decoded.h"
#include "tools/trace/capture.h"

namespace {

using namespace vmtrace;
using namespace vmtrace_test;

// Reads the whole file in one go. A file that can't be opened gives an empty string and no error
// here, so the caller has to check what it decoded, as SetUp does.
std::string fixture(const char *name)
{
    std::ifstream in(std::string(VM415K_TRACE_FIXTURES) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One sample lasts 1000 ns, which is where the tolerances in the comparisons below come from.
constexpr uint64_t kRate = 1000000; // samples per second of the made-up capture

// sigrok-cli's annotations of the transfers: every row of -A i2c, the bits
// left out (a row filter), with or without sample numbers. A transfer's
// first event is at the sample of its time.
std::string sigrok_text(const std::vector<Transfer> &xs, bool samples)
{
    std::string t;
    char line[96];
    for (const Transfer &x : xs) {
        // Whole samples only: 1234567 ns / 1000 gives sample 1234, which reads back as 1234000 ns.
        // The 567 ns lost stay within the 1000 ns that expect_same_transfers allows.
        uint64_t s = static_cast<uint64_t>(x.ts_ns) / (1000000000 / kRate);
        // Writes one event from sample s to s + len and moves s one past its end, so the numbers
        // within a transfer only rise. Only the first event's sample carries the transfer's time;
        // the lengths after it are made up.
        auto put = [&](uint64_t len, const char *what) {
            if (samples) {
                std::snprintf(line, sizeof line, "%" PRIu64 "-%" PRIu64 " i2c-1: %s\n", s, s + len, what);
            } else {
                std::snprintf(line, sizeof line, "i2c-1: %s\n", what);
            }
            t += line;
            s += len + 1;
        };
        for (unsigned m = 0; m < x.nmsgs; ++m) {
            const Msg &msg = x.msgs[m];
            // No Stop comes between the messages of one transfer. The repeated start is what keeps
            // a register address and the read after it together as one transfer of two messages.
            put(0, m == 0 ? "Start" : "Start repeat");
            char what[48];
            // The address is the 7-bit one, without the direction bit; the direction is told by
            // the word read or write in the annotation.
            std::snprintf(what, sizeof what, "Address %s: %02X", msg_is_read(msg) ? "read" : "write", msg.addr);
            put(7, what);
            put(1, msg_is_read(msg) ? "Read" : "Write");
            // The address is acknowledged in every case, so this text can stand only for transfers
            // that succeeded. A failed one in the input would come back as good and not match.
            put(1, "ACK");
            for (unsigned b = 0; b < msg.ndata; ++b) {
                std::snprintf(what, sizeof what, "Data %s: %02X", msg_is_read(msg) ? "read" : "write", msg.data[b]);
                put(8, what);
                // The master ends a read by not acknowledging its last byte. So a one-byte read
                // shows its byte followed by NACK, while each written byte is followed by ACK.
                put(1, msg_is_read(msg) && b + 1 == msg.ndata ? "NACK" : "ACK");
            }
        }
        put(0, "Stop");
    }
    return t;
}

// The Logic 2 export of the same: a row per start, address, byte and stop.
std::string logic2_text(const std::vector<Transfer> &xs, bool prefix_hex)
{
    // Eight columns. Rows of starts and stops leave the last four empty, which is why they end in
    // four commas: without one of them the row would have seven fields and be refused.
    std::string t = "name,type,start_time,duration,ack,address,read,data\n";
    char line[128];
    const char *hx = prefix_hex ? "0x" : "";
    for (const Transfer &x : xs) {
        // The export gives time in seconds. Nine decimals in the rows below keep it to the
        // nanosecond, so no sample rate is needed to decode it.
        double s = static_cast<double>(x.ts_ns) * 1e-9;
        for (unsigned m = 0; m < x.nmsgs; ++m) {
            const Msg &msg = x.msgs[m];
            // Each message starts again from the same s, so the rows of a second message repeat
            // the times of the first. What belongs together is therefore told by the order of the
            // rows and not by their times.
            std::snprintf(line, sizeof line, "\"I2C\",\"start\",%.9f,2.5e-06,,,,\n", s);
            t += line;
            std::snprintf(line, sizeof line, "\"I2C\",\"address\",%.9f,2.25e-05,true,%s%02x,%s,\n", s + 3e-6, hx,
                          msg.addr, msg_is_read(msg) ? "true" : "false");
            t += line;
            for (unsigned b = 0; b < msg.ndata; ++b) {
                // The same rule as in the sigrok form: the last byte of a read has ack false, and
                // this must not count as a failure.
                const bool last_read = msg_is_read(msg) && b + 1 == msg.ndata;
                // Bytes are 30 microseconds apart: the three of a register write fall at 30, 60
                // and 90 after the start, ahead of the stop row at 100.
                std::snprintf(line, sizeof line, "\"I2C\",\"data\",%.9f,2.25e-05,%s,,,%s%02x\n",
                              s + 30e-6 * (b + 1), last_read ? "false" : "true", hx, msg.data[b]);
                t += line;
            }
        }
        std::snprintf(line, sizeof line, "\"I2C\",\"stop\",%.9f,2.5e-06,,,,\n", s + 1e-4);
        t += line;
    }
    return t;
}

// Compares the transfers one by one; timed says whether the decoded side must have times. A failed
// ASSERT leaves only this function, so the calling test still goes on to its next comparison.
void expect_same_transfers(const Decoded &want, const Decoded &got, bool timed)
{
    ASSERT_EQ(got.xfers.size(), want.xfers.size());
    for (size_t i = 0; i < want.xfers.size(); ++i) {
        const Transfer &a = want.xfers[i];
        const Transfer &b = got.xfers[i];
        // Has to hold before the messages are indexed below, as the equal ndata has to before the
        // bytes are.
        ASSERT_EQ(b.nmsgs, a.nmsgs) << i;
        EXPECT_EQ(b.failed, a.failed) << i;
        EXPECT_EQ(b.has_ts, timed) << i;
        if (timed) {
            // Allows one sample at kRate, because the sigrok form cuts times down to whole
            // samples.
            EXPECT_NEAR(static_cast<double>(b.ts_ns), static_cast<double>(a.ts_ns), 1000.0) << i;
        }
        for (unsigned m = 0; m < a.nmsgs; ++m) {
            EXPECT_EQ(b.msgs[m].addr, a.msgs[m].addr) << i;
            EXPECT_EQ(b.msgs[m].flags, a.msgs[m].flags) << i;
            EXPECT_EQ(b.msgs[m].len, a.msgs[m].len) << i;
            ASSERT_EQ(b.msgs[m].ndata, a.msgs[m].ndata) << i;
            for (unsigned k = 0; k < a.msgs[m].ndata; ++k) {
                EXPECT_EQ(b.msgs[m].data[k], a.msgs[m].data[k]) << i << " byte " << k;
            }
        }
    }
}

// Compares what the decoder made of the transfers: the rows, the quantities in them and the
// totals. Equal transfers alone would not show that grouping into frames works the same from each
// form.
void expect_same_rows(const Decoded &want, const Decoded &got)
{
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (size_t i = 0; i < want.rows.size(); ++i) {
        const Row &a = want.rows[i];
        const Row &b = got.rows[i];
        EXPECT_EQ(b.phase, a.phase) << i;
        EXPECT_EQ(b.frame, a.frame) << i;
        EXPECT_EQ(b.writes, a.writes) << i;
        EXPECT_EQ(b.written, a.written) << i;
        // In seconds, so two samples at kRate.
        EXPECT_NEAR(b.t_start, a.t_start, 2e-6) << i;
        for (int q = 0; q < sns::kQuantityCount; ++q) {
            const auto id = static_cast<sns::QuantityId>(q);
            // Whether a quantity is present is compared first. The value is looked at only where
            // the wanted row has one, and then exactly, unlike the times.
            EXPECT_EQ(has(b.v, id), has(a.v, id)) << i << " quantity " << q;
            if (has(a.v, id)) {
                EXPECT_EQ(b.v.value[q], a.v.value[q]) << i << " quantity " << q;
            }
        }
    }
    for (int c = 0; c < kCheckCount; ++c) {
        EXPECT_EQ(got.sum.checks[c], want.sum.checks[c]) << "check " << c;
    }
    EXPECT_EQ(got.sum.writes, want.sum.writes);
    EXPECT_EQ(got.sum.power_ons, want.sum.power_ons);
}

class AnalyzerForms : public ::testing::Test {
protected:
    // Runs before each test of the class and decodes the kernel form that the other forms are
    // measured against. A fatal failure here keeps the test body from running, so no test compares
    // with a broken reference.
    void SetUp() override
    {
        kernel_ = decode(fixture("linear_bringup.trace"));
        ASSERT_TRUE(kernel_.ok) << kernel_.why;
        // Without frames and a power-on in the reference the comparisons would have little or
        // nothing to compare and would still pass.
        ASSERT_GT(kernel_.sum.frames, 2u) << "the fixture holds a bring-up and frames";
        ASSERT_GT(kernel_.sum.power_ons, 0u);
    }
    Decoded kernel_;
};

TEST_F(AnalyzerForms, SigrokWithSamplesAtItsRateDecodesAsTheKernelForm)
{
    DecodeOptions opt;
    // Must be the rate the text was written with; another one would stretch or shrink all the
    // times.
    opt.samplerate = kRate;
    const Decoded got = decode(sigrok_text(kernel_.xfers, true), opt);
    ASSERT_TRUE(got.ok) << got.why;
    expect_same_transfers(kernel_, got, true);
    expect_same_rows(kernel_, got);
}

TEST_F(AnalyzerForms, Logic2ExportDecodesAsTheKernelForm)
{
    // Addresses and data bytes may be written as 0x30 or as 30, and both must decode alike.
    for (bool hex_prefix : {true, false}) {
        const Decoded got = decode(logic2_text(kernel_.xfers, hex_prefix));
        ASSERT_TRUE(got.ok) << got.why;
        expect_same_transfers(kernel_, got, true);
        expect_same_rows(kernel_, got);
    }
}

// Without a rate, or without sample numbers, nothing says when: the same
// transfers, untimed (frames numbered in order, no time span).
TEST_F(AnalyzerForms, SigrokWithoutRateOrSamplesIsUntimed)
{
    // With true the text has sample numbers but decode gets no rate, with false it has no numbers
    // at all; both have to come out untimed.
    for (bool samples : {true, false}) {
        const Decoded got = decode(sigrok_text(kernel_.xfers, samples));
        ASSERT_TRUE(got.ok) << got.why;
        expect_same_transfers(kernel_, got, false);
        EXPECT_FALSE(got.sum.has_time) << samples;
        // Only the number of writes is compared here and not the rows, whose start times and
        // frames depend on the time that is missing.
        EXPECT_EQ(got.sum.writes, kernel_.sum.writes);
    }
}

// A register read as I2C_RDWR sends it, and the NACKs.
TEST(AnalyzerDecode, CombinedReadAndNacks)
{
    // Three transfers, each closed by a Stop. The first writes the register number 30 1A (0x301A)
    // and reads 0x5C from it after a repeated start.
    const std::string text = "i2c-1: Start\ni2c-1: Address write: 30\ni2c-1: ACK\ni2c-1: Data write: 30\n"
                             "i2c-1: ACK\ni2c-1: Data write: 1A\ni2c-1: ACK\ni2c-1: Repeat start\n" // either wording
                             "i2c-1: Address read: 30\ni2c-1: ACK\ni2c-1: Data read: 5C\ni2c-1: NACK\ni2c-1: Stop\n"
                             // no device answered
                             "i2c-1: Start\ni2c-1: Address write: 30\ni2c-1: NACK\ni2c-1: Stop\n"
                             // the sensor refused the second byte of a write
                             "i2c-1: Start\ni2c-1: Address write: 30\ni2c-1: ACK\ni2c-1: Data write: 01\n"
                             "i2c-1: ACK\ni2c-1: Data write: 00\ni2c-1: NACK\ni2c-1: Stop\n";
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.xfers.size(), 3u);
    const Transfer &rd = d.xfers[0];
    ASSERT_EQ(rd.nmsgs, 2u);
    EXPECT_FALSE(rd.failed) << "the master's NACK ends a read";
    EXPECT_EQ(rd.msgs[0].len, 2u);
    EXPECT_TRUE(msg_is_read(rd.msgs[1]));
    EXPECT_EQ(rd.msgs[1].data[0], 0x5c);
    EXPECT_EQ(d.sum.reads, 1u);
    EXPECT_TRUE(d.xfers[1].failed);
    // The results are negative errno values as in the kernel: a NACK on the address gives -ENXIO
    // (-6), a NACK on a data byte gives -EIO (-5).
    EXPECT_EQ(d.xfers[1].ret, -6);
    EXPECT_TRUE(d.xfers[2].failed);
    EXPECT_EQ(d.xfers[2].ret, -5);
    EXPECT_EQ(d.sum.failed, 2u);
    EXPECT_EQ(d.sum.checks[static_cast<int>(Check::Failed)], 2u);
}

// Without time, a refusal on the address shows no register to order it by:
// it stays in the burst under way, which says so once, however many.
TEST(AnalyzerDecode, UntimedRefusalsWithoutRegisterAreSaidOnce)
{
    // One complete, acknowledged register write: device address 30, then register high, register
    // low and value, all as hex text.
    auto write = [](const char *hi, const char *lo, const char *value) {
        return std::string("i2c-1: Start\ni2c-1: Address write: 30\ni2c-1: ACK\ni2c-1: Data write: ") + hi +
               "\ni2c-1: ACK\ni2c-1: Data write: " + lo + "\ni2c-1: ACK\ni2c-1: Data write: " + value +
               "\ni2c-1: ACK\ni2c-1: Stop\n";
    };
    const std::string nack = "i2c-1: Start\ni2c-1: Address write: 30\ni2c-1: NACK\ni2c-1: Stop\n";
    // In order: a write to 0x0100, one to 0x3E01, two refusals on the address and 0x3E01 again.
    // The refusals must join the first 0x3E01 write in the second row, and the repeated register
    // must open the third.
    const Decoded d = decode(write("01", "00", "01") + write("3E", "01", "8C") + nack + nack + write("3E", "01", "90"));
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.rows.size(), 3u);
    const Row &r = d.rows[1];
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(r.writes, 1u);
    const char *said = "a failed transfer that shows no register: without time, its frame is not known";
    const char *first = std::strstr(r.notes, said);
    // Fatal, because the next line searches on from first + 1, which needs a valid pointer.
    ASSERT_NE(first, nullptr) << r.notes;
    EXPECT_EQ(std::strstr(first + 1, said), nullptr) << "said twice: " << r.notes;
    EXPECT_EQ(d.rows[2].writes, 1u) << "the write after the refusals goes back in the order: the next frame";
    EXPECT_EQ(std::strstr(d.rows[2].notes, said), nullptr);
}

// The single-bit row and the direction row carry nothing: skipped; a
// transfer whose stop the capture never saw ends with the capture.
TEST(AnalyzerDecode, BitsSkippedAndTransferEndsWithCapture)
{
    std::string text = "5-5 i2c-1: Start\n";
    // Seven rows for the seven bits of the address, all with the same sample numbers; they must
    // leave no trace in the transfer.
    for (int b = 0; b < 7; ++b) {
        text += "6-7 i2c-1: 0\n";
    }
    text += "7-15 i2c-1: Address write: 30\n15-16 i2c-1: Write\n16-17 i2c-1: ACK\n";
    // The bytes 01 00 01 are register 0x0100 and the value 1, so they count as one register write.
    // No Stop is added: the end of the text has to close the transfer.
    for (const char *byte : {"01", "00", "01"}) {
        text += std::string("17-25 i2c-1: Data write: ") + byte + "\n25-26 i2c-1: ACK\n";
    }
    const Decoded d = decode(text);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.xfers.size(), 1u);
    EXPECT_EQ(d.xfers[0].msgs[0].len, 3u);
    EXPECT_TRUE(d.xfers[0].has_tick) << "sample numbers without a rate order, they are no time";
    EXPECT_FALSE(d.xfers[0].has_ts);
    EXPECT_EQ(d.sum.writes, 1u);
}

struct BadLine {
    const char *text;   // the capture, the last line the bad one
    const char *cause;  // in the refusal
};

TEST(AnalyzerDecode, MalformedLinesRefusedWithTheLineQuoted)
{
    // Many cases sit just past a limit: address 80 is one above the highest 7-bit address 7F, and
    // data 100 or 0x1ff no longer fits in a byte. The rows ending in too few commas or with an
    // unclosed quote no longer split into eight fields.
    const BadLine cases[] = {
        {"i2c-1: Start\ni2c-1: Address write: 3\"0", "a malformed address"},
        {"i2c-1: Start\ni2c-1: Address write: 80", "a malformed address"},
        {"i2c-1: Start\ni2c-1: Data write: 1G", "a malformed data byte"},
        {"i2c-1: Start\ni2c-1: Data write: 100", "a malformed data byte"},
        {"i2c-1: Start\ni2c-1: Data writ: 10", "an unknown annotation"},
        {"i2c-1: Start\nuart-1: 41", "not a line of sigrok-cli's i2c annotations"},
        {"10-20 i2c-1: Start\n30-20 i2c-1: Address write: 30", "an event that ends before it starts"},
        {"10-20 i2c-1: Start\n30-x i2c-1: Stop", "not a line of sigrok-cli's i2c annotations"},
        // The rows of bits, most of a capture, are read as closely as the rest.
        {"10-20 i2c-1: Start\n30-x i2c-1: 0", "not a line of sigrok-cli's i2c annotations"},
        {"10-20 i2c-1: Start\n1234567890123456789-1234567890123456789 i2c-1: 1",
         "not a line of sigrok-cli's i2c annotations"},
        {"10-20 i2c-1: Start\n30-40 i2c-: 1", "not a line of sigrok-cli's i2c annotations"},
        {"10-20 i2c-1: Start\n30-40 i2c-1: 2", "an unknown annotation"},
        {"10-20 i2c-1: Start\n30-40 i2c-1: 01", "an unknown annotation"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"address\",0.1,0.1,yes,0x30,false,",
         "a malformed ack"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"address\",0.1,0.1,true,0x80,false,",
         "a malformed address"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"data\",0.1,0.1,true,,,0x1ff",
         "a malformed data byte"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"start\",-1,0.1,,,,", "start_time"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"start\",0.1s,0.1,,,,", "start_time"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"frame\",0.1,0.1,,,,", "an unknown type"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C\",\"start\",0.1,0.1,,,", "not 8 fields"},
        {"name,type,start_time,duration,ack,address,read,data\n\"I2C,\"start\",0.1,0.1,,,,", "not 8 fields"},
        {"name,type,start_time,duration,ack,address,read,data,extra", "a header of other columns"},
    };
    for (const BadLine &c : cases) {
        const std::string text = c.text;
        const Decoded d = decode(text);
        // Fatal, since the checks below read the reason for a refusal and mean nothing for a
        // capture that was accepted.
        ASSERT_FALSE(d.ok) << text;
        // The text after the last newline, or all of it when there is none, as in the case that is
        // only a header.
        const std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        EXPECT_NE(d.why.find(c.cause), std::string::npos) << d.why;
        std::string quoted;
        for (char ch : last) {
            quoted += ch;
        }
        // The refusal must hold an opening quote and then the first 20 characters of the line as
        // they stand, including the double quotes of an export row.
        EXPECT_NE(d.why.find("\"" + quoted.substr(0, 20)), std::string::npos) << d.why;
        // Lines are numbered from 1, so the bad last line is the number of newlines plus one: 2
        // for a text with one newline, 1 for the lone header.
        EXPECT_EQ(d.bad_line, static_cast<long>(std::count(text.begin(), text.end(), '\n') + 1)) << text;
    }
}

TEST(AnalyzerDecode, SampleRates)
{
    struct Good {
        const char *text;
        uint64_t hz;
    };
    // A fraction is fine as long as the suffix makes it whole hertz: 1.5M is 1500000 and 12.5k is
    // 12500. 2G and 100G do not fit a signed 32-bit number.
    const Good good[] = {{"24M", 24000000}, {"500k", 500000}, {"1.5M", 1500000}, {"24000000", 24000000},
                         {"1", 1},          {"2G", 2000000000}, {"100G", 100000000000ULL}, {"12.5k", 12500}};
    for (const Good &g : good) {
        uint64_t hz = 0;
        EXPECT_TRUE(parse_samplerate(g.text, hz)) << g.text;
        EXPECT_EQ(hz, g.hz) << g.text;
    }
    // The suffix is case-sensitive, so 24m is refused where 24M is taken. Nothing may follow it, a
    // fraction without a suffix is refused, and 200G is too high although 100G is accepted.
    const char *bad[] = {"", "0", "-24M", "24m", "24 M", "M", "1.5", "24MHz", "1e6", ".5M", "200G", "24M1", "0x10",
                         "0.5"};
    for (const char *b : bad) {
        // Starts at a value that no case stands for, to show that a refused text leaves the
        // caller's variable unchanged.
        uint64_t hz = 7;
        EXPECT_FALSE(parse_samplerate(b, hz)) << b;
        EXPECT_EQ(hz, 7u) << b;
    }
}

// A sample at a high rate far into a capture keeps its nanoseconds.
TEST(AnalyzerDecode, SampleTimesAtTheRate)
{
    DecodeOptions opt;
    opt.samplerate = 24000000;
    // Only the Start row sets the time; the later rows are at sample 1, far before it, and are
    // still accepted as part of the transfer.
    const Decoded d = decode("86400000000012-86400000000012 i2c-1: Start\n1-1 i2c-1: Address write: 30\n"
                             "1-1 i2c-1: ACK\n1-1 i2c-1: Data write: 01\n1-1 i2c-1: Stop\n",
                             opt);
    ASSERT_TRUE(d.ok) << d.why;
    ASSERT_EQ(d.xfers.size(), 1u);
    // 86400000000012 samples at 24 MHz are 3600000 s and 12 samples, and 12 / 24000000 s is 500
    // ns. Multiplying the sample number by 1000000000 first would give about 8.6e22, far more than
    // 64 bits hold, so seconds and remainder can't simply be scaled in one step.
    EXPECT_EQ(d.xfers[0].ts_ns, 3600000000000500LL);
}

} // namespace
