// Writes archives of the game's kinds from files in memory: .fs/.fi/.fl sets (entries stored,
// LZS or LZ4), sets nested inside sets, and the .zzz that wraps them. For the demo archives,
// the archive reader's tests, its benchmarks and its fuzzers' seeds; the viewer never writes
// archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How an entry's bytes are kept in the .fs: the number is the .fi record's compression field.
enum class EPacking : std::uint32_t {
    Stored = 0, // the bytes as they are
    Lzs = 1,    // u32 stream length, then an LZS stream
    Lz4 = 2,    // u32 length L, "4ZL_", u32 unpacked size, then an LZ4 block of L - 8 bytes
};

struct TPackedFile {
    std::string Path; // as the .fl lists it, e.g. "C:\ff8\Data\eng\FIELD\mapdata\de\x\x.mim"
    std::vector<std::uint8_t> Bytes;
    EPacking Packing = EPacking::Stored;
};

// The three files of a set: the entries' bytes, 12-byte records (unpacked size, offset,
// compression), and the paths, one a line ending in CR LF.
struct TArchiveSet {
    std::vector<std::uint8_t> Fs, Fi, Fl;
};

// Packs Files in their order. Throws std::length_error when the .fs would pass 4 GiB.
TArchiveSet PackArchiveSet(const std::vector<TPackedFile>& Files);

// Appends Set to Files as the three entries FsPath and FsPath with .fi and .fl instead of .fs,
// the .fs packed as FsPacking and the tables as TablePacking.
void AddNestedSet(std::vector<TPackedFile>& Files, const std::string& FsPath, const TArchiveSet& Set,
                  EPacking FsPacking, EPacking TablePacking);

// A .zzz of Files (name and bytes, stored): u32 count, then per entry u32 name length, the
// name, u64 offset, u32 size; the files' bytes follow the table.
std::vector<std::uint8_t> PackZzz(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& Files);

// The bytes of one entry as Packing keeps them in a .fs.
std::vector<std::uint8_t> PackEntry(const std::vector<std::uint8_t>& Bytes, EPacking Packing);

struct TDemoFile;

// The demo fields packed as the PC release keeps them, and as the remastered release does:
//   field.fs/.fi/.fl  one nested set per field, "C:\ff8\Data\eng\FIELD\mapdata\de\NAME.fs" (with
//                     .fi and .fl), holding "...\de\NAME\NAME.mim", its tile list and its
//                     scene (NAME.inf, and NAME.ca and NAME.id beside a .map; see demo_scenes.h);
//                     stored and LZS entries at both levels, demo2_harbour's .fs itself
//                     LZS-packed; plus a stored "...\FIELD\mapdata\maplist" at the top naming
//                     every demo field in number order (also in the French set).
//   main.zzz          "lang-en/field.fs|fi|fl" (that set again, demo1_study's files LZ4-packed)
//                     and "lang-fr/field.fs|fi|fl" holding demo1_study under "Data\fre".
// Deterministic, like the demo fields.
std::vector<TDemoFile> MakeDemoArchives();
