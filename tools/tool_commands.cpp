#include "tool_commands.h"

#include "field_background.h"
#include "field_files.h"
#include "lzs.h"
#include "tool_errors.h"
#include "tool_files.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr int DefaultPalette = 8; // the palette the viewer previews after every load

// "WHAT 0 to N - 1", or "no WHAT" when Count is 0: the numbers a field has.
std::string Range(const std::string& What, int Count)
{
    return Count > 0 ? What + " 0 to " + std::to_string(Count - 1) : "no " + What;
}

// Runs Work; an error of the engine becomes a TToolError naming File, and running out of memory
// one that says what was being done (Doing: "loading the tile list").
template <class F>
void OnFile(const std::string& File, const char* Doing, F&& Work)
{
    try {
        Work();
    } catch (const TToolError&) {
        throw;
    } catch (const TUsageError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw TToolError(File, std::string("Out of memory while ") + Doing);
    } catch (const std::exception& e) {
        throw TToolError(File, e.what());
    }
}

std::unique_ptr<TVellum> LoadMimOnly(const std::string& Mim)
{
    if (!IsRegularFile(Mim))
        throw TToolError(Mim, "File not found!");
    auto field = std::make_unique<TVellum>();
    OnFile(Mim, "loading the textures and palettes", [&] { field->LoadMim(Mim); });
    return field;
}

// Loads a .mim and its tile list as the viewer opens a pair: both files are looked for before
// anything is loaded, the .map before the .dat, the exact name before one in other letters.
std::unique_ptr<TVellum> LoadPair(const std::string& Mim)
{
    if (!IsRegularFile(Mim))
        throw TToolError(Mim, "File not found!");
    const std::optional<std::string> tileList = FindTileList(Mim);
    if (!tileList)
        throw TToolError(Mim, "Map file (.dat or .map) not found!");
    auto field = std::make_unique<TVellum>();
    OnFile(Mim, "loading the textures and palettes", [&] { field->LoadMim(Mim); });
    OnFile(*tileList, "loading the tile list", [&] { field->LoadMap(*tileList); });
    return field;
}

// The image format named by an output file's extension.
std::string ImageFormat(const std::string& Output)
{
    const std::string format = ExtensionOf(Output);
    if (format != "png" && format != "bmp")
        throw TUsageError("cannot tell the image format of '" + Output + "': name it .png or .bmp");
    return format;
}

// A file name in the current folder made from the field's name.
std::string LocalName(const std::string& Field, const std::string& Suffix)
{
    return ReplaceExtension(NamePart(Field), "") + Suffix;
}

struct TFilter {
    TAnimSet Visible;
    std::vector<std::uint8_t> Frames; // one per animation id below AnimCount
};

// The filter the viewer builds: the static tiles, plus each chosen animation in its frame. As in
// the viewer, every id below AnimCount can be chosen in frame 0, also one that no tile uses (it
// has no frames, and nothing of it is drawn).
TFilter MakeFilter(const TVellum& Field, bool Background, const std::vector<std::pair<int, int>>& Animations,
                   const std::string& File)
{
    TFilter filter;
    filter.Frames.assign(static_cast<std::size_t>(std::max(Field.AnimCount, 0)), 0);
    if (Background)
        filter.Visible.set(StaticAnimId);
    for (const auto& [anim, frame] : Animations) {
        if (anim >= Field.AnimCount)
            throw TToolError(File, "there is no animation " + std::to_string(anim) + " (the field has " +
                                       Range("animations", Field.AnimCount) + ")");
        const int frames = Field.FrameCount(anim);
        if (frame >= std::max(frames, 1))
            throw TToolError(File, "animation " + std::to_string(anim) + " has no frame " + std::to_string(frame) +
                                       " (it has " + Range("frames", frames) + ")");
        filter.Visible.set(static_cast<std::size_t>(anim));
        filter.Frames[static_cast<std::size_t>(anim)] = static_cast<std::uint8_t>(frame);
    }
    return filter;
}

// The composed background as an RGB image, or as RGBA with every pixel outside Mask transparent.
QImage BackgroundImage(const TDIB& Render, const std::vector<std::uint8_t>* Mask)
{
    const int width = Render.Width(), height = Render.Height();
    QImage image(width, height, Mask ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = Render.ScanLine(y); // blue, green, red, 0
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, src += 4) {
            const bool drawn = !Mask || (*Mask)[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                static_cast<std::size_t>(x)] != 0;
            dst[x] = drawn ? qRgb(src[2], src[1], src[0]) : qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

// Columns X0 .. X0 + Width - 1 of an 8-bit bitmap as an indexed image through Palette.
QImage IndexedImage(const TDIB& Sheet, int X0, int Width, const TColorTable& Palette)
{
    QImage image(Width, Sheet.Height(), QImage::Format_Indexed8);
    if (image.isNull())
        throw std::bad_alloc();
    QList<QRgb> colours;
    for (const TRGBQuad& c : Palette)
        colours.append(qRgb(c.Red, c.Green, c.Blue));
    image.setColorTable(colours);
    for (int y = 0; y < Sheet.Height(); ++y)
        std::memcpy(image.scanLine(y), Sheet.ScanLine(y) + X0, static_cast<std::size_t>(Width));
    return image;
}

void WriteBackground(const TVellum& Field, const TFilter& Filter, bool Transparent, const std::string& Output,
                     const std::string& Format)
{
    if (Format == "bmp") {
        const std::vector<std::uint8_t> bytes = Field.RenderDib.SaveToMemory();
        WriteFileBytes(Output, bytes);
        return;
    }
    std::vector<std::uint8_t> mask;
    if (Transparent)
        Field.RenderCoverage(Filter.Visible, Filter.Frames, mask);
    WritePng(Output, BackgroundImage(Field.RenderDib, Transparent ? &mask : nullptr));
}

// Writes the texture sheet (or one page of it) through Palette: as BMP exactly as the viewer's
// "Save Texture.." writes the sheet, or as an indexed PNG.
void WriteSheet(TVellum& Field, int Palette, std::optional<int> Page, const std::string& Output,
                const std::string& Format)
{
    const TColorTable& colours = Field.Palettes[static_cast<std::size_t>(Palette)];
    if (Format == "png") {
        const int x0 = Page ? *Page * PageWidth : 0;
        const int width = Page ? PageWidth : Field.TextureDib.Width();
        WritePng(Output, IndexedImage(Field.TextureDib, x0, width, colours));
        return;
    }
    if (!Page) {
        Field.TextureDib.ColorTable = colours;
        Field.TextureDib.UpdatePalette();
        WriteFileBytes(Output, Field.TextureDib.SaveToMemory());
        return;
    }
    TDIB page;
    page.SetBitCount(8);
    page.SetSize(PageWidth, SheetRows);
    for (int y = 0; y < SheetRows; ++y)
        std::memcpy(page.ScanLine(y), Field.TextureDib.ScanLine(y) + *Page * PageWidth, PageWidth);
    page.ColorTable = colours;
    page.UpdatePalette();
    WriteFileBytes(Output, page.SaveToMemory());
}

} // namespace

void RunRender(const TRenderRequest& Request)
{
    const std::string output = Request.Output.empty() ? LocalName(Request.Field, ".png") : Request.Output;
    const std::string format = ImageFormat(output);
    if (Request.Transparent && format != "png")
        throw TUsageError("--transparent needs a .png output");
    for (std::size_t i = 0; i < Request.Animations.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (Request.Animations[i].first == Request.Animations[j].first &&
                Request.Animations[i].second != Request.Animations[j].second)
                throw TUsageError("animation " + std::to_string(Request.Animations[i].first) +
                                  " is shown in two frames");

    std::unique_ptr<TVellum> field = LoadPair(Request.Field);
    const TFilter filter = MakeFilter(*field, Request.Background, Request.Animations, Request.Field);
    OnFile(Request.Field, "composing the background", [&] { field->Render(filter.Visible, filter.Frames); });
    OnFile(output, "writing the image", [&] { WriteBackground(*field, filter, Request.Transparent, output, format); });
}

void RunTexture(const TTextureRequest& Request)
{
    const std::string output =
        !Request.Output.empty() ? Request.Output
        : Request.Page ? LocalName(Request.Field, "_tex_page" + std::string(*Request.Page < 10 ? "0" : "") +
                                                      std::to_string(*Request.Page) + ".png")
                       : LocalName(Request.Field, "_tex.png");
    const std::string format = ImageFormat(output);
    if (Request.Palette < 0 || (Request.Page && *Request.Page < 0))
        throw TUsageError("palettes and pages are counted from 0");

    std::unique_ptr<TVellum> field = LoadMimOnly(Request.Field);
    if (Request.Palette >= field->PaletteCount)
        throw TToolError(Request.Field, "there is no palette " + std::to_string(Request.Palette) + " (the file has " +
                                            Range("palettes", field->PaletteCount) + ")");
    if (Request.Page && *Request.Page >= field->TextureCount())
        throw TToolError(Request.Field, "there is no texture page " + std::to_string(*Request.Page) +
                                            " (the file has " + Range("pages", field->TextureCount()) + ")");
    OnFile(output, "writing the texture sheet", [&] { WriteSheet(*field, Request.Palette, Request.Page, output, format); });
}

void RunInfo(const TInfoRequest& Request, std::ostream& Out)
{
    const std::unique_ptr<TVellum> field = LoadPair(Request.Field);
    const TVellum& f = *field;
    if (Request.Json) {
        QJsonArray layers, frames;
        for (const TLayer& layer : f.Layers)
            layers.append(QJsonObject{{"depth", static_cast<double>(layer.Depth)},
                                      {"tiles", static_cast<qint64>(layer.TileRefs.size())}});
        for (int a = 0; a < f.AnimCount; ++a)
            frames.append(f.FrameCount(a));
        const QJsonObject info{{"mim_type", f.MimType},         {"palette_count", f.PaletteCount},
                               {"texture_count", f.TextureCount()}, {"tile_count", f.TileCount},
                               {"map_width", f.MapWidth},       {"map_height", f.MapHeight},
                               {"offset_x", f.OffsetX},         {"offset_y", f.OffsetY},
                               {"layers", layers},              {"anim_count", f.AnimCount},
                               {"frame_counts", frames}};
        Out << QJsonDocument(info).toJson(QJsonDocument::Indented).toStdString();
        return;
    }
    std::ostringstream text;
    text << std::setprecision(12);
    text << NamePart(Request.Field) << '\n'
         << "layout:     MimType " << f.MimType << ", " << f.PaletteCount << " palettes, " << f.TextureCount()
         << " texture pages\n"
         << "tiles:      " << f.TileCount << '\n'
         << "size:       " << f.MapWidth << " x " << f.MapHeight << '\n'
         << "offset:     " << f.OffsetX << ", " << f.OffsetY << '\n'
         << "layers:     " << f.Layers.size() << '\n';
    for (const TLayer& layer : f.Layers)
        text << "  depth " << layer.Depth << " (Z " << static_cast<long>(layer.Depth * 4096.0f) << "): "
             << layer.TileRefs.size() << " tiles\n";
    text << "animations: " << f.AnimCount << '\n';
    for (int a = 0; a < f.AnimCount; ++a)
        text << "  animation " << a << ": " << f.FrameCount(a) << " frames\n";
    Out << text.str();
}

namespace {

std::vector<std::uint8_t> ReadWholeFile(const std::string& Path)
{
    if (!IsRegularFile(Path))
        throw TToolError(Path, "File not found!");
    std::vector<std::uint8_t> bytes;
    OnFile(Path, "reading the file", [&] { bytes = std::move(ReadFile(Path).Bytes()); });
    return bytes;
}

} // namespace

void RunLzsCompress(const std::string& In, const std::string& Out)
{
    const std::vector<std::uint8_t> data = ReadWholeFile(In);
    std::vector<std::uint8_t> container;
    OnFile(In, "compressing the file", [&] {
        try {
            container = LzsCompress(data);
        } catch (const std::length_error&) {
            throw TToolError(In, "too large for an LZS container (2 GiB at most)");
        }
    });
    WriteFileBytes(Out, container);
}

void RunLzsDecompress(const std::string& In, const std::string& Out)
{
    const std::vector<std::uint8_t> data = ReadWholeFile(In);
    if (!IsLzsContainer(data.data(), static_cast<std::int64_t>(data.size())))
        throw TToolError(In, "not an LZS container");
    const std::span<const std::uint8_t> stream(data.data() + 4, data.size() - 4);
    // The whole stream is decoded, not cut at the 1 MiB that a field file may hold: the decoder
    // stops when its area is full, so the area grows until the stream ends inside it.
    constexpr std::int64_t Limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t capacity = std::min<std::int64_t>(
        Limit, std::max<std::int64_t>(LzsMaxDecodedSize, 4 * static_cast<std::int64_t>(stream.size())));
    std::vector<std::uint8_t> decoded;
    for (;;) {
        OnFile(In, "decoding the container", [&] { decoded = LzsDecompress(stream, static_cast<std::int32_t>(capacity)); });
        if (static_cast<std::int64_t>(decoded.size()) < capacity)
            break;
        if (capacity == Limit)
            throw TToolError(In, "the decoded contents exceed 2 GiB");
        capacity = std::min(Limit, 2 * capacity);
    }
    WriteFileBytes(Out, decoded);
}

namespace {

struct TBatchResult {
    bool Done = false;
    std::vector<std::string> Written;
    std::string FailedFile; // empty on success
    std::string Reason;
};

// The files that a batch writes for the field Mim: its image, then its texture sheet.
std::vector<std::string> BatchOutputs(const std::string& Mim, const std::string& OutFolder, const TBatchRequest& Request)
{
    const std::string base = (std::filesystem::path(OutFolder) / ReplaceExtension(NamePart(Mim), "")).string();
    std::vector<std::string> outputs{base + "." + Request.Format};
    if (Request.Textures)
        outputs.push_back(base + "_tex." + Request.Format);
    return outputs;
}

// Renders one field of a batch with the default filter (the static tiles) into Outputs.
void RenderForBatch(const std::string& Mim, const std::vector<std::string>& Outputs, const TBatchRequest& Request,
                    TBatchResult& Result)
{
    std::unique_ptr<TVellum> field = LoadPair(Mim);
    const TFilter filter = MakeFilter(*field, true, {}, Mim);
    OnFile(Mim, "composing the background", [&] { field->Render(filter.Visible, filter.Frames); });
    const std::string& image = Outputs.at(0);
    OnFile(image, "writing the image", [&] { WriteBackground(*field, filter, false, image, Request.Format); });
    Result.Written.push_back(image);
    if (Request.Textures) {
        const std::string& sheet = Outputs.at(1);
        OnFile(sheet, "writing the texture sheet",
               [&] { WriteSheet(*field, DefaultPalette, std::nullopt, sheet, Request.Format); });
        Result.Written.push_back(sheet);
    }
}

// For each field, in name order, why it is left out: a file that an earlier field writes too
// (room.mim after room.MIM, or x_tex.mim after x.mim with texture sheets). Empty: it runs.
std::vector<std::string> FindClashes(const std::vector<std::string>& Fields,
                                     const std::vector<std::vector<std::string>>& Outputs)
{
    std::vector<std::string> clashes(Fields.size());
    std::map<std::string, std::size_t> writerOf;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        for (const std::string& output : Outputs[i])
            if (const auto it = writerOf.find(output); it != writerOf.end()) {
                clashes[i] = "its output " + output + " would overwrite that of " + Fields[it->second] +
                             "; not rendered";
                break;
            }
        if (clashes[i].empty())
            for (const std::string& output : Outputs[i])
                writerOf.emplace(output, i);
    }
    return clashes;
}

// The memory the machine has available now, in bytes; 0 when it cannot be told.
std::uint64_t AvailableMemory()
{
    // The kernel's estimate of what can be had without swapping, page cache included.
    std::ifstream info("/proc/meminfo");
    for (std::string key; info >> key;) {
        std::uint64_t kib = 0;
        if (key == "MemAvailable:" && info >> kib)
            return kib * 1024;
        info.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
#ifdef _SC_AVPHYS_PAGES
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
    return 0;
}

std::string GiB(std::uint64_t Bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(Bytes) / double(1u << 30));
    return text;
}

// Reports the results of a batch in name order as they come in, whichever job finishes first.
class TBatchLog {
public:
    TBatchLog(std::ostream& Log, bool Terminal, const std::vector<std::string>& Fields)
        : Log_(Log), Terminal_(Terminal), Fields_(Fields), Results_(Fields.size())
    {
    }

    // Records the result of field Index and reports what can be reported. The result counts
    // even when reporting it fails (a log that cannot be written, memory for its text).
    void Finish(std::size_t Index, TBatchResult Result)
    {
        const std::lock_guard<std::mutex> lock(Mutex_);
        Result.Done = true;
        if (!Result.FailedFile.empty())
            ++Failed_;
        Results_[Index] = std::move(Result);
        ++Finished_;
        while (Reported_ < Results_.size() && Results_[Reported_].Done)
            Report(Reported_++);
        if (Terminal_)
            DrawBar(Fields_[Index]);
        Log_.flush();
    }

    int Failed() const
    {
        const std::lock_guard<std::mutex> lock(Mutex_);
        return Failed_;
    }

    void End()
    {
        if (Terminal_ && !Fields_.empty())
            Log_ << "\r\033[K";
    }

private:
    void Report(std::size_t Index)
    {
        const TBatchResult& r = Results_[Index];
        if (Terminal_)
            Log_ << "\r\033[K";
        if (!r.FailedFile.empty()) {
            Log_ << "vellum-tool: " << r.FailedFile << ": " << r.Reason << '\n';
        } else if (!Terminal_) {
            Log_ << '[' << Index + 1 << '/' << Fields_.size() << "] " << Fields_[Index] << " ->";
            for (const std::string& file : r.Written)
                Log_ << ' ' << file;
            Log_ << '\n';
        }
    }

    void DrawBar(const std::string& Current)
    {
        constexpr std::size_t Width = 30;
        const std::size_t filled = Width * Finished_ / Fields_.size();
        Log_ << "\r\033[K[" << std::string(filled, '#') << std::string(Width - filled, '.') << "] " << Finished_ << '/'
             << Fields_.size() << ' ' << NamePart(Current);
    }

    std::ostream& Log_;
    bool Terminal_;
    const std::vector<std::string>& Fields_;
    std::vector<TBatchResult> Results_;
    std::size_t Reported_ = 0;
    std::size_t Finished_ = 0;
    int Failed_ = 0;
    mutable std::mutex Mutex_;
};

} // namespace

int BatchJobLimit(int Requested, std::uint64_t AvailableMemory)
{
    int limit = std::clamp(Requested, 1, MaxBatchJobs);
    if (AvailableMemory > 0)
        limit = static_cast<int>(std::clamp<std::uint64_t>(AvailableMemory / BatchJobMemory, 1,
                                                           static_cast<std::uint64_t>(limit)));
    return limit;
}

bool RunBatch(const TBatchRequest& Request, std::ostream& Log, bool Terminal)
{
    namespace fs = std::filesystem;
    if (Request.Format != "png" && Request.Format != "bmp")
        throw TUsageError("unknown format '" + Request.Format + "' (png or bmp)");
    if (Request.Jobs < 0)
        throw TUsageError("--jobs needs a number of 1 or more");

    std::error_code ec;
    if (!fs::is_directory(Request.Folder, ec))
        throw TToolError(Request.Folder, "not a folder");
    std::vector<std::string> names;
    for (fs::directory_iterator it(Request.Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (ExtensionOf(name) == "mim" && IsRegularFile(it->path().string()))
            names.push_back(name);
    }
    if (ec)
        throw TToolError(Request.Folder, "cannot list the folder: " + ec.message());
    std::sort(names.begin(), names.end());

    std::vector<std::string> fields;
    std::size_t skipped = 0;
    for (const std::string& name : names) {
        const std::string path = (fs::path(Request.Folder) / name).string();
        if (FindTileList(path))
            fields.push_back(path);
        else
            ++skipped;
    }

    const std::string outFolder = Request.OutFolder.empty() ? Request.Folder : Request.OutFolder;
    if (!fields.empty()) {
        fs::create_directories(outFolder, ec);
        if (ec || !fs::is_directory(outFolder))
            throw TToolError(outFolder, "cannot create the folder: " + ec.message());
    }

    std::vector<std::vector<std::string>> outputs;
    for (const std::string& field : fields)
        outputs.push_back(BatchOutputs(field, outFolder, Request));
    const std::vector<std::string> clashes = FindClashes(fields, outputs);

    // Each job holds up to a whole render and its copies: no more run at once than the memory
    // allows.
    const int requested = Request.Jobs > 0 ? Request.Jobs
                                           : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::uint64_t memory = AvailableMemory();
    const int allowed = BatchJobLimit(requested, memory);
    if (Request.Jobs > 0 && allowed < requested) {
        Log << "batch: --jobs " << requested << " lowered to " << allowed << ": ";
        if (allowed == BatchJobLimit(requested, 0))
            Log << "at most " << MaxBatchJobs << " fields are rendered at the same time\n";
        else
            Log << GiB(memory) << " of memory is available, " << GiB(BatchJobMemory) << " for each field\n";
    }

    TBatchLog log(Log, Terminal, fields);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> logFailed{false};
    std::atomic<std::size_t> lost{0}; // fields whose result could not even be recorded
    // Nothing may leave a job: an exception out of a thread ends the program.
    const auto work = [&]() noexcept {
        for (std::size_t i; (i = next++) < fields.size();) {
            try {
                TBatchResult result;
                try {
                    if (!clashes[i].empty())
                        throw TToolError(fields[i], clashes[i]);
                    RenderForBatch(fields[i], outputs[i], Request, result);
                } catch (const TToolError& e) {
                    result.FailedFile = e.File();
                    result.Reason = e.what();
                } catch (const std::bad_alloc&) {
                    result.FailedFile = fields[i];
                    result.Reason = "Out of memory while rendering the field";
                } catch (const std::exception& e) {
                    result.FailedFile = fields[i];
                    result.Reason = e.what();
                }
                try {
                    log.Finish(i, std::move(result));
                } catch (...) {
                    logFailed = true; // the result is recorded; only its report failed
                }
            } catch (...) {
                ++lost;
                logFailed = true;
            }
        }
    };
    const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(allowed), std::max<std::size_t>(fields.size(), 1));
    std::vector<std::thread> helpers;
    for (std::size_t j = 1; j < jobs; ++j) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the work
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (logFailed)
        throw TToolError(Request.Folder, "the progress of the batch could not be reported; " +
                                             std::to_string(fields.size() - static_cast<std::size_t>(log.Failed()) -
                                                            lost) +
                                             " of " + std::to_string(fields.size()) + " fields were written");
    log.End();

    Log << "batch: " << fields.size() - static_cast<std::size_t>(log.Failed()) << " of " << fields.size()
        << " fields written to " << outFolder;
    if (log.Failed() > 0)
        Log << ", " << log.Failed() << " failed";
    if (skipped > 0)
        Log << "; " << skipped << " .mim file" << (skipped == 1 ? "" : "s") << " without a tile list skipped";
    Log << '\n';
    return log.Failed() == 0;
}
