// Paths between the engine's byte strings and Qt's text, in the file system's own encoding.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace vellum {

inline QString FromBytes(const std::string& Bytes)
{
    return QFile::decodeName(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
}

inline std::string ToBytes(const QString& Path)
{
    const QByteArray bytes = QFile::encodeName(Path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace vellum
