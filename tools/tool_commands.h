// The commands of vellum-tool. Each loads what it needs through the field engine, does its work
// and writes its files; the command line is parsed elsewhere. They throw TUsageError for a
// request that makes no sense before any file is read, and TToolError naming the file for work
// that fails.
#pragma once

#include "tool_fields.h"

#include "dib.h"
#include "memory_buffer.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// render: the composed background as the viewer shows it for a filter.
struct TRenderRequest {
    TFieldSource Field;                          // the .mim, or an archive's field
    std::string Output;                          // empty: the field's name with .png, here
    std::vector<std::pair<int, int>> Animations; // animation and frame to show
    bool Background = true;                      // the static tiles
    bool Transparent = false;                    // PNG with alpha: untouched pixels transparent
};
void RunRender(const TRenderRequest& Request);

// texture: the texture sheet, or one 128 x 256 page, through one palette.
struct TTextureRequest {
    TFieldSource Field;
    std::string Output; // empty: NAME_tex.png (NAME_tex_pageNN.png for a page), here
    int Palette = 8;
    std::optional<int> Page;
};
void RunTexture(const TTextureRequest& Request);

// info: the layout, tiles, layers and animations, as text or as one JSON object.
struct TInfoRequest {
    TFieldSource Field;
    bool Json = false;
};
void RunInfo(const TInfoRequest& Request, std::ostream& Out);

// layers: one RGBA PNG per tile group and a layers.json, for editing in an image editor.
struct TLayersRequest {
    TFieldSource Field;
    std::string Folder; // empty: NAME_layers, here
    int Scale = 1;      // 1 .. 8, nearest-neighbour enlargement
};
void RunLayers(const TLayersRequest& Request);

// import: a layer folder's edited images taken back into the texture sheet, written as a new .mim.
// Reports on Out, per group, the texels that conflicted or lay outside the sheet, and the files
// that were missing.
struct TImportRequest {
    TFieldSource Field;
    std::string Folder;
    std::string Output; // empty: NAME.mim, here (never the field's own .mim)
};
void RunImport(const TImportRequest& Request, std::ostream& Out);

// lzs: a whole container written by LzsCompress, or the contents of one.
void RunLzsCompress(const std::string& In, const std::string& Out);
void RunLzsDecompress(const std::string& In, const std::string& Out);

// batch: every field of a folder or of an archive that has a tile list, rendered with the
// default filter.
struct TBatchRequest {
    std::string Folder;         // a folder, or an archive
    std::string OutFolder;      // empty: Folder; for an archive, a folder named after it, here
    std::string Format = "png"; // png or bmp
    bool Textures = false;      // also NAME_tex.FORMAT through palette 8
    int Jobs = 1;               // fields rendered at the same time; 0: one per core
};
// Reports progress and failures on Log (a progress bar when Terminal is true, else a line per
// field). Fields whose outputs would overwrite those of an earlier field (in name order) are not
// rendered and fail, naming that field. No more jobs run than BatchJobLimit allows; when that
// lowers a number of jobs given, a note on Log says so. Returns false when any field failed.
// Throws TToolError naming the folder when the log could not be written (every field's work is
// done then), TUsageError for a bad format or number.
bool RunBatch(const TBatchRequest& Request, std::ostream& Log, bool Terminal);

// The most batch jobs that ever run at once, and the memory one job may hold at its peak: the
// largest file it reads whole, its render, the image converted from it and the mask of a
// transparent one, counted as if all were held at once.
inline constexpr int MaxBatchJobs = 64;
inline constexpr std::uint64_t BatchJobMemory =
    static_cast<std::uint64_t>(MaxFileSize) + 2 * std::uint64_t{TDIB::MaxPixelBytes} + TDIB::MaxPixelBytes / 4;
// Requested jobs lowered to MaxBatchJobs and to what AvailableMemory (bytes; 0: unknown) holds
// at BatchJobMemory each, and to at least 1.
int BatchJobLimit(int Requested, std::uint64_t AvailableMemory);

// list: the fields of an archive, one a line (name, a tab, its path), or a JSON array of
// objects with name, path, language and tile_list. Problems met while listing go to Log.
// Returns false when there were any.
struct TListRequest {
    std::string Archive;
    bool Json = false;
};
bool RunList(const TListRequest& Request, std::ostream& Out, std::ostream& Log);

// extract: the stored files of an archive (all, or those of the fields named) written under
// OutFolder with their inner folders, the drive letter dropped. A path that would leave
// OutFolder, a name that cannot be a file here, an existing file (without Force) or an entry that
// cannot be read is reported on Log and the others go on. Returns false when any was.
struct TExtractRequest {
    std::string Archive;
    std::string OutFolder = ".";
    std::vector<std::string> Fields; // names; empty: every stored file
    std::string Language;            // for the names
    bool Force = false;              // overwrite existing files
};
bool RunExtract(const TExtractRequest& Request, std::ostream& Log);
