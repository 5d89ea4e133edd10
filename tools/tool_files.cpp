#include "tool_files.h"

#include "tool_errors.h"

#include "image_files.h"
#include "output_file.h"

#include <algorithm>
#include <cctype>

namespace {

// Runs Work; an EOutputFileError becomes a TToolError naming the same file.
template <class F>
void OnOutput(F&& Work)
{
    try {
        Work();
    } catch (const EOutputFileError& e) {
        throw TToolError(e.File(), e.what());
    }
}

std::size_t NameStart(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string NamePart(const std::string& Path) { return Path.substr(NameStart(Path)); }

std::string ReplaceExtension(const std::string& Path, const std::string& Extension)
{
    const std::size_t dot = Path.find_last_of('.');
    if (dot == std::string::npos || dot < NameStart(Path))
        return Path + Extension;
    return Path.substr(0, dot) + Extension;
}

std::string ExtensionOf(const std::string& Path)
{
    const std::string name = NamePart(Path);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes, EOutputSync Sync)
{
    OnOutput([&] { WriteOutputFile(Path, Bytes.data(), Bytes.size(), Sync); });
}

void WriteBmpFile(const std::string& Path, const TDIB& Bitmap, EOutputSync Sync)
{
    OnOutput([&] { WriteBmpOutput(Path, Bitmap, Sync); });
}

void WriteBmpBandsFile(const std::string& Path, std::int64_t Width, std::int64_t Height, std::int64_t BandRows,
                       const TBmpBandFill& Fill, EOutputSync Sync)
{
    OnOutput([&] { WriteBmpBandsOutput(Path, Width, Height, BandRows, Fill, Sync); });
}

void WritePngFile(const std::string& Path, const std::function<void(const TPngWriter::TSink&)>& Encode,
                  EOutputSync Sync)
{
    OnOutput([&] { WritePngOutput(Path, Encode, Sync); });
}

void SyncOutputs(const std::string& Folder)
{
    OnOutput([&] { SyncFolder(Folder); });
}
