#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace fixtures;

namespace {

// The plain per-pixel compositor the fast one must match, written straight from the rules:
// deepest layer first, last tile of a layer first; 4-bit texels chosen by the parity of the
// destination column; texel 0 transparent; bytes beyond the sheet's right edge read as 0.
std::uint8_t RefTexel(const TVellum& F, const TMapTile& T, int Row, int Column)
{
    if (T.Is4Bit()) {
        // Texel k of the page row: k = 2 * (SrcX / 2) + (c0 mod 2) + j.
        const int c0 = T.X + F.OffsetX;
        const int k = 2 * (T.SrcX / 2) + (c0 & 1) + Column;
        const int byte = T.Page() * 128 + k / 2;
        if (byte >= F.TextureDib.Width())
            return 0;
        const std::uint8_t b = F.TextureDib.ScanLine(T.SrcY + Row)[byte];
        return static_cast<std::uint8_t>(k % 2 ? b >> 4 : b & 15);
    }
    const int byte = T.Page() * 128 + T.SrcX + Column;
    if (byte >= F.TextureDib.Width())
        return 0;
    return F.TextureDib.ScanLine(T.SrcY + Row)[byte];
}

std::uint8_t RefBlend(int Type, std::uint8_t D, std::uint8_t P)
{
    const int s = D + P;
    switch (Type) {
    case 0: return static_cast<std::uint8_t>((s >> 1) + ((s >> 1) & s & 1));
    case 1:
    case 3: return static_cast<std::uint8_t>(std::min(s, 255));
    case 2: return static_cast<std::uint8_t>(std::max(D - P, 0));
    default: return P;
    }
}

void RefRender(TVellum& F, const TAnimSet& Visible, std::span<const std::uint8_t> Frames)
{
    F.RenderDib.Fill(TRGBQuad{});
    for (int l = static_cast<int>(F.Layers.size()) - 1; l >= 0; --l) {
        const auto& refs = F.Layers[static_cast<std::size_t>(l)].TileRefs;
        for (int j = static_cast<int>(refs.size()) - 1; j >= 0; --j) {
            const TMapTile& t = *refs[static_cast<std::size_t>(j)];
            if (!TVellum::IsTileVisible(t, Visible, Frames))
                continue;
            for (int row = 0; row < 16; ++row)
                for (int col = 0; col < 16; ++col) {
                    const std::uint8_t texel = RefTexel(F, t, row, col);
                    if (texel == 0)
                        continue;
                    const TRGBQuad& p = F.Palettes[static_cast<std::size_t>(t.PaletteIndex())][texel];
                    std::uint8_t* d = F.RenderDib.ScanLine(t.Y + F.OffsetY + row) + 4 * (t.X + F.OffsetX + col);
                    if (t.BlendType > 4) {
                        d[0] = 0, d[1] = 0, d[2] = 255, d[3] = 0;
                    } else if (t.BlendType == 4) {
                        d[0] = p.Blue, d[1] = p.Green, d[2] = p.Red, d[3] = p.Reserved;
                    } else {
                        d[0] = RefBlend(t.BlendType, d[0], p.Blue);
                        d[1] = RefBlend(t.BlendType, d[1], p.Green);
                        d[2] = RefBlend(t.BlendType, d[2], p.Red);
                    }
                }
        }
    }
}

// A field with a 24-palette sheet whose byte at (row, column) is Texel(row, column) and whose
// palette entry j of palette i is a colour made of i and j.
struct TField : TVellum {
    explicit TField(int (*Texel)(int, int) = [](int r, int c) { return (r * 7 + c * 13) & 255; })
    {
        fixtures::LoadMim(*this, MimFile(24, [](int i, int j) { return Psx(j & 31, (j >> 3) & 31, i & 31); }, Texel));
    }
    void SetTiles(const std::vector<TTileSpec>& T) { fixtures::LoadMap(*this, MapFile(T)); }
    TRGBQuad Pixel(int X, int Y) const
    {
        TRGBQuad q;
        std::memcpy(&q, RenderDib.ScanLine(Y) + 4 * X, 4);
        return q;
    }
    void SetPixel(int X, int Y, TRGBQuad Q) { std::memcpy(RenderDib.ScanLine(Y) + 4 * X, &Q, 4); }
};

TAnimSet All()
{
    TAnimSet s;
    s.set();
    return s;
}

TAnimSet Only(std::initializer_list<int> Members)
{
    TAnimSet s;
    for (int m : Members)
        s.set(static_cast<std::size_t>(m));
    return s;
}

const std::vector<std::uint8_t> NoFrames;

} // namespace

TEST(Render, BlendsEachTypeAsTheTableSays)
{
    const struct {
        int Type;
        TRGBQuad D, P, Expected;
    } cases[] = {
        {0, {9, 23, 29, 7}, {8, 16, 0, 0}, {8, 20, 14, 7}}, // halves round to even; 4th byte kept
        {0, {255, 254, 0, 0}, {255, 255, 1, 0}, {255, 254, 0, 0}},
        {1, {200, 100, 0, 5}, {104, 96, 248, 0}, {255, 196, 248, 5}},
        {3, {200, 100, 0, 5}, {104, 96, 248, 0}, {255, 196, 248, 5}},
        {2, {100, 50, 0, 5}, {120, 8, 8, 0}, {0, 42, 0, 5}},
        {4, {100, 50, 0, 5}, {120, 8, 8, 0}, {120, 8, 8, 0}},
        {5, {100, 50, 0, 5}, {120, 8, 8, 0}, {0, 0, 255, 0}},
        {255, {1, 2, 3, 4}, {120, 8, 8, 0}, {0, 0, 255, 0}},
    };
    for (const auto& c : cases) {
        TField f([](int, int) { return 1; });
        f.SetTiles({{.BlendType = static_cast<std::uint8_t>(c.Type)}});
        f.Palettes[8][1] = c.P;
        f.SetPixel(3, 5, c.D);
        f.DrawTile(0, 0, 0, 0, 0, 8, c.Type, false);
        EXPECT_EQ(f.Pixel(3, 5), c.Expected) << "blend type " << c.Type;
    }
}

TEST(Render, TexelZeroLeavesThePixelForEveryBlendType)
{
    for (int type : {0, 1, 2, 3, 4, 5, 200}) {
        TField f([](int, int) { return 0; });
        f.SetTiles({{.BlendType = static_cast<std::uint8_t>(type)}});
        f.Palettes[8][0] = TRGBQuad{9, 9, 9, 0};
        f.SetPixel(0, 0, TRGBQuad{1, 2, 3, 4});
        f.DrawTile(0, 0, 0, 0, 0, 8, type, false);
        f.DrawTile(0, 0, 0, 0, 0, 8, type, true);
        EXPECT_EQ(f.Pixel(0, 0), (TRGBQuad{1, 2, 3, 4})) << type;
    }
}

TEST(Render, FourBitTexelsFollowTheParityOfTheDestinationColumn)
{
    // Byte b of every row holds texel 2b (low half) and 2b + 1 (high half): texel k = k mod 16
    // for k < 16, so the palette entry drawn tells which texel was taken.
    TField f([](int, int c) { return ((2 * c + 1) & 15) << 4 | ((2 * c) & 15); });
    for (int i = 0; i < 16; ++i)
        f.Palettes[8][static_cast<std::size_t>(i)] = TRGBQuad{static_cast<std::uint8_t>(i), 0, 0, 0};
    // Two tiles with SrcX 32 at columns 0 (even) and 17 (odd): texels 32 .. 47 and 33 .. 48.
    f.SetTiles({{.X = 0, .TexInfo = 0, .SrcX = 32}, {.X = 17, .Y = 16, .TexInfo = 0, .SrcX = 32}});
    f.Render(All(), NoFrames);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(f.Pixel(j, 0).Blue, (32 + j) & 15) << "even column " << j;
        EXPECT_EQ(f.Pixel(17 + j, 16).Blue, (33 + j) & 15) << "odd column " << j;
    }
}

TEST(Render, EightBitSourceRunsOnIntoTheNextPage)
{
    TField f([](int, int c) { return c < 128 ? 1 : 2; });
    f.Palettes[8][1] = TRGBQuad{0, 0, 100, 0};
    f.Palettes[8][2] = TRGBQuad{0, 100, 0, 0};
    f.SetTiles({{.SrcX = 120}});
    f.Render(All(), NoFrames);
    EXPECT_EQ(f.Pixel(7, 0).Red, 100);
    EXPECT_EQ(f.Pixel(8, 0).Green, 100);
}

TEST(Render, TexelsBeyondTheSheetsRightEdgeAreTransparent)
{
    // Page 15 of a 13-page sheet, an 8-bit SrcX of 255 on the last page, a 4-bit tile that
    // needs a ninth byte at the very edge.
    const struct { const char* What; TTileSpec Tile; int Drawn; } cases[] = {
        {"page 13", {.TexInfo = 0x80 | 13}, 0},
        {"page 15, 4-bit", {.TexInfo = 15}, 0},
        {"SrcX 255 on page 12", {.TexInfo = 0x80 | 12, .SrcX = 255}, 0},
        {"SrcX 120 on page 12", {.TexInfo = 0x80 | 12, .SrcX = 120}, 8},
        {"4-bit SrcX 254 on page 12 at an odd column", {.X = 1, .TexInfo = 12, .SrcX = 254}, 1},
    };
    for (const auto& c : cases) {
        TField f([](int, int) { return 0x11; });
        f.SetTiles({c.Tile, {.X = 0}});
        f.Render(Only({}), NoFrames); // the second tile sets the bounds only
        f.RenderDib.Fill(TRGBQuad{});
        const TMapTile& t = f.Tiles[0];
        f.DrawTile(t.X, t.Y, t.Page(), t.SrcX, t.SrcY, t.PaletteIndex(), 4, t.Is4Bit());
        int drawn = 0;
        for (int x = 0; x < f.MapWidth; ++x)
            drawn += f.Pixel(x, 0) != TRGBQuad{};
        EXPECT_EQ(drawn, c.Drawn) << c.What;
    }
}

TEST(DrawTile, SourceColumnsBeforeTheSheetsRowAreTransparent)
{
    // Only a caller can pass a negative page or column; the texels before the row's start read
    // as 0, as those beyond its end do. Every byte of the sheet is 0x11, so any texel read from
    // memory next to the row would be drawn.
    const struct {
        const char* What;
        std::int32_t X, Page, SrcX;
        bool Is4Bit;
        int Drawn;
    } cases[] = {
        {"8-bit, column -8", 0, 0, -8, false, 8},
        {"8-bit, page -1", 0, -1, 0, false, 0},
        {"8-bit, page -1, column 120", 0, -1, 120, false, 8},
        {"4-bit, column -4", 0, 0, -4, true, 12},
        {"4-bit, column -4, odd destination column", 1, 0, -4, true, 13},
        {"the lowest page", 0, INT32_MIN, 0, false, 0},
        {"the lowest column", 0, 0, INT32_MIN, true, 0},
    };
    for (const auto& c : cases) {
        TField f([](int, int) { return 0x11; });
        f.SetTiles({{.X = 0}, {.X = 32}}); // bounds only: 48 x 16
        f.RenderDib.Fill(TRGBQuad{});
        f.DrawTile(c.X, 0, c.Page, c.SrcX, 0, 8, 4, c.Is4Bit);
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < f.MapWidth; ++x)
                drawn += f.Pixel(x, y) != TRGBQuad{};
        EXPECT_EQ(drawn, 16 * c.Drawn) << c.What;
    }
}

TEST(Render, SmallerDepthAndEarlierTilesEndUpOnTop)
{
    TField f([](int, int c) { return c / 16 + 1; }); // SrcX 16 k shows entry k + 1
    // Depth 1.0 (Z 4096) and 0.5 (Z 2048) at the same place; then two tiles in one layer.
    f.SetTiles({{.Z = 4096, .SrcX = 0}, {.Z = 2048, .SrcX = 16},
             {.X = 16, .SrcX = 32}, {.X = 16, .SrcX = 48}});
    f.Render(All(), NoFrames);
    EXPECT_EQ(f.Pixel(0, 0), f.Palettes[8][2]) << "depth 0.5 covers depth 1.0";
    EXPECT_EQ(f.Pixel(16, 0), f.Palettes[8][3]) << "the earlier tile of a layer is on top";
}

TEST(Render, DrawsOnlyWhatTheFilterLetsThrough)
{
    TField f([](int, int) { return 1; });
    f.SetTiles({{.X = 0, .AnimId = 0xFF, .AnimState = 7},
             {.X = 16, .AnimId = 3, .AnimState = 2},
             {.X = 32, .AnimId = 200},
             {.X = 48, .AnimId = 3, .AnimState = 1}});
    const std::vector<std::uint8_t> frame2 = {0, 0, 0, 2};
    const struct { const char* What; TAnimSet Set; std::vector<std::uint8_t> Frames; bool Static, Anim2, Anim1; } cases[] = {
        {"static only", Only({255}), {}, true, false, false},
        {"animation 3 frame 2", Only({3}), frame2, false, true, false},
        {"animation 3 frame 1 with the static tiles", Only({3, 255}), {0, 0, 0, 1}, true, false, true},
        {"members 128 .. 254 change nothing", Only({200, 128, 254}), frame2, false, false, false},
        {"an animation without a frame entry is not drawn", Only({3}), {0, 0}, false, false, false},
    };
    for (const auto& c : cases) {
        f.Render(c.Set, c.Frames);
        EXPECT_EQ(f.Pixel(0, 0) != TRGBQuad{}, c.Static) << c.What;
        EXPECT_EQ(f.Pixel(16, 0) != TRGBQuad{}, c.Anim2) << c.What;
        EXPECT_EQ(f.Pixel(32, 0), TRGBQuad{}) << c.What;
        EXPECT_EQ(f.Pixel(48, 0) != TRGBQuad{}, c.Anim1) << c.What;
    }
}

TEST(Render, ASourceRowPastTheSheetStopsWithWhatWasDrawn)
{
    TField f([](int, int) { return 1; });
    // Drawn last tile first: the tile at X 16 (SrcY 0) is complete, then SrcY 250 fails at its
    // seventh row, the tile at X 0 is never reached.
    f.SetTiles({{.X = 0}, {.X = 32, .SrcY = 250}, {.X = 16}});
    try {
        f.Render(All(), NoFrames);
        FAIL() << "no error";
    } catch (const EDibError& e) {
        EXPECT_NE(std::string(e.what()).find("row 256"), std::string::npos) << e.what();
    }
    EXPECT_NE(f.Pixel(16, 15), TRGBQuad{});
    EXPECT_NE(f.Pixel(32, 5), TRGBQuad{});
    EXPECT_EQ(f.Pixel(32, 6), TRGBQuad{});
    EXPECT_EQ(f.Pixel(0, 0), TRGBQuad{});
}

TEST(Render, WithoutTilesTheImageIsBlack)
{
    TVellum fresh;
    EXPECT_NO_THROW(fresh.Render(All(), NoFrames));
    EXPECT_EQ(fresh.RenderDib.SaveToMemory().back(), 0);

    TField f;
    f.SetTiles({});
    f.RenderDib.Fill(TRGBQuad{5, 5, 5, 5});
    f.Render(All(), NoFrames);
    for (int y = 0; y < f.MapHeight; ++y)
        for (int x = 0; x < f.MapWidth; ++x)
            ASSERT_EQ(f.Pixel(x, y), TRGBQuad{});
}

TEST(Render, MatchesThePlainCompositorOnRandomTiles)
{
    std::mt19937 rng(1234);
    const auto any = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
    for (int round = 0; round < 30; ++round) {
        TField f([](int r, int c) { return ((r * 131 + c * 71) ^ (c >> 3)) % 7 == 0 ? 0 : (r * 17 + c * 5) & 255; });
        std::vector<TTileSpec> tiles(static_cast<std::size_t>(any(1, 120)));
        for (TTileSpec& t : tiles) {
            t.X = static_cast<std::int16_t>(any(-40, 200));
            t.Y = static_cast<std::int16_t>(any(-40, 120));
            t.Z = static_cast<std::int16_t>(any(0, 4) * 512);
            t.TexInfo = static_cast<std::uint8_t>(any(0, 1) * 0x80 | any(0, 13));
            t.PaletteInfo = static_cast<std::uint16_t>(any(0, 0xFFFF));
            t.SrcX = static_cast<std::uint8_t>(any(0, 255));
            t.SrcY = static_cast<std::uint8_t>(any(0, 240));
            const int blends[] = {0, 1, 2, 3, 4, 4, 4, 5, 9};
            t.BlendType = static_cast<std::uint8_t>(blends[any(0, 8)]);
            t.AnimId = static_cast<std::uint8_t>(any(0, 3) == 0 ? any(0, 4) : 0xFF);
            t.AnimState = static_cast<std::uint8_t>(any(0, 2));
        }
        f.SetTiles(tiles);
        const TAnimSet set = Only({1, 2, 255});
        const std::vector<std::uint8_t> frames = {0, 1, 0, 2, 1};
        TVellum& v = f;
        v.Render(set, frames);
        const auto fast = f.RenderDib.SaveToMemory();
        RefRender(f, set, frames);
        ASSERT_EQ(fast, f.RenderDib.SaveToMemory()) << "round " << round;
    }
}
