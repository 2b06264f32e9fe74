// How well the level followed the target: for every change of the light or
// of the frame rate, the frames until the level stayed inside the band, and
// the error after. Worked out frame by frame, in constant memory, so that a
// run of any length can be summed up as it goes.
#ifndef VM415K_SIM_CAMERA_ANALYSIS_H
#define VM415K_SIM_CAMERA_ANALYSIS_H

#include <cstddef>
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

// The segments of a run, fed one level per frame. A segment has settled at
// the first frame from which every level up to its end lies within
// band x target of the target; an outside frame starts the count again.
struct SettleTracker {
    double target = 0.0;
    double band = kSettleBand;
    std::vector<int> changes;      // rising, the first is 0
    std::size_t next_change = 0;
    int frame = 0;                 // frames fed so far
    bool open = false;             // a segment is running
    Segment current;
    int first_inside = -1;         // first frame of the current run inside the band, -1 none
    double error_sum = 0.0;        // over that run
    double error_max = 0.0;
    std::vector<Segment> done;
};

// changes are the frames at which the light or the frame rate changed, in
// any order; repeats and frames never reached make no segment.
void settle_start(SettleTracker &t, double target, const std::vector<int> &changes, double band = kSettleBand);
void settle_add(SettleTracker &t, double level);
// Closes the running segment; the segments of the run so far.
const std::vector<Segment> &settle_finish(SettleTracker &t);

// The same over a whole run's levels (levels[i] is frame i's).
std::vector<Segment> settle_segments(const std::vector<double> &levels, double target,
                                     const std::vector<int> &changes, double band = kSettleBand);

} // namespace simcam

#endif
