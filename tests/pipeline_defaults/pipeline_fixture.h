// Shared helpers of the image-pipeline default tests: a registered pipe in a
// chosen mode, records filled through the platform's callback tables, and
// little-endian reads of what the library hands out.
#ifndef VM415K_TEST_PIPELINE_FIXTURE_H
#define VM415K_TEST_PIPELINE_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/lib_fixture.h"

namespace pd {

// Bytes the tests put into a caller's buffer before a call, so that a byte the
// library should clear (or leave alone) cannot pass by accident.
constexpr uint8_t kStale = 0xA5;

inline uint32_t le(const uint8_t *p, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}
inline uint32_t le16(const void *base, size_t off) { return le(static_cast<const uint8_t *>(base) + off, 2); }
inline uint32_t le32(const void *base, size_t off) { return le(static_cast<const uint8_t *>(base) + off, 4); }
inline uint8_t byte_at(const void *base, size_t off) { return static_cast<const uint8_t *>(base)[off]; }

inline void put_le(std::vector<uint8_t> &img, size_t off, size_t bytes, uint64_t v)
{
    for (size_t i = 0; i < bytes; ++i) {
        img.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline void put_f32(std::vector<uint8_t> &img, size_t off, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_le(img, off, 4, bits);
}

// "110, 100, 40, 28 x3, 18 x7" -> the listed values, "v xN" standing for N entries.
std::vector<long long> values(const std::string &text);

// Offsets in a record or block where two images differ.
std::vector<size_t> differences(const uint8_t *a, const uint8_t *b, size_t n);

class PipelineTest : public vt::LibTest {
protected:
    // Registers the pipe and runs sensor_global_init (linear, image mode 1).
    void linear_pipe(int32_t pipe);
    // As linear_pipe, then 2-to-1 line WDR and its 1080p30 image mode (2).
    void wdr_pipe(int32_t pipe);

    // The record as cmos_get_isp_default leaves it in a stale buffer; the
    // call must succeed without printing anything.
    IspSnsDefault isp_default(int32_t pipe);
    AwbSnsDefault awb_default(int32_t pipe);
};

} // namespace pd

#endif
