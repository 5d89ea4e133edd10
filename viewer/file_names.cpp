#include "file_names.h"

#include "field_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vellum {

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t NameStart(const std::string& FileName)
{
    for (std::size_t i = FileName.size(); i > 0; --i)
        if (IsSeparator(FileName[i - 1]))
            return i;
    return 0;
}

bool HasMimExtension(const std::string& Name)
{
    static constexpr char Ext[] = ".mim";
    constexpr std::size_t n = sizeof Ext - 1;
    if (Name.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = Name[Name.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != Ext[i])
            return false;
    }
    return true;
}

} // namespace

std::string PathPart(const std::string& FileName)
{
    return FileName.substr(0, NameStart(FileName));
}

std::string NamePart(const std::string& FileName)
{
    return FileName.substr(NameStart(FileName));
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension)
{
    const std::size_t start = NameStart(FileName);
    const std::size_t dot = FileName.rfind('.');
    const std::size_t end = dot != std::string::npos && dot >= start ? dot : FileName.size();
    return FileName.substr(0, end) + Extension;
}

bool FileExists(const std::string& FileName)
{
    return IsRegularFile(FileName);
}

std::vector<std::string> ListMimFiles(const std::string& Folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(Folder.empty() ? fs::path(".") : fs::path(Folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code statError;
        if (HasMimExtension(name) && it->is_regular_file(statError))
            names.push_back(std::move(name));
    }
    // std::string compares its bytes as unsigned char: a byte-wise order, independent of locale.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vellum
