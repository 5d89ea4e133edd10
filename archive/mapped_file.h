// A file mapped read-only into memory, so that an archive of hundreds of megabytes costs only
// the pages that are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMappedFile {
public:
    // Maps FileName. Throws EFileError naming the file and the system's reason when it cannot be
    // opened, is a folder or another file that is not a regular one, or cannot be mapped. An empty file maps to no bytes.
    explicit TMappedFile(const std::string& FileName);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    const std::uint8_t* Data() const { return Data_; }
    std::size_t Size() const { return Size_; }

    // Gives the pages read so far back to the system; the bytes stay where they are and are read
    // again from the file when next touched. Safe while other threads read the mapping: nothing
    // is ever written to it.
    void ReleasePages() const;

private:
    const std::uint8_t* Data_ = nullptr;
    std::size_t Size_ = 0;
    void* Mapping_ = nullptr;          // what to unmap; null when nothing is mapped
    std::vector<std::uint8_t> Copy_;   // the file's bytes where mapping is not available
};
