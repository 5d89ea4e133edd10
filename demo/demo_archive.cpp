#include "demo_archive.h"

#include "demo_fields.h"
#include "demo_scenes.h"
#include "lzs.h"
#include "memory_buffer.h"

#include <lz4.h>

#include <climits>
#include <stdexcept>

namespace {

void AppendU32(std::vector<std::uint8_t>& Out, std::uint64_t Value)
{
    if (Value > UINT32_MAX)
        throw std::length_error("an archive field of 32 bits cannot hold " + std::to_string(Value));
    for (int b = 0; b < 4; ++b)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * b)));
}

void AppendU64(std::vector<std::uint8_t>& Out, std::uint64_t Value)
{
    for (int b = 0; b < 8; ++b)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * b)));
}

std::string WithExtension(const std::string& FsPath, const char* Extension)
{
    return FsPath.substr(0, FsPath.size() - 2) + Extension;
}

} // namespace

std::vector<std::uint8_t> PackEntry(const std::vector<std::uint8_t>& Bytes, EPacking Packing)
{
    switch (Packing) {
    case EPacking::Stored:
        return Bytes;
    case EPacking::Lzs:
        return LzsCompress(Bytes); // the container is exactly the entry: length, then stream
    case EPacking::Lz4: {
        if (Bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
            throw std::length_error("too large for an LZ4 block");
        const int input = static_cast<int>(Bytes.size());
        std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(input)));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(Bytes.data()), block.data(), input,
                                               static_cast<int>(block.size()));
        if (size <= 0)
            throw std::length_error("LZ4 compression failed");
        std::vector<std::uint8_t> out;
        AppendU32(out, std::uint64_t{static_cast<std::uint32_t>(size)} + 8);
        out.insert(out.end(), {'4', 'Z', 'L', '_'});
        AppendU32(out, Bytes.size());
        out.insert(out.end(), block.begin(), block.begin() + size);
        return out;
    }
    }
    throw std::invalid_argument("unknown packing");
}

TArchiveSet PackArchiveSet(const std::vector<TPackedFile>& Files)
{
    TArchiveSet set;
    for (const TPackedFile& file : Files) {
        const std::vector<std::uint8_t> packed = PackEntry(file.Bytes, file.Packing);
        AppendU32(set.Fi, file.Bytes.size());
        AppendU32(set.Fi, set.Fs.size());
        AppendU32(set.Fi, static_cast<std::uint32_t>(file.Packing));
        set.Fs.insert(set.Fs.end(), packed.begin(), packed.end());
        set.Fl.insert(set.Fl.end(), file.Path.begin(), file.Path.end());
        set.Fl.insert(set.Fl.end(), {'\r', '\n'});
    }
    return set;
}

void AddNestedSet(std::vector<TPackedFile>& Files, const std::string& FsPath, const TArchiveSet& Set,
                  EPacking FsPacking, EPacking TablePacking)
{
    Files.push_back({FsPath, Set.Fs, FsPacking});
    Files.push_back({WithExtension(FsPath, "fi"), Set.Fi, TablePacking});
    Files.push_back({WithExtension(FsPath, "fl"), Set.Fl, TablePacking});
}

std::vector<std::uint8_t> PackZzz(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& Files)
{
    std::uint64_t offset = 4;
    for (const auto& [name, bytes] : Files)
        offset += 4 + name.size() + 12;
    std::vector<std::uint8_t> out;
    AppendU32(out, Files.size());
    for (const auto& [name, bytes] : Files) {
        AppendU32(out, name.size());
        out.insert(out.end(), name.begin(), name.end());
        AppendU64(out, offset);
        AppendU32(out, bytes.size());
        offset += bytes.size();
    }
    for (const auto& [name, bytes] : Files)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

namespace {

// A demo file's contents as the game stores them in an archive: not LZS-wrapped.
std::vector<std::uint8_t> Unwrapped(const std::vector<std::uint8_t>& Bytes)
{
    TMemoryBuffer buffer(Bytes);
    UnwrapCompressed(buffer);
    return std::move(buffer.Bytes());
}

std::string Stem(const std::string& Name) { return Name.substr(0, Name.rfind('.')); }

// The field.fs set of Language ("eng", "fre") holding the fields named in Names; Lz4Field's
// files LZ4-packed.
TArchiveSet DemoFieldSet(const std::vector<TDemoFile>& Fields, const std::string& Language,
                         const std::vector<std::string>& Names, const std::string& Lz4Field,
                         const std::vector<TDemoScene>& Scenes)
{
    const std::string folder = "C:\\ff8\\Data\\" + Language + "\\FIELD\\mapdata\\";
    std::vector<TPackedFile> outer;
    for (std::size_t n = 0; n < Names.size(); ++n) {
        const std::string& name = Names[n];
        std::vector<TPackedFile> inner;
        for (const TDemoFile& file : Fields) {
            if (Stem(file.Name) != name)
                continue;
            const bool mim = file.Name.ends_with(".mim");
            // Both packings at both levels: the .mim packed in one field, its tile list in another.
            EPacking packing = (n % 2 == 0) == mim ? EPacking::Lzs : EPacking::Stored;
            if (name == Lz4Field)
                packing = EPacking::Lz4;
            inner.push_back({folder + "de\\" + name + "\\" + file.Name, Unwrapped(file.Bytes), packing});
        }
        // Its scene: the three files, except for the field with a .dat, whose camera and
        // walkmesh lie in the .dat's sections.
        for (const TDemoScene& scene : Scenes) {
            if (scene.Field != name)
                continue;
            const std::string stem = folder + "de\\" + name + "\\" + name;
            inner.push_back({stem + ".inf", scene.Inf, EPacking::Stored});
            if (name == "demo2_harbour")
                continue;
            inner.push_back({stem + ".ca", scene.Camera, EPacking::Stored});
            inner.push_back({stem + ".id", scene.Walkmesh, EPacking::Lzs});
        }
        AddNestedSet(outer, folder + "de\\" + name + ".fs", PackArchiveSet(inner),
                     n == 1 ? EPacking::Lzs : EPacking::Stored, n == 0 ? EPacking::Stored : EPacking::Lzs);
    }
    // The list names every field of the game, also those this set does not hold.
    std::string maplist;
    for (const TDemoScene& scene : Scenes)
        maplist += scene.Field + "\r\n";
    outer.push_back({folder + "maplist", {maplist.begin(), maplist.end()}, EPacking::Stored});
    return PackArchiveSet(outer);
}

} // namespace

std::vector<TDemoFile> MakeDemoArchives()
{
    const std::vector<TDemoFile> fields = MakeDemoFields();
    std::vector<std::string> names;
    for (const TDemoFile& file : fields)
        if (file.Name.ends_with(".mim"))
            names.push_back(Stem(file.Name));

    const std::vector<TDemoScene> scenes = MakeDemoSceneData();
    const TArchiveSet pc = DemoFieldSet(fields, "eng", names, "", scenes);
    const TArchiveSet english = DemoFieldSet(fields, "eng", names, names.front(), scenes);
    const TArchiveSet french = DemoFieldSet(fields, "fre", {names.front()}, "", scenes);
    const std::vector<std::uint8_t> zzz = PackZzz({
        {"lang-en/field.fs", english.Fs},
        {"lang-en/field.fi", english.Fi},
        {"lang-en/field.fl", english.Fl},
        {"lang-fr/field.fs", french.Fs},
        {"lang-fr/field.fi", french.Fi},
        {"lang-fr/field.fl", french.Fl},
    });
    return {{"field.fi", pc.Fi}, {"field.fl", pc.Fl}, {"field.fs", pc.Fs}, {"main.zzz", zzz}};
}
