// File names and files for vellum-tool: names of outputs, and writing an output file so that a
// failed write leaves no half-written file behind. Which files are fields, and where a field's
// tile list lies, the engine decides (field_files.h), for the viewer and the tool alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class QImage;

// The name part of a path: everything after its last '/'.
std::string NamePart(const std::string& Path);

// Path with the extension of its name part replaced by Extension (which starts with a dot, or is
// empty to remove it): the part of the name from its last dot is replaced; a name without a dot
// gets Extension appended.
std::string ReplaceExtension(const std::string& Path, const std::string& Extension);

// The extension of the name part, lower-cased and without its dot; empty when there is none.
std::string ExtensionOf(const std::string& Path);

// Writes Bytes to Path through a temporary file that replaces Path only once everything is
// written. Throws TToolError naming Path and the system's reason.
void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes);

// Writes Image as a PNG file in the same way.
void WritePng(const std::string& Path, const QImage& Image);
