// Helpers shared by the fuzz targets: a plain LZS decoder written straight from the format's
// rules, to hold the optimised one against, and the fixed texture sheet that tile lists are
// drawn from.
#pragma once

#include "field_background.h"
#include "lzs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// Stops the run with a message: libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const char* What)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", What);
    std::abort();
}

inline void Check(bool Condition, const char* What)
{
    if (!Condition)
        Fail(What);
}

// Decodes Stream one item and one byte at a time, with the engine's choices where the format
// leaves them open: a copy from before the output, or of distance 0, gives zeros; decoding stops
// when the stream ends inside an item or when Capacity bytes have been written.
inline Bytes ReferenceDecode(const std::uint8_t* Stream, std::size_t Length, std::size_t Capacity)
{
    Bytes out;
    std::size_t i = 0;
    while (i < Length) {
        unsigned flags = Stream[i++];
        for (int item = 0; item < 8 && i < Length; ++item, flags >>= 1) {
            if (flags & 1u) {
                if (out.size() == Capacity)
                    return out;
                out.push_back(Stream[i++]);
                continue;
            }
            if (Length - i < 2)
                return out;
            const unsigned b0 = Stream[i], b1 = Stream[i + 1];
            i += 2;
            const std::size_t w = b0 | (b1 >> 4) << 8;
            const int copy = static_cast<int>(b1 & 15u) + 3;
            // Output byte n sits at window position (n - 18) mod 4096.
            const std::size_t d = (out.size() - w - 18) & 4095u;
            std::ptrdiff_t s = static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(d);
            for (int m = 0; m < copy; ++m, ++s) {
                if (out.size() == Capacity)
                    return out;
                const std::uint8_t b = d == 0 || s < 0 ? 0 : out[static_cast<std::size_t>(s)];
                out.push_back(b);
            }
        }
    }
    return out;
}

// A complete 24-palette .mim: every palette a different ramp of colours, every page a different
// pattern of texels with zeros (transparent) sprinkled in, so that every tile draws something.
inline Bytes SheetMim()
{
    constexpr int Width = 13 * PageWidth;
    Bytes out;
    out.reserve(static_cast<std::size_t>(Mim24Size));
    for (int i = 0; i < MaxPalettes; ++i)
        for (int j = 0; j < 256; ++j) {
            const auto c = static_cast<std::uint16_t>((j & 31) | ((j * 3 + i) & 31) << 5 | ((i * 5 + (j >> 3)) & 31) << 10);
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    for (int r = 0; r < SheetRows; ++r)
        for (int c = 0; c < Width; ++c) {
            const int v = (r * 29 + c * 7 + (c >> 7) * 53) & 255;
            out.push_back(static_cast<std::uint8_t>(v % 11 == 0 ? 0 : v));
        }
    return out;
}

} // namespace fuzz
