#include "memory_buffer.h"

#include "errors.h"
#include "lzs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

std::int64_t TMemoryBuffer::Read(void* Dest, std::int64_t Count)
{
    if (Count <= 0 || Position < 0 || Position >= Size())
        return 0;
    const std::int64_t n = std::min(Count, Size() - Position);
    std::memcpy(Dest, Bytes_.data() + Position, static_cast<std::size_t>(n));
    Position += n;
    return n;
}

TMemoryBuffer ReadStream(std::istream& Stream, const std::string& FileName)
{
    const auto fail = [&]() -> EFileError {
        return EFileError(FileErrorText("Error reading file", FileName,
                                        errno != 0 ? std::strerror(errno) : "Read error"));
    };
    errno = 0;
    const std::istream::pos_type start = Stream.tellg();
    if (!Stream || start < 0)
        throw fail();
    Stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = Stream.tellg();
    Stream.seekg(start);
    if (!Stream || end < start)
        throw fail();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - start));
    if (!bytes.empty() &&
        !Stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw fail();
    return TMemoryBuffer(std::move(bytes));
}

TMemoryBuffer ReadFile(const std::string& FileName)
{
    std::error_code ec;
    if (std::filesystem::is_directory(FileName, ec))
        throw EFileError(FileErrorText("Cannot open file", FileName, std::strerror(EISDIR)));
    errno = 0;
    std::ifstream file(FileName, std::ios::binary);
    if (!file)
        throw EFileError(FileErrorText("Cannot open file", FileName,
                                       errno != 0 ? std::strerror(errno) : "Cannot be opened"));
    return ReadStream(file, FileName);
}

bool IsLzsContainer(const std::uint8_t* Data, std::int64_t Size)
{
    if (Size < 4)
        return false;
    const std::uint32_t length = std::uint32_t{Data[0]} | std::uint32_t{Data[1]} << 8 |
                                 std::uint32_t{Data[2]} << 16 | std::uint32_t{Data[3]} << 24;
    return std::int64_t{length} == Size - 4;
}

void UnwrapCompressed(TMemoryBuffer& Buffer)
{
    if (!IsLzsContainer(Buffer.Memory(), Buffer.Size()))
        return;
    std::vector<std::uint8_t> decoded(LzsMaxDecodedSize);
    std::int32_t length = 0;
    // A container's length field is 32 bits, but the decoder takes a signed 32-bit length; a
    // stream that long could never fit the output area anyway.
    const auto streamLength = static_cast<std::int32_t>(
        std::min<std::int64_t>(Buffer.Size() - 4, std::int64_t{INT32_MAX}));
    LzsDecompress(Buffer.Memory() + 4, streamLength, decoded.data(), LzsMaxDecodedSize, length);
    decoded.resize(static_cast<std::size_t>(length));
    decoded.shrink_to_fit();
    Buffer = TMemoryBuffer(std::move(decoded));
}
