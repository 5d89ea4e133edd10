#include "field_fixtures.h"
#include "lzs.h"
#include "lzs_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using fixtures::Concat;
using fixtures::Noise;

Bytes Hex(const std::string& Text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < Text.size() + 1; ) {
        while (i < Text.size() && Text[i] == ' ')
            ++i;
        if (i >= Text.size())
            break;
        out.push_back(static_cast<std::uint8_t>(std::stoul(Text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes Repeat(std::uint8_t Value, std::size_t Count) { return Bytes(Count, Value); }

Bytes Decode(const Bytes& Stream, std::int32_t Capacity = LzsMaxDecodedSize)
{
    return LzsDecompress(Stream, Capacity);
}

Bytes Encode(const Bytes& Input) { return LzsCompress(Input); }

// Bytes in which no three consecutive bytes occur twice, so the encoder finds no copy; when
// AvoidSlot is given, no triple after the first hashes to that slot either.
Bytes NoRepeats(std::size_t Count, unsigned Seed, int AvoidSlot = -1)
{
    std::mt19937 rng(Seed);
    std::vector<bool> seen(1 << 24);
    Bytes out;
    while (out.size() < Count) {
        const auto b = static_cast<std::uint8_t>(rng());
        if (out.size() >= 2) {
            const std::size_t key = std::size_t{out[out.size() - 2]} << 16 | std::size_t{out.back()} << 8 | b;
            if (seen[key] ||
                (out.size() >= 3 && static_cast<int>(LzsHash(out[out.size() - 2], out.back(), b)) == AvoidSlot))
                continue;
            seen[key] = true;
        }
        out.push_back(b);
    }
    return out;
}


struct TDecodeCase {
    const char* What;
    Bytes Stream;
    Bytes Output;
};

} // namespace

TEST(LzsDecompress, DecodesTheFormatsItems)
{
    const TDecodeCase cases[] = {
        {"an empty stream", {}, {}},
        // flag FE: literal? no - bit 0 clear: reference 00 00 (W 0, length 3), then literal 41
        {"W = 0 at the start lies 4078 bytes back: zeros", Hex("FE 00 00 41"), Hex("00 00 00 41")},
        // flag FB = 1111 1011: literal, literal, reference EC F1 (W 0xFEC, length 4)
        {"a copy starting 2 bytes before the output", Hex("FB 78 79 EC F1"), Hex("78 79 00 00 78 79")},
        // literal 61, then reference EE FF: W 0xFEE = one byte back, length 18
        {"distance 1 with length 18", Hex("FD 61 EE FF"), Repeat(0x61, 19)},
        {"distance 2 with length 5", Hex("FB 61 62 EE F2"), Hex("61 62 61 62 61 62 61")},
        {"a last group of one item", Hex("FF 61 62 63 64 65 66 67 68 01 69"),
         Hex("61 62 63 64 65 66 67 68 69")},
        // the stream ends after a flag byte, or inside a reference: what was decoded stays
        {"ends on a flag byte", Hex("FF 61 62 63 64 65 66 67 68 00"), Hex("61 62 63 64 65 66 67 68")},
        {"ends inside a reference", Hex("FD 61 EE"), Hex("61")},
        // W = (n - 18) mod 4096 names the byte about to be written (distance 0): zeros
        {"distance 0 writes zeros", Hex("FD 61 EF F0"), Hex("61 00 00 00")},
    };
    for (const TDecodeCase& c : cases)
        EXPECT_EQ(Decode(c.Stream), c.Output) << c.What;
}

TEST(LzsDecompress, NeverWritesPastItsCapacity)
{
    // A literal, then references of distance 1 and length 18 (EE FF): far more output than the
    // area holds.
    Bytes stream = Hex("01 61");
    for (int i = 0; i < 7; ++i)
        stream.insert(stream.end(), {0xEE, 0xFF});
    for (int g = 0; g < 100; ++g) {
        stream.push_back(0x00);
        for (int i = 0; i < 8; ++i)
            stream.insert(stream.end(), {0xEE, 0xFF});
    }
    for (std::int32_t capacity : {0, 1, 5, 19, 20, 144, 1000}) {
        Bytes area(static_cast<std::size_t>(capacity) + 8, 0xCC);
        std::int32_t length = -1;
        LzsDecompress(stream.data(), static_cast<std::int32_t>(stream.size()), area.data(), capacity, length);
        EXPECT_EQ(length, capacity);
        for (std::size_t i = static_cast<std::size_t>(capacity); i < area.size(); ++i)
            ASSERT_EQ(area[i], 0xCC) << "byte " << i << " written past a capacity of " << capacity;
        EXPECT_EQ(Bytes(area.begin(), area.begin() + capacity), Repeat(0x61, static_cast<std::size_t>(capacity)));
    }
}

TEST(LzsDecompress, NeverReadsPastItsInput)
{
    // The decoder gets exactly the stream's bytes in a vector of that size; the sanitizer
    // build catches any read past them. Every prefix of a real stream is a stream that ends
    // somewhere inside a group or an item.
    const Bytes input = Concat({Noise(300, 1, 4), Repeat(7, 40), Noise(200, 2)});
    const Bytes container = Encode(input);
    const Bytes stream(container.begin() + 4, container.end());
    for (std::size_t n = 0; n <= stream.size(); ++n) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
        const Bytes out = Decode(prefix);
        ASSERT_LE(out.size(), input.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << "prefix " << n;
    }
}

// A stream of Groups groups of random items whose references pick their distance from Kinds:
// 'b' before the start of the output, '0' distance 0, 's' 1 to 7 (the output repeats a short
// pattern), 'm' 8 to 17, 'f' 18 to 4095; lengths 3 to 18.
Bytes ItemStream(int Groups, const std::string& Kinds, unsigned Seed)
{
    std::mt19937 rng(Seed);
    const auto any = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
    Bytes stream;
    std::int64_t n = 0; // output bytes so far
    for (int g = 0; g < Groups; ++g) {
        const auto flags = static_cast<std::uint8_t>(any(0, 255));
        stream.push_back(flags);
        for (int k = 0; k < 8; ++k) {
            if (flags >> k & 1) {
                stream.push_back(static_cast<std::uint8_t>(any(0, 255)));
                ++n;
                continue;
            }
            const char kind = Kinds[static_cast<std::size_t>(any(0, static_cast<int>(Kinds.size()) - 1))];
            std::int64_t d = kind == '0' ? 0 : kind == 's' ? any(1, 7) : kind == 'm' ? any(8, 17) : any(18, 4095);
            if (kind == 'b' || (d > n && kind != '0'))
                d = n + any(1, 40); // reaches before the first output byte
            d = std::min<std::int64_t>(d, 4095);
            const int length = any(3, 18);
            const auto w = static_cast<std::uint32_t>(n - d - 18) & 4095u;
            stream.push_back(static_cast<std::uint8_t>(w & 255u));
            stream.push_back(static_cast<std::uint8_t>((w >> 8) << 4 | static_cast<unsigned>(length - 3)));
            n += length;
        }
    }
    return stream;
}

TEST(LzsDecompress, MatchesThePlainDecoderOnEveryKindOfStream)
{
    // Texture-like data of short periods and runs, as the encoder stores it.
    const Bytes textureLike = Encode(Concat({Repeat(0, 3000), Noise(2000, 21, 3), Repeat(9, 17),
                                             Noise(3000, 22, 16), Noise(500, 23)}));
    const struct {
        const char* What;
        Bytes Stream;
    } cases[] = {
        {"short distances only", ItemStream(400, "s", 1)},
        {"distances of 8 to 17", ItemStream(400, "m", 2)},
        {"far distances", ItemStream(400, "f", 3)},
        {"every kind mixed", ItemStream(800, "bs0mff", 4)},
        {"references before the start", ItemStream(60, "bbs", 5)},
        {"the encoder's output", Bytes(textureLike.begin() + 4, textureLike.end())},
        {"random bytes", Noise(6000, 6)},
    };
    for (const auto& c : cases) {
        const Bytes full = LzsReferenceDecode(c.Stream.data(), c.Stream.size(), LzsMaxDecodedSize);
        ASSERT_GT(full.size(), 1000u) << c.What;
        // Capacities around the point where the decoder leaves its unchecked loop; each output
        // area is exactly that large, so that the sanitizer build sees any write past it.
        const std::size_t capacities[] = {0, 1, 18, 149, 150, 151, 152, 153, 1000, full.size() - 1, full.size(),
                                          full.size() + 200};
        for (const std::size_t capacity : capacities) {
            Bytes area(capacity);
            std::int32_t length = -1;
            LzsDecompress(c.Stream.data(), static_cast<std::int32_t>(c.Stream.size()), area.data(),
                          static_cast<std::int32_t>(capacity), length);
            const std::size_t expected = std::min(capacity, full.size());
            ASSERT_EQ(static_cast<std::size_t>(length), expected) << c.What << ", capacity " << capacity;
            ASSERT_TRUE(std::equal(area.begin(), area.begin() + length, full.begin()))
                << c.What << ", capacity " << capacity;
        }
        // Streams cut anywhere: each prefix is in a vector of its own size.
        for (std::size_t cut = 0; cut < c.Stream.size(); cut += 1 + cut / 16) {
            const Bytes prefix(c.Stream.begin(), c.Stream.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_EQ(Decode(prefix), LzsReferenceDecode(prefix.data(), prefix.size(), LzsMaxDecodedSize))
                << c.What << ", cut after " << cut << " bytes";
        }
    }
}

struct TEncodeCase {
    const char* What;
    Bytes Input;
    Bytes Container;
};

TEST(LzsCompress, WritesTheExpectedContainers)
{
    const TEncodeCase cases[] = {
        {"empty", {}, Hex("00 00 00 00")},
        {"literals only, trailing flag bits 1", Hex("61 62 63"), Hex("04 00 00 00 FF 61 62 63")},
        {"15 bytes: never a copy", Repeat(7, 15),
         Concat({Hex("11 00 00 00 FF"), Repeat(7, 8), Hex("FF"), Repeat(7, 7)})},
        {"16 bytes: two full groups, no empty third flag byte", Repeat(7, 16),
         Concat({Hex("12 00 00 00 FF"), Repeat(7, 8), Hex("FF"), Repeat(7, 8)})},
        {"17 bytes: a literal and a 16-byte copy one back", Repeat(7, 17), Hex("04 00 00 00 FD 07 EE FD")},
        {"20 bytes: then three literals", Repeat(0x61, 20), Hex("07 00 00 00 FD 61 EE FD 61 61 61")},
    };
    for (const TEncodeCase& c : cases)
        EXPECT_EQ(Encode(c.Input), c.Container) << c.What;
}

TEST(LzsCompress, HashesAsTheFormatsEncoderDoes)
{
    EXPECT_EQ(LzsHash(0x00, 0x00, 0x00), 0u);
    EXPECT_EQ(LzsHash(0x61, 0x61, 0x61), 526u);
    EXPECT_EQ(LzsHash(0x61, 0x62, 0x63), 2749u);
    EXPECT_EQ(LzsHash(0xFF, 0xFF, 0xFF), 1401u);
}

TEST(LzsCompress, ReachesExactly4095BytesBack)
{
    // The first three bytes occur again D bytes later; nothing in between repeats or takes
    // their slot of the position table, and 16 bytes follow so the encoder looks for a copy.
    Bytes head = NoRepeats(3, 11);
    const int slot = static_cast<int>(LzsHash(head[0], head[1], head[2]));
    for (int distance : {4095, 4096}) {
        // The same seed starts with the same three bytes.
        Bytes input = NoRepeats(static_cast<std::size_t>(distance) + 40, 11, slot);
        std::copy(input.begin(), input.begin() + 3, input.begin() + distance);
        const Bytes container = Encode(input);
        EXPECT_EQ(Decode(Bytes(container.begin() + 4, container.end())), input);
        const std::size_t literalsOnly = input.size() + (input.size() + 7) / 8 + 4;
        if (distance == 4095)
            EXPECT_LT(container.size(), literalsOnly) << "the copy 4095 back must be used";
        else
            EXPECT_EQ(container.size(), literalsOnly) << "a copy 4096 back must not be used";
    }
}

TEST(LzsCompress, DataWithoutRepeatsGrowsByOneFlagByteInEight)
{
    for (std::size_t n : {1u, 8u, 9u, 127u, 128u, 1000u}) {
        const Bytes input = NoRepeats(n, static_cast<unsigned>(n));
        EXPECT_EQ(Encode(input).size(), n + (n + 7) / 8 + 4) << n;
    }
}

TEST(LzsCompress, RoundTripsThroughTheDecoder)
{
    const Bytes inputs[] = {
        Noise(1, 3), Noise(127, 4), Noise(128, 5), Noise(129, 6), Noise(5000, 7, 3),
        Noise(70000, 8, 16), Repeat(0, 10000),
        Concat({Noise(4096, 9, 2), Noise(4096, 9, 2), Noise(333, 10)}),
    };
    for (const Bytes& input : inputs) {
        const Bytes container = Encode(input);
        const std::uint32_t length = container[0] | container[1] << 8 | container[2] << 16 |
                                     static_cast<std::uint32_t>(container[3]) << 24;
        ASSERT_EQ(length, container.size() - 4);
        ASSERT_LE(container.size(), static_cast<std::size_t>(LzsCompressBound(std::int64_t(input.size()))));
        EXPECT_EQ(Decode(Bytes(container.begin() + 4, container.end())), input) << input.size();
    }
}

TEST(LzsCompress, StaysInsideTheBoundForEveryLength)
{
    // The encoder may use the whole area but never more; a guard after it must survive.
    for (std::int32_t n = 0; n < 300; ++n) {
        const Bytes input = Noise(static_cast<std::size_t>(n), static_cast<unsigned>(n), n % 3 == 0 ? 2 : 256);
        Bytes area(static_cast<std::size_t>(LzsCompressBound(n)) + 4, 0xCC);
        std::int32_t length = 0;
        ASSERT_TRUE(LzsCompress(input.data(), n, area.data(), length));
        for (std::size_t i = static_cast<std::size_t>(LzsCompressBound(n)); i < area.size(); ++i)
            ASSERT_EQ(area[i], 0xCC) << n;
    }
}
