// Writes the tile list of a large background for the end-to-end measures of scripts/bench:
// make-large-field OUT.map SIZE covers SIZE x SIZE pixels (SIZE a multiple of 16) with opaque
// tiles taken in a fixed scattered order from the pages of any 24-palette .mim, so that the
// image looks like a field's art rather than one repeated tile.
#include "field_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace fixtures;

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 8192 || size % 16 != 0) {
        std::fprintf(stderr, "usage: make-large-field OUT.map SIZE (16 to 8192, a multiple of 16)\n");
        return 2;
    }
    std::vector<TTileSpec> tiles;
    std::uint32_t h = 1;
    for (int y = 0; y < size; y += 16)
        for (int x = 0; x < size; x += 16) {
            h = h * 1103515245u + 12345u;
            tiles.push_back({.X = static_cast<std::int16_t>(x - size / 2), .Y = static_cast<std::int16_t>(y - size / 2),
                             .Z = 4000, .TexInfo = static_cast<std::uint8_t>(0x80 | (h >> 8) % 13),
                             .PaletteInfo = PaletteBits(8 + static_cast<int>((h >> 12) % 16)),
                             .SrcX = static_cast<std::uint8_t>(16 * ((h >> 16) % 8)),
                             .SrcY = static_cast<std::uint8_t>(16 * ((h >> 20) % 16))});
        }
    const Bytes map = MapFile(tiles);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
    if (!out) {
        std::fprintf(stderr, "make-large-field: %s: cannot write the file\n", argv[1]);
        return 1;
    }
    return 0;
}
