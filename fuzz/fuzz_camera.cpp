// The camera reader on arbitrary data: one entry per 40 bytes, less refused; its projection is
// finite or nothing, whatever the axes, position and zoom.
#include "scene_checks.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TFieldScene scene;
    try {
        scene.Cameras = ReadCameras({Data, Size}, "fuzz.ca");
    } catch (const ESceneError&) {
        Check(Size < CameraEntryBytes, "a camera of one whole entry was refused");
        return 0;
    }
    Check(scene.Cameras.size() == Size / CameraEntryBytes, "not one camera per entry");
    const TSceneProjection projection(scene.Cameras.front(), 0, 0);
    for (const TSceneVertex v : {TSceneVertex{0, 0, 0}, TSceneVertex{-32768, 32767, -32768}, TSceneVertex{32767, -32768, 32767}})
        if (const std::optional<TScenePoint> p = projection.ToImage(v))
            Check(std::isfinite(p->X) && std::isfinite(p->Y), "a projected point is not finite");
    TWalkmesh mesh;
    mesh.Count = 1;
    mesh.Triangles.push_back({{{{0, 0, 0}, {-32768, 32767, -32768}, {32767, -32768, 32767}}}, {0xFFFF, 0, 5}});
    scene.Walkmesh = mesh;
    CheckPrimitives(scene);
    return 0;
}
