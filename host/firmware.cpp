/*
 * Turns a register-sync record into bytes for an I2C bus, in steps the caller drives.
 * firmware_collect fills the record, queue_collected copies its flagged slots into a WriteQueue,
 * perform_due passes the due ones to a callback, and write_bytes serialises one write. The queue
 * belongs to the caller and carries values copied at collection, so later changes to the record
 * don't reach writes already waiting. The bus functions stand apart: they remember the open bus
 * and the device last addressed, and repeat neither step while both stay the same.
 */
#include "host/firmware.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/capture.h"

namespace host {
namespace {

uint32_t at_most_4(uint32_t bytes)
{
    return bytes < 4 ? bytes : 4;
}

} // namespace

int32_t firmware_collect(int32_t (*get_sns_regs_info)(int32_t, SnsRegsInfo *), int32_t pipe, uint32_t diff_only,
                         SnsRegsInfo &out)
{
    memset(&out, 0, sizeof out);
    out.diff_only = diff_only;
    return get_sns_regs_info(pipe, &out);
}

unsigned queue_collected(WriteQueue &q, const SnsRegsInfo &rec, int frame, SlotFilter take, void *ctx)
{
    // reg_count comes from the callback, so it is bounded before it indexes slots.
    const uint32_t count = rec.reg_count < SNS_REG_SLOTS_USED ? rec.reg_count : SNS_REG_SLOTS_USED;
    unsigned queued = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SnsRegSlot &slot = rec.slots[i];
        if (slot.update == 0 || (take != nullptr && !take(ctx, i, slot, frame))) {
            continue;
        }
        // A full queue doesn't end the loop: with 64 waiting and three more slots accepted,
        // dropped grows by 3.
        if (q.count == kMaxQueuedWrites) {
            q.dropped += 1;
            continue;
        }
        QueuedWrite &w = q.writes[q.count++];
        w.collected = frame;
        // A slot collected in frame 10 with a delay of 2 is due in frame 12.
        w.due = frame + slot.delay_frames;
        w.slot = i;
        w.bus = rec.i2c_bus;
        // The slot holds the address with the read/write bit at the bottom: 0x6c becomes 0x36.
        w.addr7 = static_cast<uint8_t>(slot.dev_addr >> 1);
        w.reg = slot.reg_addr;
        w.data = slot.data;
        // Register addresses and data wider than four bytes do not exist.
        w.addr_bytes = at_most_4(slot.addr_bytes);
        w.data_bytes = at_most_4(slot.data_bytes);
        queued += 1;
    }
    return queued;
}

unsigned perform_due(WriteQueue &q, int frame, PerformWrite perform, void *ctx)
{
    // Compacts in place: kept never passes i, so no unread entry is overwritten. At frame 12,
    // writes due in 11 and 12 go out and one due in 13 moves to the front.
    size_t kept = 0;
    unsigned done = 0;
    for (size_t i = 0; i < q.count; ++i) {
        const QueuedWrite w = q.writes[i];
        if (w.due > frame) {
            q.writes[kept++] = w;
            continue;
        }
        perform(ctx, w, frame);
        done += 1;
    }
    q.count = kept;
    return done;
}

size_t write_bytes(const QueuedWrite &w, uint8_t out[8])
{
    size_t n = 0;
    // Bounded again here, so that out[8] suffices for any QueuedWrite. With two address bytes, reg
    // 0x3012 gives 0x30, then 0x12.
    for (uint32_t i = at_most_4(w.addr_bytes); i > 0; --i) {
        out[n++] = static_cast<uint8_t>(w.reg >> (8 * (i - 1)));
    }
    for (uint32_t i = at_most_4(w.data_bytes); i > 0; --i) {
        out[n++] = static_cast<uint8_t>(w.data >> (8 * (i - 1)));
    }
    return n;
}

BusStage firmware_bus_open(FirmwareBus &b, unsigned bus, uint8_t addr7, char *path, size_t path_size)
{
    char node[32];
    snprintf(node, sizeof node, "/dev/i2c-%u", bus);
    if (path != nullptr && path_size > 0) {
        snprintf(path, path_size, "%s", node);
    }
    if (b.fd >= 0 && b.bus != bus) {
        firmware_bus_close(b);
    }
    if (b.fd < 0) {
        b.fd = fd_above_standard(open(node, O_RDWR | O_CLOEXEC));
        if (b.fd < 0) {
            return BusStage::Open;
        }
        b.bus = bus;
        // No uint8_t equals -1, so a fresh descriptor is addressed below.
        b.addr7 = -1;
    }
    if (b.addr7 != addr7) {
        // The FORCE form also works when a kernel driver holds the address. On failure the
        // descriptor stays open and addr7 unchanged, so the next call tries again.
        if (ioctl(b.fd, I2C_SLAVE_FORCE, static_cast<unsigned long>(addr7)) < 0) {
            return BusStage::SlaveForce;
        }
        b.addr7 = addr7;
    }
    return BusStage::Ok;
}

void firmware_bus_close(FirmwareBus &b)
{
    if (b.fd >= 0) {
        close(b.fd);
    }
    b = FirmwareBus{};
}

} // namespace host
