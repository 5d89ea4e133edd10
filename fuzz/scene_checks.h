// What the scene targets check after a read: a camera that sees everything they read, and the
// primitives drawn from a scene, which must be finite and lie where the projection puts them.
#pragma once

#include "fuzz_support.h"
#include "scene_projection.h"

#include <cmath>

namespace fuzz {

// Looks straight down the third word's axis from 1000 units away, zoom 256.
inline TCamera StraightCamera()
{
    TCamera camera;
    camera.Axes = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    camera.Position = {0, 0, 1000};
    camera.Zoom = 256;
    return camera;
}

// Draws every overlay of Scene and checks that every point is finite, and the hit tests run.
inline void CheckPrimitives(const TFieldScene& Scene)
{
    const TFieldNames names;
    const TScenePrimitives primitives = MakeScenePrimitives(Scene, 17, -3, SceneWalkmesh | SceneGateways | SceneTriggers | SceneCamera, names);
    for (const TSceneLine& line : primitives.Lines)
        Check(std::isfinite(line.A.X) && std::isfinite(line.A.Y) && std::isfinite(line.B.X) && std::isfinite(line.B.Y),
              "a primitive's end is not finite");
    for (const TSceneLabel& label : primitives.Labels)
        for (const char c : label.Text)
            Check(c >= 0x20 && c <= 0x7E, "a label holds a byte that is not printable ASCII");
    GatewayAt(Scene, 17, -3, {10.0, 10.0}, 4.0);
    TriangleAt(Scene, 17, -3, {10.0, 10.0});
}

} // namespace fuzz
