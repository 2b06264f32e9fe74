// The ISP firmware's part of every frame: it collects the pipe's register-sync
// record from the sensor library and performs the register writes the record
// flags, each after its slot's frame delay, over the record's bus to the
// record's device address, on a bus descriptor of its own. The collection,
// the queue and the descriptor are the host kit's (host/firmware.h); this
// keeps the history the simulated camera reports.
#ifndef VM415K_SIM_CAMERA_FIRMWARE_H
#define VM415K_SIM_CAMERA_FIRMWARE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/firmware.h"
#include "vm415k/sns_types.h"

namespace simcam {

constexpr int kStartupCollection = -1; // the frame number of the start-up collection

// One collection as the library handed it out.
struct Collection {
    int frame = 0;
    int32_t status = 0;
    SnsRegsInfo record{};
};

// One register write the firmware performed.
struct FirmwareWrite {
    host::QueuedWrite queued; // as the collection flagged it
    int written = 0;          // frame in which it went out
    bool ok = false;
    int err = 0;        // errno of a failed write
};

struct Firmware {
    int32_t pipe = 0;
    int32_t (*get_sns_regs_info)(int32_t, SnsRegsInfo *) = nullptr;
    host::FirmwareBus bus;              // the firmware's own descriptor
    host::WriteQueue queue;             // flagged slots waiting for their frame
    Collection last;                    // the latest collection
    bool keep_history = true;           // keep every collection and write below
    std::vector<Collection> collections;
    std::vector<FirmwareWrite> writes;
    std::string error;                  // last failure (collection, bus)
    unsigned frame_failed = 0;          // writes of the latest frame that failed
    // When set: every write that went out lands here too, so that a run on
    // a kernel node knows what the sensor holds without reading it back.
    uint8_t *written_regs = nullptr;    // 0x10000 registers
};

// Start-up: the first collection (diff_only 0), from which the firmware takes
// the layout, the bus and the device address, and the opening of its own bus
// descriptor. Its writes are not performed: bring-up (vm415k_init) writes the
// whole record itself right after. False, with fw.error, on failure.
bool firmware_start(Firmware &fw, int32_t pipe, int32_t (*get_sns_regs_info)(int32_t, SnsRegsInfo *),
                    bool keep_history = true);

// One frame: collects with diff_only set, queues the flagged slots for
// frame + delay_frames, and performs every write due by this frame, oldest
// first. Returns the writes performed (fw.frame_failed: how many failed).
unsigned firmware_frame(Firmware &fw, int frame);

// Closes the firmware's bus descriptor; writes still pending are dropped.
void firmware_stop(Firmware &fw);

} // namespace simcam

#endif
