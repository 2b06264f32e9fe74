#include "sim/camera/firmware.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simcam {
namespace {

bool open_bus(Firmware &fw, unsigned bus, uint8_t addr7)
{
    if (fw.fd >= 0 && fw.fd_bus != bus) {
        close(fw.fd);
        fw.fd = -1;
    }
    if (fw.fd < 0) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/i2c-%u", bus);
        fw.fd = open(path, O_RDWR);
        if (fw.fd < 0) {
            fw.error = std::string("firmware: cannot open ") + path + ": " + std::strerror(errno);
            return false;
        }
        fw.fd_bus = bus;
        fw.fd_addr = -1;
    }
    if (fw.fd_addr != addr7) {
        if (ioctl(fw.fd, I2C_SLAVE_FORCE, static_cast<unsigned long>(addr7)) < 0) {
            fw.error = std::string("firmware: I2C_SLAVE_FORCE failed: ") + std::strerror(errno);
            return false;
        }
        fw.fd_addr = addr7;
    }
    return true;
}

// Big-endian address then data, in the widths the slot gives.
void perform(Firmware &fw, FirmwareWrite &w)
{
    uint8_t bytes[8];
    size_t n = 0;
    for (uint32_t i = w.addr_bytes; i > 0; --i) {
        bytes[n++] = static_cast<uint8_t>(w.reg >> (8 * (i - 1)));
    }
    for (uint32_t i = w.data_bytes; i > 0; --i) {
        bytes[n++] = static_cast<uint8_t>(w.data >> (8 * (i - 1)));
    }
    if (!open_bus(fw, w.bus, w.addr7)) {
        w.ok = false;
        w.err = errno;
        return;
    }
    const ssize_t r = write(fw.fd, bytes, n);
    w.ok = r == static_cast<ssize_t>(n);
    w.err = r < 0 ? errno : 0;
}

int32_t collect(Firmware &fw, int frame, uint32_t diff_only)
{
    Collection c;
    c.frame = frame;
    std::memset(&c.record, 0, sizeof c.record);
    c.record.diff_only = diff_only;
    c.status = fw.get_sns_regs_info(fw.pipe, &c.record);
    if (c.status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "firmware: collection failed with 0x%08x", static_cast<unsigned>(c.status));
        fw.error = text;
    }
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
    fw = Firmware{};
    fw.pipe = pipe;
    fw.keep_history = keep_history;
    fw.get_sns_regs_info = get_sns_regs_info;
    if (collect(fw, kStartupCollection, 0) != 0) {
        return false;
    }
    const SnsRegsInfo &rec = fw.last.record;
    const uint8_t addr8 = rec.reg_count > 0 ? rec.slots[0].dev_addr : 0;
    return open_bus(fw, rec.i2c_bus, static_cast<uint8_t>(addr8 >> 1));
}

unsigned firmware_frame(Firmware &fw, int frame)
{
    if (collect(fw, frame, 1) == 0) {
        const SnsRegsInfo &rec = fw.last.record;
        const uint32_t count = std::min<uint32_t>(rec.reg_count, SNS_REG_SLOTS_USED);
        for (uint32_t i = 0; i < count; ++i) {
            const SnsRegSlot &slot = rec.slots[i];
            if (slot.update == 0) {
                continue;
            }
            FirmwareWrite w;
            w.collected = frame;
            w.written = frame + slot.delay_frames;
            w.slot = i;
            w.bus = rec.i2c_bus;
            w.addr7 = static_cast<uint8_t>(slot.dev_addr >> 1);
            w.reg = slot.reg_addr;
            w.data = slot.data;
            // Register addresses and data wider than four bytes do not exist.
            w.addr_bytes = std::min<uint32_t>(slot.addr_bytes, 4);
            w.data_bytes = std::min<uint32_t>(slot.data_bytes, 4);
            fw.pending.push_back(w);
        }
    }
    // Due writes go out in the order they were queued: older collections first.
    unsigned done = 0;
    std::vector<FirmwareWrite> later;
    for (FirmwareWrite &w : fw.pending) {
        if (w.written > frame) {
            later.push_back(w);
            continue;
        }
        w.written = frame;
        perform(fw, w);
        if (fw.keep_history) {
            fw.writes.push_back(w);
        }
        ++done;
    }
    fw.pending.swap(later);
    return done;
}

void firmware_stop(Firmware &fw)
{
    if (fw.fd >= 0) {
        close(fw.fd);
        fw.fd = -1;
    }
    fw.pending.clear();
}

} // namespace simcam
