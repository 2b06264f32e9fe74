// The record of one run of vm415k-check, which its steps share (the loaded
// library, the platform's tables, the watched output, the firmware's bus and
// queue), and the helpers the steps use to watch the library and record what
// it did. Internal to the check: the program and its tests use board_check.h.
#ifndef VM415K_TOOLS_BOARD_CHECK_CHECK_RUN_H
#define VM415K_TOOLS_BOARD_CHECK_CHECK_RUN_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "host/firmware.h"
#include "host/library.h"
#include "host/platform.h"
#include "tools/board_check/board_check.h"
#include "tools/board_check/result.h"
#include "tools/board_check/watch.h"
#include "vm415k/sns_ae.h"
#include "vm415k/sns_vm415k.h"

namespace bc {

// The library's line for a refused register write.
constexpr const char *kWriteErrorLine = "I2C_WRITE error!";

struct Run {
    const Options *opt = nullptr;
    CheckResult *res = nullptr;
    host::Library lib;
    char node[32] = {};
    bool registered = false;
    const host::PipeTables *tables = nullptr;
    SnsRegsInfo record{};   // the firmware's copy of the register-sync record
    AeSnsDefault ae_default{};
    Watch watch;
    host::FirmwareBus fw_bus;  // the firmware's own bus descriptor
    host::WriteQueue queue;    // its writes waiting for their frame
    int32_t streaming_before = -1; // the streaming register as step 2 read it, before bring-up
};

// Stand-ins for the handles of the platform's AE and AWB libraries: the
// library only checks them for null and hands them back to the platform.
extern int g_ae_handle;
extern int g_awb_handle;

inline Step &step(Run &run, StepId id)
{
    return run.res->steps[id];
}

// Runs fn with the library's output and writes watched; false when the
// output cannot be taken (a set-up error).
template <typename Fn>
bool watched(Run &run, Fn fn)
{
    if (!watch_begin(run.watch, kWriteErrorLine)) {
        setup_error(*run.res, "cannot take the library's output: %s", strerror(errno));
        return false;
    }
    fn();
    watch_end(run.watch);
    return true;
}

// The library's lines (all, or only its write failures), quoted in a step's
// details: the first few, then how many more.
void quote_library_lines(Run &run, Step &s, bool only_write_errors);

// Reads reg and records what the reading shows; true when it is no fault.
bool read_back(Run &run, Step &s, uint16_t reg, uint8_t written, const char *what);

// Step 3, bring-up through the library (check_bring_up.cpp).
void check_bring_up(Run &run);
// Step 5, the per-frame path as the firmware runs it (check_per_frame.cpp).
void check_per_frame(Run &run);

} // namespace bc

#endif
