// Memory buffers that the loaders read files into, and the check that replaces an LZS
// container by its decoded contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// A block of bytes with a read position. Reads never go past the end: they deliver what is there.
class TMemoryBuffer {
public:
    TMemoryBuffer() = default;
    explicit TMemoryBuffer(std::vector<std::uint8_t> Bytes) : Bytes_(std::move(Bytes)) {}

    std::int64_t Size() const { return static_cast<std::int64_t>(Bytes_.size()); }
    const std::uint8_t* Memory() const { return Bytes_.data(); }
    std::uint8_t* Memory() { return Bytes_.data(); }
    std::vector<std::uint8_t>& Bytes() { return Bytes_; }

    // The read position may be set anywhere, also before the start or past the end; reads from
    // there deliver nothing.
    std::int64_t Position = 0;

    // Copies up to Count bytes from the read position to Dest and moves the position past them.
    // Returns the number copied: fewer than Count at the end of the data, 0 outside it.
    std::int64_t Read(void* Dest, std::int64_t Count);

private:
    std::vector<std::uint8_t> Bytes_;
};

// Reads Stream from its current position to its end into a new buffer (read position 0).
// Throws EFileError naming FileName when the stream cannot be read.
TMemoryBuffer ReadStream(std::istream& Stream, const std::string& FileName);

// Opens FileName read-only and reads all of it. Throws EFileError naming the file and the
// system's reason when it cannot be opened or read (a folder cannot be opened as a file).
TMemoryBuffer ReadFile(const std::string& FileName);

// A buffer counts as an LZS container exactly when it holds at least 4 bytes and its first four,
// read as a little-endian length, equal its size minus 4. A container is replaced by its decoded
// contents (at most LzsMaxDecodedSize bytes; a longer stream is cut there) with read position 0;
// any other buffer is left exactly as it is, read position included. If memory runs out,
// std::bad_alloc propagates and the buffer is unchanged.
void UnwrapCompressed(TMemoryBuffer& Buffer);

// True when Data is an LZS container by the rule above.
bool IsLzsContainer(const std::uint8_t* Data, std::int64_t Size);
