// The container check and the LZS decoder on arbitrary bytes. An input is tried three ways: as a
// file just read (a container only when its length field happens to match), as the stream of a
// container (the length field made to match), and decoded raw into small output areas of exactly
// their capacity, where any write past the end is caught by AddressSanitizer.
// Each result is compared with the plain decoder of tests/lzs_reference.h.
#include "fuzz_support.h"
#include "memory_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace fuzz;

namespace {

// Expected: what the plain decoder makes of the stream after the length field.
void CheckUnwrap(const Bytes& File, const Bytes& Expected)
{
    TMemoryBuffer buffer{Bytes(File)};
    buffer.Position = 7; // a container's decoded contents start at 0; anything else keeps this
    const bool container = IsLzsContainer(File.data(), static_cast<std::int64_t>(File.size()));
    UnwrapCompressed(buffer);
    if (!container) {
        Check(buffer.Position == 7, "a plain buffer lost its read position");
        Check(buffer.Bytes() == File, "a plain buffer was changed");
        return;
    }
    Check(buffer.Position == 0, "decoded contents do not start at position 0");
    Check(buffer.Size() <= LzsMaxDecodedSize, "decoded contents larger than 1 MiB");
    Check(buffer.Bytes() == Expected, "decoded contents differ from the plain decoder's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size > (std::size_t{1} << 24))
        return 0;
    const Bytes input(Data, Data + Size);
    const Bytes full = LzsReferenceDecode(Data, Size, LzsMaxDecodedSize);
    const bool container = IsLzsContainer(Data, static_cast<std::int64_t>(Size));
    CheckUnwrap(input, container ? LzsReferenceDecode(Data + 4, Size - 4, LzsMaxDecodedSize) : Bytes{});

    // Every container costs a fresh 1 MiB output area, which under the sanitizers is the bulk of
    // a run; a quarter of the inputs (chosen by their size, so that a run repeats) is enough to
    // hold the container path to the decoder, which every input goes through below.
    if (Size % 4 == 0) {
        Bytes wrapped(4 + Size);
        for (int b = 0; b < 4; ++b)
            wrapped[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(Size >> (8 * b));
        if (Size != 0)
            std::memcpy(wrapped.data() + 4, Data, Size);
        CheckUnwrap(wrapped, full);
    }

    // Raw decodes: each output area is a heap block of exactly its capacity, and what fits must
    // be the start of the full decode. The last area fits the full decode exactly.
    const std::int32_t capacities[] = {
        0, 1, 2, 17, 18, 144, 145, 150, 151, 152, 153, Size == 0 ? 3 : static_cast<std::int32_t>(Data[0]) * 13 + 5,
        static_cast<std::int32_t>(full.size()),
    };
    for (const std::int32_t capacity : capacities) {
        const auto area = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity));
        std::int32_t length = -1;
        LzsDecompress(Data, static_cast<std::int32_t>(Size), area.get(), capacity, length);
        const std::size_t fits = std::min(full.size(), static_cast<std::size_t>(capacity));
        Check(length >= 0 && static_cast<std::size_t>(length) == fits, "wrong decoded length at a capacity");
        Check(std::equal(area.get(), area.get() + fits, full.begin()), "decoded bytes differ at a capacity");
    }
    return 0;
}
