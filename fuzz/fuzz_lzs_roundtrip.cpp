// LzsCompress on arbitrary data: the container must fit the promised bound (the output area is a
// heap block of exactly that size), carry its own length, and decode to the input byte for byte.
#include "fuzz_support.h"

#include <algorithm>
#include <memory>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size > static_cast<std::size_t>(LzsMaxDecodedSize))
        return 0;
    const auto inputLength = static_cast<std::int32_t>(Size);
    const auto bound = static_cast<std::size_t>(LzsCompressBound(inputLength));
    const auto container = std::make_unique<std::uint8_t[]>(bound);
    std::int32_t containerLength = -1;
    Check(LzsCompress(Data, inputLength, container.get(), containerLength), "the encoder failed");
    Check(containerLength >= 4 && static_cast<std::size_t>(containerLength) <= bound,
          "container size outside 4 .. the bound");
    const std::uint32_t length = std::uint32_t{container[0]} | std::uint32_t{container[1]} << 8 |
                                 std::uint32_t{container[2]} << 16 | std::uint32_t{container[3]} << 24;
    Check(length == static_cast<std::uint32_t>(containerLength - 4), "length field is not size - 4");

    // One byte more than the input, so that a decode that runs long shows.
    const auto decoded = std::make_unique<std::uint8_t[]>(Size + 1);
    std::int32_t decodedLength = -1;
    LzsDecompress(container.get() + 4, containerLength - 4, decoded.get(), inputLength + 1, decodedLength);
    Check(decodedLength == inputLength, "round trip changed the length");
    Check(std::equal(decoded.get(), decoded.get() + Size, Data), "round trip changed the bytes");
    return 0;
}
