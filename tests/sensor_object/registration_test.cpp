// Registration of pipes with the platform, and the host's per-pipe values.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "tests/common/lib_fixture.h"

namespace {

using sim::PlatformFn;
using vt::Capture;

class Registration : public vt::LibTest {};

TEST_F(Registration, HandsThreeTablesToThePlatformInOrder)
{
    ASSERT_EQ(register_pipe(2), 0);
    const auto &calls = sim::platform_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].fn, PlatformFn::IspReg);
    EXPECT_EQ(calls[1].fn, PlatformFn::AeReg);
    EXPECT_EQ(calls[2].fn, PlatformFn::AwbReg);
    for (const auto &c : calls) {
        EXPECT_EQ(c.pipe, 2);
        EXPECT_EQ(c.sensor_id, 52030u);
    }
    EXPECT_EQ(calls[1].lib, vt::ae_lib());
    EXPECT_EQ(calls[2].lib, vt::awb_lib());
    ASSERT_NE(lib_.ctx[2], nullptr);
    const auto &t = sim::platform_pipe(2);
    // Every ISP and AE entry is filled; the AWB table's second entry is empty.
    const void *const *isp_entries = reinterpret_cast<const void *const *>(&t.isp_cb);
    // Walks the callback structure as an array of pointers, so an entry added later is covered
    // without touching the test. This holds only while the structure contains nothing but
    // pointers.
    for (size_t i = 0; i < sizeof t.isp_cb / sizeof(void *); ++i) {
        EXPECT_NE(isp_entries[i], nullptr) << "ISP slot " << i;
    }
    const void *const *ae_entries = reinterpret_cast<const void *const *>(&t.ae_cb);
    for (size_t i = 0; i < sizeof t.ae_cb / sizeof(void *); ++i) {
        EXPECT_NE(ae_entries[i], nullptr) << "AE slot " << i;
    }
    EXPECT_NE(t.awb_cb.get_awb_default, nullptr);
    EXPECT_EQ(t.awb_cb.reserved_1, nullptr);
}
}

namespace {

using sim::PlatformFn;
using vt::Capture;
using vt::diag;
using vt::null_diag;

class RegistrationFailure : public vt::LibTest {};

TEST_F(RegistrationFailure, NullLibraryHandlesAreRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        bool ae_null;
        bool awb_null;
        int line;
    };
    // With both handles null the AE check answers (1090), which fixes the order of the two checks.
    for (const Case c : {Case{true, false, 1090}, Case{false, true, 1091}, Case{true, true, 1090}}) {
        Capture cap;
        int32_t status = lib_.obj->register_callback(1, c.ae_null ? nullptr : vt::ae_lib(),
                                                     c.awb_null ? nullptr : vt::awb_lib());
        cap.stop();
        EXPECT_EQ(status, SNS_ERR_NULL_PTR);
        EXPECT_EQ(cap.err(), null_diag("sensor_register_callback", c.line));
        EXPECT_EQ(lib_.ctx[1], nullptr);
        EXPECT_TRUE(sim::platform_calls().empty());
    }
}

TEST_F(RegistrationFailure, NullHandleLeavesAnExistingStateRecordUntouched)
{
    setup_pipe(0);
    SnsCtx *before = lib_.ctx[0];
    // A successful registration zeroes the record, so saved non-zero values that are still there
    // show that the handle checks come before the zeroing.
    const uint32_t full_lines = before->full_lines;
    Capture cap;
    EXPECT_EQ(lib_.obj->register_callback(0, nullptr, vt::awb_lib()), SNS_ERR_NULL_PTR);
    EXPECT_EQ(lib_.ctx[0], before);
    EXPECT_EQ(before->full_lines, full_lines);
    EXPECT_EQ(before->image_mode, 1);
}

// One case for either direction, registering or withdrawing. calls_made includes the failing call
// itself: an AE failure gives 2, the ISP call that worked and the AE call that did not.
struct PlatformFailureCase {
    PlatformFn failing;
    int line;
    size_t calls_made;
    const char *text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlatformFailureCase &c, std::ostream *os)
{
    *os << sim::platform_fn_name(c.failing);
}

class RegisterCallFails : public vt::LibTest, public ::testing::WithParamInterface<PlatformFailureCase> {};

TEST_P(RegisterCallFails, ReturnsTheStatusAndKeepsTheZeroedRecordPublished)
{
    const PlatformFailureCase &c = GetParam();
    // An arbitrary non-zero status, used to show that the platform's own value is returned and not
    // a generic error code.
    sim::platform_fail(c.failing, 0x1234);
    Capture cap;
    int32_t status = register_pipe(3);
    cap.stop();
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(cap.err(), diag("sensor_register_callback", c.line, c.text));
    EXPECT_EQ(cap.out(), "");
    // The count also rules out a rollback. When the AE call fails, the log holds two entries, so
    // the ISP table registered just before is not withdrawn.
    EXPECT_EQ(sim::platform_calls().size(), c.calls_made);
    ASSERT_NE(lib_.ctx[3], nullptr);
    const auto *bytes = reinterpret_cast<const uint8_t *>(lib_.ctx[3]);
    // The record is allocated, zeroed and published before the first platform call, and a failure
    // does not take it back. Its fields stay zero because sensor_global_init has not run.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(SnsCtx), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegisterCallFails,
    ::testing::Values(PlatformFailureCase{PlatformFn::IspReg, 1102, 1, "sensor register callback function failed!\n"},
                      PlatformFailureCase{PlatformFn::AeReg, 1109, 2,
                                          "sensor register callback function to ae lib failed!\n"},
                      PlatformFailureCase{PlatformFn::AwbReg, 1116, 3,
                                          "sensor register callback function to awb lib failed!\n"}));

class UnregisterCallFails : public vt::LibTest, public ::testing::WithParamInterface<PlatformFailureCase> {};

TEST_P(UnregisterCallFails, StopsThereAndKeepsTheStateRecord)
{
    const PlatformFailureCase &c = GetParam();
    ASSERT_EQ(register_pipe(1), 0);
    SnsCtx *ctx = lib_.ctx[1];
    // Drops the three calls logged by the registration, so that the count below covers the
    // withdrawal alone.
    sim::platform_reset();
    sim::platform_fail(c.failing, -7);
    Capture cap;
    int32_t status = lib_.obj->unregister_callback(1, vt::ae_lib(), vt::awb_lib());
    cap.stop();
    EXPECT_EQ(status, -7);
    EXPECT_EQ(cap.err(), diag("sensor_unregister_callback", c.line, c.text));
    ASSERT_EQ(sim::platform_calls().size(), c.calls_made);
    for (const auto &call : sim::platform_calls()) {
        EXPECT_EQ(call.sensor_id, 52030u);
        EXPECT_EQ(call.pipe, 1);
    }
    // The record is released only after all three withdrawals succeed, so any failure leaves the
    // same pointer in the table.
    EXPECT_EQ(lib_.ctx[1], ctx);
}

// Withdrawal follows the same order as registration: ISP, then AE, then AWB. Reordering the
// library's calls would change both the counts and the diagnostics.
INSTANTIATE_TEST_SUITE_P(
    Table, UnregisterCallFails,
    ::testing::Values(
        PlatformFailureCase{PlatformFn::IspUnreg, 1132, 1, "sensor unregister callback function failed!\n"},
        PlatformFailureCase{PlatformFn::AeUnreg, 1138, 2, "sensor unregister callback function to ae lib failed!\n"},
        PlatformFailureCase{PlatformFn::AwbUnreg, 1144, 3,
                            "sensor unregister callback function to awb lib failed!\n"}));

TEST_F(RegistrationFailure, UnregisterRefusesNullHandles)
{
    // The pipe is registered first so that there is a record to lose. After the log is emptied, an
    // empty log at the end means neither refused call reached the platform.
    ASSERT_EQ(register_pipe(0), 0);
    sim::platform_reset();
    Capture cap;
    EXPECT_EQ(lib_.obj->unregister_callback(0, nullptr, vt::awb_lib()), SNS_ERR_NULL_PTR);
    EXPECT_EQ(lib_.obj->unregister_callback(0, vt::ae_lib(), nullptr), SNS_ERR_NULL_PTR);
    cap.stop();
    EXPECT_EQ(cap.err(), null_diag("sensor_unregister_callback", 1127) +
                             null_diag("sensor_unregister_callback", 1128));
    EXPECT_TRUE(sim::platform_calls().empty());
    EXPECT_NE(lib_.ctx[0], nullptr);
}

class Lifecycle : public vt::LibTest {};

TEST_F(Lifecycle, RegisteringAgainReusesAndZeroesTheSameRecord)
{
    setup_pipe(2);
    SnsCtx *first = lib_.ctx[2];
    // Confirms that the record holds live values before the second registration. Without this, the
    // zeros below would prove nothing.
    ASSERT_EQ(first->full_lines, 2250u);
    sim::platform_reset();
    ASSERT_EQ(register_pipe(2), 0);
    EXPECT_EQ(lib_.ctx[2], first);
    // Registration only zeroes. The defaults, 2250 lines and image mode 1, come back when
    // sensor_global_init runs again.
    EXPECT_EQ(first->full_lines, 0u);
    EXPECT_EQ(first->image_mode, 0);
    EXPECT_EQ(sim::platform_calls().size(), 3u);
}

TEST_F(Lifecycle, UnregisterWithdrawsTheTablesInOrderAndFreesTheRecord)
{
    ASSERT_EQ(register_pipe(1), 0);
    sim::platform_reset();
    Capture cap;
    EXPECT_EQ(lib_.obj->unregister_callback(1, vt::ae_lib(), vt::awb_lib()), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    const auto &calls = sim::platform_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].fn, PlatformFn::IspUnreg);
    EXPECT_EQ(calls[1].fn, PlatformFn::AeUnreg);
    EXPECT_EQ(calls[1].lib, vt::ae_lib());
    EXPECT_EQ(calls[2].fn, PlatformFn::AwbUnreg);
    EXPECT_EQ(calls[2].lib, vt::awb_lib());
    EXPECT_EQ(lib_.ctx[1], nullptr);
    // An unregistered pipe can be unregistered again: the platform decides.
    EXPECT_EQ(lib_.obj->unregister_callback(1, vt::ae_lib(), vt::awb_lib()), 0);
}

TEST_F(Lifecycle, TheSensorObjectHasItsNineSlotsWithSlotFiveEmpty)
{
    EXPECT_NE(lib_.obj->register_callback, nullptr);
    EXPECT_NE(lib_.obj->unregister_callback, nullptr);
    EXPECT_NE(lib_.obj->set_bus_info, nullptr);
    // These slots, and the two register access slots below, must be the very functions lib_ holds
    // under the same names. The remaining filled slots are checked for presence only.
    EXPECT_EQ(lib_.obj->standby, lib_.standby);
    EXPECT_EQ(lib_.obj->restart, lib_.restart);
    EXPECT_EQ(lib_.obj->reserved_5, nullptr);
    EXPECT_EQ(lib_.obj->write_register, lib_.write_register);
    EXPECT_EQ(lib_.obj->read_register, lib_.read_register);
    EXPECT_NE(lib_.obj->set_init, nullptr);
}

class HostValues : public vt::LibTest {};

TEST_F(HostValues, BusNumbersStartAtZeroAndTwoFiftyFiveAndTakeTheLowestByte)
{
    EXPECT_EQ(lib_.bus[0].i2c_dev, 0);
    EXPECT_EQ(lib_.bus[1].i2c_dev, 255);
    EXPECT_EQ(lib_.bus[2].i2c_dev, 255);
    EXPECT_EQ(lib_.bus[3].i2c_dev, 255);
    Capture cap;
    // No pipe is registered here, so the bus table works without a state record. 257 is 0x101 and
    // keeps 1; 0xabcd07 keeps 7. Pipe 1 is left alone and must still read 255 afterwards.
    EXPECT_EQ(lib_.obj->set_bus_info(2, 257), 0);
    EXPECT_EQ(lib_.obj->set_bus_info(0, 0xabcd07), 0);
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(lib_.bus[2].i2c_dev, 1);
    EXPECT_EQ(lib_.bus[0].i2c_dev, 7);
    EXPECT_EQ(lib_.bus[1].i2c_dev, 255);
}

TEST_F(HostValues, TheCollectedRecordCarriesThePipesBus)
{
    // The bus is set before registration and has to survive it. Pipe 1 never gets one, so its
    // collected record shows the load-time 255.
    EXPECT_EQ(lib_.obj->set_bus_info(3, 6), 0);
    setup_pipe(3);
    setup_pipe(1);
    EXPECT_EQ(collect(3, 0).i2c_bus, 6);
    EXPECT_EQ(collect(1, 0).i2c_bus, 255);
}

TEST_F(HostValues, SetInitNeedsARecordButNoRegistration)
{
    Capture cap;
    EXPECT_EQ(lib_.obj->set_init(0, nullptr), SNS_ERR_NULL_PTR);
    cap.stop();
    EXPECT_EQ(cap.err(), null_diag("sensor_set_init", 1155));
    SnsInitAttr attr;
    // The content does not matter for acceptance, so the bytes are plain filler. Pipe 2 has not
    // been registered, and the call still returns 0.
    std::memset(&attr, 0xee, sizeof attr);
    EXPECT_EQ(lib_.obj->set_init(2, &attr), 0);
}

TEST_F(HostValues, OutOfRangePipesAreRefusedWithoutTouchingAnyTable)
{
    // The arguments other than the pipe are valid on purpose. The null checks come before the
    // range check, so a null attribute or handle would hide the refusal being tested.
    SnsInitAttr attr{};
    // Valid pipes are 0 to 3, so -1 and 4 are the nearest values outside on either side. The other
    // two are far enough away that an unchecked index would miss the tables altogether.
    for (int32_t pipe : {-1, 4, 1000, INT32_MIN}) {
        Capture cap;
        EXPECT_EQ(lib_.obj->set_bus_info(pipe, 9), -1);
        EXPECT_EQ(lib_.obj->set_init(pipe, &attr), -1);
        EXPECT_EQ(register_pipe(pipe), -1);
        EXPECT_EQ(lib_.obj->unregister_callback(pipe, vt::ae_lib(), vt::awb_lib()), -1);
        cap.stop();
        const std::string text = "Invalid pipe " + std::to_string(pipe) + "!\n";
        EXPECT_EQ(cap.err(), diag("sensor_set_bus_info", 1150, text) + diag("sensor_set_init", 1157, text) +
                                 diag("sensor_register_callback", 1093, text) +
                                 diag("sensor_unregister_callback", 1130, text));
    }
    EXPECT_TRUE(sim::platform_calls().empty());
    // Looks at the tables after all refusals, so that a stray write made by an earlier value in
    // the loop is noticed too.
    for (int32_t pipe = 0; pipe < SNS_PIPE_COUNT; ++pipe) {
        EXPECT_EQ(lib_.ctx[pipe], nullptr);
    }
    EXPECT_EQ(lib_.bus[0].i2c_dev, 0);
    EXPECT_EQ(lib_.bus[3].i2c_dev, 255);
}

TEST_F(HostValues, ReloadingTheLibraryRestoresItsLoadTimeTables)
{
    // The fixture's isolation rests on this: a reload starts from load values.
    ASSERT_EQ(lib_.obj->set_bus_info(1, 42), 0);
    // Both tables are moved off their load values before the reload. Otherwise the checks after it
    // could not tell a fresh library from an unchanged one.
    ASSERT_EQ(register_pipe(1), 0);
    reload();
    EXPECT_EQ(lib_.bus[1].i2c_dev, 255);
    EXPECT_EQ(lib_.ctx[1], nullptr);
}

} // namespace

namespace {

// The values given to set_init cannot be read back directly, so these tests observe them through
// the AE and AWB default callbacks.
class InitValues : public vt::LibTest {
protected:
    // What the AE and AWB defaults carry of the host's values for a pipe.
    struct Seen {
        uint32_t ae_init_value, lines_per_500ms;
        uint16_t gain[3], pair[2];
    };
    // Needs a registered pipe, because the callbacks come from that pipe's tables. Both records
    // start zeroed, so a field the library leaves unset reads as 0. EXPECT is used because
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    Seen seen(int32_t pipe)
    {
        AeSnsDefault ae_rec{};
        AwbSnsDefault awb_rec{};
        EXPECT_EQ(ae(pipe).get_ae_default(pipe, &ae_rec), 0);
        EXPECT_EQ(awb(pipe).get_awb_default(pipe, &awb_rec), 0);
        return {ae_rec.ae_init_value,
                ae_rec.lines_per_500ms,
                {awb_rec.awb_init_gain[0], awb_rec.awb_init_gain[1], awb_rec.awb_init_gain[2]},
                {awb_rec.awb_init_pair[0], awb_rec.awb_init_pair[1]}};
    }
};

TEST_F(InitValues, TakenBeforeRegistrationAndKeptAcrossUnregistration)
{
    // The seven fields sit at fixed offsets of the host's record; every other
    // byte of it is noise the library must not read.
    uint8_t raw[sizeof(SnsInitAttr)];
    std::memset(raw, 0xa7, sizeof raw);
    // Values are written by byte offset and not by member name, which makes the test depend on the
    // layout itself. A field moved within SnsInitAttr would then deliver filler bytes. Copying
    // also avoids any alignment demand on the byte array.
    auto put32 = [&](size_t off, uint32_t v) { std::memcpy(raw + off, &v, 4); };
    auto put16 = [&](size_t off, uint16_t v) { std::memcpy(raw + off, &v, 2); };
    put32(20, 123456);
    put32(28, 30000);
    put16(36, 0x0101);
    put16(38, 0x0202);
    // The largest 16-bit value shows that the gain is carried whole and unsigned.
    put16(40, 0xffff);
    put16(42, 0x0404);
    put16(44, 0x0505);
    SnsInitAttr attr;
    std::memcpy(&attr, raw, sizeof attr);
    ASSERT_EQ(lib_.obj->set_init(1, &attr), 0);

    // set_init is not repeated in the loop. The second round registers after the first has freed
    // the state record, so equal results show that the host's values are kept outside that record.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        setup_pipe(1);
        const Seen s = seen(1);
        EXPECT_EQ(s.ae_init_value, 123456u);
        EXPECT_EQ(s.lines_per_500ms, 30000u);
        EXPECT_EQ(s.gain[0], 0x0101);
        EXPECT_EQ(s.gain[1], 0x0202);
        EXPECT_EQ(s.gain[2], 0xffff);
        EXPECT_EQ(s.pair[0], 0x0404);
        EXPECT_EQ(s.pair[1], 0x0505);
        ASSERT_EQ(lib_.obj->unregister_callback(1, vt::ae_lib(), vt::awb_lib()), 0);
    }
}

TEST_F(InitValues, EachPipeHasItsOwnAndUnsetMeansBuiltIn)
{
    // The remaining fields are zero. Pipe 2 gets the record and pipe 3 gets none, so any value of
    // pipe 2 appearing in pipe 3 would reveal shared storage.
    SnsInitAttr attr{};
    attr.ae_init_value = 777;
    attr.awb_init_pair[1] = 9;
    ASSERT_EQ(lib_.obj->set_init(2, &attr), 0);
    setup_pipe(2);
    setup_pipe(3);
    EXPECT_EQ(seen(2).ae_init_value, 777u);
    EXPECT_EQ(seen(2).pair[1], 9);
    const Seen other = seen(3);
    EXPECT_EQ(other.ae_init_value, 148859u) << "built-in start value";
    // 2250 lines at 30 frames per second make 67500 lines a second, and half of that is 33750.
    EXPECT_EQ(other.lines_per_500ms, 33750u) << "computed from the frame length";
    EXPECT_EQ(other.pair[1], 0);
}

} // namespace
