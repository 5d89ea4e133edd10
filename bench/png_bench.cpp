// Candidates for the tool's PNG output, side by side in one run: Qt's writer as the tool used it
// (the reference for time and size), Qt's writer at other settings, the row-by-row encoder of
// tools/png_writer.h at several zlib levels, strategies and filters, and a whole-image deflate
// through libdeflate. Each iteration encodes the three demo fields' backgrounds (static tiles)
// and their texture sheets (palette 8). Counters: bytes of the backgrounds, of the sheets, and
// the number of distinct colours of each background (an indexed PNG needs 256 or fewer).
#include "bench_support.h"
#include "demo_fields.h"
#include "field_background.h"
#include "png_writer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

struct TDemo {
    std::unique_ptr<TVellum> Field;
};

// The demo fields, loaded and rendered as batch renders them.
const std::vector<TDemo>& Demos()
{
    static const std::vector<TDemo> demos = [] {
        std::map<std::string, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> files;
        for (TDemoFile& f : MakeDemoFields()) {
            const std::string stem = f.Name.substr(0, f.Name.find('.'));
            (f.Name.ends_with(".mim") ? files[stem].first : files[stem].second) = std::move(f.Bytes);
        }
        std::vector<TDemo> out;
        for (auto& [stem, pair] : files) {
            TDemo d{std::make_unique<TVellum>()};
            TMemoryBuffer mim{pair.first}, map{pair.second};
            d.Field->LoadMimBuffer(mim);
            d.Field->LoadMapBuffer(map);
            TAnimSet visible;
            visible.set(StaticAnimId);
            std::vector<std::uint8_t> frames(static_cast<std::size_t>(std::max(d.Field->AnimCount, 0)), 0);
            d.Field->Render(visible, frames);
            out.push_back(std::move(d));
        }
        return out;
    }();
    return demos;
}

// Which images an iteration encodes.
enum class TImages { Both, Backgrounds, Sheets };

struct TSizes {
    std::size_t Backgrounds = 0;
    std::size_t Sheets = 0;
};

void Report(benchmark::State& State, const TSizes& Sizes)
{
    State.counters["bg_bytes"] = static_cast<double>(Sizes.Backgrounds);
    State.counters["sheet_bytes"] = static_cast<double>(Sizes.Sheets);
}

// --- Qt's writer, as the tool wrote before ---

QImage QtBackground(const TDIB& Render)
{
    QImage image(Render.Width(), Render.Height(), QImage::Format_RGB32);
    for (int y = 0; y < Render.Height(); ++y) {
        const std::uint8_t* src = Render.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < Render.Width(); ++x, src += 4)
            dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

QImage QtSheet(const TVellum& Field)
{
    const TDIB& sheet = Field.TextureDib;
    QImage image(sheet.Width(), sheet.Height(), QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (const TRGBQuad& c : Field.Palettes[8])
        colours.append(qRgb(c.Red, c.Green, c.Blue));
    image.setColorTable(colours);
    for (int y = 0; y < sheet.Height(); ++y)
        std::memcpy(image.scanLine(y), sheet.ScanLine(y), static_cast<std::size_t>(sheet.Width()));
    return image;
}

std::size_t QtWrite(const QImage& Image, int Quality, int Compression)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (Quality >= 0)
        writer.setQuality(Quality);
    if (Compression >= 0)
        writer.setCompression(Compression);
    writer.write(Image);
    return static_cast<std::size_t>(bytes.size());
}

void BM_PngQt(benchmark::State& State, int Quality, int Compression, TImages Images)
{
    TSizes sizes;
    for (auto _ : State) {
        sizes = {};
        for (const TDemo& d : Demos()) {
            if (Images != TImages::Sheets)
                sizes.Backgrounds += QtWrite(QtBackground(d.Field->RenderDib), Quality, Compression);
            if (Images != TImages::Backgrounds)
                sizes.Sheets += QtWrite(QtSheet(*d.Field), Quality, Compression);
        }
    }
    Report(State, sizes);
}

// --- The row-by-row encoder ---

void BM_PngRows(benchmark::State& State, TPngCompression Compression, TImages Images)
{
    TSizes sizes;
    std::vector<std::uint8_t> file;
    file.reserve(4 << 20);
    const TPngWriter::TSink sink = [&](const std::uint8_t* Data, std::size_t Size) {
        file.insert(file.end(), Data, Data + Size);
        return true;
    };
    for (auto _ : State) {
        sizes = {};
        for (const TDemo& d : Demos()) {
            if (Images != TImages::Sheets) {
                file.clear();
                WriteBackgroundPng(sink, d.Field->RenderDib, nullptr, Compression);
                sizes.Backgrounds += file.size();
            }
            if (Images != TImages::Backgrounds) {
                file.clear();
                WriteIndexedPng(sink, d.Field->TextureDib, 0, d.Field->TextureDib.Width(), d.Field->Palettes[8],
                                Compression);
                sizes.Sheets += file.size();
            }
        }
    }
    Report(State, sizes);
}

// --- Whole-image deflate: every row filtered by one predictor, then one libdeflate call ---

std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter 2 (up) or 4 (paeth) over rows of Bpp-byte pixels; the result starts each row with its
// filter byte, as the image data of a PNG does.
std::vector<std::uint8_t> Filtered(const std::vector<std::uint8_t>& Rows, std::size_t RowBytes, int Bpp, int Filter)
{
    const std::size_t height = Rows.size() / RowBytes;
    std::vector<std::uint8_t> out;
    out.reserve(height * (RowBytes + 1));
    const std::vector<std::uint8_t> zero(RowBytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = Rows.data() + y * RowBytes;
        const std::uint8_t* up = y == 0 ? zero.data() : row - RowBytes;
        out.push_back(static_cast<std::uint8_t>(Filter));
        for (std::size_t i = 0; i < RowBytes; ++i) {
            const int a = i >= static_cast<std::size_t>(Bpp) ? row[i - static_cast<std::size_t>(Bpp)] : 0;
            const int c = i >= static_cast<std::size_t>(Bpp) ? up[i - static_cast<std::size_t>(Bpp)] : 0;
            const std::uint8_t pred = Filter == 2 ? up[i] : Paeth(a, up[i], c);
            out.push_back(static_cast<std::uint8_t>(row[i] - pred));
        }
    }
    return out;
}

std::size_t DeflateSize(libdeflate_compressor* Compressor, const std::vector<std::uint8_t>& Data,
                        std::vector<std::uint8_t>& Out)
{
    Out.resize(libdeflate_zlib_compress_bound(Compressor, Data.size()));
    // Signature, IHDR, PLTE and IEND are the same for every candidate: 57 bytes, plus 780 for a
    // palette; the figure counts the compressed data and one IDAT chunk's 12 bytes.
    return libdeflate_zlib_compress(Compressor, Data.data(), Data.size(), Out.data(), Out.size()) + 12;
}

void BM_PngLibdeflate(benchmark::State& State, int Level, int Filter)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(Level);
    TSizes sizes;
    std::vector<std::uint8_t> out;
    for (auto _ : State) {
        sizes = {};
        for (const TDemo& d : Demos()) {
            const TDIB& render = d.Field->RenderDib;
            const auto w = static_cast<std::size_t>(render.Width());
            std::vector<std::uint8_t> rgb(w * 3 * static_cast<std::size_t>(render.Height()));
            for (int y = 0; y < render.Height(); ++y) {
                const std::uint8_t* src = render.ScanLine(y);
                std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(y) * w * 3;
                for (std::size_t x = 0; x < w; ++x, src += 4, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            }
            sizes.Backgrounds += DeflateSize(compressor, Filtered(rgb, w * 3, 3, Filter), out) + 57;
            const TDIB& sheet = d.Field->TextureDib;
            const auto sw = static_cast<std::size_t>(sheet.Width());
            std::vector<std::uint8_t> texels(sw * static_cast<std::size_t>(sheet.Height()));
            for (int y = 0; y < sheet.Height(); ++y)
                std::memcpy(texels.data() + static_cast<std::size_t>(y) * sw, sheet.ScanLine(y), sw);
            sizes.Sheets += DeflateSize(compressor, Filtered(texels, sw, 1, 0 * Filter), out) + 57 + 780;
        }
    }
    libdeflate_free_compressor(compressor);
    Report(State, sizes);
}

// A: the tool's PNG output (backgrounds and sheets at the tool's settings); B: Qt's writer as the
// tool used it before. speed_ratio: how many times faster A is; size_ratio: A's bytes over B's.
void BM_PngToolVsQt(benchmark::State& State)
{
    std::vector<std::uint8_t> file;
    file.reserve(4 << 20);
    const TPngWriter::TSink sink = [&](const std::uint8_t* Data, std::size_t Size) {
        file.insert(file.end(), Data, Data + Size);
        return true;
    };
    std::size_t toolBytes = 0, qtBytes = 0;
    InterleavedPairs(
        State,
        [&] {
            toolBytes = 0;
            for (const TDemo& d : Demos()) {
                file.clear();
                WriteBackgroundPng(sink, d.Field->RenderDib, nullptr);
                toolBytes += file.size();
                file.clear();
                WriteIndexedPng(sink, d.Field->TextureDib, 0, d.Field->TextureDib.Width(), d.Field->Palettes[8]);
                toolBytes += file.size();
            }
        },
        [&] {
            qtBytes = 0;
            for (const TDemo& d : Demos())
                qtBytes += QtWrite(QtBackground(d.Field->RenderDib), -1, -1) + QtWrite(QtSheet(*d.Field), -1, -1);
        });
    State.counters["size_ratio"] = static_cast<double>(toolBytes) / static_cast<double>(qtBytes);
}

// Distinct colours of each background: an indexed PNG of it is possible at 256 or fewer.
void BM_PngColourCount(benchmark::State& State)
{
    std::vector<std::size_t> counts;
    for (auto _ : State) {
        counts.clear();
        for (const TDemo& d : Demos()) {
            std::set<std::uint32_t> colours;
            const TDIB& render = d.Field->RenderDib;
            for (int y = 0; y < render.Height(); ++y) {
                const std::uint8_t* src = render.ScanLine(y);
                for (int x = 0; x < render.Width(); ++x, src += 4)
                    colours.insert(std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8 | std::uint32_t{src[2]} << 16);
            }
            counts.push_back(colours.size());
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
        State.counters["colours_" + std::to_string(i + 1)] = static_cast<double>(counts[i]);
}

void RegisterAll()
{
    const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.3); };
    ms(benchmark::RegisterBenchmark("PngQt/default", BM_PngQt, -1, -1, TImages::Both));
    ms(benchmark::RegisterBenchmark("PngQt/default/backgrounds", BM_PngQt, -1, -1, TImages::Backgrounds));
    ms(benchmark::RegisterBenchmark("PngQt/default/sheets", BM_PngQt, -1, -1, TImages::Sheets));
    for (const int q : {0, 50, 80, 90, 100})
        ms(benchmark::RegisterBenchmark(("PngQt/quality" + std::to_string(q)).c_str(), BM_PngQt, q, -1, TImages::Both));
    for (const int c : {1, 3})
        ms(benchmark::RegisterBenchmark(("PngQt/compression" + std::to_string(c)).c_str(), BM_PngQt, -1, c, TImages::Both));
    struct TFilterName {
        int Bits;
        const char* Name;
    };
    const TFilterName filters[] = {{PngFilter::None, "none"},
                                   {PngFilter::Sub, "sub"},
                                   {PngFilter::Up, "up"},
                                   {PngFilter::Paeth, "paeth"},
                                   {PngFilter::All, "all"}};
    for (const int level : {1, 2, 3, 6})
        for (const TFilterName& f : filters) {
            if (level == 6 && f.Bits != PngFilter::All)
                continue;
            ms(benchmark::RegisterBenchmark(("PngRows/level" + std::to_string(level) + "/" + f.Name).c_str(),
                                            BM_PngRows, TPngCompression{level, Z_DEFAULT_STRATEGY, f.Bits},
                                            TImages::Both));
        }
    for (const TFilterName& f : filters)
        ms(benchmark::RegisterBenchmark((std::string("PngRows/rle/") + f.Name).c_str(), BM_PngRows,
                                        TPngCompression{1, Z_RLE, f.Bits}, TImages::Both));
    ms(benchmark::RegisterBenchmark("PngRows/level1/filtered-paeth", BM_PngRows,
                                    TPngCompression{1, Z_FILTERED, PngFilter::Paeth}, TImages::Both));
    for (const int level : {2, 3, 4, 5, 6}) {
        ms(benchmark::RegisterBenchmark(("PngRows/backgrounds/level" + std::to_string(level) + "/none").c_str(),
                                        BM_PngRows, TPngCompression{level, Z_DEFAULT_STRATEGY, PngFilter::None},
                                        TImages::Backgrounds));
        ms(benchmark::RegisterBenchmark(("PngRows/sheets/level" + std::to_string(level) + "/none").c_str(),
                                        BM_PngRows, TPngCompression{level, Z_DEFAULT_STRATEGY, PngFilter::None},
                                        TImages::Sheets));
    }
    for (const int level : {1, 3, 6})
        for (const int filter : {2, 4})
            ms(benchmark::RegisterBenchmark(("PngLibdeflate/level" + std::to_string(level) +
                                             (filter == 2 ? "/up" : "/paeth")).c_str(),
                                            BM_PngLibdeflate, level, filter));
    benchmark::RegisterBenchmark("PngColourCount", BM_PngColourCount)->Iterations(1);
    benchmark::RegisterBenchmark("PngToolVsQt", BM_PngToolVsQt)->Iterations(15)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Demos();
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
