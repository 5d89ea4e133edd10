#include "field_scene.h"

#include "errors.h"
#include "field_archive.h"
#include "field_files.h"
#include "memory_buffer.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <span>

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string Text)
{
    for (char& c : Text)
        c = LowerAscii(c);
    return Text;
}

bool EndsWithIgnoringCase(const std::string& Text, const std::string& End)
{
    return Text.size() >= End.size() && Lower(Text.substr(Text.size() - End.size())) == Lower(End);
}

// Runs Read; what it throws (but running out of memory) becomes a problem of Scene.
void Try(TFieldScene& Scene, const std::function<void()>& Read)
{
    try {
        Read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        Scene.Problems.push_back(PrintableText(e.what()));
    }
}

std::vector<std::uint8_t> ReadWhole(const std::string& FileName)
{
    return std::move(ReadFile(FileName).Bytes());
}

// Section Section of Dat when it holds one.
std::optional<std::span<const std::uint8_t>> Section(const std::vector<std::uint8_t>& Dat, int Section)
{
    const std::optional<TDatSection> s = DatSection(Dat, Section);
    if (!s)
        return std::nullopt;
    return std::span<const std::uint8_t>(Dat).subspan(s->Offset, s->Size);
}

} // namespace

TFieldScene LoadSceneFromBytes(const TSceneSources& Sources)
{
    TFieldScene scene;
    std::vector<std::uint8_t> dat;
    if (Sources.Dat) {
        // A .dat may be LZS-wrapped, as the tile reader takes it.
        TMemoryBuffer buffer(*Sources.Dat);
        UnwrapCompressed(buffer);
        dat = std::move(buffer.Bytes());
    }
    const auto datPart = [&](int Index) -> std::optional<std::span<const std::uint8_t>> {
        if (!Sources.Dat)
            return std::nullopt;
        return Section(dat, Index);
    };
    const std::string datName = Sources.DatName + " (";

    if (Sources.Walkmesh)
        Try(scene, [&] {
            scene.Walkmesh = ReadWalkmesh(*Sources.Walkmesh, Sources.WalkmeshName);
            scene.WalkmeshFile = Sources.WalkmeshName;
        });
    else if (const auto section = datPart(DatWalkmeshSection))
        Try(scene, [&] {
            scene.Walkmesh = ReadWalkmesh(*section, datName + "walkmesh section)");
            scene.WalkmeshFile = datName + "walkmesh section)";
        });

    if (Sources.Info)
        Try(scene, [&] {
            scene.Info = ReadInf(*Sources.Info, Sources.InfoName);
            scene.InfoFile = Sources.InfoName;
        });
    else if (const auto section = datPart(DatInfSection))
        Try(scene, [&] {
            scene.Info = ReadInf(*section, datName + "gateway section)");
            scene.InfoFile = datName + "gateway section)";
        });

    if (Sources.Camera)
        Try(scene, [&] {
            scene.Cameras = ReadCameras(*Sources.Camera, Sources.CameraName);
            scene.CameraFile = Sources.CameraName;
        });
    else if (const auto section = datPart(DatCameraSection))
        Try(scene, [&] {
            scene.Cameras = ReadCameras(*section, datName + "camera section)");
            scene.CameraFile = datName + "camera section)";
        });

    if (scene.Walkmesh && scene.Walkmesh->Triangles.size() < scene.Walkmesh->Count)
        scene.Problems.push_back(PrintableText(scene.WalkmeshFile) + ": the walkmesh counts " +
                                 std::to_string(scene.Walkmesh->Count) + " triangles, the data holds " +
                                 std::to_string(scene.Walkmesh->Triangles.size()));
    return scene;
}

TFieldScene LoadSceneBeside(const std::string& MimFile)
{
    TFieldScene problems;
    std::vector<std::uint8_t> walkmesh, info, camera, dat;
    TSceneSources sources;
    const auto load = [&](const char* Extension, std::vector<std::uint8_t>& Bytes, const std::vector<std::uint8_t>*& Into,
                          std::string& Name) {
        const std::optional<std::string> file = FindFileBeside(MimFile, Extension);
        if (!file)
            return;
        Try(problems, [&] {
            Bytes = ReadWhole(*file);
            Into = &Bytes;
            Name = *file;
        });
    };
    load(".id", walkmesh, sources.Walkmesh, sources.WalkmeshName);
    load(".inf", info, sources.Info, sources.InfoName);
    load(".ca", camera, sources.Camera, sources.CameraName);
    load(".dat", dat, sources.Dat, sources.DatName);
    TFieldScene scene = LoadSceneFromBytes(sources);
    scene.Problems.insert(scene.Problems.begin(), problems.Problems.begin(), problems.Problems.end());
    return scene;
}

TFieldScene LoadSceneFromArchive(const TFieldArchive& Archive, std::size_t Index)
{
    const TArchiveField& field = Archive.Fields().at(Index);
    const std::vector<TArchiveEntry>& entries = Archive.Entries();
    TFieldScene problems;
    std::vector<std::uint8_t> walkmesh, info, camera, dat;
    TSceneSources sources;
    const auto load = [&](const std::string& Name, std::vector<std::uint8_t>& Bytes,
                          const std::vector<std::uint8_t>*& Into, std::string& Path) {
        for (const std::size_t e : Archive.FieldEntries(Index)) {
            // The entry's own name (after the last backslash or slash) must be exactly Name.
            const std::string& stored = entries[e].StoredPath;
            const std::size_t slash = stored.find_last_of("\\/");
            if (Lower(slash == std::string::npos ? stored : stored.substr(slash + 1)) != Lower(Name))
                continue;
            Try(problems, [&] {
                Bytes = Archive.ReadEntry(e);
                Into = &Bytes;
                Path = entries[e].Path;
            });
            return;
        }
    };
    load(field.Name + ".id", walkmesh, sources.Walkmesh, sources.WalkmeshName);
    load(field.Name + ".inf", info, sources.Info, sources.InfoName);
    load(field.Name + ".ca", camera, sources.Camera, sources.CameraName);
    load(field.Name + ".dat", dat, sources.Dat, sources.DatName);
    TFieldScene scene = LoadSceneFromBytes(sources);
    scene.Problems.insert(scene.Problems.begin(), problems.Problems.begin(), problems.Problems.end());
    return scene;
}

TFieldNames::TFieldNames(const std::vector<std::uint8_t>& MapList)
{
    std::string line;
    const auto finish = [&] {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Names_.push_back(IsPlainName(line) ? line : std::string());
        line.clear();
    };
    for (const std::uint8_t byte : MapList) {
        if (byte == '\n')
            finish();
        else
            line += static_cast<char>(byte);
    }
    if (!line.empty())
        finish();
}

std::optional<std::string> TFieldNames::Name(std::uint16_t Id) const
{
    if (Id >= Names_.size() || Names_[Id].empty())
        return std::nullopt;
    return Names_[Id];
}

std::string TFieldNames::Label(std::uint16_t Id) const
{
    const std::optional<std::string> name = Name(Id);
    return name ? *name : "field " + std::to_string(Id);
}

TFieldNames LoadNamesBeside(const std::string& MimFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(MimFile).parent_path();
    for (int level = 0; level < 3; ++level) {
        std::vector<std::string> found;
        fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
            if (Lower(it->path().filename().string()) == "maplist" && IsRegularFile(it->path().string()))
                found.push_back(it->path().string());
        std::sort(found.begin(), found.end());
        if (!found.empty()) {
            try {
                return TFieldNames(ReadWhole(found.front()));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception&) {
                return {};
            }
        }
        if (folder.empty() || folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return {};
}

TFieldNames LoadNamesFromArchive(const TFieldArchive& Archive, std::size_t Index)
{
    const std::string fieldPath = Lower(Archive.Fields().at(Index).Path);
    const std::vector<TArchiveEntry>& entries = Archive.Entries();
    std::optional<std::size_t> best;
    std::size_t bestShared = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (!EndsWithIgnoringCase(entries[e].StoredPath, "\\mapdata\\maplist"))
            continue;
        // The folder that holds the list: its display path without "maplist".
        const std::string folder = Lower(entries[e].Path.substr(0, entries[e].Path.size() - 7));
        const std::size_t shared = fieldPath.compare(0, folder.size(), folder) == 0 ? folder.size() : 0;
        if (!best || shared > bestShared) {
            best = e;
            bestShared = shared;
        }
    }
    if (!best)
        return {};
    try {
        return TFieldNames(Archive.ReadEntry(*best));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}
