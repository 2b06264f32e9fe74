/*
 * Cuts a run's levels into segments at the change frames and works out, in a single pass, when a
 * segment settled and how far off it stayed. settle_start comes first, then settle_add once per
 * frame, because the tracker numbers frames by calls; settle_finish closes the segment still
 * running.
 */
#include "sim/camera/analysis.h"

#include <algorithm>
#include <cmath>

namespace simcam {
namespace {

void close_segment(SettleTracker &t)
{
    if (!t.open) {
        return;
    }
    Segment &seg = t.current;
    seg.end = t.frame;
    // A change at frame 10 with levels inside from frame 14 up to an end at 20 gives settle_frames
    // 4 and a mean over 6 frames. The end lies past first_inside, so the divisor is at least 1.
    seg.settled = t.first_inside >= 0;
    if (seg.settled) {
        seg.settle_frames = t.first_inside - seg.start;
        seg.mean_error = t.error_sum / (seg.end - t.first_inside);
        seg.max_error = t.error_max;
    }
    t.done.push_back(seg);
    t.open = false;
}

} // namespace

void settle_start(SettleTracker &t, double target, const std::vector<int> &changes, double band)
{
    t = SettleTracker{};
    t.target = target;
    t.band = band;
    t.changes = changes;
    std::sort(t.changes.begin(), t.changes.end());
    t.changes.erase(std::unique(t.changes.begin(), t.changes.end()), t.changes.end());
}

void settle_add(SettleTracker &t, double level)
{
    // Negative change frames are stepped over, or they would block the later ones.
    while (t.next_change < t.changes.size() && t.changes[t.next_change] <= t.frame) {
        if (t.changes[t.next_change++] == t.frame) {
            close_segment(t);
            t.current = Segment{};
            t.current.start = t.frame;
            t.open = true;
            t.first_inside = -1;
        }
    }
    if (t.open) {
        const double e = (level - t.target) / t.target;
        if (std::fabs(level - t.target) <= t.band * t.target) {
            if (t.first_inside < 0) {
                t.first_inside = t.frame;
                t.error_sum = 0.0;
                t.error_max = 0.0;
            }
            t.error_sum += e;
            t.error_max = std::max(t.error_max, std::fabs(e));
        } else {
            t.first_inside = -1;
        }
    }
    ++t.frame;
}

const std::vector<Segment> &settle_finish(SettleTracker &t)
{
    close_segment(t);
    return t.done;
}

std::vector<Segment> settle_segments(const std::vector<double> &levels, double target,
                                     const std::vector<int> &changes, double band)
{
    SettleTracker t;
    settle_start(t, target, changes, band);
    for (double level : levels) {
        settle_add(t, level);
    }
    return settle_finish(t);
}

} // namespace simcam
