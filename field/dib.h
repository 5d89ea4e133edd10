// TDIB: the bitmap class of the field engine. An image of 8 bits per pixel (indices into a
// 256-entry colour table) or 32 bits per pixel (blue, green, red, fourth byte), held in memory
// exactly as a bottom-up Windows bitmap stores its rows, so that it can be saved in one write.
#pragma once

#include "errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One colour as the palettes and 32-bit pixels hold it in memory.
struct TRGBQuad {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Reserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
static_assert(sizeof(TRGBQuad) == 4);

using TColorTable = std::array<TRGBQuad, 256>;

// The three parts of a BMP file, in the order written; Rows points into the bitmap itself.
struct TBmpParts {
    std::array<std::uint8_t, 14> FileHeader{};
    std::vector<std::uint8_t> InfoBlock; // information header, then masks or colour table
    const std::uint8_t* Rows = nullptr;  // bottom row first
    std::size_t RowsSize = 0;
};

class TDIB {
public:
    // Largest pixel memory a bitmap may take; larger sizes are refused before allocating.
    static constexpr std::size_t MaxPixelBytes = std::size_t{256} << 20;

    TDIB() = default;

    // Sets the depth (8 or 32) of a bitmap; it then holds a 1 x 1 image of that depth.
    // Throws EDibError for any other depth.
    void SetBitCount(int BitCount);
    int BitCount() const { return BitCount_; }
    int Width() const { return Width_; }
    int Height() const { return Height_; }
    // Bytes a stored row takes: the row padded to a multiple of 4.
    std::size_t RowBytes() const { return Stride_; }

    // Resize, keeping the depth. A change of size gives new pixels (all zero); the same size
    // keeps them. Throws EDibError, leaving the bitmap as it was, for a size below 1 x 1 or one
    // whose pixels would take more than MaxPixelBytes.
    void SetWidth(int Width);
    void SetHeight(int Height);
    void SetSize(int Width, int Height);

    // Start of pixel row Row, counted from 0 at the top. Throws EDibError naming the row when it
    // lies outside 0 .. Height - 1.
    std::uint8_t* ScanLine(int Row)
    {
        return const_cast<std::uint8_t*>(static_cast<const TDIB&>(*this).ScanLine(Row));
    }
    const std::uint8_t* ScanLine(int Row) const
    {
        if (Row < 0 || Row >= Height_)
            RowOutOfRange(Row);
        // Rows are stored bottom-up.
        return Pixels_.data() + static_cast<std::size_t>(Height_ - 1 - Row) * Stride_;
    }

    // Sets every pixel of a 32-bit bitmap to Colour, or every byte of an 8-bit one to its index.
    void Fill(TRGBQuad Colour);
    void Fill(std::uint8_t Index);

    // The colour table of an 8-bit bitmap: written directly, then applied by UpdatePalette;
    // saving and drawing use the table as last applied.
    TColorTable ColorTable{};
    void UpdatePalette() { AppliedColorTable_ = ColorTable; }
    const TColorTable& AppliedColorTable() const { return AppliedColorTable_; }

    // The BMP file of this bitmap: 32 bits with bit-field masks, or 8 bits with the applied
    // colour table; rows bottom first.
    TBmpParts BmpParts() const;
    // The headers that BmpParts gives for a 32-bit bitmap of Width x Height pixels (Rows null,
    // RowsSize its Width * Height * 4 bytes), for a writer that sends the rows itself; the pixels
    // need not fit in a bitmap. Throws EDibError for a size the file cannot record.
    static TBmpParts TrueColourBmpParts(std::int64_t Width, std::int64_t Height);
    std::vector<std::uint8_t> SaveToMemory() const;
    // Creates (or empties) FileName and writes the BMP file in three writes. Throws EFileError
    // naming the file and the system's reason; the file is closed also on error and keeps what
    // was written before it.
    void SaveToFile(const std::string& FileName) const;

private:
    void Resize(int Width, int Height);
    [[noreturn]] void RowOutOfRange(int Row) const;

    int BitCount_ = 0;
    int Width_ = 0;
    int Height_ = 0;
    std::size_t Stride_ = 0;
    std::vector<std::uint8_t> Pixels_; // bottom row first
    TColorTable AppliedColorTable_{};
};
