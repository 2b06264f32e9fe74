/*
 * Puts one pipe's run into words: a head line, a line for each segment on how it settled, then the
 * bus traffic. summary finds the pipe's index in cfg, takes its scene and changes by that index,
 * and matches each segment to the change at its start frame, which change_text describes. Refused
 * writes, pacing and stretched frames get a line just where they apply.
 */
#include "tools/sim_camera/summary.h"

#include "tools/sim_camera/text.h"

namespace simcam {
namespace {

// "start at frame 0 (scene 1)", "change at frame 20 (scene 100, 15 fps)".
std::string change_text(const RunChange &c, const Scene &scene, const RunConfig &cfg)
{
    std::string what;
    // The start names its scene even if it is not marked as a change of light.
    if (c.light || c.frame == 0) {
        what = fmt("scene %g", scene_radiance(scene, c.frame, cfg.frames));
    }
    if (c.fps) {
        what += fmt("%s%g fps", what.empty() ? "" : ", ", static_cast<double>(c.fps_value));
    }
    return fmt("%s at frame %d (%s)", c.frame == 0 ? "start" : "change", c.frame, what.c_str());
}

} // namespace

std::string summary(const PipeRun &pr, const RunConfig &cfg)
{
    const size_t index = pipe_index(cfg, pr.pipe);
    const Scene &scene = scene_of(cfg, index);
    std::string out = fmt("summary of pipe %d (bus %u), %s, scene %s, target %.0f, band +-%.0f %%:\n", pr.pipe, pr.bus,
                          cfg.mode->cli_name, describe_scene(scene).c_str(), cfg.target, kSettleBand * 100.0);
    const std::vector<RunChange> changes = run_changes(cfg, index);
    for (const Segment &s : pr.segments) {
        // Until a match is found this holds just the segment's start frame. If several changes
        // share that frame, the last one is taken.
        RunChange change{s.start, false, false, 0.0f};
        for (const RunChange &c : changes) {
            change = c.frame == s.start ? c : change;
        }
        out += "  " + change_text(change, scene, cfg) + ": ";
        if (s.settled) {
            // The errors are fractions, so 0.0123 is printed as +1.23 %.
            out += fmt("settled after %s; steady-state error %+.2f %% mean, %.2f %% at most\n",
                       count_of(s.settle_frames, "frame").c_str(), s.mean_error * 100.0, s.max_error * 100.0);
        } else {
            // The end is not part of the segment: from 20 to 50 it counts 30 frames.
            out += fmt("not settled within %s\n", count_of(s.end - s.start, "frame").c_str());
        }
    }
    const int frames = pr.frame_count;
    if (pr.on_device) {
        // The library's own transactions go to the kernel unseen here: its
        // i2c tracepoints count them.
        out += "  bring-up: on the kernel's node (see its i2c trace)";
    } else {
        out += fmt("  bring-up: %s", count_of(pr.bringup_transactions, "bus transaction").c_str());
    }
    if (pr.start_transactions > 0) {
        out += fmt(" (+%u by the host to start the stream)", pr.start_transactions);
    }
    // A run without frames prints 0.00 per frame instead of dividing by zero; 90 transactions in
    // 60 frames print 1.50.
    out += fmt("; frames: %s in %s (%.2f per frame, at most %u)\n",
               count_of(pr.frame_writes, "bus transaction").c_str(), count_of(frames, "frame").c_str(),
               frames ? static_cast<double>(pr.frame_writes) / frames : 0.0, pr.most_writes);
    if (pr.failed_writes > 0) {
        out += fmt("  the sensor refused %s of them: they changed no register\n",
                   count_of(pr.failed_writes, "write").c_str());
    }
    if (pr.on_device) {
        out += fmt("  paced by the sensor's frame clock: %.3f s measured for %s, %u begun late\n", pr.paced_s,
                   count_of(frames, "frame").c_str(), pr.late_frames);
    }
    if (pr.stretched_frames > 0) {
        out += fmt("  frame stretched for the dark in %u of %s\n", pr.stretched_frames,
                   count_of(frames, "frame").c_str());
    }
    return out;
}

} // namespace simcam
