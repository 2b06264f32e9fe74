// How well the level followed the target: for every change of the light,
// the frames until the level stayed inside the band, and the error after.
#ifndef VM415K_SIM_CAMERA_ANALYSIS_H
#define VM415K_SIM_CAMERA_ANALYSIS_H

#include <vector>

namespace simcam {

constexpr double kSettleBand = 0.05; // 5 % of the target

struct Segment {
    int start = 0;            // frame of the change
    int end = 0;              // first frame of the next segment (or the run's end)
    bool settled = false;
    int settle_frames = 0;    // frames from the change until the level stayed inside the band
    double mean_error = 0.0;  // signed, relative to the target, over the settled frames
    double max_error = 0.0;   // largest magnitude over the settled frames
};

// levels[i] is frame i's level; changes are the frames at which the light
// changed (the first is 0). A segment has settled at the first frame from
// which every level up to its end lies within band x target of the target.
std::vector<Segment> settle_segments(const std::vector<double> &levels, double target,
                                     const std::vector<int> &changes, double band = kSettleBand);

} // namespace simcam

#endif
