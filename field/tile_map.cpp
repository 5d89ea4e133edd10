// The tile-list half of the field object: tiles, bounds, depth layers and animation counts.
#include "field_background.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int ArchiveTableWords = 12;
constexpr std::int64_t ArchiveTableBytes = ArchiveTableWords * 4;
constexpr int TileSection = 3; // the tile section ends where the next one begins

bool IsPlayStationAddress(std::uint32_t Word) { return (Word & 0xFF000000u) == 0x80000000u; }

std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

void TVellum::LoadMap(const std::string& FileName)
{
    TMemoryBuffer buffer = ReadFile(FileName);
    LoadMapBuffer(buffer);
}

void TVellum::LoadMapStream(std::istream& Stream, const std::string& FileName)
{
    TMemoryBuffer buffer = ReadStream(Stream, FileName);
    LoadMapBuffer(buffer);
}

void TVellum::LoadMapBuffer(TMemoryBuffer& Buffer)
{
    std::vector<std::uint8_t> file = Buffer.Bytes();
    UnwrapCompressed(Buffer);
    Buffer.Position = 0;

    // A field archive starts with the memory addresses of its twelve sections; its tile section
    // is section 3 and lies at its address minus the first address plus the table's 48 bytes.
    std::uint32_t h[ArchiveTableWords] = {};
    const bool haveTable = Buffer.Read(h, ArchiveTableBytes) == ArchiveTableBytes;
    const bool isArchive = haveTable && std::all_of(std::begin(h), std::end(h), IsPlayStationAddress);
    std::int64_t sectionSize = Buffer.Size();
    if (isArchive) {
        Buffer.Position = std::int64_t{WrapSub(static_cast<std::int32_t>(h[TileSection]),
                                               static_cast<std::int32_t>(h[0]))} +
                          ArchiveTableBytes;
        sectionSize = WrapSub(static_cast<std::int32_t>(h[TileSection + 1]),
                              static_cast<std::int32_t>(h[TileSection]));
    } else {
        Buffer.Position = 0;
    }

    // The last record of a tile list is a terminator and is never loaded. A section of less
    // than one record gives -1 here, and TileCount stays 0: a count is never negative.
    std::int64_t count = sectionSize / std::int64_t{sizeof(TMapTile)} - 1;

    // Nothing may refer into the old block once it is released.
    Layers.clear();
    Tiles.clear();
    Tiles.shrink_to_fit();
    TileCount = 0;
    // Only whole records that the data really holds become tiles.
    const std::int64_t available = Buffer.Position >= 0 ? std::max<std::int64_t>(Buffer.Size() - Buffer.Position, 0) : 0;
    count = std::min(count, available / std::int64_t{sizeof(TMapTile)});
    if (count > 0) {
        Tiles.resize(static_cast<std::size_t>(count));
        Buffer.Read(Tiles.data(), count * std::int64_t{sizeof(TMapTile)});
        TileCount = static_cast<std::int32_t>(count);
    }
    BuildLayers();
    MapSource = {std::move(file), isArchive};
    RenderDib.SetSize(MapWidth, MapHeight);
}

void TVellum::BuildLayers()
{
    Layers.clear();
    LayerOfDepth_.clear();
    std::int32_t animMax = -1;
    FrameCounts.fill(-1);
    std::int32_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;

    const std::int64_t count = std::clamp<std::int64_t>(TileCount, 0, static_cast<std::int64_t>(Tiles.size()));
    for (std::int64_t i = 0; i < count; ++i) {
        const TMapTile& tile = Tiles[static_cast<std::size_t>(i)];
        AddToLayer(&tile, static_cast<float>(tile.Z) / 4096.0f);
        minX = std::min<std::int32_t>(minX, tile.X);
        maxX = std::max<std::int32_t>(maxX, tile.X);
        minY = std::min<std::int32_t>(minY, tile.Y);
        maxY = std::max<std::int32_t>(maxY, tile.Y);
        if (tile.AnimId < AnimIdLimit) {
            std::int32_t& frames = FrameCounts[tile.AnimId];
            frames = std::max<std::int32_t>(frames, tile.AnimState);
            animMax = std::max<std::int32_t>(animMax, tile.AnimId);
        }
    }
    // With no tiles these wrap around to 17 and -2147483647, as 32-bit arithmetic does.
    MapWidth = WrapAdd(WrapSub(maxX, minX), TileSize);
    MapHeight = WrapAdd(WrapSub(maxY, minY), TileSize);
    OffsetX = WrapSub(0, minX);
    OffsetY = WrapSub(0, minY);
    for (std::int32_t& frames : FrameCounts)
        ++frames;
    AnimCount = animMax + 1;
    SortLayers();
}

void TVellum::AddToLayer(const TMapTile* Tile, float Depth)
{
    const auto reindex = [this] {
        LayerOfDepth_.clear();
        for (std::size_t i = 0; i < Layers.size(); ++i)
            LayerOfDepth_.emplace(Layers[i].Depth, i);
    };
    // While a load adds tiles the index grows with Layers; anything else (a call from outside a
    // load, layers sorted or edited since) shows as an index that does not match them.
    if (LayerOfDepth_.size() != Layers.size())
        reindex();
    auto at = LayerOfDepth_.find(Depth);
    if (at != LayerOfDepth_.end() && !(at->second < Layers.size() && Layers[at->second].Depth == Depth)) {
        reindex();
        at = LayerOfDepth_.find(Depth);
    }
    if (at == LayerOfDepth_.end()) {
        at = LayerOfDepth_.emplace(Depth, Layers.size()).first;
        Layers.push_back(TLayer{Depth, {}});
    }
    Layers[at->second].TileRefs.push_back(Tile);
}

void TVellum::SortLayers()
{
    LayerOfDepth_.clear(); // sorting moves the layers
    // Depths are distinct, so any stable sort gives the one ascending order.
    std::stable_sort(Layers.begin(), Layers.end(),
                     [](const TLayer& a, const TLayer& b) { return a.Depth < b.Depth; });
}

std::int32_t TVellum::FrameCount(std::int32_t AnimId) const
{
    return AnimId >= 0 && AnimId <= 255 ? FrameCounts[static_cast<std::size_t>(AnimId)] : 0;
}
