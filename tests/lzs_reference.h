// The LZS decoder written plainly, one item and one byte at a time, straight from the format's
// rules: the reference that the tests and the fuzz targets hold the engine's decoder against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes Stream one item and one byte at a time, with the engine's choices where the format
// leaves them open: a copy from before the output, or of distance 0, gives zeros; decoding stops
// when the stream ends inside an item or when Capacity bytes have been written.
inline std::vector<std::uint8_t> LzsReferenceDecode(const std::uint8_t* Stream, std::size_t Length, std::size_t Capacity)
{
    std::vector<std::uint8_t> out;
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
