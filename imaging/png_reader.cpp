#include "png_reader.h"

#include <spng.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

struct TPngReader::TContext {
    spng_ctx* Ctx = nullptr;

    ~TContext() { spng_ctx_free(Ctx); }

    void Check(int Result, const char* What) const
    {
        if (Result == 0)
            return;
        if (Result == SPNG_EMEM)
            throw std::bad_alloc();
        throw EPngReadError(std::string("not a readable PNG image (") + What + ": " + spng_strerror(Result) + ")");
    }
};

TPngReader::TPngReader(std::span<const std::uint8_t> Bytes, std::uint64_t MaxPixels)
    : Context_(std::make_unique<TContext>())
{
    if (Bytes.empty())
        throw EPngReadError("not a readable PNG image (the file is empty)");
    TContext& c = *Context_;
    // Every chunk's CRC is checked, the compressed pixels' included; the zlib stream's own
    // checksum over the decompressed bytes adds nothing to that and costs a pass over them.
    c.Ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
    if (c.Ctx == nullptr)
        throw std::bad_alloc();
    // Chunks the image does not need (text, profiles) are skipped; none may claim more memory
    // than the file itself holds.
    const auto chunkLimit = static_cast<std::size_t>(Bytes.size() < std::numeric_limits<std::uint32_t>::max()
                                                         ? Bytes.size()
                                                         : std::numeric_limits<std::uint32_t>::max());
    c.Check(spng_set_chunk_limits(c.Ctx, chunkLimit, chunkLimit), "limits");
    c.Check(spng_set_png_buffer(c.Ctx, Bytes.data(), Bytes.size()), "input");
    spng_ihdr ihdr{};
    c.Check(spng_get_ihdr(c.Ctx, &ihdr), "header");
    // The format allows sides up to 2^31 - 1: multiplied as 64-bit numbers they cannot overflow.
    const std::uint64_t pixels = std::uint64_t{ihdr.width} * std::uint64_t{ihdr.height};
    if (pixels > MaxPixels)
        throw EPngReadError("the image is " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                            " pixels, more than the " + std::to_string(MaxPixels) + " that can be read");
    Width_ = static_cast<int>(ihdr.width);
    Height_ = static_cast<int>(ihdr.height);
    Interlaced_ = ihdr.interlace_method != 0;
}

TPngReader::~TPngReader() = default;

void TPngReader::ReadImage(std::span<std::uint8_t> Image) { ReadTopRows(Image, Height_); }

void TPngReader::ReadRows(std::span<std::uint8_t> Rows, int First, int Count)
{
    const std::size_t rowBytes = RowBytes();
    const int first = std::clamp(First, 0, Height_);
    const int count = std::clamp(Count, 0, Height_ - first);
    if (Rows.size() / rowBytes < static_cast<std::size_t>(count))
        throw std::invalid_argument("TPngReader::ReadRows: the buffer is smaller than the rows");
    if (Interlaced_ && count < Height_) {
        // Each pass writes its pixels into rows all over the image: the whole image first.
        std::vector<std::uint8_t> whole(rowBytes * static_cast<std::size_t>(Height_));
        ReadRowsInOrder(whole, Height_, 0, {});
        std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(first)),
                    rowBytes * static_cast<std::size_t>(count), Rows.begin());
        return;
    }
    std::vector<std::uint8_t> dropped(first > 0 ? rowBytes : 0);
    ReadRowsInOrder(Rows, first + count, first, dropped);
}

void TPngReader::ReadRowsInOrder(std::span<std::uint8_t> Rows, int End, int First, std::span<std::uint8_t> Dropped)
{
    const std::size_t rowBytes = RowBytes();
    TContext& c = *Context_;
    c.Check(spng_decode_image(c.Ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE),
            "start");
    // An interlaced image comes in seven passes; each decoded row puts its pass's pixels at
    // their places in the image's row row_num, so every row is filled once all passes are done.
    for (;;) {
        spng_row_info row{};
        int result = spng_get_row_info(c.Ctx, &row);
        if (result == SPNG_EOI)
            break;
        c.Check(result, "row");
        if (row.row_num >= static_cast<std::uint32_t>(Height_))
            throw EPngReadError("not a readable PNG image (a row outside the image)");
        const int at = static_cast<int>(row.row_num);
        if (at >= End)
            return; // only a non-interlaced image stops here: its rows come in order
        std::uint8_t* into = at >= First ? Rows.data() + static_cast<std::size_t>(at - First) * rowBytes : Dropped.data();
        result = spng_decode_row(c.Ctx, into, rowBytes);
        if (result == SPNG_EOI)
            break;
        c.Check(result, "pixels");
    }
    // The last row can come out before the checksum of the chunk that holds it is read: the
    // rest of the file, up to IEND, is read too, so that a damaged chunk never passes.
    c.Check(spng_decode_chunks(c.Ctx), "end");
}

std::pair<int, int> ReadPngRgba(std::span<const std::uint8_t> Bytes, std::vector<std::uint8_t>& Rgba,
                                std::uint64_t MaxPixels)
{
    TPngReader reader(Bytes, MaxPixels);
    Rgba.resize(reader.RowBytes() * static_cast<std::size_t>(reader.Height()));
    reader.ReadImage(Rgba);
    return {reader.Width(), reader.Height()};
}
