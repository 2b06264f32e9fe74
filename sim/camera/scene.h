// Scenes in front of the virtual camera: uniform light whose radiance (level
// per millisecond of exposure at gain 1) changes over the frames.
#ifndef VM415K_SIM_CAMERA_SCENE_H
#define VM415K_SIM_CAMERA_SCENE_H

#include <string>
#include <vector>

namespace simcam {

enum class SceneKind {
    Constant, // a throughout
    Step,     // a for the first third, b for the second, a again for the last
    Ramp,     // from a to b in equal ratios frame by frame
};

struct Scene {
    SceneKind kind = SceneKind::Step;
    double a = 1.0;
    double b = 100.0;
};

const char *scene_name(SceneKind kind);

// Radiance at a frame of a run of 'frames' frames.
double scene_radiance(const Scene &scene, int frame, int frames);

// The frames at which the light changes at once: 0 (the start) and the edges
// of a step.
std::vector<int> scene_changes(const Scene &scene, int frames);

// "step 1 -> 100 -> 1" and the like.
std::string describe_scene(const Scene &scene);

} // namespace simcam

#endif
