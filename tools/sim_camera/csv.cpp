#include "tools/sim_camera/csv.h"

#include "tools/sim_camera/text.h"

namespace simcam {

std::string csv_header()
{
    return "pipe,bus,frame,scene,streaming,level,target,exposure_lines,exposure_us,short_exposure_lines,"
           "short_exposure_us,again,dgain,gain,gain_db,frame_lines,fps,bus_writes,failed_writes\n";
}

std::string csv_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg)
{
    const Frame &im = f.image;
    const bool wdr = has_short_frame(cfg);
    const double gain = f.regs.again * f.regs.dgain;
    return fmt("%d,%u,%d,%g,%d,%.3f,%g,%.1f,%.3f,%.1f,%.3f,%.6f,%.6f,%.6f,%.4f,%u,%.4f,%u,%u\n", pr.pipe, pr.bus, f.frame,
               f.scene, im.streaming ? 1 : 0, im.level, f.target, im.exposure / 2.0, im.exposure_us,
               wdr ? im.short_exposure / 2.0 : 0.0, wdr ? im.short_exposure_us : 0.0, f.regs.again, f.regs.dgain, gain,
               gain_db(gain), f.regs.frame_lines, im.fps, f.bus_writes,
               f.failed_writes);
}

std::string csv(const RunResult &result, const RunConfig &cfg)
{
    // Frame by frame, the pipes' rows in turn: the order the run wrote them.
    std::string out = csv_header();
    // The empty test comes first: front() needs a pipe.
    for (size_t i = 0; !result.pipes.empty() && i < result.pipes.front().frames.size(); ++i) {
        for (const PipeRun &pr : result.pipes) {
            if (i < pr.frames.size()) {
                out += csv_row(pr, pr.frames[i], cfg);
            }
        }
    }
    return out;
}

} // namespace simcam
