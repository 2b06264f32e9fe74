#include "tools/trace/registers.h"

#include "sensor_object/sync_layout.h"

namespace vmtrace {
namespace {

namespace sns = vm415k::sensor;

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
    for (const sns::Quantity &q : sns::kQuantities) {
        for (unsigned i = 0; i < q.reg.width; ++i) {
            m.described[q.reg.addr + i] |= kRegDescribed;
        }
    }
    for (const sns::SensorMode &row : sns::kModes) {
        for (unsigned i = 0; i < row.power_on_count; ++i) {
            m.described[row.power_on[i].addr] |= kRegDescribed | kRegPowerOn;
        }
    }
    for (const sns::SelfChangingReg &r : sns::kSelfChangingRegs) {
        m.described[r.addr] |= kRegDescribed;
    }
    for (unsigned a = 0; a < kRegSpace; ++a) {
        m.quantity[a] = static_cast<uint8_t>(sns::quantity_of_addr(a));
        m.slot_order[0][a] = slot_order_of(static_cast<uint16_t>(a), false);
        m.slot_order[1][a] = slot_order_of(static_cast<uint16_t>(a), true);
    }
}

Values mirror_values(const Mirror &m)
{
    Values v;
    for (int i = 0; i < sns::kQuantityCount; ++i) {
        const sns::QuantityId q = static_cast<sns::QuantityId>(i);
        v.known[i] = mirror_known(m, q);
        v.value[i] = v.known[i] ? mirror_value(m, q) : 0;
    }
    return v;
}

} // namespace vmtrace
