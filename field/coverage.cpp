// Which pixels of the composed background the drawn tiles touch: the transparency mask that goes
// with RenderDib when a background is exported with an alpha channel.
#include "field_background.h"

#include <string>

void TVellum::RenderCoverage(const TAnimSet& VisibleAnims, std::span<const std::uint8_t> AnimFrames,
                             std::vector<std::uint8_t>& Mask) const
{
    RenderCoverage(VisibleAnims, AnimFrames, TLayerMask{}, Mask);
}

void TVellum::RenderCoverage(const TAnimSet& VisibleAnims, std::span<const std::uint8_t> AnimFrames,
                             TLayerMask HiddenLayers, std::vector<std::uint8_t>& Mask) const
{
    const std::int64_t width = RenderDib.Width(), height = RenderDib.Height();
    Mask.assign(static_cast<std::size_t>(width * height), 0);
    const std::int64_t sheetWidth = TextureDib.Width();

    // Every drawn tile marks its non-zero texels; the order of drawing does not matter here.
    for (std::size_t l = 0; l < Layers.size(); ++l) {
        if (IsLayerHidden(HiddenLayers, l))
            continue;
        for (const TMapTile* ref : Layers[l].TileRefs) {
            const TMapTile& t = *ref;
            if (!IsTileVisible(t, VisibleAnims, AnimFrames))
                continue;
            const std::int64_t c0 = std::int64_t{t.X} + OffsetX;
            const std::int64_t r0 = std::int64_t{t.Y} + OffsetY;
            if (c0 < 0 || c0 + TileSize > width || r0 < 0 || r0 + TileSize > height)
                throw EDibError("Tile at column " + std::to_string(c0) + ", row " + std::to_string(r0) +
                                " lies outside the image");
            const bool is4Bit = t.Is4Bit();
            const int parity = static_cast<int>(c0 & 1);
            const std::int64_t first = std::int64_t{t.Page()} * PageWidth + (is4Bit ? t.SrcX >> 1 : t.SrcX);

            for (int i = 0; i < TileSize; ++i) {
                // The same row access as drawing: a source row past the sheet is the bitmap's error.
                const std::uint8_t* src = TextureDib.ScanLine(t.SrcY + i);
                std::uint8_t* dst = Mask.data() + (r0 + i) * width + c0;
                for (int j = 0; j < TileSize; ++j) {
                    // A 4-bit tile takes the half of each byte by the parity of the destination
                    // column; bytes outside the sheet's row read as 0.
                    const int k = is4Bit ? parity + j : j;
                    const std::int64_t byte = first + (is4Bit ? k >> 1 : k);
                    const unsigned b = byte >= 0 && byte < sheetWidth ? src[byte] : 0u;
                    const unsigned texel = is4Bit ? ((k & 1) ? b >> 4 : b & 15u) : b;
                    if (texel != 0)
                        dst[j] = 1;
                }
            }
        }
    }
}
