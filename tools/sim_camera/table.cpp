/*
 * Formats the per-frame table as a title, a header and one row per frame. Header and rows choose
 * their optional columns by the same two tests, more than one pipe and a short frame, so a change
 * to a column's width or presence has to be made in both.
 */
#include "tools/sim_camera/table.h"

#include <algorithm>
#include <cmath>

#include "tools/sim_camera/text.h"

namespace simcam {

std::string scene_text(double radiance)
{
    // Two decimals, and below 1 as many as three significant digits need.
    int decimals = 2;
    if (radiance > 0.0 && radiance < 1.0) {
        // For 0.05 the logarithm is about -1.3, its floor -2, so four decimals give "0.0500". The
        // cap of 6 prints 0.00001 as "0.000010".
        decimals = std::min(6, 2 - static_cast<int>(std::floor(std::log10(radiance))));
    }
    return fmt("%.*f", decimals, radiance);
}

std::string table_title(const PipeRun &pr, const RunConfig &cfg)
{
    return fmt("pipe %d on bus %u: %s mode, scene %s, target %.0f\n", pr.pipe, pr.bus, cfg.mode->cli_name,
               describe_scene(scene_of(cfg, pipe_index(cfg, pr.pipe))).c_str(), cfg.target);
}

std::string table_header(const RunConfig &cfg)
{
    std::string out = cfg.pipes.size() > 1 ? "pipe " : "";
    out += has_short_frame(cfg) ? "frame   scene   level target  long lines    long us short lines   short us"
                                 : "frame   scene   level target  exp lines     exp us";
    out += "  again  dgain    gain     dB  lines    fps writes\n";
    return out;
}

std::string table_row(const PipeRun &pr, const FrameRecord &f, const RunConfig &cfg)
{
    const Frame &im = f.image;
    std::string out = cfg.pipes.size() > 1 ? fmt("%4d ", pr.pipe) : "";
    out += fmt("%5d %7s ", f.frame, scene_text(f.scene).c_str());
    // The dash is padded to the seven characters of the number it replaces, which keeps later
    // columns in line.
    out += im.streaming ? fmt("%7.1f", im.level) : std::string("      -");
    // Exposure is held in half lines: 2001 is shown as 1000.5 lines.
    out += fmt(" %6.0f %10.1f %10.1f", f.target, im.exposure / 2.0, im.exposure_us);
    if (has_short_frame(cfg)) {
        out += fmt(" %11.1f %10.1f", im.short_exposure / 2.0, im.short_exposure_us);
    }
    const double gain = f.regs.again * f.regs.dgain;
    out += fmt(" %6.3f %6.3f %7.3f %6.2f %6u", f.regs.again, f.regs.dgain, gain, gain_db(gain), f.regs.frame_lines);
    out += im.streaming ? fmt(" %6.2f", im.fps) : std::string("      -");
    out += fmt(" %6u\n", f.bus_writes);
    return out;
}

} // namespace simcam
