#include "dib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

void PutLE(std::uint8_t* p, std::uint32_t Value, int Bytes)
{
    for (int b = 0; b < Bytes; ++b)
        p[b] = static_cast<std::uint8_t>(Value >> (8 * b));
}


struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string FileErrorText(const char* What, const std::string& FileName, const std::string& Reason)
{
    return std::string(What) + " \"" + FileName + "\". " + Reason;
}

void TDIB::SetBitCount(int BitCount)
{
    if (BitCount != 8 && BitCount != 32)
        throw EDibError("Unsupported bit count " + std::to_string(BitCount) + " (8 or 32 expected)");
    BitCount_ = BitCount;
    Width_ = Height_ = 0;
    Resize(1, 1);
}

void TDIB::SetWidth(int Width) { Resize(Width, Height_); }
void TDIB::SetHeight(int Height) { Resize(Width_, Height); }
void TDIB::SetSize(int Width, int Height) { Resize(Width, Height); }

void TDIB::Resize(int Width, int Height)
{
    if (BitCount_ == 0)
        throw EDibError("Bitmap has no bit count");
    if (Width == Width_ && Height == Height_)
        return;
    if (Width < 1 || Height < 1)
        throw EDibError("Invalid bitmap size " + std::to_string(Width) + " x " +
                        std::to_string(Height));
    const std::uint64_t stride = ((std::uint64_t(Width) * std::uint64_t(BitCount_) + 31) / 32) * 4;
    const std::uint64_t bytes = stride * std::uint64_t(Height);
    if (bytes > MaxPixelBytes)
        throw EDibError("Bitmap of " + std::to_string(Width) + " x " + std::to_string(Height) +
                        " pixels is too large: it would need " + std::to_string(bytes) +
                        " bytes, more than the limit of " + std::to_string(MaxPixelBytes) + " bytes (" +
                        std::to_string(MaxPixelBytes >> 20) + " MiB)");
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytes));
    Pixels_.swap(pixels);
    Width_ = Width;
    Height_ = Height;
    Stride_ = static_cast<std::size_t>(stride);
}

void TDIB::RowOutOfRange(int Row) const
{
    throw EDibError("Scan line index out of range (row " + std::to_string(Row) + " of " +
                    std::to_string(Height_) + ")");
}

void TDIB::Fill(TRGBQuad Colour)
{
    if (BitCount_ == 8) {
        std::memset(Pixels_.data(), 0, Pixels_.size());
        return;
    }
    std::uint8_t pattern[4] = {Colour.Blue, Colour.Green, Colour.Red, Colour.Reserved};
    if (pattern[0] == pattern[1] && pattern[1] == pattern[2] && pattern[2] == pattern[3]) {
        std::memset(Pixels_.data(), pattern[0], Pixels_.size());
        return;
    }
    for (std::size_t i = 0; i + 4 <= Pixels_.size(); i += 4)
        std::memcpy(Pixels_.data() + i, pattern, 4);
}

void TDIB::Fill(std::uint8_t Index)
{
    if (BitCount_ == 8)
        std::memset(Pixels_.data(), Index, Pixels_.size());
    else
        Fill(TRGBQuad{});
}

namespace {

// The file header and information block of a bitmap of Width x Height pixels of BitCount bits
// whose rows take ImageSize bytes; a 32-bit one gets bit-field masks, an 8-bit one the colour
// table Colours.
TBmpParts BmpHeaders(int BitCount, std::uint32_t Width, std::uint32_t Height, std::uint32_t ImageSize,
                     const TColorTable& Colours)
{
    TBmpParts parts;
    const bool trueColour = BitCount == 32;
    const std::uint32_t info = trueColour ? 40 + 12 : 40 + 1024;

    std::uint8_t* fh = parts.FileHeader.data();
    fh[0] = 'B';
    fh[1] = 'M';
    PutLE(fh + 2, 14 + info + ImageSize, 4);
    PutLE(fh + 6, 0, 4); // two reserved words
    PutLE(fh + 10, 14 + info, 4);

    parts.InfoBlock.assign(info, 0);
    std::uint8_t* ih = parts.InfoBlock.data();
    PutLE(ih + 0, 40, 4);
    PutLE(ih + 4, Width, 4);
    PutLE(ih + 8, Height, 4); // positive: bottom row first
    PutLE(ih + 12, 1, 2);
    PutLE(ih + 14, static_cast<std::uint32_t>(BitCount), 2);
    PutLE(ih + 16, trueColour ? 3 : 0, 4); // bit-field masks, or no compression
    PutLE(ih + 20, ImageSize, 4);
    // Resolutions and colour counts stay 0.
    if (trueColour) {
        PutLE(ih + 40, 0x00FF0000, 4);
        PutLE(ih + 44, 0x0000FF00, 4);
        PutLE(ih + 48, 0x000000FF, 4);
    } else {
        for (std::size_t i = 0; i < Colours.size(); ++i) {
            const TRGBQuad& c = Colours[i];
            std::uint8_t* e = ih + 40 + 4 * i;
            e[0] = c.Blue;
            e[1] = c.Green;
            e[2] = c.Red;
            e[3] = 0;
        }
    }
    return parts;
}

} // namespace

TBmpParts TDIB::BmpParts() const
{
    TBmpParts parts = BmpHeaders(BitCount_, static_cast<std::uint32_t>(Width_), static_cast<std::uint32_t>(Height_),
                                 static_cast<std::uint32_t>(Pixels_.size()), AppliedColorTable_);
    parts.Rows = Pixels_.data();
    parts.RowsSize = Pixels_.size();
    return parts;
}

TBmpParts TDIB::TrueColourBmpParts(std::int64_t Width, std::int64_t Height)
{
    // The file's size, headers included, is a 32-bit field.
    constexpr std::int64_t MaxRowBytes = std::int64_t{UINT32_MAX} - 14 - 52;
    if (Width <= 0 || Height <= 0 || Width > MaxRowBytes / 4 / Height)
        throw EDibError("a BMP file cannot hold " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
    const std::int64_t rows = Width * Height * 4;
    TBmpParts parts = BmpHeaders(32, static_cast<std::uint32_t>(Width), static_cast<std::uint32_t>(Height),
                                 static_cast<std::uint32_t>(rows), TColorTable{});
    parts.RowsSize = static_cast<std::size_t>(rows);
    return parts;
}

std::vector<std::uint8_t> TDIB::SaveToMemory() const
{
    const TBmpParts parts = BmpParts();
    const std::size_t head = parts.FileHeader.size(), info = parts.InfoBlock.size();
    std::vector<std::uint8_t> out(head + info + parts.RowsSize);
    std::memcpy(out.data(), parts.FileHeader.data(), head);
    std::memcpy(out.data() + head, parts.InfoBlock.data(), info);
    if (parts.RowsSize != 0)
        std::memcpy(out.data() + head + info, parts.Rows, parts.RowsSize);
    return out;
}

void TDIB::SaveToFile(const std::string& FileName) const
{
    const TBmpParts parts = BmpParts();
    errno = 0;
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(FileName.c_str(), "wb"));
    if (!file)
        throw EFileError(FileErrorText("Cannot create file", FileName, std::strerror(errno)));
    const auto write = [&](const void* Data, std::size_t Size) {
        if (Size != 0 && std::fwrite(Data, 1, Size, file.get()) != Size)
            throw EFileError(FileErrorText("Error writing file", FileName, std::strerror(errno)));
    };
    write(parts.FileHeader.data(), parts.FileHeader.size());
    write(parts.InfoBlock.data(), parts.InfoBlock.size());
    write(parts.Rows, parts.RowsSize);
    // A full disk may only show when the buffered bytes are flushed.
    errno = 0;
    if (std::fclose(file.release()) != 0)
        throw EFileError(FileErrorText("Error writing file", FileName, std::strerror(errno)));
}
