// Turns painted layers into the files of a field background: quantises each layer to a palette,
// cuts it into 16 x 16 tiles along the tile grid, stores each distinct tile once in the texture
// pages and writes the .mim, the .map and the field archive (.dat).
#pragma once

#include "demo_paint.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace demo {

// How the tiles cut from one layer are drawn.
struct TTileLayer {
    std::int16_t Z = 0;            // depth: the smaller, the nearer
    std::uint8_t BlendType = 4;    // 0 average, 1 and 3 add, 2 subtract, 4 opaque
    bool FourBit = false;          // 4-bit texels (15 colours) instead of 8-bit (255)
    std::uint8_t AnimId = 0xFF;    // 0xFF: static
    std::uint8_t AnimState = 0;    // the frame
};

class TFieldBuilder {
public:
    // A background of Width x Height pixels (multiples of 32), centred on background coordinate
    // 0, stored in a .mim of PaletteCount (16 or 24) palettes. Name appears in error texts.
    TFieldBuilder(std::string Name, int Width, int Height, int PaletteCount);

    // Makes the next free palette from the covered pixels of Sources (canvases of the
    // background's size): 255 colours for 8-bit tiles, 15 for 4-bit; entry 0 is the transparent
    // texel. Returns the palette's index, 8 or above. Throws std::length_error when the palettes
    // that tiles can reach are used up.
    int AddPalette(const std::vector<const TCanvas*>& Sources, bool FourBit);

    // Cuts Layer (a canvas of the background's size) into tiles along the tile grid and adds
    // every tile with at least one covered pixel (coverage 0.5 or more), coloured through
    // Palette. Identical tiles share their texture. Throws std::length_error when the texture
    // pages are full, std::invalid_argument for a canvas of another size or an unknown palette.
    void AddTiles(const TCanvas& Layer, int Palette, const TTileLayer& Kind);

    std::size_t TileCount() const { return Records_.size() / RecordSize; }
    int TexturePagesUsed() const;

    // The files: the .mim (plain, 24- or 16-palette layout), the tile list as a .map (records,
    // then the terminating record that is never loaded), and the same list as the tile section
    // of a field archive.
    std::vector<std::uint8_t> MimBytes() const;
    std::vector<std::uint8_t> MapBytes() const;
    std::vector<std::uint8_t> DatBytes() const;
    // The same with Scene (gateways and triggers, camera, walkmesh) as its first three sections
    // in place of their filler; an empty part keeps its filler.
    std::vector<std::uint8_t> DatBytes(const std::array<std::vector<std::uint8_t>, 3>& Scene) const;

    static constexpr std::size_t RecordSize = 16;

private:
    struct TPalette {
        bool FourBit = false;
        int Colours = 0; // entries 1 .. Colours are used
        std::unordered_map<std::uint16_t, std::uint8_t> Lookup;
    };

    std::uint8_t IndexOf(TPalette& Palette, int PaletteIndex, std::uint16_t Colour);
    // Stores a tile's texels (256 indices, row by row) and returns its page, SrcX and SrcY.
    std::array<int, 3> Place(const std::array<std::uint8_t, 256>& Texels, bool FourBit);

    std::string Name_;
    int Width_;
    int Height_;
    int PaletteCount_;
    int Pages_;
    std::array<std::array<std::uint16_t, 256>, 24> Raw_{};
    std::vector<TPalette> Palettes_; // palette 8 + i
    std::vector<std::uint8_t> Sheet_; // 256 rows of Pages_ x 128 bytes
    int Slots8_ = 0;
    int Slots4_ = 0;
    std::unordered_map<std::string, std::array<int, 3>> Placed_;
    std::vector<std::uint8_t> Records_;
};

// The 15-bit colour (bits 0-4 red, 5-9 green, 10-14 blue) that a pixel at (X, Y) is stored as:
// each channel scaled to 0 .. 31 with a 4 x 4 ordered dither, so that gradients keep their
// smoothness and a texture that repeats every 16 pixels still gives identical tiles.
std::uint16_t ToColor15(const TRgb& Colour, int X, int Y);

} // namespace demo
