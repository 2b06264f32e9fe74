/*
 * Works out what value each register should hold after a series of writes, and judges what was
 * read back. expected_registers passes the sequence and then the record's slots through one
 * merging helper, so the last write to an address wins. The judging functions take a reading as
 * int32_t, where a negative number means the read failed.
 */
#include "tools/board_check/registers.h"

namespace bc {
namespace {

// Writes A=1, B=2, A=3 leave two entries, A=3 and B=2, in order of first appearance. Once out is
// full a new address is dropped, but known ones are still updated.
void note(ExpectedReg *out, size_t capacity, size_t &count, uint16_t addr, uint8_t value)
{
    for (size_t i = 0; i < count; ++i) {
        if (out[i].addr == addr) {
            out[i].value = value;
            return;
        }
    }
    if (count < capacity) {
        out[count++] = ExpectedReg{addr, value};
    }
}

} // namespace

size_t expected_registers(const vm415k::sensor::RegWrite *seq, size_t seq_len, const SnsRegsInfo *record,
                          ExpectedReg *out, size_t capacity)
{
    size_t count = 0;
    for (size_t i = 0; i < seq_len; ++i) {
        note(out, capacity, count, seq[i].addr, seq[i].value);
    }
    if (record != nullptr) {
        // Caps the count so a larger reg_count can't run past the slots in use.
        const uint32_t slots = record->reg_count < SNS_REG_SLOTS_USED ? record->reg_count : SNS_REG_SLOTS_USED;
        for (uint32_t s = 0; s < slots; ++s) {
            // Only the low 16 address bits and 8 data bits go out.
            note(out, capacity, count, static_cast<uint16_t>(record->slots[s].reg_addr),
                 static_cast<uint8_t>(record->slots[s].data));
        }
    }
    return count;
}

const char *self_changing_reason(uint16_t addr)
{
    for (const vm415k::sensor::SelfChangingReg &r : vm415k::sensor::kSelfChangingRegs) {
        if (r.addr == addr) {
            return r.why;
        }
    }
    return nullptr;
}

StartVerdict judge_start(bool start_written, int32_t after)
{
    if (after < 0) {
        return StartVerdict::ReadFailed;
    }
    if (!start_written) {
        return StartVerdict::NotStarted;
    }
    if (after == vm415k::sensor::kStreamingOn) {
        return StartVerdict::Streams;
    }
    return after == vm415k::sensor::kStreamingOff ? StartVerdict::Standby : StartVerdict::Neither;
}

// A self-changing register that still reads as written counts as Holds; the table is asked only on
// a mismatch.
RegVerdict judge_register(uint16_t addr, uint8_t written, int32_t read)
{
    if (read < 0) {
        return RegVerdict::ReadFailed;
    }
    if (read == written) {
        return RegVerdict::Holds;
    }
    return self_changing_reason(addr) != nullptr ? RegVerdict::SelfChanged : RegVerdict::Differs;
}

} // namespace bc
