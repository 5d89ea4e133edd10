// The .mim half of the field object: palettes and the texture sheet.
#include "field_background.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct TMimLayout {
    std::int32_t MimType;
    std::int32_t PaletteCount;
    int SheetWidth;
};
constexpr TMimLayout Mim24{1, 24, 13 * PageWidth};
constexpr TMimLayout Mim16{2, 16, 12 * PageWidth};
constexpr std::int64_t PaletteBytes = 256 * 2;

// The PlayStation form starts with two memory addresses (top byte 0x80) and a word of at most 12.
bool HasPlayStationHeader(TMemoryBuffer& Data)
{
    std::uint8_t header[12];
    // Data shorter than the header cannot pass the test.
    if (Data.Read(header, sizeof header) != sizeof header)
        return false;
    const auto word = [&](int i) {
        return std::uint32_t{header[4 * i]} | std::uint32_t{header[4 * i + 1]} << 8 |
               std::uint32_t{header[4 * i + 2]} << 16 | std::uint32_t{header[4 * i + 3]} << 24;
    };
    return (word(0) & 0xFF000000u) == 0x80000000u && (word(1) & 0xFF000000u) == 0x80000000u &&
           word(2) <= 12;
}

} // namespace

TVellum::TVellum()
{
    TextureDib.SetBitCount(8);
    RenderDib.SetBitCount(32);
}

void TVellum::LoadMim(const std::string& FileName)
{
    TMemoryBuffer buffer = ReadFile(FileName);
    LoadMimBuffer(buffer);
}

void TVellum::LoadMimStream(std::istream& Stream, const std::string& FileName)
{
    TMemoryBuffer buffer = ReadStream(Stream, FileName);
    LoadMimBuffer(buffer);
}

void TVellum::LoadMimBuffer(TMemoryBuffer& Buffer)
{
    // A failed load leaves nothing that could be written back.
    MimSource = TMimSource{};
    TMimSource source;
    if (IsLzsContainer(Buffer.Memory(), Buffer.Size()))
        source.Container = Buffer.Bytes();
    UnwrapCompressed(Buffer);
    Buffer.Position = 0;
    std::int64_t layoutSize = Buffer.Size();
    if (HasPlayStationHeader(Buffer))
        layoutSize = Mim24Size; // read on from offset 12
    else
        Buffer.Position = 0;

    const TMimLayout& layout = layoutSize == Mim24Size ? Mim24 : Mim16;
    MimType = layout.MimType;
    PaletteCount = layout.PaletteCount;

    // Short data fills what it reaches; the rest of the palettes keeps its earlier contents.
    Buffer.Read(RawPalettes.data(), PaletteCount * PaletteBytes);

    TextureDib.SetSize(layout.SheetWidth, SheetRows);
    TextureDib.Fill(std::uint8_t{0});
    const std::int64_t first = Buffer.Position;
    for (int r = 0; r < SheetRows; ++r) {
        Buffer.Position = first + std::int64_t{r} * layout.SheetWidth;
        if (Buffer.Read(TextureDib.ScanLine(r), layout.SheetWidth) < layout.SheetWidth)
            break; // the data ends here; the rest of the sheet stays 0
    }
    ConvertPalettes();

    source.Data = Buffer.Bytes();
    source.SheetOffset = first;
    source.Loaded = true;
    MimSource = std::move(source);
}

void TVellum::ConvertPalettes()
{
    for (int i = 0; i < PaletteCount; ++i)
        for (int j = 0; j < 256; ++j) {
            const unsigned c = RawPalettes[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            TRGBQuad& e = Palettes[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            // Each 5-bit channel times 8, with no low bits filled in; bit 15 is not used.
            e.Blue = static_cast<std::uint8_t>(((c >> 10) & 31u) * 8);
            e.Green = static_cast<std::uint8_t>(((c >> 5) & 31u) * 8);
            e.Red = static_cast<std::uint8_t>((c & 31u) * 8);
            e.Reserved = 0;
        }
}
