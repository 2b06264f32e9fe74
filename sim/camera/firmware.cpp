/*
 * Collects register records from the library and writes the flagged registers over a bus
 * descriptor of its own. firmware_start resets the state and must come first; firmware_frame then
 * collects, queues and lets host::perform_due call perform back with the Firmware as its context.
 * firmware_stop closes the descriptor and empties the queue.
 */
#include "sim/camera/firmware.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simcam {
namespace {

bool open_bus(Firmware &fw, unsigned bus, uint8_t addr7)
{
    char path[32];
    // Used at start-up and again before each write, with that write's own bus and address; path is
    // filled in for the error text.
    switch (host::firmware_bus_open(fw.bus, bus, addr7, path, sizeof path)) {
    case host::BusStage::Ok: return true;
    case host::BusStage::Open:
        fw.error = std::string("firmware: cannot open ") + path + ": " + std::strerror(errno);
        return false;
    case host::BusStage::SlaveForce:
        fw.error = std::string("firmware: I2C_SLAVE_FORCE failed: ") + std::strerror(errno);
        return false;
    }
    return false;
}

// Performs one due write and keeps it in the history.
void perform(void *ctx, const host::QueuedWrite &q, int frame)
{
    Firmware &fw = *static_cast<Firmware *>(ctx);
    FirmwareWrite w;
    w.queued = q;
    w.written = frame;
    if (!open_bus(fw, q.bus, q.addr7)) {
        w.ok = false;
        w.err = errno;
    } else {
        uint8_t bytes[8];
        const size_t n = host::write_bytes(q, bytes);
        const ssize_t r = write(fw.bus.fd, bytes, n);
        // A short write counts as failed too, but with err 0, since no errno belongs to it.
        w.ok = r == static_cast<ssize_t>(n);
        w.err = r < 0 ? errno : 0;
        if (w.ok && fw.written_regs != nullptr) {
            // Address then data, high byte first: data byte i at reg + i.
            const size_t addr_bytes = n - (q.data_bytes < 4 ? q.data_bytes : 4);
            // With n = 4 and data_bytes = 2, bytes[2] lands at reg and bytes[3] at reg + 1. The
            // mask wraps past 0xffff to 0, which keeps the index inside the array.
            for (size_t i = addr_bytes; i < n; ++i) {
                fw.written_regs[(q.reg + (i - addr_bytes)) & 0xffffu] = bytes[i];
            }
        }
    }
    fw.frame_failed += w.ok ? 0u : 1u;
    if (fw.keep_history) {
        fw.writes.push_back(w);
    }
}

int32_t collect(Firmware &fw, int frame, uint32_t diff_only)
{
    Collection c;
    c.frame = frame;
    c.status = host::firmware_collect(fw.get_sns_regs_info, fw.pipe, diff_only, c.record);
    if (c.status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "firmware: collection failed with 0x%08x", static_cast<unsigned>(c.status));
        fw.error = text;
    }
    // Failed collections are kept as well, so last and the history show their status.
    fw.last = c;
    if (fw.keep_history) {
        fw.collections.push_back(c);
    }
    return c.status;
}

} // namespace

bool firmware_start(Firmware &fw, int32_t pipe, int32_t (*get_sns_regs_info)(int32_t, SnsRegsInfo *),
                    bool keep_history)
{
    // This clears written_regs too, so a caller that wants the register copy must set it after
    // this call.
    fw = Firmware{};
    fw.pipe = pipe;
    fw.keep_history = keep_history;
    fw.get_sns_regs_info = get_sns_regs_info;
    if (collect(fw, kStartupCollection, 0) != 0) {
        return false;
    }
    const SnsRegsInfo &rec = fw.last.record;
    // dev_addr is in 8-bit form with the read/write bit lowest; the shift gives the 7-bit address,
    // as 0x60 becomes 0x30.
    const uint8_t addr8 = rec.reg_count > 0 ? rec.slots[0].dev_addr : 0;
    return open_bus(fw, rec.i2c_bus, static_cast<uint8_t>(addr8 >> 1));
}

unsigned firmware_frame(Firmware &fw, int frame)
{
    fw.frame_failed = 0;
    // A failed collection queues nothing, yet writes queued by earlier frames still go out when
    // due.
    if (collect(fw, frame, 1) == 0) {
        host::queue_collected(fw.queue, fw.last.record, frame);
    }
    // Due writes go out in the order they were queued: older collections first.
    return host::perform_due(fw.queue, frame, perform, &fw);
}

void firmware_stop(Firmware &fw)
{
    host::firmware_bus_close(fw.bus);
    fw.queue = host::WriteQueue{};
}

} // namespace simcam
