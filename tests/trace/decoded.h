// The decoder's tests' fixture: a text decoded in process, line by line as
// the program feeds it, keeping every row and transfer, the summary, and
// what the decoder settled on (mode, bus, registers it does not know).
#ifndef VM415K_TESTS_TRACE_DECODED_H
#define VM415K_TESTS_TRACE_DECODED_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/modes.h"
#include "tools/trace/decode.h"

namespace vmtrace_test {

using namespace vmtrace;

struct Decoded {
    bool ok = true;
    std::string why;
    long bad_line = 0; // the line refused, when !ok
    std::vector<Transfer> xfers;
    std::vector<Row> rows;
    Summary sum;
    vt::Mode mode = vt::kLinear;
    int bus = -1;
    bool ambiguous = false;
    std::vector<uint16_t> unknown;
};

inline void keep_transfer(void *ctx, const Transfer &x)
{
    static_cast<Decoded *>(ctx)->xfers.push_back(x);
}

inline void keep_row(void *ctx, const Row &r)
{
    static_cast<Decoded *>(ctx)->rows.push_back(r);
}

// Decodes up to the first line refused (ok false, why and bad_line set);
// the decode is finished either way.
inline Decoded decode(const std::string &text, const DecodeOptions &opt = {})
{
    Decoded out;
    Sink sink;
    sink.row = keep_row;
    sink.transfer = keep_transfer;
    sink.ctx = &out;
    Decoder *d = decoder_new(opt, sink);
    Feed feed;
    char why[kWhySize];
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        nl = nl == std::string::npos ? text.size() : nl;
        if (!feed_line(feed, d, text.data() + start, nl - start, why, sizeof why)) {
            out.ok = false;
            out.why = why;
            out.bad_line = feed.line_no;
            break;
        }
        start = nl + 1;
    }
    decoder_finish(d);
    out.sum = decoder_summary(d);
    out.mode = decoder_mode(d);
    out.bus = decoder_bus(d);
    out.ambiguous = decoder_ambiguous(d);
    constexpr unsigned kUnknownMax = 16;
    uint16_t addrs[kUnknownMax];
    unsigned long writes[kUnknownMax];
    const unsigned n = decoder_unknown_regs(d, addrs, writes, kUnknownMax);
    out.unknown.assign(addrs, addrs + (n < kUnknownMax ? n : kUnknownMax));
    decoder_free(d);
    return out;
}

} // namespace vmtrace_test

#endif
