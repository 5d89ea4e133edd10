// LZS: the game's byte-oriented LZ77 compression with a 4096-byte window.
//
// A stream is a run of groups: a flag byte, then up to eight items. Flag bit 0 belongs to the
// group's first item. A set bit is a literal byte; a clear bit is a two-byte reference
// (B0, B1): window position W = B0 | (B1 >> 4) << 8, length (B1 & 15) + 3. Output byte m sits at
// window position (m - 18) mod 4096, and window positions before the first output byte read as
// zero. A container is the stream preceded by its length as a little-endian 32-bit number.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Largest decoded contents that a container may yield when a file is loaded (1 MiB).
inline constexpr std::int32_t LzsMaxDecodedSize = 1048576;

// Output area that LzsCompress needs for InputLength bytes: the container of data with no
// repeats is InputLength + ceil(InputLength / 8) + 4 bytes.
constexpr std::int64_t LzsCompressBound(std::int64_t InputLength)
{
    return InputLength + InputLength / 8 + 5;
}

// The encoder's hash of the three bytes at p: a slot of its 4096-entry position table.
constexpr std::uint32_t LzsHash(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    const std::uint32_t x = (std::uint32_t{b0} << 8) ^ (std::uint32_t{b1} << 4) ^ b2;
    return ((x * 40543u) >> 4) & 4095u;
}

// Decodes the LZS stream Input[0 .. InputLength) into Output, which holds OutputCapacity bytes,
// and sets OutputLength to the number of bytes written.
// Never reads past InputLength and never writes past OutputCapacity: decoding stops with what it
// has when the output area is full or when the stream ends inside an item. A reference whose
// source is the very byte it would write (distance 0) writes zeros, as does any part of a copy
// whose source lies before the start of the output. Throws nothing.
void LzsDecompress(const std::uint8_t* Input, std::int32_t InputLength, std::uint8_t* Output,
                   std::int32_t OutputCapacity, std::int32_t& OutputLength) noexcept;

// Writes the whole container (length field, then stream) for Input[0 .. InputLength) into
// Output, which must hold at least LzsCompressBound(InputLength) bytes and must not overlap the
// input, and sets OutputLength to the container's size. Greedy single-probe search (4096-slot
// hash table), copies of at most 16 bytes and at most 4095 bytes back, the last 15 input bytes
// always literals. Allocates nothing; always returns true.
bool LzsCompress(const std::uint8_t* Input, std::int32_t InputLength, std::uint8_t* Output,
                 std::int32_t& OutputLength) noexcept;

// Convenience forms for callers that hold their data in vectors. LzsCompress throws
// std::length_error for inputs of 2 GiB or more, which a container cannot describe.
std::vector<std::uint8_t> LzsCompress(std::span<const std::uint8_t> Input);
std::vector<std::uint8_t> LzsDecompress(std::span<const std::uint8_t> Stream,
                                        std::int32_t Capacity = LzsMaxDecodedSize);
