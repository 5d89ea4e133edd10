// Writing the .mim back: the file as loaded, with the texture sheet taken from TextureDib.
#include "field_background.h"
#include "lzs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

bool TVellum::IsSheetByteStored(std::int32_t Row, std::int64_t Column) const
{
    const std::int64_t width = TextureDib.Width();
    if (!MimSource.Loaded || Row < 0 || Row >= SheetRows || Column < 0 || Column >= width)
        return false;
    return MimSource.SheetOffset + std::int64_t{Row} * width + Column <
           static_cast<std::int64_t>(MimSource.Data.size());
}

std::vector<std::uint8_t> TVellum::SaveMimToMemory() const
{
    if (!MimSource.Loaded)
        throw std::logic_error("No .mim file has been loaded");
    std::vector<std::uint8_t> data = MimSource.Data;
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    const std::int64_t width = TextureDib.Width();
    for (int r = 0; r < SheetRows; ++r) {
        // Short data holds only the first rows, the last of them perhaps in part.
        const std::int64_t at = MimSource.SheetOffset + r * width;
        const std::int64_t count = std::min(width, size - at);
        if (count <= 0)
            break;
        std::memcpy(data.data() + at, TextureDib.ScanLine(r), static_cast<std::size_t>(count));
    }
    if (!MimSource.Wrapped())
        return data;
    // An unchanged file keeps its exact bytes: the compressor need not reproduce whatever wrote it.
    if (data == MimSource.Data)
        return MimSource.Container;
    return LzsCompress(data);
}
