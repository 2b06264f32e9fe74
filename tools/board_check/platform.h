// The ISP platform's six registration functions, as vm415k-check provides
// them in place of the closed platform: each register call copies the table
// it is given (the library's lives only during the call), each unregister call
// drops it.
#ifndef VM415K_TOOLS_BOARD_CHECK_PLATFORM_H
#define VM415K_TOOLS_BOARD_CHECK_PLATFORM_H

#include <stdint.h>

#include "vm415k/sns_types.h"

namespace bc {

struct PlatformPipe {
    bool isp = false;
    bool ae = false;
    bool awb = false;
    uint32_t sensor_id = 0;
    IspSnsCallbacks isp_cb{};
    AeSnsCallbacks ae_cb{};
    AwbSnsCallbacks awb_cb{};
};

// What the platform holds for a pipe (0 to 3); null outside.
const PlatformPipe *platform_pipe(int32_t pipe);

} // namespace bc

#endif
