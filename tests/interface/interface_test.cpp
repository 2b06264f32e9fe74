// What the shipped libsns_vm415k.so presents to a camera process, read from
// the file itself.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/interface/elf_image.h"

namespace {

// The set is compared whole with the dynamic symbols the library defines, so a missing name and an
// extra one both fail. A new export has to be added here as well.
const std::set<std::string> kExportedNames = {
    "stSnsVm415kObj",
    "g_pastVm415k",
    "g_aunVm415kBusInfo",
    "vm415k_i2c_addr",
    "vm415k_addr_byte",
    "vm415k_data_byte",
    "vm415k_i2c_init",
    "vm415k_i2c_exit",
    "vm415k_read_register",
    "vm415k_write_register",
    "vm415k_init",
    "vm415k_exit",
    "vm415k_linear_1080p30_init",
    "vm415k_wdr_1080p30_init",
    "vm415k_default_reg_init",
    "vm415k_standby",
    "vm415k_restart",
    "Dgain_mapping_realgain_to_sensorgain",
};

const std::set<std::string> kPlatformFunctions = {
    "ZV_API_ISP_SensorRegCallBack", "ZV_API_ISP_SensorUnRegCallBack",
    "ZV_API_AE_SensorRegCallBack",  "ZV_API_AE_SensorUnRegCallBack",
    "ZV_API_AWB_SensorRegCallBack", "ZV_API_AWB_SensorUnRegCallBack",
};

class SharedObject : public ::testing::Test {
protected:
    // The file is read once for the whole suite into a static member. SetUp then asserts ok before
    // each test, so an unreadable library fails with the reader's message instead of a string of
    // misleading comparisons against empty sets.
    static void SetUpTestSuite() { image_ = vt::read_elf(VM415K_SHIPPED_LIB_PATH); }
    void SetUp() override { ASSERT_TRUE(image_.ok) << image_.error; }
    static bool has_tag(uint64_t tag)
    {
        return std::find(image_.dynamic_tags.begin(), image_.dynamic_tags.end(), tag) != image_.dynamic_tags.end();
    }
    static vt::ElfImage image_;
};

vt::ElfImage SharedObject::image_;

TEST_F(SharedObject, ExportsExactlyTheInterfaceNames)
{
    EXPECT_EQ(image_.defined, kExportedNames);
}

TEST_F(SharedObject, LeavesThePlatformFunctionsToTheHost)
{
    for (const std::string &name : kPlatformFunctions) {
        EXPECT_TRUE(image_.undefined.count(name)) << name;
    }
}

TEST_F(SharedObject, UsesNoCxxRunTime)
{
    for (const std::string &name : image_.undefined) {
        // rfind with start position 0 can match only at the front of the name, so it returns 0
        // exactly when the name has the prefix. For example "_ZdlPv" gives 0 and fails, while
        // "memcpy" gives npos and passes.
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
        EXPECT_NE(name.rfind("__cxa_", 0), 0u) << name;
        EXPECT_NE(name.rfind("__gxx_", 0), 0u) << name;
        EXPECT_NE(name.rfind("_Unwind_", 0), 0u) << name;
    }
}

TEST_F(SharedObject, NeedsOnlyTheCLibrary)
{
    // Comparing vectors checks number and order too, so a second entry fails even when the C
    // library is still listed.
    EXPECT_EQ(image_.needed, std::vector<std::string>{"libc.so.6"});
}

TEST_F(SharedObject, HasASoname)
{
    EXPECT_EQ(image_.soname, "libsns_vm415k.so.1");
}

TEST_F(SharedObject, RunsNoCodeWhenLoadedOrUnloaded)
{
    EXPECT_FALSE(has_tag(DT_INIT));
    EXPECT_FALSE(has_tag(DT_INIT_ARRAY));
    EXPECT_FALSE(has_tag(DT_PREINIT_ARRAY));
    EXPECT_FALSE(has_tag(DT_FINI));
    EXPECT_FALSE(has_tag(DT_FINI_ARRAY));
    for (const std::string &s : image_.section_names) {
        EXPECT_NE(s, ".init_array");
        EXPECT_NE(s, ".ctors");
        EXPECT_NE(s, ".init");
    }
}

TEST_F(SharedObject, BindsEverySymbolAtLoadTime)
{
    // Either mark is enough: a linker may record immediate binding in DT_FLAGS, in DT_FLAGS_1 or
    // in both.
    EXPECT_TRUE((image_.flags & DF_BIND_NOW) != 0 || (image_.flags_1 & DF_1_NOW) != 0);
}

#if defined(__arm__)
TEST_F(SharedObject, IsBuiltForThe32BitArmTarget)
{
    EXPECT_TRUE(image_.is_32bit);
    EXPECT_EQ(image_.machine, EM_ARM);
}
#endif

// This test program provides none of the platform functions: the loader must
// refuse the library at once rather than fail later inside a registration.
TEST(Loading, FailsAtLoadTimeWithoutThePlatformFunctions)
{
    void *handle = dlopen(VM415K_SHIPPED_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    // The message is fetched only after a failed open and before any other dl call, which could
    // replace or clear it.
    const char *err = handle == nullptr ? dlerror() : nullptr;
    if (handle != nullptr) {
        dlclose(handle);
    }
    // The handle is closed before this point because a failing ASSERT leaves the test body at once
    // and would keep the library loaded for later tests.
    ASSERT_EQ(handle, nullptr);
    ASSERT_NE(err, nullptr);
    // Only the common prefix is matched, since the test does not depend on which of the platform
    // functions the loader reports first.
    EXPECT_NE(std::string(err).find("undefined symbol: ZV_API_"), std::string::npos) << err;
}

// Lazy binding asked for by the host does not postpone it either.
TEST(Loading, FailsEvenWhenTheHostAsksForLazyBinding)
{
    void *handle = dlopen(VM415K_SHIPPED_LIB_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) {
        dlclose(handle);
    }
    EXPECT_EQ(handle, nullptr);
}

} // namespace
