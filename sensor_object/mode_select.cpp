// WDR mode and image mode selection by the ISP firmware: the pipe's two mode
// numbers, which name its row of the sensor's mode table.
#include "sensor_object/sns_internal.h"

using vm415k::pipe_ctx;
using vm415k::print_line;
using vm415k::report;
using vm415k::sensor::SensorMode;

namespace {

constexpr uint32_t kWdrModeMask = 0x3f;
// Above the top rate of every mode no mode is chosen.
constexpr float kMaxFrameRate = vm415k::sensor::fps_max_of_modes();

template <const diag::Message &M>
void report_size(const SnsImageMode *req, uint32_t wdr_mode)
{
    report<M>(static_cast<int>(req->width), static_cast<int>(req->height), static_cast<double>(req->frame_rate),
              static_cast<int>(wdr_mode));
}

// The row a request selects in the pipe's WDR mode, or null once the refusal
// is reported. The platform's tools know a size refused in linear and in
// 2-to-1 line WDR, and a WDR mode without image modes, by three line numbers.
const SensorMode *select_mode(const SnsCtx *ctx, const SnsImageMode *req)
{
    const SensorMode *frame = vm415k::wdr_frame_of(ctx);
    if (frame == nullptr) {
        report_size<diag::kImageModeUnknownWdr>(req, ctx->wdr_mode);
        return nullptr;
    }
    const SensorMode *row = vm415k::sensor::mode_for_request(ctx->wdr_mode, req->width, req->height, req->frame_rate);
    if (row == nullptr) {
        if (vm415k::sensor::has_short_frame(*frame)) {
            report_size<diag::kImageModeSizeWdr>(req, ctx->wdr_mode);
        } else {
            report_size<diag::kImageModeSizeLinear>(req, ctx->wdr_mode);
        }
    }
    return row;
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
    const SensorMode *row = vm415k::sensor::mode_of_wdr(mode & kWdrModeMask);
    if (row == nullptr) {
        report<diag::kWdrModeUnsupported>();
        return -1;
    }
    ctx->wdr_mode = row->wdr_mode;
    print_line(row->wdr_banner);
    return 0;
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
    // running one stays; any rate up to 30 selects the mode of the pipe's WDR
    // mode that serves the size, smaller sizes included.
    if (req->frame_rate <= kMaxFrameRate) {
        const SensorMode *row = select_mode(ctx, req);
        if (row == nullptr) {
            return -1;
        }
        new_mode = row->image_mode;
        ctx->full_lines_std = vm415k::sensor::full_lines_std(*row);
    }

    if (ctx->init_done == 1 && new_mode == old_mode) {
        return -2;
    }
    ctx->image_mode = new_mode;
    ctx->full_lines = ctx->full_lines_std;
    return 0;
}

} // extern "C"
