// The blend types of the tiles as the compositors apply them to one pixel: the 1x compositor
// (compositor.cpp) and the hi-res one (hires_compositor.cpp) mix through these, so the rules
// live in one place.
#pragma once

#include "dib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace blend {

enum class TBlend { Average, Add, Subtract, Opaque, Invalid };

inline TBlend BlendOf(std::int32_t BlendType)
{
    switch (BlendType) {
    case 0: return TBlend::Average;
    case 1:
    case 3: return TBlend::Add;
    case 2: return TBlend::Subtract;
    case 4: return TBlend::Opaque;
    default: return TBlend::Invalid; // drawn pure red so that bad tiles stand out
    }
}

template <TBlend Blend>
inline void Mix(std::uint8_t* D, const TRGBQuad& P)
{
    const std::uint8_t p[3] = {P.Blue, P.Green, P.Red};
    if constexpr (Blend == TBlend::Average) {
        // (D + P) / 2 with an exact half rounded to the even neighbour.
        for (int k = 0; k < 3; ++k) {
            const unsigned s = unsigned{D[k]} + p[k];
            D[k] = static_cast<std::uint8_t>((s >> 1) + ((s >> 1) & s & 1u));
        }
    } else if constexpr (Blend == TBlend::Add) {
        for (int k = 0; k < 3; ++k)
            D[k] = static_cast<std::uint8_t>(std::min(unsigned{D[k]} + p[k], 255u));
    } else if constexpr (Blend == TBlend::Subtract) {
        for (int k = 0; k < 3; ++k)
            D[k] = static_cast<std::uint8_t>(D[k] > p[k] ? D[k] - p[k] : 0);
    } else if constexpr (Blend == TBlend::Opaque) {
        std::memcpy(D, &P, 4);
    } else {
        D[0] = 0;
        D[1] = 0;
        D[2] = 255;
        D[3] = 0;
    }
}

} // namespace blend
