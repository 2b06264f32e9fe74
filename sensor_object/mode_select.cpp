// WDR mode and image mode selection by the ISP firmware.
#include "sensor_object/sns_internal.h"

using vm415k::pipe_ctx;
using vm415k::print_line;
using vm415k::report;

namespace {

constexpr uint32_t kWdrModeMask = 0x3f;
constexpr uint16_t kMaxWidth = 1920;
constexpr uint16_t kMaxHeight = 1080;
constexpr float kMaxFrameRate = 30.0f;

bool size_supported(const SnsImageMode *req)
{
    return req->width <= kMaxWidth && req->height <= kMaxHeight;
}

template <const diag::Message &M>
void report_size(const SnsImageMode *req, uint32_t wdr_mode)
{
    report<M>(static_cast<int>(req->width), static_cast<int>(req->height), static_cast<double>(req->frame_rate),
              static_cast<int>(wdr_mode));
}

} // namespace

extern "C" {

int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t mode)
{
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kWdrModeState>();
        return SNS_ERR_NULL_PTR;
    }
    // Whatever follows, the next collection lays the record out afresh.
    ctx->sync_ready = 0;
    switch (mode & kWdrModeMask) {
    case vm415k::kWdrModeLinear:
        ctx->wdr_mode = vm415k::kWdrModeLinear;
        print_line("linear mode");
        return 0;
    case vm415k::kWdrMode2To1Line:
        ctx->wdr_mode = vm415k::kWdrMode2To1Line;
        print_line("2to1 line WDR 1080p mode(60fps->30fps)");
        return 0;
    default:
        report<diag::kWdrModeUnsupported>();
        return -1;
    }
}

int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *req)
{
    if (req == nullptr) {
        report<diag::kImageModeRequest>();
        return SNS_ERR_NULL_PTR;
    }
    SnsCtx *ctx = pipe_ctx(pipe);
    if (ctx == nullptr) {
        report<diag::kImageModeState>();
        return SNS_ERR_NULL_PTR;
    }
    const uint8_t old_mode = ctx->image_mode;
    uint8_t new_mode = old_mode;
    ctx->sync_ready = 0;

    // Above 30 frames per second (or not a number) no mode is chosen and the
    // running one stays; any rate up to 30 selects the full 1080p30 mode.
    if (req->frame_rate <= kMaxFrameRate) {
        if (ctx->wdr_mode == vm415k::kWdrModeLinear) {
            if (!size_supported(req)) {
                report_size<diag::kImageModeSizeLinear>(req, vm415k::kWdrModeLinear);
                return -1;
            }
            new_mode = vm415k::kImageModeLinear1080p30;
            ctx->full_lines_std = vm415k::kFullLinesStdLinear;
        } else if (ctx->wdr_mode == vm415k::kWdrMode2To1Line) {
            if (!size_supported(req)) {
                report_size<diag::kImageModeSizeWdr>(req, vm415k::kWdrMode2To1Line);
                return -1;
            }
            new_mode = vm415k::kImageModeWdr1080p30;
            ctx->full_lines_std = vm415k::kFullLinesStdWdr;
        } else {
            report_size<diag::kImageModeUnknownWdr>(req, ctx->wdr_mode);
            return -1;
        }
    }

    if (ctx->init_done == 1 && new_mode == old_mode) {
        return -2;
    }
    ctx->image_mode = new_mode;
    ctx->full_lines = ctx->full_lines_std;
    return 0;
}

} // extern "C"
