#include "tool_files.h"

#include "tool_errors.h"

#include "dib.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cctype>

namespace {

QString ToQt(const std::string& Path) { return QFile::decodeName(Path.c_str()); }

std::string FromQt(const QString& Text) { return Text.toLocal8Bit().toStdString(); }

std::size_t NameStart(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string NamePart(const std::string& Path) { return Path.substr(NameStart(Path)); }

std::string ReplaceExtension(const std::string& Path, const std::string& Extension)
{
    const std::size_t dot = Path.find_last_of('.');
    if (dot == std::string::npos || dot < NameStart(Path))
        return Path + Extension;
    return Path.substr(0, dot) + Extension;
}

std::string ExtensionOf(const std::string& Path)
{
    const std::string name = NamePart(Path);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes)
{
    QSaveFile file(ToQt(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw TToolError(Path, "cannot create the file: " + FromQt(file.errorString()));
    if (file.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<qint64>(Bytes.size())) !=
            static_cast<qint64>(Bytes.size()) ||
        !file.commit())
        throw TToolError(Path, "cannot write the file: " + FromQt(file.errorString()));
}

void WriteBmpFile(const std::string& Path, const TDIB& Bitmap)
{
    const TBmpParts parts = Bitmap.BmpParts();
    QSaveFile file(ToQt(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw TToolError(Path, "cannot create the file: " + FromQt(file.errorString()));
    const auto write = [&](const std::uint8_t* Data, std::size_t Size) {
        return file.write(reinterpret_cast<const char*>(Data), static_cast<qint64>(Size)) == static_cast<qint64>(Size);
    };
    // The bitmap holds its rows bottom-up, exactly as the file stores them.
    if (!write(parts.FileHeader.data(), parts.FileHeader.size()) ||
        !write(parts.InfoBlock.data(), parts.InfoBlock.size()) || !write(parts.Rows, parts.RowsSize) ||
        !file.commit())
        throw TToolError(Path, "cannot write the file: " + FromQt(file.errorString()));
}

void WritePngFile(const std::string& Path, const std::function<void(const TPngWriter::TSink&)>& Encode)
{
    QSaveFile file(ToQt(Path));
    if (!file.open(QIODevice::WriteOnly))
        throw TToolError(Path, "cannot create the file: " + FromQt(file.errorString()));
    const TPngWriter::TSink sink = [&](const std::uint8_t* Data, std::size_t Size) {
        return file.write(reinterpret_cast<const char*>(Data), static_cast<qint64>(Size)) == static_cast<qint64>(Size);
    };
    try {
        Encode(sink);
    } catch (const EPngError& e) {
        const std::string reason = file.error() != QFileDevice::NoError ? FromQt(file.errorString()) : e.what();
        file.cancelWriting();
        throw TToolError(Path, "cannot write the image: " + reason);
    }
    if (!file.commit())
        throw TToolError(Path, "cannot write the file: " + FromQt(file.errorString()));
}
