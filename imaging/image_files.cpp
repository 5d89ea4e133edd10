#include "image_files.h"

#include "dib.h"

#include <algorithm>
#include <vector>

void WriteBmpOutput(const std::string& Path, const TDIB& Bitmap, EOutputSync Sync)
{
    const TBmpParts parts = Bitmap.BmpParts();
    TOutputFile file(Path, Sync);
    // The bitmap holds its rows bottom-up, exactly as the file stores them.
    if (!file.Write(parts.FileHeader.data(), parts.FileHeader.size()) ||
        !file.Write(parts.InfoBlock.data(), parts.InfoBlock.size()) || !file.Write(parts.Rows, parts.RowsSize))
        throw EOutputFileError(Path, "cannot write the file: " + file.Error());
    file.Commit();
}

void WriteBmpBandsOutput(const std::string& Path, std::int64_t Width, std::int64_t Height, std::int64_t BandRows,
                         const TBmpBandFill& Fill, EOutputSync Sync)
{
    const TBmpParts parts = TDIB::TrueColourBmpParts(Width, Height);
    const std::size_t rowBytes = static_cast<std::size_t>(Width) * 4;
    const std::int64_t band = std::clamp<std::int64_t>(BandRows, 1, Height);
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(band));
    TOutputFile file(Path, Sync);
    if (!file.Write(parts.FileHeader.data(), parts.FileHeader.size()) ||
        !file.Write(parts.InfoBlock.data(), parts.InfoBlock.size()))
        throw EOutputFileError(Path, "cannot write the file: " + file.Error());
    for (std::int64_t bottom = Height; bottom > 0;) {
        const std::int64_t top = std::max<std::int64_t>(0, bottom - band), count = bottom - top;
        // The band's bottom row first, as the file stores it.
        const std::size_t size = rowBytes * static_cast<std::size_t>(count);
        Fill(top, count, rows.data() + size - rowBytes, -static_cast<std::ptrdiff_t>(rowBytes));
        if (!file.Write(rows.data(), size))
            throw EOutputFileError(Path, "cannot write the file: " + file.Error());
        bottom = top;
    }
    file.Commit();
}

void WritePngOutput(const std::string& Path, const std::function<void(const TPngWriter::TSink&)>& Encode,
                    EOutputSync Sync)
{
    TOutputFile file(Path, Sync);
    const TPngWriter::TSink sink = [&](const std::uint8_t* Data, std::size_t Size) { return file.Write(Data, Size); };
    try {
        Encode(sink);
    } catch (const EPngError& e) {
        throw EOutputFileError(Path, "cannot write the image: " +
                                         (!file.Error().empty() ? file.Error() : std::string(e.what())));
    }
    file.Commit();
}
