// Hostile input: files that are empty, cut short, padded, made to point outside themselves or to
// ask for more than can be held, through the engine's real entry points (files on disk where the
// case is about files). Each case checks the outcome the engine promises and, after a failed
// load, that the object keeps exactly the state it must keep. The sanitizer build runs these too,
// so "nothing read or written outside a buffer" is checked as well as the results.
#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Palette i entry j is never black, so every drawn texel shows; sheet bytes as Texel says.
Bytes Mim(int Palettes, int (*Texel)(int, int) = [](int r, int c) { return (r * 5 + c * 3) % 255 + 1; })
{
    return MimFile(Palettes, [](int i, int j) { return Psx(j & 31, (i + 1) & 31, 7); }, Texel);
}

// Three tiles in two layers with one animation: a tile list worth losing.
Bytes ThreeTiles()
{
    return MapFile({{.X = 0, .Z = 10}, {.X = 16, .Z = 20, .AnimId = 1, .AnimState = 2}, {.X = 32, .Y = 16, .Z = 10}});
}

// Everything a TVellum holds, to tell whether a failed operation changed anything.
struct TState {
    Bytes RawPalettes, Palettes, Sheet, Render, Tiles;
    const void* TileBlock;
    std::vector<std::pair<float, std::vector<std::ptrdiff_t>>> Layers;
    std::vector<std::int32_t> Numbers;
    bool operator==(const TState&) const = default;
};

template <class T>
Bytes BytesOf(const T& Value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&Value);
    return Bytes(p, p + sizeof Value);
}

TState StateOf(const TVellum& F)
{
    TState s;
    s.RawPalettes = BytesOf(F.RawPalettes);
    s.Palettes = BytesOf(F.Palettes);
    s.Sheet = F.TextureDib.SaveToMemory();
    s.Render = F.RenderDib.SaveToMemory();
    const auto* tiles = reinterpret_cast<const std::uint8_t*>(F.Tiles.data());
    s.Tiles.assign(tiles, tiles + F.Tiles.size() * sizeof(TMapTile));
    s.TileBlock = F.Tiles.data();
    for (const TLayer& l : F.Layers) {
        s.Layers.push_back({l.Depth, {}});
        for (const TMapTile* t : l.TileRefs)
            s.Layers.back().second.push_back(t - F.Tiles.data());
    }
    s.Numbers = {F.MimType, F.PaletteCount, F.TileCount, F.MapWidth, F.MapHeight, F.OffsetX, F.OffsetY, F.AnimCount};
    s.Numbers.insert(s.Numbers.end(), F.FrameCounts.begin(), F.FrameCounts.end());
    return s;
}

// The .mim half and the tile-list half of the state: each loader must leave the other alone.
TState MimPart(TState S)
{
    S.Render.clear(), S.Tiles.clear(), S.Layers.clear(), S.TileBlock = nullptr;
    S.Numbers.resize(2);
    return S;
}

TState MapPart(TState S)
{
    S.RawPalettes.clear(), S.Palettes.clear(), S.Sheet.clear();
    S.Numbers.erase(S.Numbers.begin(), S.Numbers.begin() + 2);
    return S;
}

// Container whose stream holds Data as literals only: a flag byte FF before every eight bytes.
Bytes LiteralStream(const Bytes& Data)
{
    Bytes s;
    for (std::size_t i = 0; i < Data.size(); ++i) {
        if (i % 8 == 0)
            s.push_back(0xFF);
        s.push_back(Data[i]);
    }
    return s;
}

Bytes Container(const Bytes& Stream, std::int64_t LengthError = 0)
{
    Bytes out(4 + Stream.size());
    PutLE(out, 0, static_cast<std::uint32_t>(static_cast<std::int64_t>(Stream.size()) + LengthError), 4);
    std::copy(Stream.begin(), Stream.end(), out.begin() + 4);
    return out;
}

// A stream that decodes to Count bytes of 0x61: a literal, then copies one byte back (W = n - 19,
// which for the first copy is 0xFEE) of up to 18 bytes each.
Bytes RunStream(std::int64_t Count)
{
    Bytes s;
    std::size_t flagAt = 0;
    int items = 8;
    const auto item = [&](bool Literal) {
        if (items == 8) {
            flagAt = s.size();
            s.push_back(0);
            items = 0;
        }
        if (Literal)
            s[flagAt] = static_cast<std::uint8_t>(s[flagAt] | 1 << items);
        ++items;
    };
    item(true);
    s.push_back(0x61);
    for (std::int64_t n = 1; n < Count;) {
        // Never leave 1 or 2 bytes, which no copy can make.
        std::int64_t length = std::min<std::int64_t>(18, Count - n);
        if (length < 3 || (Count - n - length > 0 && Count - n - length < 3))
            length = length < 3 ? length : length - 3;
        if (length < 3) {
            item(true);
            s.push_back(0x61);
            ++n;
            continue;
        }
        const auto w = static_cast<std::uint32_t>((n - 19) & 4095);
        item(false);
        s.push_back(static_cast<std::uint8_t>(w & 255));
        s.push_back(static_cast<std::uint8_t>((w >> 8) << 4 | static_cast<std::uint32_t>(length - 3)));
        n += length;
    }
    return s;
}

Bytes Archive(std::uint32_t H0, std::uint32_t H3, std::uint32_t H4, const Bytes& Body)
{
    Bytes out;
    for (std::uint32_t i = 0; i < 12; ++i)
        AppendLE(out, i == 0 ? H0 : i == 3 ? H3 : i == 4 ? H4 : 0x80000000u | i << 12, 4);
    out.insert(out.end(), Body.begin(), Body.end());
    return out;
}

TRGBQuad PixelAt(const TVellum& F, int X, int Y)
{
    TRGBQuad q;
    std::memcpy(&q, F.RenderDib.ScanLine(Y) + 4 * X, 4);
    return q;
}

// Pixels of the 16 x 16 block at (X, Y) of RenderDib that are not black.
int Drawn(const TVellum& F, int X, int Y)
{
    int n = 0;
    for (int r = Y; r < Y + 16; ++r)
        for (int c = X; c < X + 16; ++c)
            n += PixelAt(F, c, r) != TRGBQuad{};
    return n;
}

TAnimSet Everything()
{
    TAnimSet s;
    s.set();
    return s;
}

const Bytes Frames(128, 0);

// Every test works in a folder of its own, removed afterwards.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = fs::temp_directory_path() /
                 ("vellum-hostile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string Write(const std::string& Name, const Bytes& Data) const
    {
        const std::string path = (Folder / Name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        return path;
    }

    // A field with a 24-palette .mim and a three-tile list loaded from files.
    void LoadPair(TVellum& F) const
    {
        F.LoadMim(Write("pair.mim", Mim(24)));
        F.LoadMap(Write("pair.map", ThreeTiles()));
    }

    fs::path Folder;
};

} // namespace

TEST_F(Hostile, TinyMimFilesLoadAnEmptySheetAndKeepTheTileList)
{
    Bytes psxHeader;
    AppendLE(psxHeader, 0x80000000, 4);
    AppendLE(psxHeader, 0x80FFFFFF, 4);
    AppendLE(psxHeader, 12, 4);
    const struct { const char* What; Bytes Data; std::int32_t MimType; } cases[] = {
        {"empty", {}, 2},
        {"1 byte", {0x34}, 2},
        {"2 bytes", {0x34, 0x12}, 2},
        {"3 bytes", {0x34, 0x12, 0x80}, 2},
        {"an empty container", {0, 0, 0, 0}, 2},
        {"11 bytes", Bytes(11, 0x80), 2},
        {"a PlayStation header and nothing else", psxHeader, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadPair(f);
        const TState before = StateOf(f);
        f.LoadMim(Write("tiny.mim", c.Data));
        EXPECT_EQ(f.MimType, c.MimType);
        EXPECT_EQ(f.TextureDib.Width(), f.TextureCount() * 128);
        EXPECT_EQ(f.TextureDib.Height(), 256);
        for (int r = 0; r < 256; ++r)
            for (int x = 0; x < f.TextureDib.Width(); ++x)
                ASSERT_EQ(f.TextureDib.ScanLine(r)[x], 0) << "row " << r << " column " << x;
        // A plain file reads its palette entries from offset 0; what it does not reach keeps its
        // colour. Data shorter than 12 bytes is no PlayStation header.
        const std::size_t plain = c.MimType == 2 && c.Data.size() != 4 ? c.Data.size() : 0;
        for (std::size_t b = 0; b < plain; ++b)
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(f.RawPalettes.data())[b], c.Data[b]) << "byte " << b;
        const Bytes raw = BytesOf(f.RawPalettes);
        EXPECT_TRUE(std::equal(raw.begin() + static_cast<std::ptrdiff_t>(plain), raw.end(),
                               before.RawPalettes.begin() + static_cast<std::ptrdiff_t>(plain)))
            << "palette entries the data does not reach changed";
        EXPECT_TRUE(MapPart(StateOf(f)) == MapPart(before)) << "a .mim load touched the tile list";
    }
}

TEST_F(Hostile, TinyTileListsGiveNoTilesAndKeepTheSheet)
{
    Bytes table;
    for (int i = 0; i < 12; ++i)
        AppendLE(table, 0x80000000, 4); // an archive whose every section is empty
    const struct { const char* What; Bytes Data; std::int32_t Tiles; } cases[] = {
        {"empty", {}, 0},
        {"1 byte", {0x01}, 0},
        {"2 bytes", {0x01, 0x02}, 0},
        {"3 bytes", {0x01, 0x02, 0x03}, 0},
        {"an empty container", {0, 0, 0, 0}, 0},
        {"15 bytes", Bytes(15, 0x22), 0},
        {"16 bytes", Bytes(16, 0x22), 0},
        {"17 bytes", Bytes(17, 0x22), 0},
        {"31 bytes", Bytes(31, 0x22), 0},
        {"32 bytes", Bytes(32, 0x22), 1},
        {"47 bytes", Bytes(47, 0x80), 1},
        {"an archive table and nothing else", table, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadPair(f);
        const TState before = StateOf(f);
        f.LoadMap(Write("tiny.map", c.Data));
        EXPECT_EQ(f.TileCount, c.Tiles);
        EXPECT_EQ(f.Tiles.size(), static_cast<std::size_t>(c.Tiles));
        EXPECT_EQ(f.Layers.size(), c.Tiles == 0 ? 0u : 1u);
        EXPECT_EQ(f.FrameCount(1), 0) << "nothing of the earlier list survives";
        if (c.Tiles == 0) {
            EXPECT_EQ(f.AnimCount, 0);
            EXPECT_EQ(f.RenderDib.Width(), 17);
            EXPECT_EQ(f.RenderDib.Height(), 17);
        }
        EXPECT_NO_THROW(f.Render(Everything(), Frames));
        EXPECT_TRUE(MimPart(StateOf(f)) == MimPart(before)) << "a tile-list load touched the sheet or palettes";
    }
}

TEST_F(Hostile, ALengthFieldOffByOneMakesAContainerPlainData)
{
    // A wrapped 24-palette .mim decodes to 438272 bytes; any other length field leaves the file
    // as it is, read as a 16-palette .mim of the container's own bytes.
    const Bytes mim = Mim(24);
    const Bytes container = Wrap(mim);
    const Bytes stream(container.begin() + 4, container.end());
    ASSERT_GT(container.size(), 8192u + 1536u);
    Bytes padded = container;
    padded.push_back(0);
    const struct { const char* What; Bytes File; bool Decoded; } cases[] = {
        {"the exact length", container, true},
        {"one more than the stream", Container(stream, +1), false},
        {"one less than the stream", Container(stream, -1), false},
        {"a file padded by one byte", padded, false},
        {"the largest length field", Container(stream, 0xFFFFFFFFll - static_cast<std::int64_t>(stream.size())), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        f.LoadMim(Write("wrapped.mim", c.File));
        ASSERT_EQ(f.MimType, c.Decoded ? 1 : 2);
        const Bytes& data = c.Decoded ? mim : c.File;
        const std::size_t first = c.Decoded ? 12288 : 8192;
        const Bytes row(f.TextureDib.ScanLine(0), f.TextureDib.ScanLine(0) + f.TextureDib.Width());
        EXPECT_EQ(row, Bytes(data.begin() + static_cast<std::ptrdiff_t>(first),
                             data.begin() + static_cast<std::ptrdiff_t>(first) + f.TextureDib.Width()));
    }
}

TEST_F(Hostile, AStreamThatEndsInsideAnItemKeepsWhatWasDecoded)
{
    const Bytes tiles = ThreeTiles(); // 64 bytes: three tiles and the terminator
    const Bytes literals = LiteralStream(tiles);
    const struct { const char* What; Bytes Tail; } cases[] = {
        {"on a flag byte", {0x00}},
        {"on a flag byte whose items are literals", {0xFF}},
        {"after the first byte of a reference", {0xFE, 0xEE}},
        {"after a whole reference and one byte of the next", {0xFC, 0xEE, 0xF0, 0xEE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes stream = literals;
        stream.insert(stream.end(), c.Tail.begin(), c.Tail.end());
        TVellum f;
        f.LoadMap(Write("cut.map", Container(stream)));
        ASSERT_EQ(f.TileCount, 3);
        EXPECT_EQ(f.Tiles[2].X, 32);
        EXPECT_EQ(f.Tiles[2].Y, 16);
        EXPECT_EQ(f.MapWidth, 48);
    }
}

TEST_F(Hostile, DecodedContentsStopAtOneMebibyte)
{
    // Every decoded byte is 0x61, so a .map holds 16-byte records of 0x61 and the tile count
    // tells the decoded size: 1 MiB gives 65536 records, of which the last is not loaded.
    const struct { const char* What; std::int64_t Decoded; std::int32_t Tiles; } cases[] = {
        {"one byte short of 1 MiB", LzsMaxDecodedSize - 1, 65534},
        {"exactly 1 MiB", LzsMaxDecodedSize, 65535},
        {"one byte more", LzsMaxDecodedSize + 1, 65535},
        {"four times as much", 4 * std::int64_t{LzsMaxDecodedSize}, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = Write("long.map", Container(RunStream(c.Decoded)));
        TVellum f;
        f.LoadMap(path);
        EXPECT_EQ(f.TileCount, c.Tiles);
        EXPECT_EQ(f.MapWidth, 16);
        EXPECT_EQ(f.Tiles.back().AnimState, 0x61);

        // The same file as a .mim: 16 palettes and every sheet row from the decoded bytes.
        f.LoadMim(path);
        EXPECT_EQ(f.MimType, 2);
        EXPECT_EQ(f.TextureDib.ScanLine(255)[1535], 0x61);
    }
}

TEST_F(Hostile, ArchiveTablesThatPointOutsideTheDataGiveOnlyRecordsItHolds)
{
    // Five tile records (80 bytes) after the table, the data ending with them.
    Bytes tiles;
    for (int i = 0; i < 5; ++i)
        AppendTile(tiles, {.X = static_cast<std::int16_t>(16 * i)});
    const struct { const char* What; std::uint32_t H0, H3, H4; std::int32_t Tiles; } cases[] = {
        {"a section inside the data", 0x80000000, 0x80000000, 0x80000050, 4},
        {"one byte before the data", 0x80000031, 0x80000000, 0x80000050, 0},
        {"as far before the data as addresses go", 0x80FFFFFF, 0x80000000, 0x80000050, 0},
        {"past the end", 0x80000000, 0x80000060, 0x80000100, 0},
        {"as far past the end as addresses go", 0x80000000, 0x80FFFFF0, 0x80FFFFFF, 0},
        {"section 4 before section 3", 0x80000000, 0x80000040, 0x80000000, 0},
        {"section 4 as far before section 3 as addresses go", 0x80FFFF00, 0x80FFFF00, 0x80000000, 0},
        {"a section as long as addresses go", 0x80000000, 0x80000000, 0x80FFFFFF, 5},
        {"a section that runs a record and a half past the end", 0x80000000, 0x80000000, 0x80000068, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadPair(f);
        const TState before = StateOf(f);
        f.LoadMap(Write("field.dat", Archive(c.H0, c.H3, c.H4, tiles)));
        EXPECT_EQ(f.TileCount, c.Tiles);
        ASSERT_EQ(f.Tiles.size(), static_cast<std::size_t>(c.Tiles));
        std::size_t refs = 0;
        for (const TLayer& l : f.Layers)
            for (const TMapTile* t : l.TileRefs) {
                ASSERT_TRUE(t >= f.Tiles.data() && t < f.Tiles.data() + f.Tiles.size());
                ++refs;
            }
        EXPECT_EQ(refs, f.Tiles.size());
        EXPECT_EQ(f.MapWidth, c.Tiles == 0 ? 17 : 16 * c.Tiles);
        EXPECT_TRUE(MimPart(StateOf(f)) == MimPart(before)) << "a tile-list load touched the sheet or palettes";
    }
}

TEST_F(Hostile, ABackgroundTooLargeToHoldIsRefusedAndRenderCannotWriteOutsideTheOldImage)
{
    const struct { const char* What; std::int16_t X0, X1, Y0, Y1; bool Fits; } cases[] = {
        {"X from end to end", -32768, 32767, 0, 0, true},
        {"Y from end to end", 0, 0, -32768, 32767, true},
        {"both from end to end", -32768, 32767, -32768, 32767, false},
        // 65551 x 1024 pixels take 256 MiB and 60 KiB: just over the limit.
        {"X from end to end, Y 1008 apart", -32768, 32767, 0, 1008, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadPair(f);
        const Bytes oldImage = f.RenderDib.SaveToMemory();
        const std::string path = Write("wide.map", MapFile({{.X = c.X0, .Y = c.Y0}, {.X = c.X1, .Y = c.Y1, .Z = 4096}}));
        const std::int32_t width = c.X1 - c.X0 + 16, height = c.Y1 - c.Y0 + 16;
        if (c.Fits) {
            f.LoadMap(path);
            EXPECT_EQ(f.RenderDib.Width(), width);
            EXPECT_EQ(f.RenderDib.Height(), height);
            continue;
        }
        try {
            f.LoadMap(path);
            ADD_FAILURE() << "a background of " << width << " x " << height << " was accepted";
        } catch (const EDibError& e) {
            const std::string size = std::to_string(width) + " x " + std::to_string(height);
            EXPECT_NE(std::string(e.what()).find(size), std::string::npos) << e.what();
        }
        // The tile fields are in place; the render bitmap is the one of the earlier list.
        EXPECT_EQ(f.TileCount, 2);
        EXPECT_EQ(f.Layers.size(), 2u);
        EXPECT_EQ(f.MapWidth, width);
        EXPECT_EQ(f.MapHeight, height);
        EXPECT_EQ(f.RenderDib.SaveToMemory(), oldImage);
        // The tiles do not fit that bitmap: drawing them is refused, not written outside it.
        EXPECT_THROW(f.Render(Everything(), Frames), EDibError);
        EXPECT_EQ(f.RenderDib.Width(), 48);
    }
}

TEST_F(Hostile, SourceRowsPastTheSheetStopRenderAtRow256WithWhatWasDrawn)
{
    TVellum f;
    f.LoadMim(Write("sheet.mim", Mim(24)));
    for (int srcY = 240; srcY <= 255; ++srcY) {
        SCOPED_TRACE("SrcY " + std::to_string(srcY));
        // Drawn from the last tile of the file to the first: X 32 whole, then X 16 from SrcY,
        // then X 0, which the error keeps from being drawn.
        f.LoadMap(Write("rows.map", MapFile({{.X = 0}, {.X = 16, .SrcY = static_cast<std::uint8_t>(srcY)}, {.X = 32}})));
        if (srcY == 240) {
            f.Render(Everything(), Frames);
            EXPECT_EQ(Drawn(f, 16, 0), 256);
            continue;
        }
        try {
            f.Render(Everything(), Frames);
            ADD_FAILURE() << "no error";
        } catch (const EDibError& e) {
            EXPECT_NE(std::string(e.what()).find("row 256"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Drawn(f, 32, 0), 256);
        EXPECT_EQ(Drawn(f, 16, 0), 16 * (256 - srcY)) << "the rows above row 256 are drawn";
        EXPECT_EQ(PixelAt(f, 16, 256 - srcY), TRGBQuad{});
        EXPECT_EQ(Drawn(f, 0, 0), 0);
    }
}

TEST_F(Hostile, TexelsPastTheSheetsRightEdgeAreTransparent)
{
    // Every sheet byte is 0x11: both 4-bit halves and the 8-bit texel are 1, never transparent,
    // so each drawn pixel is a texel read from inside the sheet.
    const auto ones = [](int, int) { return 0x11; };
    const struct { const char* What; int Palettes; std::uint8_t TexInfo, SrcX; std::int16_t X; int Drawn; } cases[] = {
        {"page 13, 8-bit", 24, 0x80 | 13, 0, 0, 0},
        {"page 14, 8-bit", 24, 0x80 | 14, 0, 0, 0},
        {"page 15, 8-bit", 24, 0x80 | 15, 0, 0, 0},
        {"page 13, 4-bit", 24, 13, 0, 0, 0},
        {"page 15, 4-bit", 24, 15, 0, 0, 0},
        {"page 12 of a 12-page sheet", 16, 0x80 | 12, 0, 0, 0},
        {"page 12 of a 13-page sheet", 24, 0x80 | 12, 0, 0, 256},
        {"8-bit SrcX 255 on the last page", 24, 0x80 | 12, 255, 0, 0},
        {"8-bit SrcX 255 on the last page of 12", 16, 0x80 | 11, 255, 0, 0},
        {"8-bit SrcX 113 on the last page", 24, 0x80 | 12, 113, 0, 16 * 15},
        {"4-bit SrcX 255 on the last page, even column", 24, 12, 255, 0, 16 * 2},
        {"4-bit SrcX 255 on the last page, odd column", 24, 12, 255, 1, 16 * 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        f.LoadMim(Write("edge.mim", Mim(c.Palettes, ones)));
        // A second, invisible tile at X 0 keeps the first one's column c0 = X.
        f.LoadMap(Write("edge.map", MapFile({{.X = c.X, .TexInfo = c.TexInfo, .SrcX = c.SrcX}, {.X = 0, .AnimId = 200}})));
        f.Render(Everything(), Frames);
        EXPECT_EQ(Drawn(f, c.X, 0), c.Drawn);
    }
}

TEST_F(Hostile, AFileThatCannotBeOpenedChangesNothing)
{
    TVellum f;
    LoadPair(f);
    fs::create_directories(Folder / "folder.mim");
    const fs::path pipe = Folder / "pipe.mim";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A sparse file one byte over the limit: refused before a byte of it is read or allocated.
    const std::string huge = (Folder / "huge.mim").string();
    std::ofstream(huge, std::ios::binary).close();
    fs::resize_file(huge, static_cast<std::uintmax_t>(MaxFileSize) + 1);
    const struct { const char* What; std::string Path; const char* Reason; } cases[] = {
        {"a folder", (Folder / "folder.mim").string(), "Is a directory"},
        {"a missing file", (Folder / "missing.mim").string(), "No such file or directory"},
        {"a file in a missing folder", (Folder / "missing" / "room.map").string(), "No such file or directory"},
        {"a named pipe that nobody writes", pipe.string(), "Not a regular file"},
        {"a file over 256 MiB", huge, "268435457 bytes"},
    };
    const TState before = StateOf(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const bool mim : {true, false}) {
            // Reading a pipe with no writer could wait forever: should it block, a writer comes
            // and goes after a generous wait to release it, and the test fails instead of hanging.
            auto load = std::async(std::launch::async, [&] {
                try {
                    mim ? f.LoadMim(c.Path) : f.LoadMap(c.Path);
                    ADD_FAILURE() << "loaded";
                } catch (const EFileError& e) {
                    const std::string text = e.what();
                    EXPECT_NE(text.find(c.Path), std::string::npos) << text;
                    EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
                }
            });
            if (load.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
                ADD_FAILURE() << "reading " << c.Path << " blocked";
                const int writer = ::open(pipe.c_str(), O_WRONLY);
                if (writer >= 0)
                    ::close(writer);
            }
            load.get();
            EXPECT_TRUE(StateOf(f) == before) << (mim ? "LoadMim" : "LoadMap") << " changed the object";
        }
    }
}

TEST_F(Hostile, AStreamOver256MiBIsRefusedBeforeItIsRead)
{
    // A stream that claims to end 256 MiB and one byte after its start, and holds nothing.
    struct TClaimingBuffer : std::streambuf {
        pos_type seekoff(off_type Offset, std::ios_base::seekdir Dir, std::ios_base::openmode) override
        {
            if (Dir == std::ios_base::end)
                Position = MaxFileSize + 1 + Offset;
            else if (Dir == std::ios_base::beg)
                Position = Offset;
            else
                Position += Offset;
            return Position;
        }
        pos_type seekpos(pos_type To, std::ios_base::openmode) override { return Position = To; }
        std::int64_t Position = 0;
    } buffer;
    std::istream stream(&buffer);
    TVellum f;
    LoadPair(f);
    const TState before = StateOf(f);
    try {
        f.LoadMimStream(stream, "claims.mim");
        ADD_FAILURE() << "loaded";
    } catch (const EFileError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("claims.mim"), std::string::npos) << text;
        EXPECT_NE(text.find("268435457 bytes"), std::string::npos) << text;
    }
    EXPECT_TRUE(StateOf(f) == before);
}

TEST_F(Hostile, SavingWhereNoFileCanBeMadeNamesTheFileAndChangesNothing)
{
    TVellum f;
    LoadPair(f);
    f.Render(Everything(), Frames);
    fs::create_directories(Folder / "taken.bmp");
    const struct { const char* What; std::string Path; const char* Reason; } cases[] = {
        {"a folder that does not exist", (Folder / "missing" / "out.bmp").string(), "No such file or directory"},
        {"a name that is a folder", (Folder / "taken.bmp").string(), "Is a directory"},
    };
    const TState before = StateOf(f);
    for (const auto& c : cases)
        for (const TDIB* dib : {&f.RenderDib, &f.TextureDib}) {
            SCOPED_TRACE(c.What);
            try {
                dib->SaveToFile(c.Path);
                ADD_FAILURE() << "saved";
            } catch (const EFileError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find(c.Path), std::string::npos) << text;
                EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
            }
            EXPECT_TRUE(fs::is_directory(Folder / "taken.bmp"));
            EXPECT_FALSE(fs::exists(Folder / "missing"));
            EXPECT_TRUE(StateOf(f) == before);
        }
}
