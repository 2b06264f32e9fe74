// The fuzzing harness: see fuzz_harness.h.
//
// Input format. An input is a sequence of steps; each step is one byte naming
// the operation (modulo the number of operations) followed by its arguments,
// read with the choosers of Input below. A missing byte reads as 0, so every
// byte string is a valid input.
//
// What every step is checked for, besides the sanitizers' own findings:
// - Another pipe's state does not change: its state record (every byte), its
//   entry of g_pastVm415k and its bus number; a step that concerns no pipe, or
//   a pipe outside 0 to 3, changes no pipe at all. The per-pipe tables that are
//   not exported (initial values, FSWDR mode, I2C descriptor) are followed by a
//   model and checked where the library shows them: in the AE, AWB and WDR
//   limit records, and on the bus.
// - The bytes of a caller's record that a callback must not write keep what
//   the caller put there, and a refused call writes nothing. Records are
//   allocated at their exact size, so a write past the end is caught too.
// - Bus traffic goes only to the descriptor of the pipe the step concerns, in
//   the number the step implies; a step of no pipe sends nothing.
// - The library sleeps only the 10 ms pause of a bring-up, once per bring-up.
// - Status results are those the interfaces allow; the state record stays in
//   its domain (flags 0 or 1, known modes, 0, 8 or 15 slots, reserved bytes 0).
// - After every input, once all pipes are unregistered and closed, no
//   descriptor of the library is left open on any bus.
#include "tests/fuzz/fuzz_harness.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "sim/bus/sim_bus.h"
#include "sim/platform/sim_platform.h"
#include "tests/reliability/sleep_hook.h"
#include "vm415k/sns_vm415k.h"

namespace vfz {
namespace {

// A value outside 0 to 3 that is distinct from the out-of-range pipes in kOddPipes.
// check_other_pipes then skips no pipe and compares all four, and check_domain finds no record to
// look at.
constexpr int32_t kNoPipe = std::numeric_limits<int32_t>::min() + 12345;
constexpr unsigned kBoardBuses = 4;     // /dev/i2c-0 to /dev/i2c-3 exist
// The bytes after the 256th step are not read, which bounds the time one long input can take.
constexpr long kMaxSteps = 256;         // per input
// The budget is shared by op_init and op_linear_init through take_bring_up.
constexpr int kMaxBringUps = 2;         // full power-on sequences per input
constexpr int64_t kSettleNs = 10 * 1000 * 1000;
// Register writes expected of the linear power-on sequence. A change in the length of that
// sequence has to be followed here, or a bring-up on an open bus fails the exact count in
// Step::check_traffic.
constexpr long kSequenceWrites = 175;
constexpr uint32_t kSlotsMax = SNS_REG_SLOTS_USED;

// ---- reporting a violation ---------------------------------------------------

int g_diag_fd = 2;
// Counts from 1 within an input and is 0 between inputs. Together with g_op_name and
// g_totals.inputs it tells where a violation happened.
long g_step = 0;
const char *g_op_name = "reset";
Totals g_totals = {};

// The text is cut at 639 characters by vsnprintf and goes straight to the descriptor, so no stdio
// buffer is lost at abort(). Because abort() runs no exit handlers, print_totals does not follow a
// violation.
[[noreturn]] __attribute__((format(printf, 1, 2))) void violation(const char *fmt, ...)
{
    char text[640];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    dprintf(g_diag_fd, "vm415k fuzz: input %ld step %ld (%s): %s\n", g_totals.inputs, g_step, g_op_name, text);
    abort();
}

// The message arguments are evaluated when the condition is false and not otherwise. Callers rely
// on this: check_traffic names events[0] in the message of a check that the list is empty, which
// would be out of bounds if evaluated on success.
#define REQUIRE(cond, ...)          \
    do {                            \
        if (!(cond)) {              \
            violation(__VA_ARGS__); \
        }                           \
    } while (0)

// The single test for a usable pipe index. It has to come before an index into g_pastVm415k,
// g_aunVm415kBusInfo or g_model.pipe, since the chooser also hands out values such as -1 or 256.
bool in_range(int32_t pipe) { return pipe >= 0 && pipe < SNS_PIPE_COUNT; }

// Null stands for two cases, a pipe out of range and a pipe in range without a state record, which
// most operations treat alike as a refusal.
SnsCtx *ctx_of(int32_t pipe) { return in_range(pipe) ? g_pastVm415k[pipe] : nullptr; }

// ---- reading the input -------------------------------------------------------

constexpr int32_t kOddPipes[8] = {-1, 4, 5, 255, 256, -4, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max()};

// Chosen in Input::word by the byte modulo the 50 entries: byte 51 gives entry 1, and entry 0 is
// reached by 50 or 100 because byte 0 itself announces a raw value. Adding or moving an entry
// changes what stored inputs mean; the seeds are unaffected, as Script::word writes raw values.
constexpr uint32_t kWords[] = {
    0,      1,      2,       3,       7,       8,          13,         63,         64,         65,
    127,    128,    129,     232,     255,     256,        272,        463,        464,        1023,
    1024,   1088,   2048,    2242,    2250,    3071,       3072,       4096,       4500,       5000,
    7413,   7414,   8192,    13500,   15871,   15872,      20000,      27000,      65535,      65536,
    67778,  0x3ffff, 0x7fffe, 0x7ffff, 0x7fffffff, 0x80000000, 0xfffffff0, 0xfffffff8, 0xffffff00, 0xffffffff,
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Chosen by the byte modulo the 30 entries, so byte 45 gives entry 15, which is 15.0f. The first
// entry needs a byte such as 30 or 60, as byte 0 announces raw bits.
const float kReals[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    0.0f, -0.0f, FLT_MIN, std::numeric_limits<float>::denorm_min(), FLT_MAX, -FLT_MAX,
    1.0f, -1.0f, 0.5f, 2.5f, 2.49f, 15.0f, 14.99f, 30.0f, 30.01f, 29.97f,
    25.0f, 5.0f, 7.99f, 8.0f, 63.9f, 64.0f, 1e10f, 4294967296.0f, -1e10f, 1e-30f,
};
constexpr size_t kRealCount = sizeof kReals / sizeof kReals[0];

// No entry is 0, so err() stands for a failure whatever the byte. A missing byte reads as 0 and
// picks EIO.
constexpr int kErrnos[] = {EIO, EREMOTEIO, ENXIO, ETIMEDOUT, EAGAIN, EINTR, EBUSY, ENODEV};
constexpr size_t kErrnoCount = sizeof kErrnos / sizeof kErrnos[0];

// A cursor over the fuzzer's buffer, which it does not copy, so the buffer has to outlive it. The
// operations share one Input by reference, and the order in which each reads its arguments is part
// of the input format.
class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

    // Asked between steps, not inside one. An input of the single byte 0 therefore still runs a
    // whole step: a registration of pipe 0 whose two library pointers both read as null and which
    // has to be refused.
    bool done() const { return p_ >= end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t raw32()
    {
        // The low byte comes first, so 01 02 00 00 reads as 0x201. The cast before the shift
        // matters: an unsigned char promotes to int, and a byte of 0x80 or more shifted by 24
        // would not fit there. Script::raw writes the same order.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        }
        return v;
    }
    // Mostly 0 to 3; now and then a pipe outside, or any 32-bit value.
    int32_t pipe()
    {
        // Bytes below 0xc0, three in four, spread evenly over pipes 0 to 3, so that most steps
        // reach the library's real work.
        const uint8_t b = byte();
        if (b < 0xc0) {
            return b & 3;
        }
        // Has to be tested before the table, where 0xff would otherwise pick entry 7.
        if (b == 0xff) {
            return static_cast<int32_t>(raw32());
        }
        // Bytes 0xc0 to 0xfe use their low three bits: 0xc0 gives -1 and 0xc1 gives 4.
        return kOddPipes[b & 7];
    }
    // 0: any 32-bit value follows; below 0x80: a value that matters somewhere;
    // else a small number.
    uint32_t word()
    {
        const uint8_t b = byte();
        if (b == 0) {
            return raw32();
        }
        if (b < 0x80) {
            return kWords[b % kWordCount];
        }
        // 0x80 gives 0, 0x85 gives 5 and 0xff gives 127.
        return static_cast<uint32_t>(b - 0x80);
    }
    // 0: any bit pattern follows (NaNs of every payload included); else a
    // value at an edge.
    float real()
    {
        const uint8_t b = byte();
        if (b == 0) {
            const uint32_t bits = raw32();
            float f;
            // Copying the bits keeps NaN payloads and avoids reading an integer object through a
            // float pointer. Script::real is the inverse.
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        return kReals[b % kRealCount];
    }
    // A pointer argument is given (1 in 8 is null).
    bool present() { return (byte() & 7) != 0; }
    int err() { return kErrnos[byte() % kErrnoCount]; }
    // Caller's bytes: zeros, ones, random or a repeated byte.
    void fill(uint8_t *dst, size_t n)
    {
        // The low two bits choose the pattern, and the patterns take different amounts of input:
        // one byte for zeros or ones, five for random bytes, two for a repeated byte. A large
        // record thus costs few input bytes.
        switch (byte() & 3) {
        case 0: std::memset(dst, 0, n); break;
        case 1: std::memset(dst, 0xff, n); break;
        case 2: {
            // The xorshift below stays at 0 for ever if it starts there, so the low bit is forced
            // on. As a result an even seed and the next odd one, such as 0 and 1, fill alike.
            uint32_t x = raw32() | 1u;
            for (size_t i = 0; i < n; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                dst[i] = static_cast<uint8_t>(x >> 24);
            }
            break;
        }
        default: std::memset(dst, byte(), n); break;
        }
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// ---- callers' records --------------------------------------------------------

struct Span {
    // Half-open byte offsets in a record: {16, 20} covers bytes 16 to 19.
    size_t begin;
    size_t end;
};

// A record as the platform passes it: exactly its size on the heap, filled
// with the caller's bytes, and a copy to compare with afterwards.
struct Record {
    // The block the library is given. A pointer from as() points into it, so it must not be
    // resized while that pointer is in use.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> before;
    // False means the callback gets a null pointer; bytes and before are then empty.
    bool given = false;

    // Turns the block into the pointer argument of a callback, with null for a record that is not
    // given.
    template <typename T>
    T *as() { return given ? reinterpret_cast<T *>(bytes.data()) : nullptr; }
    // To be called again whenever the harness itself edits bytes, as op_set_image_mode does;
    // otherwise check_written would take the harness's own change for one of the library's.
    void keep() { before = bytes; }
};

// A null record takes a single input byte, because the fill is read when the record is given and
// not otherwise. cell() differs: it takes its value from the input in both cases.
Record record(Input &in, size_t size)
{
    Record r;
    r.given = in.present();
    if (r.given) {
        r.bytes.resize(size);
        in.fill(r.bytes.data(), size);
        r.keep();
    }
    return r;
}

// One 32-bit cell of the caller's, given or null; its value is read either way.
Record cell(Input &in)
{
    Record r;
    r.given = in.present();
    const uint32_t value = in.word();
    if (r.given) {
        r.bytes.resize(sizeof value);
        std::memcpy(r.bytes.data(), &value, sizeof value);
        r.keep();
    }
    return r;
}

// Needs a cell that was given, as the bytes of a null one are empty. After a callback it reads
// what the library left there.
uint32_t cell_value(const Record &r)
{
    uint32_t v;
    std::memcpy(&v, r.bytes.data(), sizeof v);
    return v;
}

// An empty list makes no byte writable.
bool writable(size_t i, const std::vector<Span> &spans)
{
    for (const Span &s : spans) {
        if (i >= s.begin && i < s.end) {
            return true;
        }
    }
    return false;
}

// Only the bytes in 'spans' may differ from what the caller put there.
void check_written(const Record &r, const std::vector<Span> &spans, const char *what)
{
    if (!r.given) {
        return;
    }
    for (size_t i = 0; i < r.bytes.size(); ++i) {
        // The comparison sees values, not writes: a forbidden write shows when it stores something
        // other than the caller's fill. This is why the fill patterns vary from input to input.
        REQUIRE(r.bytes[i] == r.before[i] || writable(i, spans),
                "%s: byte %zu of the caller's record written (0x%02x -> 0x%02x)", what, i, r.before[i], r.bytes[i]);
    }
}

void check_untouched(const Record &r, const char *what) { check_written(r, {}, what); }

// ---- the library's callbacks as the platform holds them ------------------------

IspSnsCallbacks g_isp;
// These tables are copied once in initialise() from the platform's side of a registration and stay
// in use while the pipe is not registered, so that callbacks can be tried out of order.
AeSnsCallbacks g_ae;
AwbSnsCallbacks g_awb;
// The two tokens serve by their addresses alone, as non-null library pointers for registration.
int g_ae_token;
int g_awb_token;

// ---- what the harness knows of the library's hidden per-pipe state ------------

struct PipeModel {
    uint8_t bus = 0;        // as last set
    bool open = false;      // descriptor open and addressed
    unsigned conn = 0;      // the bus's number for that descriptor
    unsigned open_bus = 0;  // the bus it was opened on
    // Follows successful set_init calls. op_get_ae_default and op_get_awb_default compare the
    // library's answers with it.
    SnsInitValues init = {};
    // The value is kept as given, without a range check. Mode 1, mode 2 and all other values are
    // told apart by the checks on the AE defaults and on the exposure limits.
    int32_t fswdr = 0;
};

// Replaced as a whole at the end of reset_library, in step with the library being put back to its
// load state.
struct Model {
    PipeModel pipe[SNS_PIPE_COUNT];
    // Indexed by PlatformFn. An entry stands for one planned outcome; planning the same function
    // again before it is called replaces the earlier status.
    bool pending[sim::kPlatformFnCount] = {};
    // May be 0, a planned outcome that is used up by the call without stopping the sequence.
    int32_t pending_status[sim::kPlatformFnCount] = {};
    int bring_ups = 0;
};

Model g_model;

// The bus numbers the library has after loading. reset_library uses this for the library and for
// the model alike, and run_step compares the two after every step.
uint8_t default_bus(int32_t pipe) { return pipe == 0 ? 0 : 255; }

// The status a registration or unregistration gets from the platform, given
// the failures planned: the first non-zero one, in call order.
int32_t platform_outcome(std::initializer_list<sim::PlatformFn> fns)
{
    // This changes the model, so it is called once for a registration that will really reach the
    // platform. With 0 planned for the ISP call, 7 for AE and 3 for AWB, it uses up the first two,
    // returns 7 and leaves the AWB plan for a later call, as the library stops at the first
    // failure.
    for (sim::PlatformFn fn : fns) {
        const size_t i = static_cast<size_t>(fn);
        if (g_model.pending[i]) {
            g_model.pending[i] = false;
            if (g_model.pending_status[i] != 0) {
                return g_model.pending_status[i];
            }
        }
    }
    return 0;
}

// ---- per-step checks -------------------------------------------------------------

struct Snapshot {
    // A copy in ctx is filled when the pointer beside it is not null; otherwise it is
    // uninitialised and must not be read.
    SnsCtx *ptr[SNS_PIPE_COUNT];
    SnsCtx ctx[SNS_PIPE_COUNT];
    uint8_t bus[SNS_PIPE_COUNT];
};

void take(Snapshot &s)
{
    for (int p = 0; p < SNS_PIPE_COUNT; ++p) {
        s.ptr[p] = g_pastVm415k[p];
        if (s.ptr[p] != nullptr) {
            // A byte copy includes any padding, which a structure assignment need not preserve.
            // check_other_pipes compares all bytes of the record.
            std::memcpy(&s.ctx[p], s.ptr[p], sizeof(SnsCtx));
        }
        s.bus[p] = g_aunVm415kBusInfo[p].i2c_dev;
    }
}

// Gives the offset of the first differing byte for the violation message, or -1 when the two
// blocks are equal.
long first_difference(const void *a, const void *b, size_t n)
{
    const auto *x = static_cast<const uint8_t *>(a);
    const auto *y = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// A step for 'pipe' left every other pipe as it was.
void check_other_pipes(const Snapshot &before, int32_t pipe)
{
    // The step's own pipe is left out; its checks are in the operation and in check_domain. With a
    // pipe outside 0 to 3 nothing is left out, so such a step may change no pipe.
    for (int32_t p = 0; p < SNS_PIPE_COUNT; ++p) {
        if (p == pipe) {
            continue;
        }
        // The pointer is checked first, so the comparison below reads the record that is still in
        // the table.
        REQUIRE(g_pastVm415k[p] == before.ptr[p], "pipe %d's state record changed from %p to %p", p,
                static_cast<void *>(before.ptr[p]), static_cast<void *>(g_pastVm415k[p]));
        if (before.ptr[p] != nullptr) {
            // before.ptr leads to the live record and before.ctx holds its contents from before
            // the step.
            const long at = first_difference(before.ptr[p], &before.ctx[p], sizeof(SnsCtx));
            REQUIRE(at < 0, "pipe %d's state record changed at byte %ld", p, at);
        }
        REQUIRE(g_aunVm415kBusInfo[p].i2c_dev == before.bus[p], "pipe %d's bus number changed from %u to %u", p,
                before.bus[p], g_aunVm415kBusInfo[p].i2c_dev);
    }
}

bool all_zero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

// Bytes of the register-sync record the library never writes.
void check_sync_record(const SnsRegsInfo &r, const char *which, int32_t pipe)
{
    // A count of 0 is the state before the first collection has built the record; the other two
    // are the linear and the WDR layouts.
    REQUIRE(r.reg_count == 0 || r.reg_count == SNS_REG_SLOTS_LINEAR || r.reg_count == SNS_REG_SLOTS_USED,
            "pipe %d %s: reg_count %u", pipe, which, r.reg_count);
    REQUIRE(all_zero(r.reserved_10, sizeof r.reserved_10) && all_zero(r.reserved_372, sizeof r.reserved_372) &&
                r.diff_only == 0,
            "pipe %d %s: reserved bytes or diff_only written", pipe, which);
    // Goes over all the slots, also those beyond reg_count, so a stray write to an unused slot
    // shows as well.
    for (uint32_t i = 0; i < kSlotsMax; ++i) {
        REQUIRE(r.slots[i].reserved_5 == 0 && r.slots[i].reserved_7 == 0, "pipe %d %s: reserved bytes of slot %u",
                pipe, which, i);
    }
}

// The pipe's state stays within what the library can set.
void check_domain(int32_t pipe)
{
    // A pipe that is out of range or has no record has no state to check.
    const SnsCtx *c = ctx_of(pipe);
    if (c == nullptr) {
        return;
    }
    REQUIRE(c->init_done <= 1 && c->sync_ready <= 1, "pipe %d: init_done %u sync_ready %u", pipe, c->init_done,
            c->sync_ready);
    REQUIRE(c->image_mode <= 2, "pipe %d: image_mode %u", pipe, c->image_mode);
    // op_set_wdr_mode expects the same two values: other modes are refused and leave the field as
    // it was.
    REQUIRE(c->wdr_mode == 0 || c->wdr_mode == 3, "pipe %d: wdr_mode %u", pipe, c->wdr_mode);
    check_sync_record(c->regs[0], "regs[0]", pipe);
    check_sync_record(c->regs[1], "regs[1]", pipe);
}

// What a step may do on the bus.
struct Expect {
    // An operation that leaves this alone is held to the strictest rule: no pipe may change and
    // nothing may go out on a bus. Standby and restart are checked in this way.
    int32_t pipe = kNoPipe;    // the pipe the step concerns
    bool may_open = false;     // it may open the pipe's bus
    // An exact number, not an upper limit. It is ignored when the bus is closed at the end of the
    // step, and then no write may occur.
    long writes_if_open = 0;   // register writes it sends when the bus is open
    long transfers_if_open = 0; // register reads likewise
    // Expected whether or not the bus could be opened.
    long sleeps = 0;           // 10 ms pauses
};

struct Traffic {
    std::vector<sim::BusEvent> writes;
    std::vector<sim::BusEvent> transfers;
};

// The emulated bus's preload library keeps an entry for each open of a
// device node, and keeps one for a failed open too, until a close of the
// descriptor it got, -1; after some fifty it aborts the program. The library
// rightly closes nothing after a failed open, so the harness passes the
// close(-1) on itself (it fails with EBADF and has no other effect).
void forget_failed_open()
{
    // close(-1) sets errno to EBADF, which must not replace the value the step left.
    const int saved = errno;
    ::close(-1);
    errno = saved;
}

// One object serves one step. An operation fills in expect before its first call of traffic(),
// because the check runs once and later calls return the stored result.
class Step {
public:
    Expect expect;

    // The step's bus traffic, checked against 'expect' and the model (once).
    const Traffic &traffic()
    {
        // Checking a second time would fail: the model already counts the bus as open, so the Open
        // event at the front would be taken for unexpected traffic, and the writes would be
        // collected twice.
        if (!checked_) {
            check_traffic();
            checked_ = true;
        }
        return traffic_;
    }

private:
    void check_traffic();
    bool checked_ = false;
    Traffic traffic_;
};

// Takes an optional open and its addressing from the front of the event list, then requires the
// rest to be writes and reads on the pipe's own connection, in the exact numbers expected. On the
// way it brings the model's open state up to date, which later checks of the same step depend on.
void Step::check_traffic()
{
    const std::vector<sim::BusEvent> events = sim::bus_events();
    size_t i = 0;
    if (!in_range(expect.pipe)) {
        REQUIRE(events.empty(), "bus traffic for no pipe: %s", sim::describe(events[0]).c_str());
        return;
    }
    PipeModel &m = g_model.pipe[expect.pipe];
    // Tells a bus that was open before the step from one this step opened, since m.open changes
    // below.
    const bool was_open = m.open;
    // Accepted when the step may open the bus and the model has it closed. In all other cases an
    // Open event falls through to the loop below and is reported there.
    if (expect.may_open && !m.open && i < events.size() && events[i].op == sim::BusOp::Open) {
        const sim::BusEvent &open = events[i++];
        REQUIRE(open.bus == m.bus, "pipe %d opened bus %u, its bus is %u", expect.pipe, open.bus, m.bus);
        REQUIRE(i < events.size() && events[i].op == sim::BusOp::Ioctl && events[i].conn == open.conn &&
                    events[i].request == I2C_SLAVE_FORCE && events[i].arg == sim::kSensorAddr,
                "pipe %d: opened without addressing the sensor", expect.pipe);
        // The pipe counts as open when the addressing succeeded. The bus and connection are stored
        // apart from m.bus, because a later set_bus_info changes the number for the next open
        // while the present descriptor stays on its old bus.
        if (events[i].result == 0) {
            m.open = true;
            m.conn = open.conn;
            m.open_bus = open.bus;
        }
        ++i;
    }
    // Holds when a step that may open the bus began and ended with it closed, after a failed open
    // or a failed I2C_SLAVE_FORCE alike.
    if (expect.may_open && !was_open && !m.open) {
        forget_failed_open();
    }
    for (; i < events.size(); ++i) {
        const sim::BusEvent &e = events[i];
        REQUIRE(e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer, "pipe %d: unexpected %s", expect.pipe,
                sim::describe(e).c_str());
        // The connection number is compared along with the bus, so traffic on another descriptor
        // of the same bus is caught too.
        REQUIRE(m.open && e.bus == m.open_bus && e.conn == m.conn, "pipe %d (%s, conn %u): traffic elsewhere: %s",
                expect.pipe, m.open ? "open" : "closed", m.conn, sim::describe(e).c_str());
        (e.op == sim::BusOp::Write ? traffic_.writes : traffic_.transfers).push_back(e);
    }
    // Looks at the state after the step: a bring-up that has just opened the bus owes its writes,
    // and one whose open failed owes none. Injected write errors do not lower the number, as a
    // failed write is still an event.
    const long writes = m.open ? expect.writes_if_open : 0;
    const long transfers = m.open ? expect.transfers_if_open : 0;
    REQUIRE(static_cast<long>(traffic_.writes.size()) == writes, "pipe %d: %zu register writes, expected %ld",
            expect.pipe, traffic_.writes.size(), writes);
    REQUIRE(static_cast<long>(traffic_.transfers.size()) == transfers, "pipe %d: %zu register reads, expected %ld",
            expect.pipe, traffic_.transfers.size(), transfers);
}

// ---- the operations ----------------------------------------------------------------

void check_null_status(int32_t status, bool refused, const char *what)
{
    // The counterpart of check_untouched: one checks the status of a refused call, the other that
    // its record was left alone.
    if (refused) {
        REQUIRE(status == SNS_ERR_NULL_PTR, "%s: %d for a null record or unregistered pipe", what, status);
    } else {
        REQUIRE(status == 0, "%s: %d", what, status);
    }
}

// Registration and unregistration take the same arguments and are refused
// alike; each makes its three platform calls in order, and they differ in
// what becomes of the pipe's state record.
struct Enrolment {
    // A pointer to a member of SnsObj that is itself a function pointer. It lets one function
    // drive either entry of the library's object.
    int32_t (*SnsObj::*entry)(int32_t pipe, void *ae_lib, void *awb_lib);
    // The order has to be the library's own, because platform_outcome stops at the first failure
    // and leaves the later plans pending.
    sim::PlatformFn calls[3]; // ISP, AE, AWB
    bool registers;           // gives the pipe a zeroed record, else takes it away
};

constexpr Enrolment kRegistration = {
    &SnsObj::register_callback, {sim::PlatformFn::IspReg, sim::PlatformFn::AeReg, sim::PlatformFn::AwbReg}, true};
constexpr Enrolment kUnregistration = {&SnsObj::unregister_callback,
                                       {sim::PlatformFn::IspUnreg, sim::PlatformFn::AeUnreg, sim::PlatformFn::AwbUnreg},
                                       false};

// Works out the expected status before the call, makes the call, then checks the state record. A
// null library pointer is refused with SNS_ERR_NULL_PTR before the pipe number counts; with both
// pointers given, a pipe out of range gets -1.
void enrolment(const Enrolment &e, Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const bool ae = in.present();
    const bool awb = in.present();
    s.expect.pipe = pipe;
    SnsCtx *before = ctx_of(pipe);
    int32_t expected = SNS_ERR_NULL_PTR;
    if (ae && awb) {
        // Planned failures are used up in the model here and not for refused calls, which do not
        // reach the platform and leave the plans waiting.
        expected = in_range(pipe) ? platform_outcome({e.calls[0], e.calls[1], e.calls[2]}) : -1;
    }
    const int32_t status = (stSnsVm415kObj.*e.entry)(pipe, ae ? &g_ae_token : nullptr, awb ? &g_awb_token : nullptr);
    REQUIRE(status == expected, "status %d, expected %d", status, expected);
    if (!e.registers) {
        // The record goes away on success and stays, at the same address, when a platform call
        // failed, so the unregistration can be tried again.
        REQUIRE(ctx_of(pipe) == (status == 0 ? nullptr : before), "pipe %d: state record after status %d", pipe,
                status);
    } else if (ae && awb && in_range(pipe)) {
        // This does not depend on the status: the pipe has a zeroed record even when one of the
        // platform calls failed.
        const SnsCtx *c = g_pastVm415k[pipe];
        REQUIRE(c != nullptr && all_zero(c, sizeof *c), "pipe %d: no zeroed state record after registration", pipe);
        // Registering a pipe a second time clears its record in place, so pointers to it remain
        // valid.
        REQUIRE(before == nullptr || before == c, "pipe %d: registration again moved the state record", pipe);
    } else {
        REQUIRE(ctx_of(pipe) == before, "refused registration changed the state record");
    }
}

void op_register(Input &in, Step &s) { enrolment(kRegistration, in, s); }

void op_unregister(Input &in, Step &s) { enrolment(kUnregistration, in, s); }

void op_set_bus_info(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t word = in.word();
    s.expect.pipe = pipe;
    const int32_t status = stSnsVm415kObj.set_bus_info(pipe, word);
    REQUIRE(status == (in_range(pipe) ? 0 : -1), "status %d", status);
    if (in_range(pipe)) {
        // The low byte alone counts: 0x101 stores bus 1. Nothing is opened or closed by this, so a
        // pipe whose bus is open goes on using its old one.
        g_model.pipe[pipe].bus = static_cast<uint8_t>(word & 0xff);
        REQUIRE(g_aunVm415kBusInfo[pipe].i2c_dev == g_model.pipe[pipe].bus, "bus %u stored for 0x%x",
                g_aunVm415kBusInfo[pipe].i2c_dev, word);
    }
}

void op_set_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record attr = record(in, sizeof(SnsInitAttr));
    s.expect.pipe = pipe;
    const int32_t status = stSnsVm415kObj.set_init(pipe, attr.as<SnsInitAttr>());
    check_untouched(attr, "sensor_set_init");
    // A null record is refused before the pipe number is looked at, so the status is the same for
    // a pipe outside 0 to 3.
    if (!attr.given) {
        REQUIRE(status == SNS_ERR_NULL_PTR, "status %d for a null record", status);
        return;
    }
    REQUIRE(status == (in_range(pipe) ? 0 : -1), "status %d", status);
    if (in_range(pipe)) {
        const SnsInitAttr *a = attr.as<SnsInitAttr>();
        SnsInitValues &v = g_model.pipe[pipe].init;
        // The record has just been shown to be unchanged, so the model can take the values from it
        // after the call.
        v.ae_init_value = a->ae_init_value;
        v.lines_per_500ms = a->lines_per_500ms;
        std::memcpy(v.awb_init_gain, a->awb_init_gain, sizeof v.awb_init_gain);
        std::memcpy(v.awb_init_pair, a->awb_init_pair, sizeof v.awb_init_pair);
    }
}

void op_standby(Input &in, Step &) { stSnsVm415kObj.standby(in.pipe()); }

void op_restart(Input &in, Step &) { stSnsVm415kObj.restart(in.pipe()); }

void op_write_register(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t addr = in.word();
    const uint32_t data = in.word();
    s.expect.pipe = pipe;
    // One write on an open bus. For a pipe out of range the figure has no effect, as check_traffic
    // then demands an empty event list.
    s.expect.writes_if_open = 1;
    const int32_t status = stSnsVm415kObj.write_register(pipe, addr, static_cast<int32_t>(data));
    const Traffic &t = s.traffic();
    if (!in_range(pipe)) {
        REQUIRE(status == -1, "status %d", status);
    } else if (t.writes.empty()) {
        // Writing to a pipe whose bus is closed sends nothing and still reports success.
        REQUIRE(status == 0, "status %d on a closed bus", status);
    } else {
        const sim::BusEvent &w = t.writes[0];
        // The wire format is the register address, high byte first, and one data byte: 0x3e01 =
        // 0x10 goes out as 3e 01 10. Higher bits of both arguments are dropped, so address 0x13e01
        // gives the same bytes.
        const std::vector<uint8_t> wire = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr),
                                           static_cast<uint8_t>(data)};
        REQUIRE(w.bytes == wire, "wrote %s for 0x%x = 0x%x", sim::describe(w).c_str(), addr, data);
        REQUIRE(status == (w.result < 0 ? -1 : 0), "status %d after %s", status, sim::describe(w).c_str());
    }
}

void op_read_register(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t addr = in.word();
    s.expect.pipe = pipe;
    s.expect.transfers_if_open = 1;
    const int32_t value = stSnsVm415kObj.read_register(pipe, addr);
    const Traffic &t = s.traffic();
    if (t.transfers.empty()) {
        // Covers a closed bus and a pipe out of range.
        REQUIRE(value == -1, "read %d without a transfer", value);
        return;
    }
    const sim::BusEvent &r = t.transfers[0];
    if (r.result < 0) {
        REQUIRE(value == -1, "read %d after %s", value, sim::describe(r).c_str());
    } else {
        // A read is one transfer of two messages, the second bringing the single data byte. A
        // value is thus 0 to 255 and cannot be mistaken for the -1 of a failure.
        REQUIRE(r.msgs.size() == 2 && r.msgs[1].data.size() == 1 && value == r.msgs[1].data[0], "read %d after %s",
                value, sim::describe(r).c_str());
    }
}

void op_i2c_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    s.expect.may_open = in_range(pipe);
    const int32_t status = vm415k_i2c_init(pipe);
    // Has to run before the model is asked: check_traffic is what turns the open and its
    // addressing into m.open. If the bus was open already, no event is needed and the status is
    // still 0.
    s.traffic();
    const bool open = in_range(pipe) && g_model.pipe[pipe].open;
    REQUIRE(status == (open ? 0 : -1), "status %d with the bus %s", status, open ? "open" : "closed");
}

// Closing a bus that is not open has to give -1. The model is marked closed here, before run_step
// checks the traffic, so a closing step may send no register traffic.
void close_checked(int32_t pipe, int32_t status)
{
    const bool was_open = in_range(pipe) && g_model.pipe[pipe].open;
    REQUIRE(status == (was_open ? 0 : -1), "status %d with the bus %s", status, was_open ? "open" : "closed");
    if (was_open) {
        g_model.pipe[pipe].open = false;
    }
}

void op_i2c_exit(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    close_checked(pipe, vm415k_i2c_exit(pipe));
}

void op_exit(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    close_checked(pipe, g_isp.sensor_exit(pipe));
}

// The number of slots a bring-up or a default register init sends from regs[0]. It is 0 until a
// collection has built the record; the cap keeps it within the slots in use.
uint32_t rewrites(const SnsCtx *c) { return c->regs[0].reg_count < kSlotsMax ? c->regs[0].reg_count : kSlotsMax; }

// The budget starts afresh with each input, while the count in g_totals runs on over the whole
// program.
bool take_bring_up()
{
    if (g_model.bring_ups >= kMaxBringUps) {
        return false;
    }
    ++g_model.bring_ups;
    ++g_totals.bring_ups;
    return true;
}

void op_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    // The pipe has been read by now, so the steps that follow decode the same whether or not the
    // budget is used up. A refused step leaves expect at its defaults and must have no effect.
    if (!take_bring_up()) {
        return;
    }
    s.expect.pipe = pipe;
    SnsCtx *c = ctx_of(pipe);
    // A pipe without a record must neither open a bus nor sleep.
    if (c != nullptr) {
        s.expect.may_open = true;
        // Computed before the call, from the state the bring-up starts with. With image_mode 1 and
        // 8 collected slots that makes 175 + 8 = 183 writes; in another image mode the slots alone
        // are sent.
        s.expect.writes_if_open = (c->image_mode == 1 ? kSequenceWrites : 0) + rewrites(c);
        s.expect.sleeps = 1;
    }
    g_isp.sensor_init(pipe);
    if (c != nullptr) {
        // Required even when the bus could not be opened or writes failed.
        REQUIRE(c->init_done == 1, "init_done %u after bring-up", c->init_done);
    }
}

void op_linear_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    if (!take_bring_up()) {
        return;
    }
    s.expect.pipe = pipe;
    // Called directly, the sequence needs no state record, opens nothing and does not sleep. It
    // goes out if the pipe's bus is open already.
    s.expect.writes_if_open = in_range(pipe) ? kSequenceWrites : 0;
    vm415k_linear_1080p30_init(pipe);
}

void op_wdr_init(Input &in, Step &) { vm415k_wdr_1080p30_init(in.pipe()); }

void op_default_reg_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    const SnsCtx *c = ctx_of(pipe);
    s.expect.writes_if_open = c != nullptr ? rewrites(c) : 0;
    vm415k_default_reg_init(pipe);
    const Traffic &t = s.traffic();
    // The slots go out in index order. The loop body runs only when the pipe has a record, because
    // without one the expected number of writes is 0 and traffic() has already insisted on it.
    for (size_t i = 0; i < t.writes.size(); ++i) {
        const SnsRegSlot &slot = c->regs[0].slots[i];
        const std::vector<uint8_t> wire = {static_cast<uint8_t>(slot.reg_addr >> 8),
                                           static_cast<uint8_t>(slot.reg_addr), static_cast<uint8_t>(slot.data)};
        REQUIRE(t.writes[i].bytes == wire, "slot %zu went out as %s", i, sim::describe(t.writes[i]).c_str());
    }
}

void op_dgain_mapping(Input &in, Step &)
{
    const float gain = in.real();
    const int32_t code = Dgain_mapping_realgain_to_sensorgain(gain);
    const int32_t coarse = code >> 8;
    // The part above the low byte has to be a run of ones from bit 0, tested by x & (x + 1): 3 & 4
    // is 0 and passes, 5 & 6 is 4 and fails. With the limit of 0x1fff this leaves 0, 1, 3, 7, 15
    // and 31.
    REQUIRE(code >= 0 && code <= 0x1fff && (coarse & (coarse + 1)) == 0, "code 0x%x for %a", code,
            static_cast<double>(gain));
    // A NaN fails both comparisons, so it is held to the general check above and not to this one.
    if (gain >= 1.0f && gain < 64.0f) {
        REQUIRE((code & 0xff) >= 0x80, "fine code 0x%x for %a", code & 0xff, static_cast<double>(gain));
    }
}

void op_global_init(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    g_isp.sensor_global_init(pipe);
    // reg_count goes back to 0 too, so a bring-up straight after this sends no slots until a
    // collection has been made.
    if (const SnsCtx *c = ctx_of(pipe)) {
        REQUIRE(c->image_mode == 1 && c->wdr_mode == 0 && c->init_done == 0 && c->sync_ready == 0 &&
                    c->full_lines == 2250 && c->full_lines_std == 2250 && c->regs[0].reg_count == 0,
                "pipe %d not at its defaults", pipe);
    }
}

void op_set_image_mode(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record req = record(in, sizeof(SnsImageMode));
    if (req.given) {
        SnsImageMode *m = req.as<SnsImageMode>();
        // The cast keeps 16 bits, so the table value 67778 becomes 2242. Bytes of the record that
        // are not one of these three fields keep the fill.
        m->width = static_cast<uint16_t>(in.word());
        m->height = static_cast<uint16_t>(in.word());
        m->frame_rate = in.real();
        req.keep();
    }
    s.expect.pipe = pipe;
    const SnsCtx *c = ctx_of(pipe);
    const int32_t status = g_isp.set_image_mode(pipe, req.as<SnsImageMode>());
    check_untouched(req, "cmos_set_image_mode");
    if (!req.given || c == nullptr) {
        REQUIRE(status == SNS_ERR_NULL_PTR, "status %d", status);
        return;
    }
    // Zero is acceptance, and the two negative values are the refusals allowed for a valid record
    // on a registered pipe.
    REQUIRE(status == 0 || status == -1 || status == -2, "status %d", status);
    // Holds for a refused mode as well.
    REQUIRE(c->sync_ready == 0, "sync_ready %u after a mode request", c->sync_ready);
}

void op_set_wdr_mode(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t mode = in.word();
    s.expect.pipe = pipe;
    SnsCtx *c = ctx_of(pipe);
    const uint32_t old_mode = c != nullptr ? c->wdr_mode : 0;
    const int32_t status = g_isp.set_wdr_mode(pipe, mode);
    if (c == nullptr) {
        REQUIRE(status == SNS_ERR_NULL_PTR, "status %d", status);
        return;
    }
    // The low six bits decide: 67 is 0x43, which leaves 3 and selects WDR, as the out_of_order
    // seed does.
    const uint32_t low = mode & 0x3f;
    const bool known = low == 0 || low == 3;
    // An unknown mode returns -1 and keeps the old mode, yet sync_ready still has to be 0
    // afterwards.
    REQUIRE(status == (known ? 0 : -1) && c->wdr_mode == (known ? low : old_mode) && c->sync_ready == 0,
            "mode 0x%x: status %d, wdr_mode %u", mode, status, c->wdr_mode);
}

void op_get_isp_default(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record rec = record(in, sizeof(IspSnsDefault));
    s.expect.pipe = pipe;
    const bool refused = !rec.given || ctx_of(pipe) == nullptr;
    const int32_t status = g_isp.get_isp_default(pipe, rec.as<IspSnsDefault>());
    check_null_status(status, refused, "cmos_get_isp_default");
    if (refused) {
        check_untouched(rec, "cmos_get_isp_default");
    }
}

void op_get_black_level(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    // The caller's record may be longer than the 12 bytes the library fills.
    Record rec = record(in, 32);
    s.expect.pipe = pipe;
    const bool refused = !rec.given || ctx_of(pipe) == nullptr;
    const int32_t status = g_isp.get_isp_black_level(pipe, rec.as<IspBlackLevel>());
    check_null_status(status, refused, "cmos_get_isp_black_level");
    // Bytes 12 to 31 have to keep the caller's fill; after a refusal all 32 do.
    check_written(rec, refused ? std::vector<Span>{} : std::vector<Span>{{0, 12}}, "cmos_get_isp_black_level");
}

void op_get_regs_info(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record rec = record(in, sizeof(SnsRegsInfo));
    s.expect.pipe = pipe;
    const SnsCtx *c = ctx_of(pipe);
    const bool refused = !rec.given || c == nullptr;
    const int32_t status = g_isp.get_sns_regs_info(pipe, rec.as<SnsRegsInfo>());
    check_null_status(status, refused, "cmos_get_sns_regs_info");
    if (refused) {
        check_untouched(rec, "cmos_get_sns_regs_info");
        return;
    }
    const SnsRegsInfo *out = rec.as<SnsRegsInfo>();
    REQUIRE(out->diff_only == 0, "diff_only %u handed out", out->diff_only);
    REQUIRE(out->reg_count == SNS_REG_SLOTS_LINEAR || out->reg_count == SNS_REG_SLOTS_USED, "reg_count %u handed out",
            out->reg_count);
    // The library keeps two copies, and right after a collection both equal what the caller got,
    // in all bytes.
    REQUIRE(std::memcmp(out, &c->regs[0], sizeof *out) == 0 && std::memcmp(out, &c->regs[1], sizeof *out) == 0,
            "record handed out differs from the one kept");
    REQUIRE(c->sync_ready == 1, "sync_ready %u after a collection", c->sync_ready);
}

void op_set_pixel_detect(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const auto enable = static_cast<int32_t>(in.word());
    s.expect.pipe = pipe;
    SnsCtx *c = ctx_of(pipe);
    // Pixel detection acts in linear mode at image_mode 1. In any other state the call may send
    // nothing and change nothing.
    const bool active = c != nullptr && c->wdr_mode != 3 && c->image_mode == 1;
    SnsCtx before = {};
    if (c != nullptr) {
        before = *c;
    }
    // Switching on takes 8 writes and switching off 2. Any non-zero value switches on, 0x80000000
    // included.
    s.expect.writes_if_open = active ? (enable != 0 ? 8 : 2) : 0;
    g_isp.set_pixel_detect(pipe, enable);
    if (c == nullptr) {
        return;
    }
    // Switching on works through registers alone and leaves the state record as it was; switching
    // off sets the frame length back to the standard one and asks for a new collection.
    if (!active || enable != 0) {
        REQUIRE(std::memcmp(c, &before, sizeof before) == 0, "state record changed (enable %d)", enable);
    } else {
        REQUIRE(c->full_lines == c->full_lines_std && c->full_lines <= 0x7fffe && c->sync_ready == 0,
                "after detection: full_lines %u std %u sync_ready %u", c->full_lines, c->full_lines_std,
                c->sync_ready);
    }
}

// The bytes of AeSnsDefault that cmos_get_ae_default writes in the pipe's state.
std::vector<Span> ae_default_spans(const SnsCtx &c, int32_t fswdr)
{
    // Byte offsets in AeSnsDefault, to be revised whenever its layout or the callback changes. The
    // gaps belong to the caller: bytes 5 to 7, for example, have to keep the fill.
    std::vector<Span> spans = {{0, 5},    {8, 16},   {24, 28},   {36, 44},   {48, 64},
                               {76, 100}, {104, 128}, {132, 144}, {156, 424}, {3556, 3568}};
    if (c.image_mode == 1 || c.image_mode == 2) {
        spans.push_back({64, 76});
    }
    // WDR limits are written unless FSWDR mode 1 is set, so this depends on the model's value as
    // well as on the state record.
    if (c.wdr_mode == 3 && fswdr != 1) {
        spans.push_back({1456, 1458});
        spans.push_back({1460, 1472});
        spans.push_back({3572, 3580});
    }
    return spans;
}

void op_get_ae_default(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record rec = record(in, sizeof(AeSnsDefault));
    s.expect.pipe = pipe;
    const SnsCtx *c = ctx_of(pipe);
    const bool refused = !rec.given || c == nullptr;
    const int32_t status = g_ae.get_ae_default(pipe, rec.as<AeSnsDefault>());
    check_null_status(status, refused, "cmos_get_ae_default");
    if (refused) {
        check_untouched(rec, "cmos_get_ae_default");
        return;
    }
    // Comes after the refusal check, which has established that the pipe is in range.
    const PipeModel &m = g_model.pipe[pipe];
    check_written(rec, ae_default_spans(*c, m.fswdr), "cmos_get_ae_default");
    const AeSnsDefault *r = rec.as<AeSnsDefault>();
    // A stored start value of 0 means that none was set, and 148859 is expected in its place.
    const uint32_t ae_init = m.init.ae_init_value != 0 ? m.init.ae_init_value : 148859;
    REQUIRE(r->ae_init_value == ae_init, "ae_init_value %u, pipe's %u", r->ae_init_value, ae_init);
    // With no value set for the pipe, the library's own figure is accepted unchecked.
    REQUIRE(m.init.lines_per_500ms == 0 || r->lines_per_500ms == m.init.lines_per_500ms,
            "lines_per_500ms %u, pipe's %u", r->lines_per_500ms, m.init.lines_per_500ms);
    if (c->wdr_mode == 3) {
        REQUIRE(r->param_dec == (m.fswdr == 1 ? 0u : 1u), "param_dec %u with FSWDR mode %d", r->param_dec, m.fswdr);
    }
}

void op_fps_set(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const float fps = in.real();
    Record rec = record(in, sizeof(AeSnsDefault));
    s.expect.pipe = pipe;
    const bool refused = !rec.given || ctx_of(pipe) == nullptr;
    g_ae.fps_set(pipe, fps, rec.as<AeSnsDefault>());
    // The callback has no status, so the bytes it writes are the evidence: three ranges when it is
    // accepted, none when it is refused.
    check_written(rec, refused ? std::vector<Span>{} : std::vector<Span>{{16, 20}, {36, 40}, {44, 52}},
                  "cmos_fps_set");
}

void op_slow_framerate(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t lines = in.word();
    Record rec = record(in, sizeof(AeSnsDefault));
    s.expect.pipe = pipe;
    const bool refused = !rec.given || ctx_of(pipe) == nullptr;
    g_ae.slow_framerate_set(pipe, lines, rec.as<AeSnsDefault>());
    check_written(rec, refused ? std::vector<Span>{} : std::vector<Span>{{44, 52}}, "cmos_slow_framerate_set");
    if (const SnsCtx *c = ctx_of(pipe); !refused) {
        // The frame length has to end between 8 and 27000 lines whatever was asked; the request of
        // 30000 in wdr_session has to come out within that limit.
        REQUIRE(c->full_lines >= 8 && c->full_lines <= 27000, "full_lines %u for a request of %u", c->full_lines,
                lines);
    }
}

void op_inttime_update(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    s.expect.pipe = pipe;
    // There is no result to check here. The step is judged by run_step: no bus traffic, no other
    // pipe changed and the state record within its domain.
    g_ae.inttime_update(pipe, in.word());
}

void op_gains_update(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    const uint32_t again = in.word();
    // Both gains are read into variables before the call, because the order in which call
    // arguments are evaluated is unspecified and would make the input format depend on the
    // compiler.
    const uint32_t dgain = in.word();
    s.expect.pipe = pipe;
    g_ae.gains_update(pipe, again, dgain);
}

// The two quantising callbacks touch no pipe's state.
void op_again_calc(Input &in, Step &)
{
    const int32_t pipe = in.pipe();
    Record lin = cell(in);
    Record code = cell(in);
    g_ae.again_calc_table(pipe, lin.as<int32_t>(), code.as<uint32_t>());
    if (lin.given && code.given) {
        const uint32_t c = cell_value(code);
        const uint32_t l = cell_value(lin);
        // Both cells are rewritten with the quantised pair, a code below 64 and a gain of 1024 to
        // 15872.
        REQUIRE(c < 64 && l >= 1024 && l <= 15872, "code %u, gain %u", c, l);
    } else {
        check_untouched(lin, "again_lin");
        check_untouched(code, "again_code");
    }
}

void op_dgain_calc(Input &in, Step &)
{
    const int32_t pipe = in.pipe();
    Record lin = cell(in);
    Record code = cell(in);
    g_ae.dgain_calc_table(pipe, lin.as<uint32_t>(), code.as<uint32_t>());
    if (lin.given && code.given) {
        const uint32_t c = cell_value(code);
        // The gain is the code times 1024: code 2 goes with 2048, and code 0 with 0.
        REQUIRE((c == 0 || c == 1 || c == 2 || c == 4 || c == 8) && cell_value(lin) == c << 10, "code %u, gain %u", c,
                cell_value(lin));
    } else {
        check_untouched(lin, "dgain_lin");
        check_untouched(code, "dgain_code");
    }
}

void op_get_inttime_max(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    // This argument has no bearing on the checks but is part of the input format, so its bytes
    // have to be consumed.
    const uint32_t unused = in.word();
    Record ratio = cell(in);
    Record short_max = cell(in);
    Record short_min = cell(in);
    Record long_max = cell(in);
    s.expect.pipe = pipe;
    const SnsCtx *c = ctx_of(pipe);
    g_ae.get_inttime_max(pipe, unused, ratio.as<uint32_t>(), short_max.as<uint32_t>(), short_min.as<uint32_t>(),
                         long_max.as<uint32_t>());
    check_untouched(ratio, "ratio");
    // All four pointers, a registered pipe and WDR mode are needed for an answer. If any one is
    // absent, no cell may be written.
    const bool answered = ratio.given && short_max.given && short_min.given && long_max.given && c != nullptr &&
                          c->wdr_mode == 3;
    if (!answered) {
        check_untouched(short_max, "short_int_time_max");
        check_untouched(short_min, "short_int_time_min");
        check_untouched(long_max, "long_int_time_max");
        return;
    }
    const int32_t fswdr = g_model.pipe[pipe].fswdr;
    REQUIRE(cell_value(short_min) == 1, "short minimum %u", cell_value(short_min));
    if (fswdr == 1) {
        REQUIRE(cell_value(short_max) == 1, "short maximum %u in FSWDR mode 1", cell_value(short_max));
    }
    // The long limit is written in FSWDR mode 2; in other modes the caller's value stays.
    if (fswdr != 2) {
        check_untouched(long_max, "long_int_time_max");
    }
}

void op_fswdr_attr_set(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record attr = cell(in);
    s.expect.pipe = pipe;
    g_ae.ae_fswdr_attr_set(pipe, attr.as<AeFswdrAttr>());
    check_untouched(attr, "cmos_ae_fswdr_attr_set");
    // No registration is needed: the mode is kept for any pipe in range, so the model follows it
    // for unregistered pipes too.
    if (attr.given && in_range(pipe)) {
        g_model.pipe[pipe].fswdr = static_cast<int32_t>(cell_value(attr));
    }
}

void op_get_awb_default(Input &in, Step &s)
{
    const int32_t pipe = in.pipe();
    Record rec = record(in, sizeof(AwbSnsDefault));
    s.expect.pipe = pipe;
    const bool refused = !rec.given || ctx_of(pipe) == nullptr;
    const int32_t status = g_awb.get_awb_default(pipe, rec.as<AwbSnsDefault>());
    check_null_status(status, refused, "cmos_get_awb_default");
    if (refused) {
        check_untouched(rec, "cmos_get_awb_default");
        return;
    }
    const AwbSnsDefault *r = rec.as<AwbSnsDefault>();
    const SnsInitValues &v = g_model.pipe[pipe].init;
    // The start values are compared byte for byte with those of the last set_init, which are zeros
    // if there was none in this input.
    REQUIRE(std::memcmp(r->awb_init_gain, v.awb_init_gain, sizeof v.awb_init_gain) == 0 &&
                std::memcmp(r->awb_init_pair, v.awb_init_pair, sizeof v.awb_init_pair) == 0,
            "pipe %d: start values are not the pipe's", pipe);
}

// ---- faults ----------------------------------------------------------------------------

unsigned board_bus(Input &in) { return in.byte() % kBoardBuses; }

int nth(Input &in)
{
    // 0xff makes the fault permanent through kEveryTransfer. Other bytes give 0 to 199, with 210
    // standing for 10.
    const uint8_t b = in.byte();
    return b == 0xff ? sim::kEveryTransfer : b % 200;
}

// A fault is planned for a bus, not for a pipe, and takes effect in later steps. This step itself
// must leave all pipes alone, as must the other fault operations.
void op_fault_write(Input &in, Step &)
{
    const unsigned bus = board_bus(in);
    const int n = nth(in);
    sim::fault_write(bus, n, in.err());
    ++g_totals.bus_faults;
}

void op_fault_read(Input &in, Step &)
{
    const unsigned bus = board_bus(in);
    const int n = nth(in);
    sim::fault_read(bus, n, in.err());
    ++g_totals.bus_faults;
}

void op_fault_slave_force(Input &in, Step &)
{
    const unsigned bus = board_bus(in);
    // A byte with its low three bits clear passes 0 in place of an errno, and then no errno byte
    // is read.
    sim::fault_slave_force(bus, in.present() ? in.err() : 0);
    ++g_totals.bus_faults;
}

void op_fault_sensor_absent(Input &in, Step &)
{
    const unsigned bus = board_bus(in);
    sim::fault_sensor_absent(bus, in.present());
    ++g_totals.bus_faults;
}

// The node of a bus disappears. Only a bus no pipe has open: descriptors
// already open stay usable on a board, which the emulated bus cannot give.
void op_fault_node_absent(Input &in, Step &)
{
    const unsigned bus = board_bus(in);
    const bool absent = in.present();
    for (const PipeModel &m : g_model.pipe) {
        // This holds back the removal of a node in use. Bringing a node back is let through in all
        // cases.
        if (absent && m.open && m.open_bus == bus) {
            return;
        }
    }
    sim::fault_node_absent(bus, absent);
    ++g_totals.bus_faults;
}

// The model is not touched: pipes that were open count as open afterwards, and their traffic is
// still expected on the same connections.
void op_bus_reset(Input &, Step &) { sim::bus_reset(); }

void op_platform_fail(Input &in, Step &)
{
    const auto fn = static_cast<sim::PlatformFn>(in.byte() % sim::kPlatformFnCount);
    const auto status = static_cast<int32_t>(in.word());
    // Planned for one call, and mirrored in the model so that platform_outcome can foretell the
    // status. The two must be set together.
    sim::platform_fail(fn, status, 1);
    g_model.pending[static_cast<size_t>(fn)] = true;
    g_model.pending_status[static_cast<size_t>(fn)] = status;
    ++g_totals.platform_faults;
}

// ---- the operation table (its order is the input format) ---------------------------------

using OpFn = void (*)(Input &, Step &);

struct OpEntry {
    const char *name;
    OpFn fn;
};

// The numbers are the operation bytes of stored inputs. With 40 operations byte 41 means operation
// 1, so a new operation at the end keeps the seeds' meaning but changes that of bytes from 40 up.
enum Op : uint8_t {
    kRegister,
    kUnregister,
    kSetBusInfo,
    kSetInit,
    kStandby,
    kRestart,
    kWriteRegister,
    kReadRegister,
    kI2cInit,
    kI2cExit,
    kInit,
    kExit,
    kLinearInit,
    kWdrInit,
    kDefaultRegInit,
    kDgainMapping,
    kGlobalInit,
    kSetImageMode,
    kSetWdrMode,
    kGetIspDefault,
    kGetBlackLevel,
    kGetRegsInfo,
    kSetPixelDetect,
    kGetAeDefault,
    kFpsSet,
    kSlowFramerate,
    kInttimeUpdate,
    kGainsUpdate,
    kAgainCalc,
    kDgainCalc,
    kGetInttimeMax,
    kFswdrAttrSet,
    kGetAwbDefault,
    kFaultWrite,
    kFaultRead,
    kFaultSlaveForce,
    kFaultSensorAbsent,
    kFaultNodeAbsent,
    kBusReset,
    kPlatformFail,
    kOpCount,
};

// Indexed by Op, so both lists have to keep the same order. The array size does not reveal a
// swapped entry, and a left-out one would end as a null function pointer.
constexpr OpEntry kOps[kOpCount] = {
    {"sensor_register_callback", op_register},
    {"sensor_unregister_callback", op_unregister},
    {"sensor_set_bus_info", op_set_bus_info},
    {"sensor_set_init", op_set_init},
    {"vm415k_standby", op_standby},
    {"vm415k_restart", op_restart},
    {"vm415k_write_register", op_write_register},
    {"vm415k_read_register", op_read_register},
    {"vm415k_i2c_init", op_i2c_init},
    {"vm415k_i2c_exit", op_i2c_exit},
    {"vm415k_init", op_init},
    {"vm415k_exit", op_exit},
    {"vm415k_linear_1080p30_init", op_linear_init},
    {"vm415k_wdr_1080p30_init", op_wdr_init},
    {"vm415k_default_reg_init", op_default_reg_init},
    {"Dgain_mapping_realgain_to_sensorgain", op_dgain_mapping},
    {"sensor_global_init", op_global_init},
    {"cmos_set_image_mode", op_set_image_mode},
    {"cmos_set_wdr_mode", op_set_wdr_mode},
    {"cmos_get_isp_default", op_get_isp_default},
    {"cmos_get_isp_black_level", op_get_black_level},
    {"cmos_get_sns_regs_info", op_get_regs_info},
    {"cmos_set_pixel_detect", op_set_pixel_detect},
    {"cmos_get_ae_default", op_get_ae_default},
    {"cmos_fps_set", op_fps_set},
    {"cmos_slow_framerate_set", op_slow_framerate},
    {"cmos_inttime_update", op_inttime_update},
    {"cmos_gains_update", op_gains_update},
    {"cmos_again_calc_table", op_again_calc},
    {"cmos_dgain_calc_table", op_dgain_calc},
    {"cmos_get_inttime_max", op_get_inttime_max},
    {"cmos_ae_fswdr_attr_set", op_fswdr_attr_set},
    {"cmos_get_awb_default", op_get_awb_default},
    {"fault: write", op_fault_write},
    {"fault: read", op_fault_read},
    {"fault: I2C_SLAVE_FORCE", op_fault_slave_force},
    {"fault: sensor absent", op_fault_sensor_absent},
    {"fault: node absent", op_fault_node_absent},
    {"bus reset", op_bus_reset},
    {"fault: platform call", op_platform_fail},
};

// The state, the event list and the sleep counts are taken before the operation, and the
// differences are judged after it. The operation makes its own checks in between and leaves in
// s.expect what the general ones need.
void run_step(Input &in)
{
    const uint8_t op = static_cast<uint8_t>(in.byte() % kOpCount);
    // Set before anything can fail, so that a violation names the right operation.
    g_op_name = kOps[op].name;
    Snapshot before;
    take(before);
    // Step::traffic() reads the whole event list, so events of earlier steps have to be gone by
    // now.
    sim::bus_clear_events();
    const vt::SleepCounts slept = vt::sleep_hook_counts();

    Step s;
    kOps[op].fn(in, s);

    // Covers the operations that did not look at their traffic; for the others it returns the
    // stored result.
    s.traffic();
    check_other_pipes(before, s.expect.pipe);
    check_domain(s.expect.pipe);
    const vt::SleepCounts now = vt::sleep_hook_counts();
    // The hook's counters run on, so a step's share is the difference.
    const long sleeps = now.calls - slept.calls;
    // Count and total time are compared together: one sleep has to add exactly 10,000,000 ns.
    REQUIRE(sleeps == s.expect.sleeps && now.total_ns - slept.total_ns == sleeps * kSettleNs,
            "%ld sleeps of %lld ns in all, expected %ld of 10 ms", sleeps,
            static_cast<long long>(now.total_ns - slept.total_ns), s.expect.sleeps);
    // check_other_pipes leaves out the step's own pipe; this comparison with the model takes in
    // all four.
    for (int32_t p = 0; p < SNS_PIPE_COUNT; ++p) {
        REQUIRE(g_aunVm415kBusInfo[p].i2c_dev == g_model.pipe[p].bus, "pipe %d's bus number %u, set %u", p,
                g_aunVm415kBusInfo[p].i2c_dev, g_model.pipe[p].bus);
    }
}

// ---- back to the state after loading, between inputs ---------------------------------

// The two module values shared by all pipes go back to their load values
// through the callbacks that set them: a WDR frame rate of 30 leaves the
// short-frame limit at 272, and WDR exposure updates toggle the frame flag
// until the next update goes to the short frame again.
void restore_shared_values()
{
    static AeSnsDefault ae;
    // Works on pipe 0, which must be unregistered, with no platform failure pending.
    REQUIRE(stSnsVm415kObj.register_callback(0, &g_ae_token, &g_awb_token) == 0, "registration for the reset");
    g_isp.sensor_global_init(0);
    REQUIRE(g_isp.set_wdr_mode(0, 3) == 0, "WDR mode for the reset");
    SnsImageMode mode = {1920, 1080, 30.0f};
    REQUIRE(g_isp.set_image_mode(0, &mode) == 0, "image mode for the reset");
    g_ae.fps_set(0, 30.0f, &ae);
    SnsCtx *c = g_pastVm415k[0];
    constexpr uint32_t kMark = 0xdead;
    // A marker in slot 8, which an update for the short frame overwrites and one for the other
    // frame leaves alone. This shows which way the hidden flag stood.
    c->regs[0].slots[8].data = kMark;
    g_ae.inttime_update(0, 0);
    // If the marker is gone, the update just made was for the short frame and the next would not
    // be, so one more turns the flag round. If it is still there, the next update goes to the
    // short frame already.
    if (c->regs[0].slots[8].data != kMark) {
        g_ae.inttime_update(0, 0); // that one went to the short frame
    }
    // Removes the record together with the marker in it, so pipe 0 starts the input unregistered.
    REQUIRE(stSnsVm415kObj.unregister_callback(0, &g_ae_token, &g_awb_token) == 0, "unregistration for the reset");
}

void reset_library()
{
    g_op_name = "reset";
    // Comes before the unregistrations below, since a failure left over from the last input would
    // make them fail.
    sim::platform_reset();
    sim::bus_reset();
    for (int32_t p = 0; p < SNS_PIPE_COUNT; ++p) {
        if (g_pastVm415k[p] != nullptr) {
            REQUIRE(stSnsVm415kObj.unregister_callback(p, &g_ae_token, &g_awb_token) == 0, "unregistering pipe %d", p);
        }
        // The result is ignored: -1 just says that the bus was closed already.
        vm415k_i2c_exit(p);
        stSnsVm415kObj.set_bus_info(p, default_bus(p));
        const SnsInitAttr none = {};
        stSnsVm415kObj.set_init(p, &none);
        const AeFswdrAttr linear = {0};
        g_ae.ae_fswdr_attr_set(p, &linear);
    }
    // Needs pipe 0 without a record, so it follows the loop.
    restore_shared_values();
    for (unsigned b = 0; b < kBoardBuses; ++b) {
        // Looks for descriptors left by the input before this one. g_totals.inputs has not been
        // raised yet, so the message carries that input's number.
        REQUIRE(sim::bus_open_descriptors(b) == 0, "%d descriptors left open on bus %u",
                sim::bus_open_descriptors(b), b);
        sim::sensor_fill(b, 0);
    }
    // The cleanup's own traffic is dropped, and the model is then set to the state the library has
    // just been given.
    sim::bus_clear_events();
    g_model = Model{};
    for (int32_t p = 0; p < SNS_PIPE_COUNT; ++p) {
        g_model.pipe[p].bus = default_bus(p);
    }
}

bool g_ready = false;

void print_totals()
{
    dprintf(g_diag_fd,
            "vm415k fuzz: %ld inputs, %ld steps, %ld bus faults and %ld platform failures planned, %ld bring-ups\n",
            g_totals.inputs, g_totals.steps, g_totals.bus_faults, g_totals.platform_faults, g_totals.bring_ups);
}

void initialise()
{
    // Called for each input as well as at start, so all but the first successful call have to
    // return at once.
    if (g_ready) {
        return;
    }
    // A copy of standard error keeps messages visible if descriptor 2 is closed or redirected
    // later, which libFuzzer can do on request.
    g_diag_fd = dup(2);
    std::string why = sim::bus_start();
    if (!why.empty()) {
        dprintf(g_diag_fd, "vm415k fuzz: %s\n", why.c_str());
        std::exit(2);
    }
    for (unsigned b = 0; b < kBoardBuses; ++b) {
        why = sim::bus_add(b);
        if (!why.empty()) {
            dprintf(g_diag_fd, "vm415k fuzz: bus %u: %s\n", b, why.c_str());
            std::exit(2);
        }
    }
    if (!vt::sleep_hook_watch_library("libsns_vm415k")) {
        dprintf(g_diag_fd, "vm415k fuzz: the library is not loaded\n");
        std::exit(2);
    }
    // Sleeps have to go on being counted after this, since run_step compares the counts.
    vt::sleep_hook_skip(true);
    // The callbacks, as the platform receives them at a registration; the
    // harness keeps them to call them at any time, registered or not.
    sim::platform_reset();
    // The tables can be had only through a registration, so pipe 0 is registered for a moment and
    // its callbacks are copied from the platform's record.
    if (stSnsVm415kObj.register_callback(0, &g_ae_token, &g_awb_token) != 0) {
        dprintf(g_diag_fd, "vm415k fuzz: the first registration failed\n");
        std::exit(2);
    }
    g_isp = sim::platform_pipe(0).isp_cb;
    g_ae = sim::platform_pipe(0).ae_cb;
    g_awb = sim::platform_pipe(0).awb_cb;
    stSnsVm415kObj.unregister_callback(0, &g_ae_token, &g_awb_token);
    // Registered after setup has succeeded, so a failed start prints its reason without totals.
    std::atexit(print_totals);
    g_ready = true;
}

// ---- seeds --------------------------------------------------------------------------------

// Writes inputs in the format the choosers read.
class Script {
public:
    std::vector<uint8_t> bytes;

    Script &op(Op o) { return put(o); }
    Script &pipe(int32_t p)
    {
        // A pipe in range is its own byte, as it is below 0xc0 and already less than 4. Others
        // take the raw form: 4 becomes ff 04 00 00 00.
        if (in_range(p)) {
            return put(static_cast<uint8_t>(p));
        }
        put(0xff);
        return raw(static_cast<uint32_t>(p));
    }
    Script &word(uint32_t v)
    {
        // The leading 0 selects a raw value, which keeps the seeds independent of the contents of
        // kWords.
        put(0);
        return raw(v);
    }
    Script &real(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        put(0);
        return raw(bits);
    }
    // Any byte whose low three bits are not all clear would read as given; 1 is used throughout.
    Script &given() { return put(1); }
    Script &null() { return put(0); }
    Script &random_fill(uint32_t seed)
    {
        put(2);
        return raw(seed);
    }
    Script &zero_fill() { return put(0); }
    Script &put(uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }

    // Sessions of the host and the platform, step by step.
    Script &reg(int32_t p) { return op(kRegister).pipe(p).given().given(); }
    Script &unreg(int32_t p) { return op(kUnregister).pipe(p).given().given(); }
    Script &bus(int32_t p, uint32_t b) { return op(kSetBusInfo).pipe(p).word(b); }
    Script &init_values(int32_t p, uint32_t seed) { return op(kSetInit).pipe(p).given().random_fill(seed); }
    Script &global_init(int32_t p) { return op(kGlobalInit).pipe(p); }
    Script &wdr(int32_t p, uint32_t mode) { return op(kSetWdrMode).pipe(p).word(mode); }
    Script &image(int32_t p, uint32_t w, uint32_t h, float fps)
    {
        // Follows the order op_set_image_mode reads in: pipe, presence, fill, then the three
        // fields that overwrite part of the fill.
        return op(kSetImageMode).pipe(p).given().zero_fill().word(w).word(h).real(fps);
    }
    Script &bring_up(int32_t p) { return op(kInit).pipe(p); }
    Script &exit(int32_t p) { return op(kExit).pipe(p); }
    // Seeds 0 and 1 give the same caller's bytes, because Input::fill forces the low bit.
    Script &collect(int32_t p, uint32_t seed) { return op(kGetRegsInfo).pipe(p).given().random_fill(seed); }
    Script &ae_default(int32_t p) { return op(kGetAeDefault).pipe(p).given().random_fill(0x5eed); }
    Script &isp_default(int32_t p) { return op(kGetIspDefault).pipe(p).given().random_fill(0xbeef); }
    Script &black_level(int32_t p) { return op(kGetBlackLevel).pipe(p).given().random_fill(0x1e7e); }
    Script &awb_default(int32_t p) { return op(kGetAwbDefault).pipe(p).given().random_fill(0xa3b); }
    Script &fps(int32_t p, float f) { return op(kFpsSet).pipe(p).real(f).given().random_fill(0xf95); }
    Script &slow(int32_t p, uint32_t lines) { return op(kSlowFramerate).pipe(p).word(lines).given().random_fill(7); }
    Script &inttime(int32_t p, uint32_t t) { return op(kInttimeUpdate).pipe(p).word(t); }
    Script &gains(int32_t p, uint32_t a, uint32_t d) { return op(kGainsUpdate).pipe(p).word(a).word(d); }
    Script &again_calc(uint32_t v) { return op(kAgainCalc).pipe(0).given().word(v).given().word(0); }
    Script &dgain_calc(uint32_t v) { return op(kDgainCalc).pipe(0).given().word(v).given().word(0); }
    Script &inttime_max(int32_t p, uint32_t ratio)
    {
        // The unused word comes first, then the ratio and the three output cells. These start at
        // 7, which differs from the 1 expected for the short minimum, so a missing write shows.
        return op(kGetInttimeMax).pipe(p).word(0).given().word(ratio).given().word(7).given().word(7).given().word(7);
    }
    Script &fswdr(int32_t p, uint32_t mode) { return op(kFswdrAttrSet).pipe(p).given().word(mode); }
    Script &pixel_detect(int32_t p, uint32_t enable) { return op(kSetPixelDetect).pipe(p).word(enable); }
    Script &write_reg(int32_t p, uint32_t a, uint32_t v) { return op(kWriteRegister).pipe(p).word(a).word(v); }
    Script &read_reg(int32_t p, uint32_t a) { return op(kReadRegister).pipe(p).word(a); }
    // The closing 0 picks the first errno, EIO. n has to stay below 200 to be read back as itself,
    // apart from 0xff for every transfer.
    Script &fault_write(unsigned b, uint8_t n) { return op(kFaultWrite).put(static_cast<uint8_t>(b)).put(n).put(0); }
    Script &fault_read(unsigned b, uint8_t n) { return op(kFaultRead).put(static_cast<uint8_t>(b)).put(n).put(0); }
    Script &fault_force(unsigned b) { return op(kFaultSlaveForce).put(static_cast<uint8_t>(b)).given().put(0); }
    // The flag is written as a byte of 1 or 0, which present() reads back as true or false.
    Script &fault_absent(unsigned b, bool on) { return op(kFaultSensorAbsent).put(static_cast<uint8_t>(b)).put(on); }
    Script &fault_node(unsigned b, bool on) { return op(kFaultNodeAbsent).put(static_cast<uint8_t>(b)).put(on); }
    Script &bus_reset() { return op(kBusReset); }
    Script &platform_fail(sim::PlatformFn fn, uint32_t status)
    {
        return op(kPlatformFail).put(static_cast<uint8_t>(fn)).word(status);
    }

private:
    Script &raw(uint32_t v)
    {
        // Low byte first, to match Input::raw32.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
};

Script linear_session()
{
    Script s;
    s.bus(0, 0).init_values(0, 0x1234).reg(0).global_init(0).wdr(0, 0).image(0, 1920, 1080, 30.0f);
    s.ae_default(0).isp_default(0).black_level(0).awb_default(0).collect(0, 0).bring_up(0);
    s.fps(0, 25.0f).inttime(0, 2242).gains(0, 232, 128).collect(0, 1).again_calc(2200).dgain_calc(3071);
    // Switching pixel detection on and off expects 8 and then 2 writes, if the bus is open and the
    // pipe is at image_mode 1.
    s.pixel_detect(0, 1).pixel_detect(0, 0).collect(0, 1).read_reg(0, 0x0100).exit(0).unreg(0);
    return s;
}

Script wdr_session()
{
    Script s;
    s.bus(1, 1).reg(1).global_init(1).wdr(1, 3).image(1, 1280, 720, 25.0f).fswdr(1, 2).ae_default(1);
    s.collect(1, 0).bring_up(1).fps(1, 15.0f).inttime(1, 200).inttime(1, 4000).gains(1, 7414, 512);
    // Asks for the exposure limits in FSWDR mode 2 and then in mode 1, so that both rules of
    // op_get_inttime_max are used while WDR mode is still on.
    s.inttime_max(1, 1024).fswdr(1, 1).inttime_max(1, 64).ae_default(1).slow(1, 30000).collect(1, 1);
    s.awb_default(1).isp_default(1).pixel_detect(1, 1).wdr(1, 0).collect(1, 1).exit(1).unreg(1);
    return s;
}

Script bus_faults()
{
    Script s;
    // The first bring-up meets a failed I2C_SLAVE_FORCE, so it sleeps but sends nothing. After the
    // bus reset the second one can open the bus and owes all its writes.
    s.reg(0).global_init(0).collect(0, 0).fault_force(0).bring_up(0).bus_reset();
    s.fault_write(0, 5).bring_up(0).fault_read(0, 1).read_reg(0, 0x3e01).read_reg(0, 0x3e01);
    s.fault_absent(0, true).write_reg(0, 0x0100, 0).pixel_detect(0, 1).fault_absent(0, false);
    s.exit(0).fault_node(0, true).bring_up(0).fault_node(0, false).op(kI2cInit).pipe(0).exit(0).unreg(0);
    return s;
}

Script two_pipes()
{
    Script s;
    s.bus(0, 0).bus(1, 1).reg(0).reg(1).global_init(0).global_init(1).wdr(1, 3).image(1, 1920, 1080, 30.0f);
    // Opens both buses without a bring-up. From here on steps for the two pipes alternate, so a
    // mix-up of state or descriptors between them shows at once.
    s.collect(0, 0).collect(1, 0).op(kI2cInit).pipe(0).op(kI2cInit).pipe(1);
    s.inttime(0, 1000).inttime(1, 300).fps(0, 5.0f).fps(1, 30.0f).gains(0, 5000, 300).gains(1, 128, 128);
    s.collect(0, 1).collect(1, 1).write_reg(1, 0x3e01, 0x10).read_reg(0, 0x3e01).init_values(1, 99);
    s.ae_default(0).ae_default(1).awb_default(0).awb_default(1).exit(0).exit(1).unreg(1).unreg(0);
    return s;
}

Script out_of_order()
{
    Script s;
    // Callbacks before registration, on pipes outside 0 to 3, with null records.
    s.collect(2, 0).ae_default(2).fps(2, 30.0f).inttime(2, 5).pixel_detect(2, 0).bring_up(2);
    s.reg(-1).reg(4).global_init(7).collect(-1, 3).bus(9, 1).init_values(-5, 1).read_reg(4, 0);
    s.op(kGetAeDefault).pipe(2).null().op(kSetInit).pipe(2).null().op(kRegister).pipe(2).null().given();
    // Mode setters before sensor_global_init, bring-up before the modes.
    s.reg(2).image(2, 1920, 1080, 30.0f).wdr(2, 67).bring_up(2).fps(2, 20.0f).collect(2, 0).global_init(2);
    // After unregistration.
    s.unreg(2).collect(2, 0).gains(2, 128, 128).exit(2).exit(2).op(kDefaultRegInit).pipe(2);
    return s;
}

Script platform_failures()
{
    Script s;
    // The ISP failure ends the first registration with its own status; the AE failure of 7 does
    // the same to the second, after an ISP call that succeeded.
    s.platform_fail(sim::PlatformFn::IspReg, 0xa0000001u).reg(3).platform_fail(sim::PlatformFn::AeReg, 7).reg(3);
    s.platform_fail(sim::PlatformFn::AwbReg, 0xffffffffu).reg(3).reg(3);
    s.platform_fail(sim::PlatformFn::IspUnreg, 1).unreg(3).platform_fail(sim::PlatformFn::AeUnreg, 2).unreg(3);
    // After three failed unregistrations the record is still there and the collection works. The
    // next one succeeds, and the last finds no record and has to succeed as well.
    s.platform_fail(sim::PlatformFn::AwbUnreg, 3).unreg(3).collect(3, 0).unreg(3).unreg(3);
    return s;
}

Script extremes()
{
    Script s;
    s.reg(0).global_init(0).fps(0, std::numeric_limits<float>::quiet_NaN()).fps(0, -1.0f).fps(0, 1e30f);
    s.fps(0, std::numeric_limits<float>::infinity()).slow(0, 0xffffffffu).slow(0, 0).inttime(0, 0xffffffffu);
    s.gains(0, 0xffffffffu, 0xffffffffu).gains(0, 0, 0).gains(0, 127, 1).again_calc(0x80000000u);
    s.again_calc(0x7fffffffu).dgain_calc(0xffffffffu);
    s.op(kDgainMapping).real(std::numeric_limits<float>::quiet_NaN()).op(kDgainMapping).real(-1e30f);
    // WDR mode is switched on before the limits are asked for, since in linear mode the callback
    // gives no answer.
    s.op(kDgainMapping).real(64.0f).op(kDgainMapping).real(1e30f).wdr(0, 3).inttime_max(0, 0xffffffc0u);
    s.inttime_max(0, 0).fps(0, 14.99f).image(0, 65535, 65535, -0.0f).image(0, 0, 0, 0.0f).fps(0, 15.0f);
    s.inttime_max(0, 0xffffffffu).ae_default(0).pixel_detect(0, 0x80000000u).unreg(0);
    return s;
}

} // namespace

// The names are the file names in the corpus, which the corpus test compares by content. A changed
// session or input format needs the files written again.
std::vector<Seed> seed_inputs()
{
    return {
        {"linear_session", linear_session().bytes},  {"wdr_session", wdr_session().bytes},
        {"bus_faults", bus_faults().bytes},          {"two_pipes", two_pipes().bytes},
        {"out_of_order", out_of_order().bytes},      {"platform_failures", platform_failures().bytes},
        {"extremes", extremes().bytes},
    };
}

bool write_seeds(const std::string &dir)
{
    // The result is ignored because the directory may exist already; if it could not be made,
    // fopen fails below.
    mkdir(dir.c_str(), 0755);
    for (const Seed &seed : seed_inputs()) {
        const std::string path = dir + "/" + seed.name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            return false;
        }
        const bool ok = std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) == seed.bytes.size();
        // fclose comes first so that the file is closed after a short write too. Its own result
        // counts because buffered bytes may fail to reach the disk only then.
        if (std::fclose(f) != 0 || !ok) {
            return false;
        }
    }
    return true;
}

Totals totals() { return g_totals; }

} // namespace vfz

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // --write-seeds=DIR writes the seed inputs and ends the program.
    static const char kWriteSeeds[] = "--write-seeds=";
    // The corpus test passes null for both pointers, and then no argument is looked at.
    for (int i = 1; argc != nullptr && argv != nullptr && i < *argc; ++i) {
        if (std::strncmp((*argv)[i], kWriteSeeds, sizeof kWriteSeeds - 1) == 0) {
            // Ends the program before initialise(), so writing seeds needs neither the emulated
            // bus nor the library's callbacks. The directory is what follows the equals sign.
            std::exit(vfz::write_seeds((*argv)[i] + sizeof kWriteSeeds - 1) ? 0 : 1);
        }
    }
    vfz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Needed for callers that do not use LLVMFuzzerInitialize, which is optional for libFuzzer;
    // otherwise it returns at once.
    vfz::initialise();
    vfz::reset_library();
    // Raised after the reset, so that a violation found while cleaning up counts for the input
    // that left the mess.
    ++vfz::g_totals.inputs;
    vfz::Input in(data, size);
    // Ends at the last byte or after 256 steps. The counter is the global one that violation()
    // prints.
    for (vfz::g_step = 1; !in.done() && vfz::g_step <= vfz::kMaxSteps; ++vfz::g_step) {
        vfz::run_step(in);
        ++vfz::g_totals.steps;
    }
    vfz::g_step = 0;
    return 0;
}
