#include "tools/trace/registers.h"

#include "sensor_object/sync_layout.h"
#include "tools/trace/mode.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

constexpr sns::Reg kQuantityRegs[kQuantityCount] = {
    sns::kRegStreaming, sns::kRegFrameLength, sns::kRegExposure,   sns::kRegShortExposure, sns::kRegDgain,
    sns::kRegAgain,     sns::kRegShortDgain,  sns::kRegShortAgain, sns::kRegShortMax,
};

// The quantity a register belongs to, or Count.
Quantity find_quantity(uint16_t addr)
{
    for (int i = 0; i < kQuantityCount; ++i) {
        const sns::Reg &r = kQuantityRegs[i];
        if (addr >= r.addr && addr < r.addr + r.width) {
            return static_cast<Quantity>(i);
        }
    }
    return Quantity::Count;
}

// Where a register comes in a burst of slot writes, 0 for one no slot holds.
// While the sensor streams, the firmware writes what is due by a frame
// oldest collection first (the slots of the largest delay, collected that
// many frames before), each collection in slot order. Before, the library
// writes the record's slots itself (the bring-up), in plain slot order.
uint8_t slot_order_of(uint16_t addr, bool firmware)
{
    for (uint32_t i = 0; i < SNS_REG_SLOTS_USED; ++i) {
        const vm415k::SlotLayout &sl = vm415k::kSlotTable.slot[i];
        if (sl.reg_addr == addr) {
            const uint32_t group = firmware ? sns::kSyncDelayMax - sl.delay_frames : 0;
            return static_cast<uint8_t>(1 + group * SNS_REG_SLOTS_USED + i);
        }
    }
    return 0;
}


} // namespace

void mirror_init(Mirror &m)
{
    // Registers the description knows: its quantities, the power-on
    // sequences' (known, and of a sequence) and those the sensor changes.
    for (const sns::Reg &r : kQuantityRegs) {
        for (unsigned i = 0; i < r.width; ++i) {
            m.described[r.addr + i] |= kRegDescribed;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const ModeFacts &f = mode_facts(static_cast<Mode>(k));
        for (unsigned i = 0; i < f.power_on_count; ++i) {
            m.described[f.power_on[i].addr] |= kRegDescribed | kRegPowerOn;
        }
    }
    for (const sns::SelfChangingReg &r : sns::kSelfChangingRegs) {
        m.described[r.addr] |= kRegDescribed;
    }
    for (unsigned a = 0; a < kRegSpace; ++a) {
        m.quantity[a] = static_cast<uint8_t>(find_quantity(static_cast<uint16_t>(a)));
        m.slot_order[0][a] = slot_order_of(static_cast<uint16_t>(a), false);
        m.slot_order[1][a] = slot_order_of(static_cast<uint16_t>(a), true);
    }
}

uint32_t mirror_value(const Mirror &m, Quantity q)
{
    const sns::Reg &r = kQuantityRegs[static_cast<int>(q)];
    return sns::reg_value(r, &m.regs[r.addr]);
}

bool mirror_known(const Mirror &m, Quantity q)
{
    const sns::Reg &r = kQuantityRegs[static_cast<int>(q)];
    for (unsigned i = 0; i < r.width; ++i) {
        if (!m.known[r.addr + i]) {
            return false;
        }
    }
    return true;
}

Values mirror_values(const Mirror &m)
{
    Values v;
    for (int i = 0; i < kQuantityCount; ++i) {
        const Quantity q = static_cast<Quantity>(i);
        v.known[i] = mirror_known(m, q);
        v.value[i] = v.known[i] ? mirror_value(m, q) : 0;
    }
    return v;
}

bool wdr_only(Quantity q)
{
    return q == Quantity::ShortExposure || q == Quantity::ShortDgain || q == Quantity::ShortAgain ||
           q == Quantity::ShortMax;
}

} // namespace vmtrace
