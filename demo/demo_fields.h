// The project's demo field backgrounds, made from code: three places drawn procedurally and
// stored in the game's file formats, for the run command, the tool's and the viewer's tests, the
// benchmarks and the fuzzers' seed corpora.
//
//   demo1_study    480 x 320, 24-palette .mim (LZS-wrapped) + .map: a study with a window onto
//                  an evening sky, a flickering lamp (animation 0, 4 frames, add), a swaying
//                  sheer curtain (animation 1, 3 frames, average), sunlight on the floor
//                  (average), shadows (subtract) and furniture in front (nearer layers).
//   demo2_harbour  512 x 352, 16-palette .mim + .dat field archive: a harbour at night, water in
//                  4 frames (animation 0), moonlight glittering on it (animation 1, add), mist
//                  (average), lantern light (add, types 1 and 3), shadows, crates in front.
//   demo3_plaza    1024 x 768, 24-palette .mim + LZS-wrapped .map, about 5500 tiles of both
//                  texel sizes and every blend type: a town square at sunset with a fountain
//                  (animation 0), street lamps (animation 1), flags (animation 2).
//
// The files are deterministic: every call returns the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDemoFile {
    std::string Name; // file name without a folder, e.g. "demo1_study.mim"
    std::vector<std::uint8_t> Bytes;
};

// Name of the demo field that sorts first (the one the run command opens).
inline constexpr const char* FirstDemoField = "demo1_study.mim";

// Every file of every demo field, in name order.
std::vector<TDemoFile> MakeDemoFields();

// The files of the largest demo field only (demo3_plaza.mim and demo3_plaza.map), for
// benchmarks.
std::vector<TDemoFile> MakeLargeDemoField();

// Writes MakeDemoFields() into Folder, creating it if needed and replacing files of the same
// names. Throws EFileError naming the file and the system's reason when a file cannot be written.
void WriteDemoFields(const std::string& Folder);

// Writes Files into Folder in the same way.
void WriteDemoFiles(const std::string& Folder, const std::vector<TDemoFile>& Files);
