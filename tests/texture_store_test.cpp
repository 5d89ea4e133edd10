/*
 * Checks how LoadMim decodes a palette-and-sheet image into TVellum: which layout it picks, where
 * palettes and pixels are read from, how colours are converted, and what short or failed loads
 * leave behind. Mim builds synthetic files from the Colour and Texel formulas, so ExpectSheet and
 * the palette checks can recompute an expected value instead of storing a reference image. Most
 * cases load from bytes in memory; the last two go through the path overload and the temp
 * directory.
 */
#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace fixtures;

namespace {

// Palette i, entry j: a colour that names both; sheet byte: row and column mixed.
std::uint16_t Colour(int i, int j) { return static_cast<std::uint16_t>((i * 256 + j) & 0x7FFF); }
// Stepping 31 per row makes a wrong row stride visible: row 1 starts at 31, row 128 at 128 and row
// 255 at 225. Values repeat every 256 columns.
int Texel(int r, int c) { return (r * 31 + c) & 255; }

Bytes Mim(int Palettes) { return MimFile(Palettes, Colour, Texel); }

// The width is asserted first because the last sampled column, Width - 1, is indexed directly in
// the scan line. Columns 127 and 128 lie on either side of the first boundary between 128-pixel
// textures. A failed ASSERT leaves only this helper, so the calling test carries on.
void ExpectSheet(const TVellum& F, int Width)
{
    ASSERT_EQ(F.TextureDib.Width(), Width);
    ASSERT_EQ(F.TextureDib.Height(), 256);
    for (int r : {0, 1, 128, 255})
        for (int c : {0, 127, 128, Width - 1})
            ASSERT_EQ(F.TextureDib.ScanLine(r)[c], Texel(r, c)) << "row " << r << " column " << c;
}

struct TLayoutCase {
    const char* What;
    Bytes Data;
    std::int32_t MimType, PaletteCount, TextureCount;
};

} // namespace

TEST(LoadMim, StartsEmpty)
{
    TVellum f;
    EXPECT_EQ(f.MimType, 0);
    EXPECT_EQ(f.PaletteCount, 0);
    // The count is already 12 before any load, although no type is set and the sheet is just one
    // pixel wide.
    EXPECT_EQ(f.TextureCount(), 12);
    EXPECT_EQ(f.TextureDib.BitCount(), 8);
    EXPECT_EQ(f.TextureDib.Width(), 1);
    EXPECT_EQ(f.RenderDib.BitCount(), 32);
    EXPECT_EQ(f.RenderDib.Height(), 1);
}

TEST(LoadMim, TellsTheLayoutFromTheDataSizeOrTheHeader)
{
    Bytes psx = Mim(24);
    Bytes header(12);
    PutLE(header, 0, 0x80000000, 4);
    PutLE(header, 4, 0x80FFFFFF, 4);
    PutLE(header, 8, 12, 4);
    psx.insert(psx.begin(), header.begin(), header.end());
    psx.resize(psx.size() + 500); // its size does not matter
    // Copied after the header and padding are in place, so this variant differs from the accepted
    // file in its third word only, and notAddress in its first word only.
    Bytes notPsx = psx;
    PutLE(notPsx, 8, 13, 4);
    Bytes notAddress = psx;
    PutLE(notAddress, 0, 0x81000000, 4);
    // One byte either side of 438272, which is 24 * 512 palette bytes plus 1664 * 256 pixels, to
    // show that the size match is exact.
    Bytes longer = Mim(24), shorter = Mim(24);
    longer.push_back(0);
    shorter.pop_back();

    const TLayoutCase cases[] = {
        {"438272 bytes", Mim(24), 1, 24, 13},
        {"a 16-palette file", Mim(16), 2, 16, 12},
        {"438273 bytes", longer, 2, 16, 12},
        {"438271 bytes", shorter, 2, 16, 12},
        {"the PlayStation header", psx, 1, 24, 13},
        {"a third word of 13", notPsx, 2, 16, 12},
        {"a first word of 0x81000000", notAddress, 2, 16, 12},
        {"a wrapped 24-palette file, typed by its decoded size", Wrap(Mim(24)), 1, 24, 13},
        {"11 bytes", Bytes(11, 0x80), 2, 16, 12},
        {"empty", {}, 2, 16, 12},
    };
    for (const TLayoutCase& c : cases) {
        TVellum f;
        LoadMim(f, c.Data);
        EXPECT_EQ(f.MimType, c.MimType) << c.What;
        EXPECT_EQ(f.PaletteCount, c.PaletteCount) << c.What;
        EXPECT_EQ(f.TextureCount(), c.TextureCount) << c.What;
        // 13 textures give a sheet 1664 pixels wide, 12 give 1536.
        EXPECT_EQ(f.TextureDib.Width(), c.TextureCount * 128) << c.What;
    }
}

TEST(LoadMim, FillsPalettesAndSheetFromTheRightOffsets)
{
    // The third word stays 0 here, while the layout test uses 12; both are accepted as a
    // PlayStation header.
    Bytes header(12);
    PutLE(header, 0, 0x80010000, 4);
    PutLE(header, 4, 0x80020000, 4);
    Bytes psx = Mim(24);
    psx.insert(psx.begin(), header.begin(), header.end());

    const struct { const char* What; Bytes Data; int Width; int Palettes; } cases[] = {
        {"24 palettes", Mim(24), 1664, 24},
        {"16 palettes", Mim(16), 1536, 16},
        {"PlayStation", psx, 1664, 24},
        {"wrapped", Wrap(Mim(16)), 1536, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadMim(f, c.Data);
        ExpectSheet(f, c.Width);
        // Entry 255 is the last of its palette, so a palette start that is off by even one entry
        // shows up here.
        for (int i = 0; i < c.Palettes; ++i)
            ASSERT_EQ(f.RawPalettes[static_cast<std::size_t>(i)][255], Colour(i, 255));
    }
}

TEST(LoadMim, ConvertsPlayStationColours)
{
    // Red sits in the low five bits and each channel is scaled by 8, so 31 becomes 248. TRGBQuad
    // lists blue first: Psx(1, 2, 3) gives {24, 16, 8, 0}.
    const struct { std::uint16_t Raw; TRGBQuad Expected; } cases[] = {
        {0x7FFF, {248, 248, 248, 0}},
        {0x001F, {0, 0, 248, 0}},
        {0x7C00, {248, 0, 0, 0}},
        {0x03E0, {0, 248, 0, 0}},
        {0x8000, {0, 0, 0, 0}}, // bit 15 is not used
        {Psx(1, 2, 3), {24, 16, 8, 0}},
    };
    TVellum f;
    // A new TVellum has a palette count of 0, so one is set by hand before converting without a
    // load.
    f.PaletteCount = 1;
    for (const auto& c : cases) {
        f.RawPalettes[0][0] = c.Raw;
        f.ConvertPalettes();
        EXPECT_EQ(f.Palettes[0][0], c.Expected) << std::hex << c.Raw;
    }
}

TEST(LoadMim, ShortDataFillsWhatItReachesAndKeepsTheRest)
{
    TVellum f;
    LoadMim(f, Mim(24));
    const auto palette20 = f.Palettes[20];

    // A 16-palette file of the palettes and one sheet row.
    Bytes small = MimFile(16, [](int, int) { return Psx(31, 0, 0); }, [](int, int c) { return c % 7 + 1; });
    // Cuts the file after 16 * 512 palette bytes and one row of 1536 pixels. The generated pixels
    // run from 1 to 7, so a 0 in a later row cannot be file data.
    small.resize(8192 + 1536);
    LoadMim(f, small);
    EXPECT_EQ(f.Palettes[20], palette20) << "palettes 16 .. 23 keep the 24-palette file's colours";
    EXPECT_EQ(f.Palettes[15][3], (TRGBQuad{0, 0, 248, 0}));
    EXPECT_EQ(f.TextureDib.ScanLine(0)[1535], 1535 % 7 + 1);
    for (int r : {1, 100, 255})
        for (int c : {0, 1535})
            ASSERT_EQ(f.TextureDib.ScanLine(r)[c], 0) << "rows the data does not reach are 0";

    // Data that ends inside the palettes changes only the entries it reaches.
    Bytes partial(1001, 0);
    LoadMim(f, partial);
    // 1001 bytes fill palette 0, entries 0 .. 243 of palette 1 and the low byte of its entry 244.
    EXPECT_EQ(f.RawPalettes[1][243], 0);
    // The previous load left pure red here, whose low byte is not 0, so a 0 proves that the byte
    // was written.
    EXPECT_EQ(f.RawPalettes[1][244] & 0xFF, 0) << "the odd last byte lands in the low half";
    EXPECT_EQ(f.RawPalettes[1][245], Psx(31, 0, 0)) << "entries beyond the data keep their value";
}

TEST(LoadMim, LoadingTwiceGivesTheSameResult)
{
    TVellum once, twice;
    LoadMim(once, Mim(24));
    LoadMim(twice, Mim(24));
    LoadMim(twice, Mim(24));
    EXPECT_EQ(once.Palettes, twice.Palettes);
    EXPECT_EQ(once.TextureDib.SaveToMemory(), twice.TextureDib.SaveToMemory());
}

TEST(LoadMim, AFileThatCannotBeOpenedChangesNothing)
{
    TVellum f;
    LoadMim(f, Mim(16));
    // Type 2 and this sheet are the state that both failed loads must leave untouched.
    const auto sheet = f.TextureDib.SaveToMemory();
    const std::string missing = (std::filesystem::temp_directory_path() / "vellum-missing.mim").string();
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A folder exists but is not a readable file, so it must end in the same EFileError as a
    // missing path, with the path in the message.
    for (const std::string& path : {missing, folder}) {
        try {
            f.LoadMim(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(f.MimType, 2);
        EXPECT_EQ(f.TextureDib.SaveToMemory(), sheet);
    }
}

TEST(LoadMim, LoadsFromAFileByName)
{
    const std::string path = (std::filesystem::temp_directory_path() / "vellum-load.mim").string();
    {
        // The inner block closes the stream, so all bytes are on disk before LoadMim opens the
        // file.
        const Bytes data = Wrap(Mim(24));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    TVellum f;
    f.LoadMim(path);
    EXPECT_EQ(f.MimType, 1);
    ExpectSheet(f, 1664);
    std::filesystem::remove(path);
}
