// The compositor: draws the visible tiles of the loaded field into RenderDib.
#include "field_background.h"

#include "blend.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using blend::BlendOf;
using blend::Mix;
using blend::TBlend;

// Texel j (0 .. 15) of a tile row. An 8-bit row is 16 bytes; a 4-bit row takes the low half of a
// byte at an even destination column and the high half at an odd one, so with an odd first
// column (Parity 1) it starts at the high half of its first byte and spans 9 bytes.
template <bool Is4Bit, int Parity>
inline unsigned TexelAt(const std::uint8_t* Src, int j)
{
    if constexpr (Is4Bit) {
        const int k = Parity + j;
        const unsigned b = Src[k >> 1];
        return (k & 1) ? b >> 4 : b & 15u;
    } else {
        return Src[j];
    }
}

struct TTileRows {
    std::uint8_t* Dst[TileSize];       // first destination pixel of each row
    const std::uint8_t* Src[TileSize]; // first source byte of each row
};

template <TBlend Blend, bool Is4Bit, int Parity>
void DrawRows(const TTileRows& Rows, int Count, const TColorTable& Palette)
{
    for (int i = 0; i < Count; ++i) {
        std::uint8_t* dst = Rows.Dst[i];
        const std::uint8_t* src = Rows.Src[i];
        if constexpr (Blend == TBlend::Opaque) {
            // Branch-free: texel 0 keeps the pixel, any other takes the palette entry.
            for (int j = 0; j < TileSize; ++j, dst += 4) {
                const unsigned t = TexelAt<Is4Bit, Parity>(src, j);
                std::uint32_t old, entry;
                std::memcpy(&old, dst, 4);
                std::memcpy(&entry, &Palette[t], 4);
                const std::uint32_t pixel = t != 0 ? entry : old;
                std::memcpy(dst, &pixel, 4);
            }
        } else {
            for (int j = 0; j < TileSize; ++j, dst += 4) {
                const unsigned t = TexelAt<Is4Bit, Parity>(src, j);
                if (t != 0) // texel 0 is transparent whatever the blend type
                    Mix<Blend>(dst, Palette[t]);
            }
        }
    }
}

using TDrawRows = void (*)(const TTileRows&, int, const TColorTable&);

template <bool Is4Bit, int Parity>
TDrawRows RowsDrawer(TBlend Blend)
{
    switch (Blend) {
    case TBlend::Average: return DrawRows<TBlend::Average, Is4Bit, Parity>;
    case TBlend::Add: return DrawRows<TBlend::Add, Is4Bit, Parity>;
    case TBlend::Subtract: return DrawRows<TBlend::Subtract, Is4Bit, Parity>;
    case TBlend::Opaque: return DrawRows<TBlend::Opaque, Is4Bit, Parity>;
    case TBlend::Invalid: break;
    }
    return DrawRows<TBlend::Invalid, Is4Bit, Parity>;
}

TDrawRows Drawer(TBlend Blend, bool Is4Bit, int Parity)
{
    if (!Is4Bit)
        return RowsDrawer<false, 0>(Blend);
    return Parity ? RowsDrawer<true, 1>(Blend) : RowsDrawer<true, 0>(Blend);
}

} // namespace

bool TVellum::IsTileVisible(const TMapTile& Tile, const TAnimSet& VisibleAnims,
                            std::span<const std::uint8_t> AnimFrames)
{
    const unsigned a = Tile.AnimId;
    if (a == StaticAnimId && VisibleAnims[StaticAnimId])
        return true;
    if (a >= AnimIdLimit || !VisibleAnims[a])
        return false;
    // An animation that the filter names without a frame is not drawn.
    return a < AnimFrames.size() && AnimFrames[a] == Tile.AnimState;
}

void TVellum::Render(const TAnimSet& VisibleAnims, std::span<const std::uint8_t> AnimFrames)
{
    RenderDib.Fill(TRGBQuad{});
    DrawLayers(VisibleAnims, AnimFrames);
}

void TVellum::Render(const TAnimSet& VisibleAnims, std::span<const std::uint8_t> AnimFrames,
                     TLayerMask HiddenLayers)
{
    RenderDib.Fill(TRGBQuad{});
    DrawLayers(VisibleAnims, AnimFrames, HiddenLayers);
}

void TVellum::DrawLayers(const TAnimSet& VisibleAnims, std::span<const std::uint8_t> AnimFrames,
                         TLayerMask HiddenLayers)
{
    // Deepest layer first and, within a layer, the last tile of the file first, so that the
    // smallest depth and the earlier tiles end up on top.
    for (std::size_t k = Layers.size(); k-- > 0;) {
        if (IsLayerHidden(HiddenLayers, k))
            continue;
        const TLayer* layer = &Layers[k];
        for (auto ref = layer->TileRefs.rbegin(); ref != layer->TileRefs.rend(); ++ref) {
            const TMapTile& t = **ref;
            if (IsTileVisible(t, VisibleAnims, AnimFrames))
                DrawTile(t.X, t.Y, t.Page(), t.SrcX, t.SrcY, t.PaletteIndex(), t.BlendType,
                         t.Is4Bit());
        }
    }
}

void TVellum::DrawTile(std::int32_t X, std::int32_t Y, std::int32_t Page, std::int32_t SrcX,
                       std::int32_t SrcY, std::int32_t PaletteIndex, std::int32_t BlendType,
                       bool Is4Bit)
{
    const std::int64_t c0 = std::int64_t{X} + OffsetX;
    const std::int64_t r0 = std::int64_t{Y} + OffsetY;
    // The bounds come from the same tiles, so a loaded tile always lies inside; a caller that
    // passes other numbers gets the bitmap class's error instead of a write outside the image.
    if (c0 < 0 || c0 + TileSize > RenderDib.Width())
        throw EDibError("Tile column " + std::to_string(c0) + " lies outside the image");
    if (r0 < 0 || r0 > INT32_MAX - TileSize)
        throw EDibError("Tile row " + std::to_string(r0) + " lies outside the image");
    if (PaletteIndex < 0 || PaletteIndex >= MaxPalettes)
        throw EDibError("Palette index " + std::to_string(PaletteIndex) + " out of range");
    const TColorTable& palette = Palettes[static_cast<std::size_t>(PaletteIndex)];
    const int parity = static_cast<int>(c0 & 1);
    const TDrawRows drawRows = Drawer(BlendOf(BlendType), Is4Bit, parity);

    const std::int64_t first = std::int64_t{Page} * PageWidth + (Is4Bit ? SrcX >> 1 : SrcX);
    const std::int64_t span = Is4Bit ? 8 + parity : TileSize;
    const std::int64_t sheetWidth = TextureDib.Width();
    const bool inside = first >= 0 && first + span <= sheetWidth;
    // Texels outside the sheet's row (beyond its right edge, or before its start for a negative
    // page or column that only a caller can pass) are undefined; they read as 0, transparent.
    std::uint8_t edge[TileSize][TileSize];
    if (!inside)
        std::memset(edge, 0, sizeof edge);
    const std::int64_t lo = std::clamp<std::int64_t>(first, 0, sheetWidth);
    const std::int64_t hi = std::clamp<std::int64_t>(first + span, 0, sheetWidth);

    // Rows are fetched before drawing; a row outside either bitmap raises the bitmap class's
    // error there, and the rows before it are still drawn.
    TTileRows rows;
    int count = 0;
    try {
        for (; count < TileSize; ++count) {
            rows.Dst[count] = RenderDib.ScanLine(static_cast<int>(r0 + count)) + c0 * 4;
            const std::uint8_t* src = TextureDib.ScanLine(SrcY + count);
            if (inside) {
                rows.Src[count] = src + first;
            } else {
                if (hi > lo)
                    std::memcpy(edge[count] + (lo - first), src + lo, static_cast<std::size_t>(hi - lo));
                rows.Src[count] = edge[count];
            }
        }
    } catch (const EDibError&) {
        drawRows(rows, count, palette);
        throw;
    }
    drawRows(rows, TileSize, palette);
}

const char* BlendTypeName(std::uint8_t BlendType)
{
    switch (BlendOf(BlendType)) {
    case TBlend::Average: return "average";
    case TBlend::Add: return "add";
    case TBlend::Subtract: return "subtract";
    case TBlend::Opaque: return "opaque";
    case TBlend::Invalid: break;
    }
    return "invalid";
}
