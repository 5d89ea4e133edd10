/*
 * Gives the rest of the program a file's bytes as one pointer and size, set once in the
 * constructor and unchanged until destruction. On POSIX systems they point into a private mapping
 * that the destructor unmaps; on Windows they point into a copy held by the object.
 */
#include "mapped_file.h"

#include "errors.h"
#include "memory_buffer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

TMappedFile::TMappedFile(const std::string& FileName)
{
    // With ec the check does not throw: a missing path gives false and is reported by the open
    // below.
    std::error_code ec;
    if (std::filesystem::is_directory(FileName, ec))
        throw EFileError(FileErrorText("Cannot open file", FileName, std::strerror(EISDIR)));
#ifdef _WIN32
    Copy_ = std::move(ReadFile(FileName).Bytes());
    Data_ = Copy_.data();
    Size_ = Copy_.size();
#else
    // Without O_NONBLOCK, opening a named pipe waits for a writer, maybe forever.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EFileError(FileErrorText("Cannot open file", FileName, std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close may overwrite errno. The destructor does not run when a
        // constructor throws, so each failure path closes fd itself.
        const int error = errno;
        ::close(fd);
        throw EFileError(FileErrorText("Error reading file", FileName, std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw EFileError(FileErrorText("Cannot open file", FileName, "Not a regular file (a pipe, a device or a socket)"));
    }
    const auto size = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0);
    // mmap rejects a length of 0, so an empty file keeps Data_ null and Size_ 0.
    if (size > 0) {
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw EFileError(FileErrorText("Error reading file", FileName, std::strerror(error)));
        }
        // The mapping outlives its descriptor, which is closed below.
        Mapping_ = mapping;
        Data_ = static_cast<const std::uint8_t*>(mapping);
        Size_ = size;
    }
    ::close(fd);
#endif
}

TMappedFile::~TMappedFile()
{
#ifndef _WIN32
    if (Mapping_)
        ::munmap(Mapping_, Size_);
#endif
}

void TMappedFile::ReleasePages() const
{
#ifndef _WIN32
    // The mapping is private and never written, so dropping its pages loses nothing.
    if (Mapping_)
        ::madvise(Mapping_, Size_, MADV_DONTNEED);
#endif
}
