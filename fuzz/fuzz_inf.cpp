// The gateway and trigger reader on arbitrary data: the four sizes read, every other refused;
// the name printable; the same bytes as a list of field names give only plain names.
#include "field_files.h"
#include "scene_checks.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const Bytes bytes(Data, Data + Size);
    const TFieldNames names(bytes);
    for (std::size_t id = 0; id < names.Size(); ++id)
        if (const std::optional<std::string> name = names.Name(static_cast<std::uint16_t>(id)))
            Check(IsPlainName(*name), "a field name that is no plain name");

    TFieldScene scene;
    try {
        scene.Info = ReadInf(bytes, "fuzz.inf");
    } catch (const ESceneError&) {
        Check(!InfFormOfSize(Size), "an .inf of a known size was refused");
        return 0;
    }
    Check(InfFormOfSize(Size) == scene.Info->Form, "the form does not match the size");
    Check(scene.Info->Name.size() <= InfNameBytes, "the name is longer than its field");
    for (const char c : scene.Info->Name)
        Check(c >= 0x20 && c <= 0x7E, "the name holds a byte that is not printable ASCII");
    scene.Cameras = {StraightCamera()};
    CheckPrimitives(scene);
    return 0;
}
