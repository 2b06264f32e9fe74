#include "sim/camera/analysis.h"

#include <algorithm>
#include <cmath>

namespace simcam {

std::vector<Segment> settle_segments(const std::vector<double> &levels, double target,
                                     const std::vector<int> &changes, double band)
{
    std::vector<Segment> out;
    const int frames = static_cast<int>(levels.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        Segment seg;
        seg.start = changes[i];
        seg.end = i + 1 < changes.size() ? changes[i + 1] : frames;
        if (seg.start >= seg.end) {
            continue;
        }
        // Walk back from the end while the level stays inside the band.
        int first_inside = seg.end;
        while (first_inside > seg.start &&
               std::fabs(levels[static_cast<size_t>(first_inside - 1)] - target) <= band * target) {
            --first_inside;
        }
        seg.settled = first_inside < seg.end;
        if (seg.settled) {
            seg.settle_frames = first_inside - seg.start;
            double sum = 0.0;
            for (int f = first_inside; f < seg.end; ++f) {
                const double e = (levels[static_cast<size_t>(f)] - target) / target;
                sum += e;
                seg.max_error = std::max(seg.max_error, std::fabs(e));
            }
            seg.mean_error = sum / (seg.end - first_inside);
        }
        out.push_back(seg);
    }
    return out;
}

} // namespace simcam
