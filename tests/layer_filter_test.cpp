// The layer filter of Render and RenderCoverage: hiding layers draws exactly what a field made of
// the remaining layers' tiles draws.
#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace fixtures;

namespace {

constexpr int LayerCount = 3;
const std::int16_t LayerZ[LayerCount] = {100, 2000, 4000};

// Overlapping tiles of every blend type and both depths of texel in three layers; every layer has
// tiles in the two far corners, so that any choice of layers has the same bounds.
std::vector<TTileSpec> LayeredTiles()
{
    std::mt19937 rng(7);
    std::vector<TTileSpec> tiles;
    for (int l = 0; l < LayerCount; ++l) {
        TTileSpec corner;
        corner.Z = LayerZ[l];
        corner.X = 0, corner.Y = 0;
        tiles.push_back(corner);
        corner.X = 96, corner.Y = 64;
        tiles.push_back(corner);
        for (int k = 0; k < 12; ++k) {
            TTileSpec t;
            t.Z = LayerZ[l];
            t.X = static_cast<std::int16_t>(rng() % 97);
            t.Y = static_cast<std::int16_t>(rng() % 65);
            t.TexInfo = static_cast<std::uint8_t>((rng() % 2 ? 0x80 : 0) | rng() % 12);
            t.PaletteInfo = PaletteBits(8 + static_cast<int>(rng() % 16));
            t.SrcX = static_cast<std::uint8_t>(rng() % 240);
            t.SrcY = static_cast<std::uint8_t>(rng() % 240);
            t.BlendType = static_cast<std::uint8_t>(rng() % 6);
            if (k % 4 == 0)
                t.AnimId = 0, t.AnimState = static_cast<std::uint8_t>(k % 8 / 4);
            tiles.push_back(t);
        }
    }
    return tiles;
}

std::unique_ptr<TVellum> Load(const std::vector<TTileSpec>& Tiles)
{
    auto field = std::make_unique<TVellum>();
    fixtures::LoadMim(*field, MimFile(16, [](int i, int j) { return Psx(j & 31, (j >> 3) & 31, i & 31); },
                                      [](int r, int c) { return (r * 7 + c * 13) & 255; }));
    fixtures::LoadMap(*field, MapFile(Tiles));
    return field;
}

std::vector<std::uint8_t> Pixels(const TDIB& Dib)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < Dib.Height(); ++y)
        out.insert(out.end(), Dib.ScanLine(y), Dib.ScanLine(y) + 4 * Dib.Width());
    return out;
}

} // namespace

TEST(LayerFilter, HidingLayersDrawsWhatTheRemainingLayersDraw)
{
    const std::vector<TTileSpec> all = LayeredTiles();
    auto field = Load(all);
    ASSERT_EQ(field->Layers.size(), std::size_t{LayerCount});
    TAnimSet visible;
    visible.set(StaticAnimId).set(0);
    const std::vector<std::uint8_t> frames = {1};

    for (unsigned hiddenBits = 0; hiddenBits < (1u << LayerCount); ++hiddenBits) {
        SCOPED_TRACE(hiddenBits);
        // Layers are kept by ascending depth: index l is LayerZ[l].
        std::vector<std::uint8_t> hidden(LayerCount);
        std::vector<TTileSpec> remaining;
        for (int l = 0; l < LayerCount; ++l)
            hidden[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(hiddenBits >> l & 1);
        for (const TTileSpec& t : all) {
            int l = 0;
            while (LayerZ[l] != t.Z)
                ++l;
            if (!hidden[static_cast<std::size_t>(l)])
                remaining.push_back(t);
        }
        field->Render(visible, frames, hidden);
        std::vector<std::uint8_t> mask;
        field->RenderCoverage(visible, frames, hidden, mask);

        if (remaining.empty()) {
            // Every layer hidden: nothing is drawn.
            EXPECT_EQ(Pixels(field->RenderDib), std::vector<std::uint8_t>(Pixels(field->RenderDib).size(), 0));
            EXPECT_EQ(mask, std::vector<std::uint8_t>(mask.size(), 0));
            continue;
        }
        auto expected = Load(remaining);
        ASSERT_EQ(expected->MapWidth, field->MapWidth);
        ASSERT_EQ(expected->MapHeight, field->MapHeight);
        expected->Render(visible, frames);
        std::vector<std::uint8_t> expectedMask;
        expected->RenderCoverage(visible, frames, expectedMask);
        EXPECT_EQ(Pixels(field->RenderDib), Pixels(expected->RenderDib));
        EXPECT_EQ(mask, expectedMask);
    }
}

TEST(LayerFilter, NoHiddenLayerDrawsWhatRenderDraws)
{
    auto field = Load(LayeredTiles());
    TAnimSet visible;
    visible.set(StaticAnimId);
    field->Render(visible, {});
    const std::vector<std::uint8_t> plain = Pixels(field->RenderDib);
    // An empty mask, a mask of zeros, and a mask that is shorter than the list of layers.
    const std::vector<std::vector<std::uint8_t>> masks = {{}, {0, 0, 0}, {0}, {0, 0, 0, 1, 1}};
    for (const auto& m : masks) {
        field->Render(visible, {}, m);
        EXPECT_EQ(Pixels(field->RenderDib), plain);
    }
}
