/*
 * Prepares what the tuning-data tests compare: it expands compact number lists, locates differing
 * bytes, and brings a pipe into linear or WDR mode before its default records are fetched.
 * wdr_pipe starts with linear_pipe, so a pipe needs just one of the two calls. The record getters
 * come after that, and they treat a nonzero return or text on either captured stream as a test
 * failure.
 */
#include "tests/pipeline_defaults/pipeline_fixture.h"

#include <cctype>
#include <cstdlib>

namespace pd {

std::vector<long long> values(const std::string &text)
{
    std::vector<long long> out;
    size_t i = 0;
    auto skip = [&](const char *chars) {
        while (i < text.size() && std::strchr(chars, text[i]) != nullptr) {
            ++i;
        }
    };
    auto number = [&]() {
        size_t used = 0;
        const long long v = std::stoll(text.substr(i), &used);
        i += used;
        return v;
    };
    // For "28 x3" the pass reads 28, skips the blank, sees x and appends 28 three times. Text that
    // is no number makes stoll throw, so a mistyped list cannot loop forever.
    for (;;) {
        skip(" ,");
        if (i >= text.size()) {
            break;
        }
        const long long v = number();
        skip(" ");
        long long repeat = 1;
        if (i < text.size() && text[i] == 'x') {
            ++i;
            repeat = number();
        }
        out.insert(out.end(), static_cast<size_t>(repeat), v);
    }
    return out;
}

std::vector<size_t> differences(const uint8_t *a, const uint8_t *b, size_t n)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            out.push_back(i);
        }
    }
    return out;
}

void PipelineTest::linear_pipe(int32_t pipe)
{
    ASSERT_EQ(register_pipe(pipe), 0);
    isp(pipe).sensor_global_init(pipe);
}

void PipelineTest::wdr_pipe(int32_t pipe)
{
    linear_pipe(pipe);
    vt::Capture banner;
    ASSERT_EQ(isp(pipe).set_wdr_mode(pipe, 3), 0);
    SnsImageMode req{1920, 1080, 30.0f};
    ASSERT_EQ(isp(pipe).set_image_mode(pipe, &req), 0);
    banner.stop();
    // A zero return does not prove the switch, so the stored modes are read back.
    ASSERT_EQ(lib_.ctx[pipe]->wdr_mode, 3u);
    ASSERT_EQ(lib_.ctx[pipe]->image_mode, 2);
}

IspSnsDefault PipelineTest::isp_default(int32_t pipe)
{
    IspSnsDefault rec;
    std::memset(&rec, kStale, sizeof rec);
    vt::Capture cap;
    EXPECT_EQ(isp(pipe).get_isp_default(pipe, &rec), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(cap.out(), "");
    return rec;
}

AwbSnsDefault PipelineTest::awb_default(int32_t pipe)
{
    AwbSnsDefault rec;
    std::memset(&rec, kStale, sizeof rec);
    vt::Capture cap;
    EXPECT_EQ(awb(pipe).get_awb_default(pipe, &rec), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(cap.out(), "");
    return rec;
}

} // namespace pd
