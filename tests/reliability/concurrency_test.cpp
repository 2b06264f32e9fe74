// Pipes driven from threads of their own, each pipe by one thread, as the
// camera process may: the host's calls and the platform's callbacks of every
// table, bring-up on the pipe's own bus included. No pipe may see anything of
// another pipe but the two module values all pipes share (the WDR short-frame
// limit and the WDR frame flag), and diagnostic lines stay whole.
//
// Where no two pipes touch the shared values (at most one pipe in WDR), every
// result a pipe's thread gets, and every register write on its bus, must be
// exactly those of the same calls made one pipe after the other.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/bus_fixture.h"
#include "tests/reliability/sleep_hook.h"

namespace {

using vt::Capture;
using vt::RegWrite;

// What one pipe's thread got back, byte for byte, with labels to tell where
// two traces part.
class Trace {
public:
    void add(const char *what, const void *data, size_t size)
    {
        labels_.emplace(bytes_.size(), what);
        const auto *b = static_cast<const uint8_t *>(data);
        bytes_.insert(bytes_.end(), b, b + size);
    }
    void add(const char *what, int32_t value) { add(what, &value, sizeof value); }
    void problem(const std::string &text) { problems_.push_back(text); }

    const std::vector<std::string> &problems() const { return problems_; }

    // "" when equal, else where they part.
    std::string compare(const Trace &golden) const
    {
        const size_t n = std::min(bytes_.size(), golden.bytes_.size());
        for (size_t i = 0; i < n; ++i) {
            if (bytes_[i] != golden.bytes_[i]) {
                auto at = golden.labels_.upper_bound(i);
                --at;
                std::ostringstream os;
                os << "byte " << i - at->first << " of '" << at->second << "' (trace offset " << i << ")";
                return os.str();
            }
        }
        if (bytes_.size() != golden.bytes_.size()) {
            return "length " + std::to_string(bytes_.size()) + " instead of " + std::to_string(golden.bytes_.size());
        }
        return "";
    }

private:
    std::vector<uint8_t> bytes_;
    std::map<size_t, std::string> labels_;
    std::vector<std::string> problems_;
};

// One pipe and how it is driven.
struct Plan {
    int32_t pipe;
    uint32_t wdr_mode;  // 0 or 3
    unsigned bus;
    uint32_t tag;       // low four bits of every exposure this pipe sets
    bool shared_wdr;    // another pipe runs WDR at the same time
};

// The callbacks as the platform holds them for the pipe.
struct Tables {
    const SnsObj *obj;
    IspSnsCallbacks isp;
    AeSnsCallbacks ae;
    AwbSnsCallbacks awb;
};

constexpr int kIterations = 150;
constexpr int kBringUpEvery = 30;
constexpr size_t kIntTimeMaxOffset = 48;

// An exposure in half-lines that carries the pipe's tag in its low bits.
uint32_t exposure(const Plan &plan, int i) { return (static_cast<uint32_t>(i) * 0x130u + 0x100u) | plan.tag; }

// The exposure slots of a WDR pipe whose frame flag another pipe shares can
// hold only exposures of its own (or their reset data).
void check_exposure_slots(const SnsRegsInfo &r, const Plan &plan, Trace &t)
{
    const uint32_t long_low = r.slots[2].data;
    const uint32_t short_low = r.slots[9].data;
    if ((((long_low >> 4) & 0xf) != plan.tag && long_low != 0x20) ||
        (((short_low >> 4) & 0xf) != plan.tag && short_low != 0)) {
        std::ostringstream os;
        os << "pipe " << plan.pipe << ": exposure slots hold another pipe's values (0x3e02 0x" << std::hex
           << long_low << ", 0x3e05 0x" << short_low << ")";
        t.problem(os.str());
    }
}

// The collected record without what depends on the shared frame flag: the
// exposure slots' data and the update flags that follow from them.
SnsRegsInfo without_shared(SnsRegsInfo r)
{
    for (int s : {0, 1, 2, 8, 9}) {
        r.slots[s].data = 0;
    }
    for (SnsRegSlot &slot : r.slots) {
        slot.update = 0;
    }
    return r;
}

void add_ae(Trace &t, const char *what, AeSnsDefault r, bool shared_wdr)
{
    if (shared_wdr) {
        // The long-frame maximum subtracts the shared short-frame limit.
        std::memset(reinterpret_cast<uint8_t *>(&r) + kIntTimeMaxOffset, 0, 4);
    }
    t.add(what, &r, sizeof r);
}

// The pipe's script: the host's calls and the platform's callbacks in the
// order of a running camera, with values that change every iteration.
void drive(const Tables &tb, const Plan &plan, Trace &t)
{
    const int32_t p = plan.pipe;
    for (int i = 0; i < kIterations; ++i) {
        const auto v = static_cast<uint32_t>(i * 7 + p * 1000);
        t.add("sensor_set_bus_info", tb.obj->set_bus_info(p, plan.bus));
        SnsInitAttr attr;
        std::memset(&attr, 0x77, sizeof attr);
        attr.ae_init_value = 100000 + v;
        attr.lines_per_500ms = i % 3 == 0 ? 0 : 30000 + v;
        for (int k = 0; k < 3; ++k) {
            attr.awb_init_gain[k] = static_cast<uint16_t>(v + k);
        }
        attr.awb_init_pair[0] = static_cast<uint16_t>(v * 3);
        attr.awb_init_pair[1] = static_cast<uint16_t>(v * 5);
        t.add("sensor_set_init", tb.obj->set_init(p, &attr));

        if (i % kBringUpEvery == 0) {
            tb.isp.sensor_global_init(p);
            t.add("cmos_set_wdr_mode", tb.isp.set_wdr_mode(p, plan.wdr_mode));
            SnsImageMode req{1920, 1080, 30.0f};
            t.add("cmos_set_image_mode", tb.isp.set_image_mode(p, &req));
            SnsRegsInfo r;
            std::memset(&r, 0, sizeof r);
            t.add("cmos_get_sns_regs_info (build)", tb.isp.get_sns_regs_info(p, &r));
            t.add("record (build)", &r, sizeof r);
            tb.isp.sensor_init(p);
        }

        AeSnsDefault ae;
        std::memset(&ae, 0x5a, sizeof ae);
        t.add("cmos_get_ae_default", tb.ae.get_ae_default(p, &ae));
        add_ae(t, "AE default", ae, plan.shared_wdr);
        const float fps = plan.wdr_mode == 3 ? 15.0f + static_cast<float>(i % 16) : 2.5f + static_cast<float>(i % 28);
        tb.ae.fps_set(p, fps, &ae);
        add_ae(t, "AE default after cmos_fps_set", ae, plan.shared_wdr);
        tb.ae.slow_framerate_set(p, 2250 + v, &ae);
        add_ae(t, "AE default after cmos_slow_framerate_set", ae, plan.shared_wdr);

        tb.ae.inttime_update(p, exposure(plan, i));
        if (plan.wdr_mode == 3) {
            tb.ae.inttime_update(p, exposure(plan, i) + 0x10);
        }
        tb.ae.gains_update(p, 128 + (v * 37) % 7300, 128 + (v * 11) % 384);

        AwbSnsDefault awb;
        std::memset(&awb, 0x33, sizeof awb);
        t.add("cmos_get_awb_default", tb.awb.get_awb_default(p, &awb));
        t.add("AWB default", &awb, sizeof awb);
        IspBlackLevel black;
        t.add("cmos_get_isp_black_level", tb.isp.get_isp_black_level(p, &black));
        t.add("black level", &black, sizeof black);

        SnsRegsInfo r;
        std::memset(&r, 0, sizeof r);
        r.diff_only = 1;
        t.add("cmos_get_sns_regs_info", tb.isp.get_sns_regs_info(p, &r));
        if (plan.shared_wdr) {
            check_exposure_slots(r, plan, t);
            const SnsRegsInfo kept = without_shared(r);
            t.add("record", &kept, sizeof kept);
        } else {
            t.add("record", &r, sizeof r);
        }

        if (plan.wdr_mode == 3 && !plan.shared_wdr) {
            const uint32_t ratio = (v * 64) % 4096;
            uint32_t limits[3] = {1, 2, 3};
            tb.ae.get_inttime_max(p, 0, &ratio, &limits[0], &limits[1], &limits[2]);
            t.add("cmos_get_inttime_max", limits, sizeof limits);
        } else if (plan.wdr_mode == 0 && i % 10 == 5) {
            tb.isp.set_pixel_detect(p, 1);
            tb.isp.set_pixel_detect(p, 0);
        }
        t.add("vm415k_read_register", tb.obj->read_register(p, 0x320e));
        int32_t again = static_cast<int32_t>(1000 + v * 50);
        uint32_t code = 0;
        tb.ae.again_calc_table(p, &again, &code);
        t.add("cmos_again_calc_table", &again, sizeof again);
    }
    t.add("vm415k_exit", tb.isp.sensor_exit(p));
}

class Concurrency : public vt::BusTest {
protected:
    void SetUp() override
    {
        vt::BusTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(vt::sleep_hook_watch_library("libsns_vm415k"));
        vt::sleep_hook_skip(true);
        for (unsigned b = 0; b < SNS_PIPE_COUNT; ++b) {
            if (!sim::bus_added(b)) {
                add_bus(b);
            }
            sim::sensor_fill(b, 0);
        }
    }

    void TearDown() override
    {
        vt::sleep_hook_skip(false);
        vt::BusTest::TearDown();
    }

    // A fresh library with the plans' pipes registered; their tables.
    std::vector<Tables> start(const std::vector<Plan> &plans)
    {
        reload();
        EXPECT_TRUE(vt::sleep_hook_watch_library("libsns_vm415k"));
        for (unsigned b = 0; b < SNS_PIPE_COUNT; ++b) {
            sim::sensor_fill(b, 0);
        }
        std::vector<Tables> tables;
        for (const Plan &plan : plans) {
            EXPECT_EQ(register_pipe(plan.pipe), 0);
            tables.push_back({lib_.obj, isp(plan.pipe), ae(plan.pipe), awb(plan.pipe)});
        }
        // Each pipe's bus is opened here, one after the other, and the
        // bring-ups keep it. Under qemu-arm the emulated bus now and then
        // loses one of two descriptors opened at the same moment by two
        // threads (about one run in a hundred under load): its
        // I2C_SLAVE_FORCE then never reaches the virtual sensor and fails
        // with ENOSYS. Natively it does not happen; nothing of the library
        // is shared between the opens of two pipes.
        for (const Plan &plan : plans) {
            open_pipe_bus(plan.pipe, plan.bus);
        }
        sim::bus_clear_events();
        return tables;
    }

    // Register writes per bus, in the order the bus served them.
    static std::map<unsigned, std::vector<RegWrite>> writes_per_bus()
    {
        std::map<unsigned, std::vector<RegWrite>> out;
        for (const sim::BusEvent &e : sim::bus_events()) {
            if (e.op == sim::BusOp::Write) {
                out[e.bus].push_back(vt::register_writes({e})[0]);
            }
        }
        return out;
    }

    struct Run {
        std::vector<Trace> traces;
        std::map<unsigned, std::vector<RegWrite>> writes;
        std::string out;
        std::string err;
    };

    // The plans one after the other on this thread, or each on its own thread
    // at once.
    Run run(const std::vector<Plan> &plans, bool threads)
    {
        const std::vector<Tables> tables = start(plans);
        Run r;
        r.traces.resize(plans.size());
        Capture cap;
        if (threads) {
            std::vector<std::thread> workers;
            for (size_t k = 0; k < plans.size(); ++k) {
                workers.emplace_back(drive, std::cref(tables[k]), std::cref(plans[k]), std::ref(r.traces[k]));
            }
            for (std::thread &w : workers) {
                w.join();
            }
        } else {
            for (size_t k = 0; k < plans.size(); ++k) {
                drive(tables[k], plans[k], r.traces[k]);
            }
        }
        cap.stop();
        r.out = cap.out();
        r.err = cap.err();
        r.writes = writes_per_bus();
        return r;
    }

    // Every line on standard output is one of the banners, whole.
    static void expect_whole_banners(const std::string &out)
    {
        static const std::set<std::string> kBanners = {
            "linear mode",
            "2to1 line WDR 1080p mode(60fps->30fps)",
            "=== Drovi VM415K_4L_1080P_30FPS_10BIT_LINE_Init_OK!===",
            "=== NOT SUPPORTED! Drovi VM415K_1080P_30FPS_10BIT_WDR_Init_OK!===",
        };
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(kBanners.count(line) == 1) << "line: " << line;
        }
    }
};

struct PlanSet {
    const char *name;
    std::vector<Plan> plans;
};

TEST_F(Concurrency, PipesOnThreadsOfTheirOwnGetWhatTheyGetOneAfterTheOther)
{
    const PlanSet sets[] = {
        {"linear pipe and WDR pipe", {{0, 0, 0, 0x5, false}, {1, 3, 1, 0xa, false}}},
        {"three linear pipes and a WDR pipe",
         {{0, 0, 0, 0x1, false}, {1, 0, 1, 0x2, false}, {2, 0, 2, 0x3, false}, {3, 3, 3, 0x4, false}}},
    };
    for (const PlanSet &set : sets) {
        SCOPED_TRACE(set.name);
        const Run golden = run(set.plans, false);
        const Run both = run(set.plans, true);
        for (size_t k = 0; k < set.plans.size(); ++k) {
            EXPECT_EQ(both.traces[k].compare(golden.traces[k]), "") << "pipe " << set.plans[k].pipe;
        }
        EXPECT_EQ(both.writes, golden.writes) << "register writes on some bus differ";
        EXPECT_EQ(both.err, "");
        EXPECT_EQ(golden.err, "");
        expect_whole_banners(both.out);
    }
}

TEST_F(Concurrency, TwoWdrPipesShareOnlyTheModuleValues)
{
    const std::vector<Plan> plans = {{2, 3, 2, 0x5, true}, {3, 3, 3, 0xa, true}};
    const Run golden = run(plans, false);
    const Run both = run(plans, true);
    for (size_t k = 0; k < plans.size(); ++k) {
        for (const std::string &p : both.traces[k].problems()) {
            ADD_FAILURE() << p;
        }
        EXPECT_EQ(both.traces[k].compare(golden.traces[k]), "") << "pipe " << plans[k].pipe;
    }
    for (unsigned bus : {2u, 3u}) {
        EXPECT_EQ(both.writes.at(bus).size(), golden.writes.at(bus).size()) << "bus " << bus;
    }
    EXPECT_EQ(both.err, "");
    expect_whole_banners(both.out);
    // The short-frame limit is one the pipes' frame rates give, whichever
    // came last: 2 x trunc(4080 / fps) for a rate of 15 to 30.
    setup_pipe(0);
    {
        Capture banner;
        ASSERT_EQ(isp(0).set_wdr_mode(0, 3), 0);
        SnsImageMode req{1920, 1080, 30.0f};
        ASSERT_EQ(isp(0).set_image_mode(0, &req), 0);
    }
    AeSnsDefault r;
    ASSERT_EQ(ae(0).get_ae_default(0, &r), 0);
    const uint32_t limit = 4500u - 13u - r.int_time_max;
    std::set<uint32_t> possible;
    for (int f = 15; f <= 30; ++f) {
        possible.insert(2u * static_cast<uint32_t>(4080.0f / static_cast<float>(f)));
    }
    EXPECT_EQ(possible.count(limit), 1u) << "short-frame limit " << limit;
}

TEST_F(Concurrency, DiagnosticLinesOfTwoThreadsStayWhole)
{
    // Both threads provoke reports all the time: callbacks on pipes that are
    // not registered, and null records.
    constexpr int kReports = 4000;
    const std::string a = vt::null_diag("cmos_get_sns_regs_info", 858);
    const std::string b = vt::null_diag("cmos_get_ae_default", 152);
    setup_pipe(0);
    const Tables t0{lib_.obj, isp(0), ae(0), awb(0)};
    Capture cap;
    std::thread first([&] {
        SnsRegsInfo r;
        for (int i = 0; i < kReports; ++i) {
            t0.isp.get_sns_regs_info(2, &r);
        }
    });
    std::thread second([&] {
        for (int i = 0; i < kReports; ++i) {
            t0.ae.get_ae_default(1, nullptr);
        }
    });
    first.join();
    second.join();
    cap.stop();
    std::istringstream lines(cap.err());
    std::string line;
    int seen_a = 0;
    int seen_b = 0;
    while (std::getline(lines, line)) {
        line += "\n";
        seen_a += line == a;
        seen_b += line == b;
        if (line != a && line != b) {
            ADD_FAILURE() << "broken line: " << line;
            break;
        }
    }
    EXPECT_EQ(seen_a, kReports);
    EXPECT_EQ(seen_b, kReports);
}

} // namespace
