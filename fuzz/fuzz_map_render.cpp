// Tile-list loading on arbitrary data, then Render and its coverage mask over a fixed 24-palette
// sheet with a few filters. The bitmap class's error is the expected outcome in exactly two cases: a background
// whose pixels would take more than the bitmap limit (while loading), and a drawn tile whose
// source rows run past row 255 of the sheet (while rendering). Any other error, or one of these
// where it does not belong, is a finding.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace fuzz;

namespace {

// Backgrounds between this size and the bitmap limit are skipped: sizing them is correct but
// slow (tens of milliseconds each under the sanitizers) and tells nothing new.
constexpr std::uint64_t MaxLoadBytes = std::uint64_t{4} << 20;

// What the loader must make of the data, worked out independently: the records of the whole
// data or of a field archive's tile section, less the last one, and only whole records that the
// data holds; and the bounds they span.
struct TExpected {
    std::int64_t Tiles = 0;
    std::int32_t Width = 17, Height = 17; // no tiles: the 32-bit sums wrap around to 17
};

TExpected Expect(const std::uint8_t* Data, std::size_t Size)
{
    TMemoryBuffer buffer{Bytes(Data, Data + Size)};
    UnwrapCompressed(buffer);
    const Bytes& d = buffer.Bytes();
    const auto le = [&](std::int64_t At, int Count) {
        std::uint32_t v = 0;
        for (int b = Count - 1; b >= 0; --b)
            v = v << 8 | d[static_cast<std::size_t>(At + b)];
        return v;
    };
    std::int64_t start = 0, size = static_cast<std::int64_t>(d.size());
    bool archive = d.size() >= 48;
    for (int i = 0; i < 12 && archive; ++i)
        archive = (le(4 * i, 4) & 0xFF000000u) == 0x80000000u;
    if (archive) {
        start = static_cast<std::int32_t>(le(12, 4) - le(0, 4)) + std::int64_t{48};
        size = static_cast<std::int32_t>(le(16, 4) - le(12, 4));
    }
    const auto total = static_cast<std::int64_t>(d.size());
    const std::int64_t present = start >= 0 && start <= total ? total - start : 0;
    TExpected e;
    e.Tiles = std::max<std::int64_t>(std::min(size / 16 - 1, present / 16), 0);
    if (e.Tiles == 0)
        return e;
    std::int32_t minX = INT16_MAX, maxX = INT16_MIN, minY = INT16_MAX, maxY = INT16_MIN;
    for (std::int64_t k = 0; k < e.Tiles; ++k) {
        const auto x = static_cast<std::int16_t>(le(start + 16 * k, 2));
        const auto y = static_cast<std::int16_t>(le(start + 16 * k + 2, 2));
        minX = std::min<std::int32_t>(minX, x), maxX = std::max<std::int32_t>(maxX, x);
        minY = std::min<std::int32_t>(minY, y), maxY = std::max<std::int32_t>(maxY, y);
    }
    e.Width = maxX - minX + TileSize;
    e.Height = maxY - minY + TileSize;
    return e;
}

TVellum& Field()
{
    static TVellum field = [] {
        TVellum f;
        TMemoryBuffer sheet(SheetMim());
        f.LoadMimBuffer(sheet);
        return f;
    }();
    return field;
}

void CheckLayers(const TVellum& F)
{
    Check(F.TileCount >= 0 && static_cast<std::size_t>(F.TileCount) == F.Tiles.size(), "TileCount differs from the block");
    std::size_t refs = 0;
    for (std::size_t i = 0; i < F.Layers.size(); ++i) {
        Check(i == 0 || F.Layers[i - 1].Depth < F.Layers[i].Depth, "layers not in strictly ascending depth");
        for (const TMapTile* t : F.Layers[i].TileRefs) {
            Check(t >= F.Tiles.data() && t < F.Tiles.data() + F.Tiles.size(), "a layer refers outside the tile block");
            Check(static_cast<float>(t->Z) / 4096.0f == F.Layers[i].Depth, "a tile in the layer of another depth");
        }
        refs += F.Layers[i].TileRefs.size();
    }
    Check(refs == F.Tiles.size(), "not every tile is in exactly one layer");
    Check(F.AnimCount >= 0 && F.AnimCount <= AnimIdLimit, "AnimCount out of range");
}

void RenderWith(TVellum& F, const TAnimSet& Visible, const Bytes& Frames)
{
    // Render, and the coverage mask of the same filter, must fail exactly when a tile they draw
    // has SrcY above 240.
    bool reachesPastSheet = false;
    for (const TMapTile& t : F.Tiles)
        reachesPastSheet |= t.SrcY > SheetRows - TileSize && TVellum::IsTileVisible(t, Visible, Frames);
    Bytes mask;
    try {
        F.RenderCoverage(Visible, Frames, mask);
        Check(!reachesPastSheet, "the coverage took a tile that reaches past the sheet without an error");
    } catch (const EDibError& e) {
        Check(reachesPastSheet, "the coverage failed although no drawn tile reaches past the sheet");
        Check(std::string(e.what()).find("row 256") != std::string::npos, "the coverage failed elsewhere than at row 256");
    }
    try {
        F.Render(Visible, Frames);
    } catch (const EDibError& e) {
        Check(reachesPastSheet, "Render failed although no drawn tile reaches past the sheet");
        Check(std::string(e.what()).find("row 256") != std::string::npos, "Render failed elsewhere than at row 256");
        return;
    }
    Check(!reachesPastSheet, "Render drew a tile that reaches past the sheet without an error");
    // Render starts from black, so every pixel that is not black was drawn and must be covered.
    for (int y = 0; y < F.RenderDib.Height(); ++y) {
        const std::uint8_t* row = F.RenderDib.ScanLine(y);
        for (int x = 0; x < F.RenderDib.Width(); ++x)
            if ((row[4 * x] | row[4 * x + 1] | row[4 * x + 2] | row[4 * x + 3]) != 0)
                Check(mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(F.RenderDib.Width()) + static_cast<std::size_t>(x)] != 0,
                      "a drawn pixel is missing from the coverage");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const TExpected expected = Expect(Data, Size);
    const std::uint64_t pixelBytes = std::uint64_t(expected.Width) * std::uint64_t(expected.Height) * 4;
    const bool tooLarge = pixelBytes > TDIB::MaxPixelBytes;
    if (pixelBytes > MaxLoadBytes && !tooLarge)
        return 0;

    TVellum& field = Field();
    TMemoryBuffer buffer{Bytes(Data, Data + Size)};
    bool refused = false;
    try {
        field.LoadMapBuffer(buffer);
    } catch (const EDibError&) {
        refused = true;
    }
    // Refused or not, the tile fields are in place.
    CheckLayers(field);
    Check(field.TileCount == expected.Tiles, "TileCount differs from the records the data holds");
    Check(field.MapWidth == expected.Width && field.MapHeight == expected.Height, "the bounds differ from the tiles'");
    Check(refused == tooLarge, "the background's size was refused wrongly, or not refused");
    if (refused)
        return 0;
    Check(field.RenderDib.Width() == field.MapWidth && field.RenderDib.Height() == field.MapHeight,
          "RenderDib is not MapWidth x MapHeight");

    TAnimSet all;
    all.set();
    TAnimSet staticOnly;
    staticOnly.set(StaticAnimId);
    RenderWith(field, staticOnly, {});
    RenderWith(field, all, Bytes(AnimIdLimit, 0));
    RenderWith(field, all, Bytes(static_cast<std::size_t>(field.AnimCount), 1)); // the viewer's shape
    RenderWith(field, all, {}); // animations without a frame entry
    return 0;
}
