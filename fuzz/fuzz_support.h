// Helpers shared by the fuzz targets: a plain LZS decoder written straight from the format's
// rules, to hold the optimised one against, and the fixed texture sheet that tile lists are
// drawn from.
#pragma once

#include "field_background.h"
#include "lzs.h"
#include "lzs_reference.h"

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
