// The ISP firmware's frame work as host programs stand in for it: it
// collects the pipe's register-sync record from the library, queues each
// flagged slot for the frame its delay names, and hands out the writes due
// by a frame, oldest collection first; and the firmware's own bus
// descriptor, addressed to the device a slot names, over which the writes go
// out address then data, high byte first, in the widths the slot gives.
//
// Plain code without the C++ run time: vm415k-check links it.
#ifndef VM415K_HOST_FIRMWARE_H
#define VM415K_HOST_FIRMWARE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vm415k/sns_types.h"

namespace host {

// One register write of the firmware, queued until its frame comes.
struct QueuedWrite {
    int collected = 0;  // frame of the collection that flagged it
    int due = 0;        // frame in which it goes out
    uint32_t slot = 0;
    unsigned bus = 0;
    uint8_t addr7 = 0;  // 7-bit device address
    uint32_t reg = 0;
    uint32_t data = 0;
    uint32_t addr_bytes = 2; // widths on the wire, from the slot (at most 4)
    uint32_t data_bytes = 1;
};

// The library's records flag at most 15 slots a collection and delay them
// by at most two frames: 45 writes wait at most.
constexpr size_t kMaxQueuedWrites = 64;

struct WriteQueue {
    QueuedWrite writes[kMaxQueuedWrites];
    size_t count = 0;
    size_t dropped = 0; // flagged beyond the capacity: never written
};

// Collects the record as the firmware does: cleared, diff_only set, then
// the library's callback. Returns its status.
int32_t firmware_collect(int32_t (*get_sns_regs_info)(int32_t, SnsRegsInfo *), int32_t pipe, uint32_t diff_only,
                         SnsRegsInfo &out);

// Which flagged slots the firmware takes: null takes all.
using SlotFilter = bool (*)(void *ctx, uint32_t slot, const SnsRegSlot &s, int frame);

// Queues each flagged slot of the first reg_count (at most 15) for
// frame + its delay. Returns how many were queued.
unsigned queue_collected(WriteQueue &q, const SnsRegsInfo &rec, int frame, SlotFilter take = nullptr,
                         void *ctx = nullptr);

// Hands every write due by 'frame' to perform, in the order queued; the
// rest stay queued in order. Returns how many went out.
using PerformWrite = void (*)(void *ctx, const QueuedWrite &w, int frame);
unsigned perform_due(WriteQueue &q, int frame, PerformWrite perform, void *ctx);

// The write's bytes on the wire: address, then data, high byte first.
size_t write_bytes(const QueuedWrite &w, uint8_t out[8]);

// The firmware's own descriptor on one bus, addressed to one device.
struct FirmwareBus {
    int fd = -1;
    unsigned bus = 0;
    int addr7 = -1;
};

enum class BusStage : uint8_t { Ok, Open, SlaveForce };

// Opens /dev/i2c-<bus> (again, when another bus is asked for) and addresses
// it to addr7 (I2C_SLAVE_FORCE, when another device is asked for). On
// failure errno is set and the stage says which step failed; 'path' (when
// given) holds the node's name.
BusStage firmware_bus_open(FirmwareBus &b, unsigned bus, uint8_t addr7, char *path = nullptr, size_t path_size = 0);

void firmware_bus_close(FirmwareBus &b);

} // namespace host

#endif
