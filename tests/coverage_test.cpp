#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace fixtures;

namespace {

// Loads a 24-palette sheet whose byte at (row, column) is Texel(row, column), and Tiles.
template <class TTexel>
void Load(TVellum& F, TTexel Texel, const std::vector<TTileSpec>& Tiles)
{
    LoadMim(F, MimFile(24, [](int, int j) { return Psx(j & 31, 3, 7); }, Texel));
    LoadMap(F, MapFile(Tiles));
}

std::vector<std::uint8_t> Coverage(const TVellum& F, const TAnimSet& Visible, std::span<const std::uint8_t> Frames)
{
    std::vector<std::uint8_t> mask;
    F.RenderCoverage(Visible, Frames, mask);
    return mask;
}

TAnimSet Members(std::initializer_list<int> Ids)
{
    TAnimSet s;
    for (int id : Ids)
        s.set(static_cast<std::size_t>(id));
    return s;
}

} // namespace

TEST(RenderCoverage, MatchesWhatAnOpaqueRenderOfTheSameTilesPaints)
{
    // Random tiles of both texel sizes at even and odd columns, odd and even SrcX, pages up to
    // 15 (beyond the sheet), animations and blend types, over a sheet with many zero texels.
    // With every tile made opaque and no palette colour black, Render paints exactly the covered
    // pixels: the mask must agree with it for every filter.
    std::mt19937 random(20240611);
    const auto pick = [&](int Limit) { return static_cast<int>(random() % static_cast<unsigned>(Limit)); };
    for (int round = 0; round < 20; ++round) {
        std::vector<TTileSpec> tiles;
        for (int i = 0; i < 60; ++i)
            tiles.push_back({.X = static_cast<std::int16_t>(pick(200) - 50),
                             .Y = static_cast<std::int16_t>(pick(120)),
                             .Z = static_cast<std::int16_t>(pick(3) * 100),
                             .TexInfo = static_cast<std::uint8_t>((pick(2) ? 0x80 : 0) | pick(16)),
                             .PaletteInfo = PaletteBits(8 + pick(16)),
                             .SrcX = static_cast<std::uint8_t>(pick(256)),
                             .SrcY = static_cast<std::uint8_t>(pick(241)),
                             .BlendType = static_cast<std::uint8_t>(pick(7)),
                             .AnimId = static_cast<std::uint8_t>(pick(3) == 0 ? 0xFF : pick(4) == 0 ? 200 : pick(3)),
                             .AnimState = static_cast<std::uint8_t>(pick(3))});
        TVellum f;
        Load(f, [](int r, int c) { return (r * 31 + c * 17) % 5 == 0 ? 0 : (r * 7 + c * 13) & 255; }, tiles);
        const std::vector<std::uint8_t> frames = {static_cast<std::uint8_t>(pick(3)), static_cast<std::uint8_t>(pick(3)),
                                                  static_cast<std::uint8_t>(pick(3))};
        const TAnimSet visible = Members({255, pick(3), pick(3)});
        const std::vector<std::uint8_t> mask = Coverage(f, visible, frames);

        for (TMapTile& t : f.Tiles)
            t.BlendType = 4;
        for (TColorTable& palette : f.Palettes)
            palette.fill(TRGBQuad{1, 1, 1, 0});
        f.Render(visible, frames);
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(f.MapWidth) * static_cast<std::size_t>(f.MapHeight));
        for (int y = 0; y < f.MapHeight; ++y)
            for (int x = 0; x < f.MapWidth; ++x) {
                const bool painted = f.RenderDib.ScanLine(y)[4 * x] != 0;
                ASSERT_EQ(mask[static_cast<std::size_t>(y * f.MapWidth + x)], painted ? 1 : 0)
                    << "round " << round << ", pixel " << x << ", " << y;
            }
    }
}

TEST(RenderCoverage, CountsPixelsThatTheBlendLeavesBlack)
{
    // A subtracting tile over nothing and an average of black leave the picture black, yet the
    // tiles were drawn there. Texel 0 in column 3 of every row is not drawn; animation 0 in
    // frame 1 is not shown.
    TVellum f;
    Load(f, [](int, int c) { return c % 16 == 3 ? 0 : 1; },
         {{.X = 0, .BlendType = 2}, {.X = 16}, {.X = 32, .AnimId = 0, .AnimState = 1}});
    f.Palettes[8].fill(TRGBQuad{});
    const std::vector<std::uint8_t> frames = {0};
    f.Render(Members({0, 255}), frames);
    const std::vector<std::uint8_t> mask = Coverage(f, Members({0, 255}), frames);
    ASSERT_EQ(f.MapWidth, 48);
    for (int x = 0; x < 48; ++x) {
        EXPECT_EQ(f.RenderDib.ScanLine(5)[4 * x + 2], 0) << x;
        EXPECT_EQ(mask[static_cast<std::size_t>(5 * 48 + x)], x < 32 && x % 16 != 3 ? 1 : 0) << x;
    }
}

TEST(RenderCoverage, IsEmptyBeforeAnyTileListAndFailsWhereRenderFails)
{
    TVellum empty;
    EXPECT_EQ(Coverage(empty, Members({255}), {}), std::vector<std::uint8_t>{0});

    // A tile whose rows run past row 255 of the sheet.
    TVellum f;
    Load(f, [](int, int) { return 1; }, {{.SrcY = 250}});
    EXPECT_THROW(f.Render(Members({255}), {}), EDibError);
    EXPECT_THROW(Coverage(f, Members({255}), {}), EDibError);
    EXPECT_NO_THROW(Coverage(f, Members({}), {}));
}
