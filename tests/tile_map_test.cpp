#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <type_traits>

using namespace fixtures;

namespace {

// A field archive: twelve section addresses, then the sections; only the tile section (3, ending
// where section 4 begins) matters here.
Bytes Archive(std::uint32_t H0, std::uint32_t H3, std::uint32_t H4, const Bytes& Body)
{
    Bytes out;
    for (int i = 0; i < 12; ++i)
        AppendLE(out, i == 0 ? H0 : i == 3 ? H3 : i == 4 ? H4 : 0x80000000u + static_cast<std::uint32_t>(i), 4);
    out.insert(out.end(), Body.begin(), Body.end());
    return out;
}

std::vector<TTileSpec> Tiles(int Count)
{
    std::vector<TTileSpec> t(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        t[static_cast<std::size_t>(i)].X = static_cast<std::int16_t>(16 * i);
    return t;
}

} // namespace

TEST(LoadMap, StartsWithNoTiles)
{
    TVellum f;
    EXPECT_TRUE(f.Tiles.empty());
    EXPECT_EQ(f.TileCount, 0);
    EXPECT_TRUE(f.Layers.empty());
    EXPECT_EQ(f.MapWidth, 0);
    EXPECT_EQ(f.AnimCount, 0);
    EXPECT_EQ(f.FrameCount(0), 0);
}

TEST(LoadMap, TheLastRecordIsATerminatorAndPartialRecordsAreIgnored)
{
    const struct { const char* What; Bytes Data; std::int32_t Tiles; } cases[] = {
        {"n + 1 records", MapFile(Tiles(3)), 3},
        {"100 bytes: 6 records and 4 bytes", [] { Bytes b = MapFile(Tiles(5)); b.resize(100, 0x11); return b; }(), 5},
        {"15 bytes", Bytes(15, 1), 0},
        {"16 bytes", Bytes(16, 1), 0},
        {"17 bytes", Bytes(17, 1), 0},
        {"31 bytes", Bytes(31, 1), 0},
        {"32 bytes", Bytes(32, 1), 1},
        {"wrapped", Wrap(MapFile(Tiles(40))), 40},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        TVellum f;
        LoadMap(f, c.Data);
        EXPECT_EQ(f.TileCount, c.Tiles) << c.What;
        EXPECT_EQ(f.Tiles.size(), static_cast<std::size_t>(c.Tiles)) << c.What;
    }
}

TEST(LoadMap, ReadsTheTileSectionOfAFieldArchive)
{
    // The tile section sits at H3 - H0 + 48 = 2096 and is H4 - H3 = 2048 bytes long.
    Bytes body(2048, 0xAB);
    Bytes tiles = MapFile(Tiles(127));
    body.insert(body.end(), tiles.begin(), tiles.end());
    body.resize(body.size() + 64, 0xCD);
    TVellum f;
    LoadMap(f, Archive(0x80100000, 0x80100800, 0x80101000, body));
    ASSERT_EQ(f.TileCount, 127);
    EXPECT_EQ(f.Tiles[126].X, 16 * 126);
    EXPECT_EQ(f.MapWidth, 16 * 127);

    // An eleven-address table is no archive: the whole data is a .map.
    Bytes notArchive = Archive(0x80100000, 0x80100800, 0x80101000, body);
    PutLE(notArchive, 44, 0x7F000000, 4);
    try {
        LoadMap(f, notArchive);
    } catch (const EDibError&) {
        // the table read as tiles may span a background too large to hold
    }
    EXPECT_EQ(f.TileCount, static_cast<std::int32_t>(notArchive.size() / 16 - 1));
}

TEST(LoadMap, OnlyRecordsTheDataHoldsBecomeTiles)
{
    const Bytes tiles = MapFile(Tiles(4)); // 80 bytes
    const struct { const char* What; std::uint32_t H0, H3, H4; std::int32_t Tiles; } cases[] = {
        {"inside", 0x80000000, 0x80000000, 0x80000050, 4},
        {"runs 40 bytes past the end", 0x80000000, 0x80000000, 0x80000078, 5}, // 80 bytes: 5 records
        {"starts past the end", 0x80000000, 0x80001000, 0x80001100, 0},
        {"starts before the data", 0x80001000, 0x80000000, 0x80000050, 0},
        {"starts at the table itself", 0x80000030, 0x80000000, 0x80000080, 7},
        {"section 4 before section 3", 0x80000000, 0x80000040, 0x80000000, 0},
        {"a section of 16 bytes", 0x80000000, 0x80000000, 0x80000010, 0},
    };
    for (const auto& c : cases) {
        TVellum f;
        LoadMap(f, Archive(c.H0, c.H3, c.H4, tiles));
        EXPECT_EQ(f.TileCount, c.Tiles) << c.What;
        EXPECT_EQ(f.Tiles.size(), static_cast<std::size_t>(c.Tiles)) << c.What;
    }
}

TEST(LoadMap, WithoutTilesTheBoundsWrapAroundAsThe32BitSumsDo)
{
    TVellum f;
    LoadMap(f, MapFile({}));
    EXPECT_EQ(f.TileCount, 0);
    EXPECT_TRUE(f.Layers.empty());
    EXPECT_EQ(f.AnimCount, 0);
    EXPECT_EQ(f.MapWidth, 17);
    EXPECT_EQ(f.MapHeight, 17);
    EXPECT_EQ(f.OffsetX, -2147483647);
    EXPECT_EQ(f.OffsetY, -2147483647);
    EXPECT_EQ(f.RenderDib.Width(), 17);
    EXPECT_EQ(f.RenderDib.Height(), 17);
    for (int id = 0; id < 256; ++id)
        ASSERT_EQ(f.FrameCounts[static_cast<std::size_t>(id)], 0);
}

TEST(LoadMap, ComputesBoundsAndOffsetsFromSignedPositions)
{
    TVellum f;
    LoadMap(f, MapFile({{.X = -160, .Y = 32}, {.X = 144, .Y = -48}, {.X = 0, .Y = 0}}));
    EXPECT_EQ(f.MapWidth, 320);
    EXPECT_EQ(f.MapHeight, 96);
    EXPECT_EQ(f.OffsetX, 160);
    EXPECT_EQ(f.OffsetY, 48);
    EXPECT_EQ(f.RenderDib.Width(), 320);
    EXPECT_EQ(f.RenderDib.Height(), 96);
}

TEST(LoadMap, TilesAtTheExtremesAskForABackgroundTooLargeToHold)
{
    TVellum f;
    try {
        LoadMap(f, MapFile({{.X = -32768, .Y = -32768}, {.X = 32767, .Y = 32767}}));
        FAIL() << "a 65551 x 65551 background was accepted";
    } catch (const EDibError& e) {
        EXPECT_NE(std::string(e.what()).find("65551 x 65551"), std::string::npos) << e.what();
    }
    // The tile fields are in place; the render bitmap keeps its old size.
    EXPECT_EQ(f.TileCount, 2);
    EXPECT_EQ(f.MapWidth, 65551);
    EXPECT_EQ(f.OffsetX, 32768);
    EXPECT_EQ(f.RenderDib.Width(), 1);

    // Wide but low is fine.
    LoadMap(f, MapFile({{.X = -32768}, {.X = 32767}}));
    EXPECT_EQ(f.RenderDib.Width(), 65551);
    EXPECT_EQ(f.RenderDib.Height(), 16);
}

TEST(LoadMap, GroupsTilesIntoLayersOfAscendingDepthInFileOrder)
{
    TVellum f;
    LoadMap(f, MapFile({{.X = 0, .Z = 0}, {.X = 16, .Z = -4096}, {.X = 32, .Z = 1}, {.X = 48, .Z = 0},
                        {.X = 64, .Z = 2}, {.X = 80, .Z = 32767}, {.X = 96, .Z = -32768}}));
    const std::vector<float> depths = {-8.0f, -1.0f, 0.0f, 1.0f / 4096, 2.0f / 4096, 32767.0f / 4096};
    ASSERT_EQ(f.Layers.size(), depths.size());
    for (std::size_t i = 0; i < depths.size(); ++i)
        EXPECT_EQ(f.Layers[i].Depth, depths[i]) << i;
    ASSERT_EQ(f.Layers[2].TileRefs.size(), 2u);
    EXPECT_EQ(f.Layers[2].TileRefs[0], &f.Tiles[0]) << "references point into the tile block";
    EXPECT_EQ(f.Layers[2].TileRefs[1], &f.Tiles[3]);

    f.AddToLayer(&f.Tiles[4], 0.0f);
    EXPECT_EQ(f.Layers.size(), depths.size()) << "a depth that has a layer joins it";
    EXPECT_EQ(f.Layers[2].TileRefs.back(), &f.Tiles[4]);
}

TEST(LoadMap, KeepsEveryDepthOfALongListApart)
{
    // One layer for each of 4096 depths, in the file's scrambled order.
    std::vector<TTileSpec> tiles;
    for (int i = 0; i < 8192; ++i)
        tiles.push_back({.Z = static_cast<std::int16_t>((i * 2741) % 4096 - 2048)});
    TVellum f;
    LoadMap(f, MapFile(tiles));
    ASSERT_EQ(f.Layers.size(), 4096u);
    for (std::size_t i = 0; i < f.Layers.size(); ++i) {
        ASSERT_EQ(f.Layers[i].Depth, static_cast<float>(static_cast<int>(i) - 2048) / 4096.0f);
        ASSERT_EQ(f.Layers[i].TileRefs.size(), 2u);
        ASSERT_LT(f.Layers[i].TileRefs[0], f.Layers[i].TileRefs[1]) << "file order within a layer";
    }
}

TEST(LoadMap, CountsAnimationsAndFrames)
{
    TVellum f;
    LoadMap(f, MapFile({{.AnimId = 0, .AnimState = 0},
                        {.AnimId = 0, .AnimState = 2},
                        {.AnimId = 3, .AnimState = 0},
                        {.AnimId = 0xFF, .AnimState = 9},
                        {.AnimId = 200, .AnimState = 7},
                        {.AnimId = 127, .AnimState = 255}}));
    EXPECT_EQ(f.AnimCount, 128);
    const struct { std::int32_t Id, Frames; } cases[] = {
        {0, 3}, {1, 0}, {2, 0}, {3, 1}, {127, 256}, {128, 0}, {200, 0}, {255, 0}, {-1, 0}, {256, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.FrameCount(c.Id), c.Frames) << c.Id;
    // Static and no-animation tiles still count for layers and bounds.
    EXPECT_EQ(f.Layers.size(), 1u);
    EXPECT_EQ(f.Layers[0].TileRefs.size(), 6u);

    LoadMap(f, MapFile({{.AnimId = 0, .AnimState = 0}, {.AnimId = 0, .AnimState = 2}, {.AnimId = 3}}));
    EXPECT_EQ(f.AnimCount, 4);
    EXPECT_EQ(f.FrameCount(127), 0) << "nothing of the first tile list survives";
}

TEST(LoadMap, AFileThatCannotBeOpenedChangesNothing)
{
    TVellum f;
    LoadMap(f, MapFile(Tiles(3)));
    const std::string path = (std::filesystem::temp_directory_path() / "vellum-missing.map").string();
    EXPECT_THROW(f.LoadMap(path), EFileError);
    EXPECT_EQ(f.TileCount, 3);
    EXPECT_EQ(f.Layers.size(), 1u);
    EXPECT_EQ(f.Layers[0].TileRefs[2], &f.Tiles[2]);
}

// Layers refer into the tile block: a copy would refer into its original's tiles, so there is
// none; a move takes the block along.
static_assert(!std::is_copy_constructible_v<TVellum>);
static_assert(!std::is_copy_assignable_v<TVellum>);
static_assert(std::is_move_constructible_v<TVellum>);
static_assert(std::is_move_assignable_v<TVellum>);

TEST(LoadMap, AMovedFieldsLayersReferToItsOwnTiles)
{
    auto source = std::make_unique<TVellum>();
    LoadMap(*source, MapFile({{.X = 0, .Z = 1}, {.X = 16, .Z = 2}}));
    TVellum moved(std::move(*source));
    source.reset();
    TVellum assigned;
    assigned = std::move(moved);
    ASSERT_EQ(assigned.Layers.size(), 2u);
    EXPECT_EQ(assigned.Layers[0].TileRefs[0], &assigned.Tiles[0]);
    EXPECT_EQ(assigned.Layers[1].TileRefs[0], &assigned.Tiles[1]);
    EXPECT_EQ(assigned.Layers[1].TileRefs[0]->X, 16);
}

TEST(AddToLayer, FindsTheRightLayerAfterLayersWereSortedOrEdited)
{
    // Each case changes the layers from outside, then adds a tile of an existing depth: it must
    // join that depth's layer, whatever the index remembered.
    const struct {
        const char* What;
        void (*Change)(TVellum&);
    } cases[] = {
        {"a new depth added and sorted in", [](TVellum& f) {
             f.AddToLayer(&f.Tiles[0], -1.0f);
             f.SortLayers();
         }},
        {"the layers reversed", [](TVellum& f) { std::reverse(f.Layers.begin(), f.Layers.end()); }},
        {"sorted twice with additions between", [](TVellum& f) {
             f.AddToLayer(&f.Tiles[0], 5.0f);
             f.SortLayers();
             f.AddToLayer(&f.Tiles[0], -5.0f);
             f.SortLayers();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadMap(f, MapFile({{.Z = 0}, {.Z = 4096}, {.Z = 8192}}));
        c.Change(f);
        for (const float depth : {0.0f, 1.0f, 2.0f}) {
            const std::size_t layers = f.Layers.size();
            f.AddToLayer(&f.Tiles[1], depth);
            EXPECT_EQ(f.Layers.size(), layers) << "depth " << depth << " got a second layer";
            for (const TLayer& layer : f.Layers)
                if (layer.Depth == depth) {
                    ASSERT_EQ(layer.TileRefs.size(), 2u) << "depth " << depth;
                    EXPECT_EQ(layer.TileRefs.back(), &f.Tiles[1]);
                }
        }
    }
}

TEST(BuildLayers, UsesOnlyTilesThatExistWhateverTileCountSays)
{
    const struct { const char* What; std::int32_t TileCount; std::size_t Layered; std::int32_t Width; } cases[] = {
        {"more than the block holds", 5, 2, 32},
        {"fewer", 1, 1, 16},
        {"negative: as no tiles", -3, 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TVellum f;
        LoadMap(f, MapFile({{.X = 0, .Z = 1}, {.X = 16, .Z = 2}}));
        f.TileCount = c.TileCount;
        f.BuildLayers();
        std::size_t layered = 0;
        for (const TLayer& layer : f.Layers)
            for (const TMapTile* tile : layer.TileRefs) {
                ++layered;
                EXPECT_TRUE(tile >= f.Tiles.data() && tile < f.Tiles.data() + f.Tiles.size());
            }
        EXPECT_EQ(layered, c.Layered);
        EXPECT_EQ(f.MapWidth, c.Width);
    }
}

TEST(LoadMap, KeepsTheFileAsReadForSavingTheFieldElsewhere)
{
    Bytes body(2048, 0xAB);
    const Bytes tiles = MapFile(Tiles(3));
    body.insert(body.end(), tiles.begin(), tiles.end());
    const Bytes archive = Archive(0x80100000, 0x80100800, 0x80100840, body); // 64-byte section
    const struct { const char* What; Bytes File; bool FieldArchive; } cases[] = {
        {"a .map", tiles, false},
        {"a wrapped .map stays wrapped", Wrap(tiles), false},
        {"a field archive", archive, true},
        {"a wrapped field archive", Wrap(archive), true},
    };
    for (const auto& c : cases) {
        TVellum f;
        LoadMap(f, c.File);
        EXPECT_EQ(f.TileCount, 3) << c.What;
        EXPECT_EQ(f.MapSource.File, c.File) << c.What;
        EXPECT_EQ(f.MapSource.FieldArchive, c.FieldArchive) << c.What;
    }
}
