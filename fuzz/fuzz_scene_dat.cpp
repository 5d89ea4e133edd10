// A PlayStation field archive's scene sections on arbitrary data (LZS-wrapped or not): every
// section found lies inside the data, and the scene read from them draws finite primitives.
#include "scene_checks.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const Bytes dat(Data, Data + Size);
    for (int s = 0; s < DatTableWords - 1; ++s)
        if (const std::optional<TDatSection> section = DatSection(dat, s))
            Check(section->Size > 0 && section->Offset + section->Size <= Size, "a section outside the data");
    TSceneSources sources;
    sources.Dat = &dat;
    sources.DatName = "fuzz.dat";
    TFieldScene scene = LoadSceneFromBytes(sources);
    if (scene.Cameras.empty())
        scene.Cameras = {StraightCamera()};
    CheckPrimitives(scene);
    return 0;
}
