/*
 * Quantises painted canvases to 15-bit palettes and packs them as 16 x 16 tiles into texture
 * pages, with one record per placed tile. A palette is built first, from a histogram of dithered
 * colours reduced by median cut, which fills both its raw entries and a colour-to-index lookup.
 * Adding a layer then dithers the same pixels again, so its colours hit that lookup, and hands
 * each tile's indices to a store that reuses identical textures. Palettes, sheet and records build
 * up in the builder until the byte functions serialise them, so palettes and layers have to be
 * added before the files are taken.
 */
#include "demo_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace demo {

namespace {

constexpr int FirstTilePalette = 8;   // tiles reach palettes 8 .. 23
constexpr int Tile = 16;
constexpr int SheetRows = 256;
constexpr int PageBytes = 128;
// A row of an 8-bit tile takes 16 bytes, so a page is 8 tiles across and 16 down. At 4 bits the
// row takes 8 bytes, which doubles the columns to 16.
constexpr int Tiles8PerPage = (PageBytes / Tile) * (SheetRows / Tile);       // 128
constexpr int Tiles4PerPage = (PageBytes / (Tile / 2)) * (SheetRows / Tile); // 256

// Appends the low Bytes bytes of Value, lowest first: 0x7FFF in 2 bytes becomes FF 7F. Bytes may
// be at most 4, because a shift by 32 is undefined for a 32-bit value.
void PutLE(std::vector<std::uint8_t>& Out, std::uint32_t Value, int Bytes)
{
    for (int b = 0; b < Bytes; ++b)
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * b)));
}

int Channel(std::uint16_t Colour, int Shift) { return (Colour >> Shift) & 31; }

// Median cut: splits the colour set along its widest channel until there are at most Count
// boxes, and returns for every box its member colours and their mean.
std::vector<std::pair<std::vector<std::uint16_t>, std::uint16_t>>
MedianCut(const std::map<std::uint16_t, std::uint32_t>& Histogram, int Count)
{
    using TEntry = std::pair<std::uint16_t, std::uint32_t>;
    // The histogram must hold at least one colour; an empty first box would have weight 0, by
    // which the mean is divided. AddPalette checks this before it calls.
    std::vector<std::vector<TEntry>> boxes(1, std::vector<TEntry>(Histogram.begin(), Histogram.end()));
    // Returns the range of the box's widest channel and stores that channel's shift. On a tie the
    // earlier channel stays, red before green before blue, since the comparison is strict.
    const auto widest = [](const std::vector<TEntry>& Box, int& Shift) {
        int best = -1;
        for (int s : {0, 5, 10}) {
            int lo = 31, hi = 0;
            for (const TEntry& e : Box) {
                lo = std::min(lo, Channel(e.first, s));
                hi = std::max(hi, Channel(e.first, s));
            }
            if (hi - lo > best) {
                best = hi - lo;
                Shift = s;
            }
        }
        return best;
    };
    while (static_cast<int>(boxes.size()) < Count) {
        int pick = -1, pickRange = 0, pickShift = 0;
        std::uint64_t pickWeight = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].size() < 2)
                continue;
            int shift = 0;
            const int range = widest(boxes[i], shift);
            std::uint64_t weight = 0;
            for (const TEntry& e : boxes[i])
                weight += e.second;
            // The widest box is split next; among equally wide ones, the one that covers more
            // pixels.
            if (range > pickRange || (range == pickRange && weight > pickWeight)) {
                pick = static_cast<int>(i);
                pickRange = range;
                pickShift = shift;
                pickWeight = weight;
            }
        }
        // Nothing is left to split once every box holds a single colour, so a picture with no more
        // than Count colours keeps each of them exactly.
        if (pick < 0 || pickRange == 0)
            break;
        std::vector<TEntry>& box = boxes[static_cast<std::size_t>(pick)];
        // Equal channel values are ordered by the whole colour, which makes the order, and so the
        // palette, the same on every run although std::sort is not stable.
        std::sort(box.begin(), box.end(), [&](const TEntry& a, const TEntry& b) {
            return Channel(a.first, pickShift) != Channel(b.first, pickShift)
                       ? Channel(a.first, pickShift) < Channel(b.first, pickShift)
                       : a.first < b.first;
        });
        // Finds the cut where the lower part reaches half the pixels. Weights 1, 1, 6 (total 8)
        // give running sums 1 and 2, both below half, so the loop ends with cut = 2. Its bound
        // leaves at least one colour on each side.
        std::uint64_t half = 0;
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < box.size(); ++i) {
            half += box[i].second;
            cut = i + 1;
            if (2 * half >= pickWeight)
                break;
        }
        // The upper half is copied out and the box shortened before push_back, which may
        // reallocate boxes and leave the reference box dangling.
        std::vector<TEntry> upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }

    std::vector<std::pair<std::vector<std::uint16_t>, std::uint16_t>> out;
    for (const auto& box : boxes) {
        double sum[3] = {};
        double weight = 0;
        std::vector<std::uint16_t> members;
        for (const TEntry& e : box) {
            members.push_back(e.first);
            for (int c = 0; c < 3; ++c)
                sum[c] += Channel(e.first, 5 * c) * double(e.second);
            weight += e.second;
        }
        std::uint16_t mean = 0;
        // The mean is weighted by pixel counts. As every channel lies in 0 .. 31, so does its
        // rounded mean, and the three fields cannot run into each other.
        for (int c = 0; c < 3; ++c)
            mean = static_cast<std::uint16_t>(
                mean | static_cast<std::uint16_t>(std::lround(sum[c] / weight)) << (5 * c));
        out.emplace_back(std::move(members), mean);
    }
    return out;
}

} // namespace

std::uint16_t ToColor15(const TRgb& Colour, int X, int Y)
{
    static constexpr int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The threshold runs from 1/32 to 31/32. A channel of 128 scales to 15.56, so thresholds of
    // 0.44 and above lift it to 16: 9 of the 16 positions get 16, the other 7 get 15.
    const float t = (static_cast<float>(Bayer[Y & 3][X & 3]) + 0.5f) / 16.0f;
    const auto level = [t](float V) {
        return static_cast<std::uint16_t>(std::clamp(static_cast<int>(std::floor(V * 31.0f / 255.0f + t)), 0, 31));
    };
    return static_cast<std::uint16_t>(level(Colour.R) | level(Colour.G) << 5 | level(Colour.B) << 10);
}

// Members are initialised in the order the class declares them, so Pages_ has to stay declared
// before Sheet_, whose size depends on it. Error texts use Name_ because Name has been moved from.
TFieldBuilder::TFieldBuilder(std::string Name, int Width, int Height, int PaletteCount)
    : Name_(std::move(Name)), Width_(Width), Height_(Height), PaletteCount_(PaletteCount),
      Pages_(PaletteCount == 24 ? 13 : 12),
      Sheet_(static_cast<std::size_t>(Pages_) * PageBytes * SheetRows, 0)
{
    // A multiple of 32 makes half the size a multiple of 16, so tile positions measured from the
    // centre stay on the 16-pixel grid: a width of 480 gives -240 .. 224.
    if (Width % 32 != 0 || Height % 32 != 0 || Width <= 0 || Height <= 0 ||
        (PaletteCount != 16 && PaletteCount != 24))
        throw std::invalid_argument(Name_ + ": unsupported background layout");
    // Palettes that no tile uses hold a grey ramp, so that the texture pages can be looked at
    // through any of them.
    for (auto& palette : Raw_)
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<std::uint16_t>(i >> 3);
            palette[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(g | g << 5 | g << 10);
        }
}

int TFieldBuilder::AddPalette(const std::vector<const TCanvas*>& Sources, bool FourBit)
{
    const int index = FirstTilePalette + static_cast<int>(Palettes_.size());
    // A 16-palette layout leaves 8 palettes for tiles, a 24-palette layout 16. This check and the
    // size check come before any member changes, so a throw leaves the builder as it was.
    if (index >= PaletteCount_)
        throw std::length_error(Name_ + ": no palette left for tiles");

    // Colours are counted after dithering at their own position, just as AddTiles computes them,
    // so every covered pixel of a source canvas later has an exact entry in Lookup.
    std::map<std::uint16_t, std::uint32_t> histogram;
    for (const TCanvas* canvas : Sources) {
        if (canvas->Width() != Width_ || canvas->Height() != Height_)
            throw std::invalid_argument(Name_ + ": canvas of the wrong size");
        for (int y = 0; y < Height_; ++y)
            for (int x = 0; x < Width_; ++x)
                if (canvas->At(x, y).A >= 0.5f)
                    ++histogram[ToColor15(canvas->At(x, y).C, x, y)];
    }

    TPalette palette;
    palette.FourBit = FourBit;
    auto& raw = Raw_[static_cast<std::size_t>(index)];
    // Replaces the grey ramp, so that entry 0 and the entries above Colours are zero.
    raw.fill(0);
    if (!histogram.empty()) {
        // One entry fewer than the texel size allows, because index 0 means transparent. Box b
        // therefore becomes entry b + 1.
        const auto boxes = MedianCut(histogram, FourBit ? 15 : 255);
        palette.Colours = static_cast<int>(boxes.size());
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            raw[b + 1] = boxes[b].second;
            for (std::uint16_t c : boxes[b].first)
                palette.Lookup[c] = static_cast<std::uint8_t>(b + 1);
        }
    }
    Palettes_.push_back(std::move(palette));
    return index;
}

// Gives the palette entry for a colour, falling back to the smallest squared distance over the
// three 5-bit channels. The lowest index wins a tie, and the answer is stored in Lookup so that
// the search runs once per colour.
std::uint8_t TFieldBuilder::IndexOf(TPalette& Palette, int PaletteIndex, std::uint16_t Colour)
{
    if (const auto found = Palette.Lookup.find(Colour); found != Palette.Lookup.end())
        return found->second;
    // A colour the palette was not made from: the nearest entry.
    const auto& raw = Raw_[static_cast<std::size_t>(PaletteIndex)];
    int best = 1, bestDistance = 1 << 30;
    for (int i = 1; i <= Palette.Colours; ++i) {
        int d = 0;
        for (int s : {0, 5, 10}) {
            const int diff = Channel(raw[static_cast<std::size_t>(i)], s) - Channel(Colour, s);
            d += diff * diff;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    const auto index = static_cast<std::uint8_t>(best);
    Palette.Lookup[Colour] = index;
    return index;
}

int TFieldBuilder::TexturePagesUsed() const
{
    // Each kind rounds up to whole pages of its own, since a page holds tiles of one depth: 129
    // 8-bit tiles and one 4-bit tile use 2 + 1 = 3 pages.
    return (Slots8_ + Tiles8PerPage - 1) / Tiles8PerPage + (Slots4_ + Tiles4PerPage - 1) / Tiles4PerPage;
}

std::array<int, 3> TFieldBuilder::Place(const std::array<std::uint8_t, 256>& Texels, bool FourBit)
{
    // The leading character keeps a 4-bit tile apart from an 8-bit one with equal indices, as they
    // are packed differently. The palette is not part of the key, so tiles that differ in palette
    // alone share a texture.
    std::string key(FourBit ? "4" : "8");
    key.append(Texels.begin(), Texels.end());
    if (const auto found = Placed_.find(key); found != Placed_.end())
        return found->second;

    // 8-bit tiles fill the pages from the first one on, 4-bit tiles from the last one back.
    int page, column, row;
    if (FourBit) {
        // With 13 pages, 4-bit tile number 300 lands on page 11: 300 % 256 = 44 gives column 12
        // and row 2, hence SrcX 192 and SrcY 32.
        const int n = Slots4_++;
        page = Pages_ - 1 - n / Tiles4PerPage;
        column = n % Tiles4PerPage % (PageBytes / 8);
        row = n % Tiles4PerPage / (PageBytes / 8);
    } else {
        const int n = Slots8_++;
        page = n / Tiles8PerPage;
        column = n % Tiles8PerPage % (PageBytes / Tile);
        row = n % Tiles8PerPage / (PageBytes / Tile);
    }
    // Tested after the slot is counted and before any byte is written. This is what keeps the two
    // kinds from overlapping where they meet and the writes below inside Sheet_.
    if (TexturePagesUsed() > Pages_)
        throw std::length_error(Name_ + ": the texture pages are full");

    // The sheet is stored row by row across all pages, so the next row of the same tile lies
    // Pages_ x 128 bytes further on.
    const int rowBytes = Pages_ * PageBytes;
    const int bytesPerTileRow = FourBit ? Tile / 2 : Tile;
    for (int y = 0; y < Tile; ++y) {
        std::uint8_t* dst = Sheet_.data() + static_cast<std::size_t>((row * Tile + y) * rowBytes +
                                                                     page * PageBytes + column * bytesPerTileRow);
        const std::uint8_t* src = Texels.data() + y * Tile;
        if (FourBit) {
            // Texel k is the low half of byte k / 2 when k is even, the high half when odd.
            for (int b = 0; b < Tile / 2; ++b)
                dst[b] = static_cast<std::uint8_t>(src[2 * b] | src[2 * b + 1] << 4);
        } else {
            std::copy(src, src + Tile, dst);
        }
    }
    // SrcX counts texels: 16 per column of 4-bit tiles (8 bytes), 16 per column of 8-bit tiles.
    const std::array<int, 3> place{page, column * Tile, row * Tile};
    Placed_.emplace(std::move(key), place);
    return place;
}

void TFieldBuilder::AddTiles(const TCanvas& Layer, int Palette, const TTileLayer& Kind)
{
    if (Layer.Width() != Width_ || Layer.Height() != Height_)
        throw std::invalid_argument(Name_ + ": canvas of the wrong size");
    // The depths must match as well: indices from a 255-colour palette would not fit the half
    // bytes into which 4-bit tiles are packed.
    const int slot = Palette - FirstTilePalette;
    if (slot < 0 || slot >= static_cast<int>(Palettes_.size()) ||
        Palettes_[static_cast<std::size_t>(slot)].FourBit != Kind.FourBit)
        throw std::invalid_argument(Name_ + ": unknown palette for this layer");
    TPalette& palette = Palettes_[static_cast<std::size_t>(slot)];

    for (int ty = 0; ty < Height_; ty += Tile)
        for (int tx = 0; tx < Width_; tx += Tile) {
            std::array<std::uint8_t, 256> texels{};
            bool covered = false;
            for (int y = 0; y < Tile; ++y)
                for (int x = 0; x < Tile; ++x) {
                    const TPaint& p = Layer.At(tx + x, ty + y);
                    if (p.A < 0.5f)
                        continue;
                    // Dithering uses the position in the background, not in the tile, to agree
                    // with AddPalette. The 4 x 4 pattern divides 16, so equal tiles still come out
                    // equal.
                    texels[static_cast<std::size_t>(y * Tile + x)] =
                        IndexOf(palette, Palette, ToColor15(p.C, tx + x, ty + y));
                    covered = true;
                }
            if (!covered)
                continue;
            const auto [page, srcX, srcY] = Place(texels, Kind.FourBit);
            // One 16-byte record, little-endian, field by field.
            PutLE(Records_, static_cast<std::uint16_t>(tx - Width_ / 2), 2);        // X
            // Negative positions are stored in two's complement: -240 becomes 0xFF10. The field
            // widths from X to AnimState must add up to RecordSize, by which TileCount divides.
            PutLE(Records_, static_cast<std::uint16_t>(ty - Height_ / 2), 2);       // Y
            PutLE(Records_, static_cast<std::uint16_t>(Kind.Z), 2);                 // Z
            PutLE(Records_, static_cast<std::uint32_t>(page | (Kind.FourBit ? 0 : 0x80)), 1); // TexInfo
            PutLE(Records_, 0, 1);
            // The slot, not the palette index, goes into bits 6 and up: palette 11 is slot 3 and
            // gives 0xC0.
            PutLE(Records_, static_cast<std::uint32_t>(slot << 6), 2);               // PaletteInfo
            PutLE(Records_, static_cast<std::uint32_t>(srcX), 1);
            PutLE(Records_, static_cast<std::uint32_t>(srcY), 1);
            PutLE(Records_, 0, 1);
            PutLE(Records_, Kind.BlendType, 1);
            PutLE(Records_, Kind.AnimId, 1);
            PutLE(Records_, Kind.AnimState, 1);
        }
}

// Palettes first, 512 bytes each, then the sheet: 24 palettes and 13 pages make 12288 + 425984 =
// 438272 bytes.
std::vector<std::uint8_t> TFieldBuilder::MimBytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(PaletteCount_) * 512 + Sheet_.size());
    for (int p = 0; p < PaletteCount_; ++p)
        for (std::uint16_t c : Raw_[static_cast<std::size_t>(p)])
            PutLE(out, c, 2);
    out.insert(out.end(), Sheet_.begin(), Sheet_.end());
    return out;
}

std::vector<std::uint8_t> TFieldBuilder::MapBytes() const
{
    std::vector<std::uint8_t> out = Records_;
    // The terminating record: X = 0x7FFF, the rest zero. Loaders stop before it.
    PutLE(out, 0x7FFF, 2);
    out.resize(out.size() + RecordSize - 2, 0);
    return out;
}

std::vector<std::uint8_t> TFieldBuilder::DatBytes() const { return DatBytes({}); }

// Builds all sections before the address table, because each address depends on the sizes of the
// sections in front of it.
std::vector<std::uint8_t> TFieldBuilder::DatBytes(const std::array<std::vector<std::uint8_t>, 3>& Scene) const
{
    // A field archive: the memory addresses of twelve sections, then the sections one after the
    // other. Section 3 is the tile list; the others hold filler of plausible sizes.
    const std::vector<std::uint8_t> tiles = MapBytes();
    std::vector<std::vector<std::uint8_t>> sections(12);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s == 3) {
            sections[s] = tiles;
            continue;
        }
        if (s < Scene.size() && !Scene[s].empty()) {
            sections[s] = Scene[s];
            continue;
        }
        sections[s].resize(16 + 16 * (s % 4));
        for (std::size_t i = 0; i < sections[s].size(); ++i)
            sections[s][i] = static_cast<std::uint8_t>(s * 17 + i);
    }
    constexpr std::uint32_t Base = 0x80190000u;
    std::vector<std::uint8_t> out;
    // Addresses count from the first section, not from the table. The table takes 12 x 4 = 48
    // bytes, so a section lies in the file at its address minus Base plus 48.
    std::uint32_t address = Base;
    for (const auto& section : sections) {
        PutLE(out, address, 4);
        address += static_cast<std::uint32_t>(section.size());
    }
    for (const auto& section : sections)
        out.insert(out.end(), section.begin(), section.end());
    return out;
}

} // namespace demo
