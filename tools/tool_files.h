// File names and files for vellum-tool: names of outputs, and writing an output file so that a
// failed write leaves no half-written file behind (output_file.h). Which files are fields, and where a field's
// tile list lies, the engine decides (field_files.h), for the viewer and the tool alike.
#pragma once

#include "image_files.h"
#include "output_file.h"
#include "png_writer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class TDIB;

// The name part of a path: everything after its last '/'.
std::string NamePart(const std::string& Path);

// Path with the extension of its name part replaced by Extension (which starts with a dot, or is
// empty to remove it): the part of the name from its last dot is replaced; a name without a dot
// gets Extension appended.
std::string ReplaceExtension(const std::string& Path, const std::string& Extension);

// The extension of the name part, lower-cased and without its dot; empty when there is none.
std::string ExtensionOf(const std::string& Path);

// Writes Bytes to Path through a temporary file that replaces Path only once everything is
// written (TOutputFile), flushed to the disk before that with EOutputSync::PerFile. Throws
// TToolError naming Path and the system's reason; Path is then as it was and no temporary file
// is left.
void WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Bytes, EOutputSync Sync);

// Writes Bitmap as a BMP file in the same way, byte for byte TDIB::SaveToMemory, straight from
// the bitmap's rows without a copy of the file in memory.
void WriteBmpFile(const std::string& Path, const TDIB& Bitmap, EOutputSync Sync);

// Writes a 32-bit BMP in the same way, a band of rows at a time (WriteBmpBandsOutput), so that the
// picture is never held whole.
void WriteBmpBandsFile(const std::string& Path, std::int64_t Width, std::int64_t Height, std::int64_t BandRows,
                       const TBmpBandFill& Fill, EOutputSync Sync);

// Writes a PNG file in the same way: Encode is called once with the sink that takes the file's
// bytes and hands them to the file as they come. An EPngError from Encode becomes a TToolError.
void WritePngFile(const std::string& Path, const std::function<void(const TPngWriter::TSink&)>& Encode,
                  EOutputSync Sync);

// Flushes what was written with EOutputSync::Later to Folder's file system to the disk
// (SyncFolder), once a command has written all its files. Throws TToolError naming Folder when
// the system reports that written data could not be stored.
void SyncOutputs(const std::string& Folder);
