/*
 * The register-sync record's slots: which sensor registers the ISP firmware
 * writes for the library, in slot order, derived from the sensor's register
 * description. One register per slot; a wider quantity takes consecutive
 * slots, high byte first.
 */
#ifndef VM415K_SYNC_LAYOUT_H
#define VM415K_SYNC_LAYOUT_H

#include <stdint.h>

#include "sensor_ctl/vm415k_sensor.h"
#include "vm415k/sns_vm415k.h"

namespace vm415k {

/* The quantities the record carries, in slot order. The first four serve
 * both modes; the rest exist only in 2-to-1 line WDR. */
enum SyncReg : uint32_t {
    kSyncExposure,
    kSyncDgain,
    kSyncAgain,
    kSyncFrameLength,
    kSyncShortExposure,
    kSyncShortDgain,
    kSyncShortAgain,
    kSyncShortMax,
    kSyncRegCount,
};

struct SyncRegLayout {
    sensor::Reg reg;
    uint8_t delay_frames;
};

/* A quantity of the sensor description as the record carries it. */
constexpr SyncRegLayout sync_reg_of(sensor::QuantityId q)
{
    return {sensor::kQuantities[q].reg, sensor::kQuantities[q].delay_frames};
}

/* The description's quantity in each group of slots. */
inline constexpr sensor::QuantityId kSyncQuantities[kSyncRegCount] = {
    sensor::kQuantityExposure,      sensor::kQuantityDgain,      sensor::kQuantityAgain,
    sensor::kQuantityFrameLength,   sensor::kQuantityShortExposure, sensor::kQuantityShortDgain,
    sensor::kQuantityShortAgain,    sensor::kQuantityShortMax,
};

inline constexpr SyncRegLayout kSyncRegs[kSyncRegCount] = {
    sync_reg_of(kSyncQuantities[kSyncExposure]),      sync_reg_of(kSyncQuantities[kSyncDgain]),
    sync_reg_of(kSyncQuantities[kSyncAgain]),         sync_reg_of(kSyncQuantities[kSyncFrameLength]),
    sync_reg_of(kSyncQuantities[kSyncShortExposure]), sync_reg_of(kSyncQuantities[kSyncShortDgain]),
    sync_reg_of(kSyncQuantities[kSyncShortAgain]),    sync_reg_of(kSyncQuantities[kSyncShortMax]),
};

/* The record's slots before the short frame's serve every mode: exactly the
 * quantities of the description that every mode has. */
constexpr bool sync_quantities_fit()
{
    for (uint32_t r = 0; r < kSyncRegCount; ++r) {
        if (sensor::kQuantities[kSyncQuantities[r]].short_frame != (r >= kSyncShortExposure)) {
            return false;
        }
    }
    return true;
}
static_assert(sync_quantities_fit(), "the short frame's quantities take the record's last slots");
static_assert(kSyncRegs[kSyncShortMax].delay_frames == sensor::kShortMaxDelayFrames &&
                  kSyncRegs[kSyncExposure].delay_frames == 0,
              "the short limit goes out two frames later, the rest at once");

/* The first slot of a quantity: the slots of those before it. */
constexpr uint32_t first_slot(uint32_t sync_reg)
{
    uint32_t slot = 0;
    for (uint32_t i = 0; i < sync_reg; ++i) {
        slot += kSyncRegs[i].reg.width;
    }
    return slot;
}

/* The slots every mode uses: those before the short frame's. */
inline constexpr uint32_t kSyncSlotsCommon = first_slot(kSyncShortExposure);

static_assert(kSyncSlotsCommon == SNS_REG_SLOTS_LINEAR, "linear mode uses slots 0 to 7");
static_assert(first_slot(kSyncRegCount) == SNS_REG_SLOTS_USED, "2-to-1 line WDR uses slots 0 to 14");

/* A mode with a short frame uses all slots, any other only the common ones. */
constexpr bool mode_slots_fit_layout()
{
    for (const sensor::SensorMode &mode : sensor::kModes) {
        if (mode.sync_slots != (sensor::has_short_frame(mode) ? first_slot(kSyncRegCount) : kSyncSlotsCommon)) {
            return false;
        }
    }
    return true;
}
static_assert(mode_slots_fit_layout(), "each mode's slots are the record's layout for its frame");

/* Register address and frame delay of every slot. */
struct SlotLayout {
    uint16_t reg_addr;
    uint8_t delay_frames;
};

struct SlotTable {
    SlotLayout slot[SNS_REG_SLOTS_USED];
};

constexpr SlotTable slot_table()
{
    SlotTable table = {};
    for (uint32_t r = 0; r < kSyncRegCount; ++r) {
        for (uint32_t i = 0; i < kSyncRegs[r].reg.width; ++i) {
            table.slot[first_slot(r) + i] = {sensor::reg_addr(kSyncRegs[r].reg, i), kSyncRegs[r].delay_frames};
        }
    }
    return table;
}

inline constexpr SlotTable kSlotTable = slot_table();

/* A value into the data of its slots in the pipe's current record. */
inline void set_sync_reg(SnsCtx *ctx, SyncReg sync_reg, uint32_t value)
{
    const sensor::Reg &reg = kSyncRegs[sync_reg].reg;
    SnsRegSlot *slots = &ctx->regs[0].slots[first_slot(sync_reg)];
    for (uint32_t i = 0; i < reg.width; ++i) {
        slots[i].data = sensor::reg_byte(reg, value, i);
    }
}

} /* namespace vm415k */

#endif /* VM415K_SYNC_LAYOUT_H */
