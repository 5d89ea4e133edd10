// Errors that the field engine raises. Every text names what failed in words a user can act on.
#pragma once

#include <stdexcept>
#include <string>

// A file that cannot be opened, read, created or written. The text names the file and the
// system's reason.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error of the bitmap class: a row number out of range, or an image too large to hold.
class EDibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot open file "NAME". REASON" and its siblings; Reason is usually std::strerror(errno).
std::string FileErrorText(const char* What, const std::string& FileName, const std::string& Reason);
