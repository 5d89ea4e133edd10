// Image files written whole or not at all (TOutputFile): a BMP straight from a bitmap's rows, and
// a PNG from an encoder that hands its bytes to the file as it makes them.
#pragma once

#include "output_file.h"
#include "png_writer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TDIB;

// Writes Bitmap to Path as a BMP file, byte for byte TDIB::SaveToMemory, without a copy of the
// file in memory, flushed as Sync says. Throws EOutputFileError naming Path; Path is then as it
// was and no temporary file is left.
void WriteBmpOutput(const std::string& Path, const TDIB& Bitmap, EOutputSync Sync);

// Writes a 32-bit BMP of Width x Height pixels to Path, byte for byte what a TDIB holding them
// saves, without holding the image: Fill(Top, Rows, TopRow, Stride) writes the picture's rows
// Top .. Top + Rows - 1 (each Width * 4 bytes: blue, green, red, 0), row Top at TopRow and each
// next row Stride bytes on (Stride is negative: the band is kept bottom row first). It is asked
// for bands of at most BandRows rows, from the bottom of the picture up. Throws as WriteBmpOutput
// does, and EDibError, before Path is touched, for a size that a BMP cannot record.
using TBmpBandFill = std::function<void(std::int64_t Top, std::int64_t Rows, std::uint8_t* TopRow, std::ptrdiff_t Stride)>;
void WriteBmpBandsOutput(const std::string& Path, std::int64_t Width, std::int64_t Height, std::int64_t BandRows,
                         const TBmpBandFill& Fill, EOutputSync Sync);

// Writes a PNG file to Path in the same way: Encode is called once with the sink that takes the
// file's bytes. An EPngError from Encode becomes EOutputFileError "cannot write the image:
// REASON" naming Path (the system's reason when the file refused the bytes).
void WritePngOutput(const std::string& Path, const std::function<void(const TPngWriter::TSink&)>& Encode,
                    EOutputSync Sync);
