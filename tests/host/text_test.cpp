// Text formatting of the host programs: the whole text at every length (the
// stack buffer's edge, a second pass beyond it), and the variable-argument
// form as its callers use it.
#include <gtest/gtest.h>

#include <string>

#include "host/text.h"

namespace {

std::string through_vfmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string through_vfmt(const char *f, ...)
{
    va_list args;
    va_start(args, f);
    std::string out = host::vfmt(f, args);
    va_end(args);
    return out;
}

TEST(Text, FormatsWholeAtEveryLengthAroundTheFirstPass)
{
    // Texts around the one-pass buffer (1024 bytes with its terminator): the
    // frame "<|42>" adds 5, so a body of 1018 is the longest one pass holds.
    for (size_t len : {size_t{0}, size_t{1}, size_t{1017}, size_t{1018}, size_t{1019}, size_t{1020}, size_t{70000}}) {
        const std::string body(len, 'x');
        const std::string got = host::fmt("<%s|%d>", body.c_str(), 42);
        EXPECT_EQ(got, "<" + body + "|42>") << len;
        EXPECT_EQ(through_vfmt("<%s|%d>", body.c_str(), 42), got) << len;
    }
}

TEST(Text, KeepsTheCallersConversions)
{
    EXPECT_EQ(host::fmt("%5.1f|%-4u|%03x|%s", 1083.52, 7u, 0x30u, "wdr"), "1083.5|7   |030|wdr");
    EXPECT_EQ(host::fmt("%s", ""), "");
}

} // namespace
