// A PNG decoder that hands out the image one row at a time as red, green, blue, alpha bytes,
// whatever the file's colour type and bit depth, so that the caller decides where the pixels go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

// The most pixels an image read here may have: 64 Mi pixels, 256 MiB as red, green, blue and
// alpha bytes, as large as the largest file the engine reads at all (MaxFileSize).
inline constexpr std::uint64_t MaxPngPixels = std::uint64_t{1} << 26;

// Raised for bytes that are no PNG the decoder can read (damaged, cut short, an unknown
// format), and for an image larger than the reader's limit; what() says why.
class EPngReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPngReader {
public:
    // Reads the header of the PNG file in Bytes, which must outlive the reader. Allocates nothing
    // for the pixels. Throws EPngReadError when the bytes do not start a PNG file, or when the
    // image has more than MaxPixels pixels (checked before anything is allocated for them).
    explicit TPngReader(std::span<const std::uint8_t> Bytes, std::uint64_t MaxPixels = MaxPngPixels);
    ~TPngReader();
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    int Width() const { return Width_; }
    int Height() const { return Height_; }
    // Bytes of one decoded row: 4 a pixel.
    std::size_t RowBytes() const { return static_cast<std::size_t>(Width_) * 4; }

    // Decodes the whole image into Image, rows top first, RowBytes() bytes apart: Image must hold
    // Height() * RowBytes() bytes. Samples of 16 bits keep their high byte; a palette's tRNS
    // chunk and a colour key give alpha; no gamma is applied. Call once. Throws EPngReadError for
    // a damaged or truncated file (a CRC error, bad compressed data, too few rows, no IEND);
    // what was written to Image then is unspecified, and nothing is written outside it. Throws
    // std::invalid_argument when Image is too small.
    void ReadImage(std::span<std::uint8_t> Image);
    // Decodes rows 0 .. Rows - 1 only, as ReadImage does, for a caller that needs no more: the
    // rest of the file is neither decoded nor checked. Image must hold Rows * RowBytes() bytes;
    // rows past Rows are not written. Throws as ReadImage does.
    void ReadTopRows(std::span<std::uint8_t> Image, int Rows) { ReadRows(Image, 0, Rows); }
    // Decodes rows First .. First + Count - 1 into Rows (row First at its start, RowBytes() bytes
    // apart), for a caller that needs only them: the rows above are decoded into a row of their
    // own and dropped, the rest of the file is neither decoded nor checked (an interlaced image,
    // whose passes each run over all rows, is decoded whole into memory of its own first). Rows
    // must hold Count * RowBytes() bytes; First and Count are clamped to the image. Throws as
    // ReadImage does.
    void ReadRows(std::span<std::uint8_t> Rows, int First, int Count);

private:
    // Decodes the rows before End (every row of an interlaced image), row First at the start of
    // Rows; a row above First goes into Dropped, one row long.
    void ReadRowsInOrder(std::span<std::uint8_t> Rows, int End, int First, std::span<std::uint8_t> Dropped);

    struct TContext;
    std::unique_ptr<TContext> Context_;
    int Width_ = 0;
    int Height_ = 0;
    bool Interlaced_ = false;
};

// Decodes the PNG file in Bytes into Rgba (resized to Width x Height x 4, its capacity reused)
// and returns its size as {Width, Height}. Throws EPngReadError as TPngReader does.
std::pair<int, int> ReadPngRgba(std::span<const std::uint8_t> Bytes, std::vector<std::uint8_t>& Rgba,
                                std::uint64_t MaxPixels = MaxPngPixels);
