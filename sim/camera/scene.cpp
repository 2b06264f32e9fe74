/*
 * Computes the light of a scene at a given frame and describes the scene in words. The edges of a
 * step come from scene_changes alone, and scene_radiance looks them up there, so the reported
 * changes and the light cannot drift apart.
 */
#include "sim/camera/scene.h"

#include <cmath>
#include <cstdio>

namespace simcam {
namespace {

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

const char *scene_name(SceneKind kind)
{
    switch (kind) {
    case SceneKind::Constant: return "constant";
    case SceneKind::Step: return "step";
    case SceneKind::Ramp: return "ramp";
    }
    return "?";
}

std::vector<int> scene_changes(const Scene &scene, int frames)
{
    std::vector<int> changes{0};
    if (scene.kind == SceneKind::Step) {
        const int first = frames / 3;
        const int second = 2 * frames / 3;
        // Both tests keep the list strictly rising in short runs: 60 frames give 0, 20, 40, while
        // 2 frames give only 0 and 1, and a single frame gives just 0.
        if (first > 0) {
            changes.push_back(first);
        }
        if (second > first) {
            changes.push_back(second);
        }
    }
    return changes;
}

double scene_radiance(const Scene &scene, int frame, int frames)
{
    switch (scene.kind) {
    case SceneKind::Constant: return scene.a;
    case SceneKind::Step: {
        const std::vector<int> edges = scene_changes(scene, frames);
        // Dark before the first edge and from the second one on.
        int segment = 0;
        for (size_t i = 1; i < edges.size(); ++i) {
            if (frame >= edges[i]) {
                segment = static_cast<int>(i);
            }
        }
        return segment == 1 ? scene.b : scene.a;
    }
    case SceneKind::Ramp:
        // A single frame would make the divisor below zero.
        if (frames <= 1) {
            return scene.a;
        }
        // Geometric interpolation that reaches b exactly on the last frame: 1 to 100 over 3 frames
        // gives 1, 10, 100. It divides by a, so a ramp needs a non-zero start.
        return scene.a * std::pow(scene.b / scene.a, static_cast<double>(frame) / (frames - 1));
    }
    return scene.a;
}

std::string describe_scene(const Scene &scene)
{
    switch (scene.kind) {
    case SceneKind::Constant: return "constant " + number(scene.a);
    case SceneKind::Step: return "step " + number(scene.a) + " -> " + number(scene.b) + " -> " + number(scene.a);
    case SceneKind::Ramp: return "ramp " + number(scene.a) + " -> " + number(scene.b);
    }
    return "?";
}

} // namespace simcam
