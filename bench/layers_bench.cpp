// Speed of layer export and import on the largest demo field (1024 x 768, about 5500 tiles): the
// engine's part alone (group images; texels from unedited and from edited images) and the whole
// round through a layer folder, PNG files and layers.json included.
#include "demo_fields.h"
#include "layer_folder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<TVellum> LoadPlaza()
{
    auto field = std::make_unique<TVellum>();
    for (const TDemoFile& file : MakeLargeDemoField()) {
        TMemoryBuffer buffer{std::vector<std::uint8_t>(file.Bytes)};
        if (file.Name.ends_with(".mim"))
            field->LoadMimBuffer(buffer);
        else
            field->LoadMapBuffer(buffer);
    }
    return field;
}

struct TPlaza {
    std::unique_ptr<TVellum> Field = LoadPlaza();
    std::vector<TTileGroup> Groups = GroupTiles(*Field);
    std::vector<std::vector<std::uint8_t>> Images;

    TPlaza()
    {
        Images.resize(Groups.size());
        for (std::size_t g = 0; g < Groups.size(); ++g)
            DrawGroupImage(*Field, Groups[g], Images[g]);
    }

    std::vector<TGroupImage> All() const
    {
        std::vector<TGroupImage> all;
        for (std::size_t g = 0; g < Groups.size(); ++g)
            all.push_back({g, Images[g]});
        return all;
    }
};

void BM_GroupImages(benchmark::State& State)
{
    const TPlaza plaza;
    std::vector<std::uint8_t> rgba;
    for (auto _ : State)
        for (const TTileGroup& group : GroupTiles(*plaza.Field)) {
            DrawGroupImage(*plaza.Field, group, rgba);
            benchmark::DoNotOptimize(rgba.data());
        }
    State.counters["groups"] = static_cast<double>(plaza.Groups.size());
}
BENCHMARK(BM_GroupImages)->Unit(benchmark::kMillisecond);

// Every group image as exported: every texel is kept.
void BM_ImportUnedited(benchmark::State& State)
{
    TPlaza plaza;
    const std::vector<TGroupImage> all = plaza.All();
    for (auto _ : State) {
        const TImportReport report = ImportGroupImages(*plaza.Field, plaza.Groups, all);
        benchmark::DoNotOptimize(report.ChangedBytes);
    }
}
BENCHMARK(BM_ImportUnedited)->Unit(benchmark::kMillisecond);

// Every opaque pixel of every image a little brighter, as after a retouch: each needs the
// nearest palette colour.
void BM_ImportRetouched(benchmark::State& State)
{
    TPlaza plaza;
    for (std::vector<std::uint8_t>& image : plaza.Images)
        for (std::size_t k = 0; k < image.size(); k += 4)
            if (image[k + 3] != 0)
                for (int c = 0; c < 3; ++c)
                    image[k + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::min(255, image[k + static_cast<std::size_t>(c)] + 3));
    const std::vector<TGroupImage> all = plaza.All();
    const TDIB sheet = plaza.Field->TextureDib;
    for (auto _ : State) {
        State.PauseTiming();
        plaza.Field->TextureDib = sheet;
        State.ResumeTiming();
        const TImportReport report = ImportGroupImages(*plaza.Field, plaza.Groups, all);
        benchmark::DoNotOptimize(report.ChangedBytes);
    }
}
BENCHMARK(BM_ImportRetouched)->Unit(benchmark::kMillisecond);

void BM_ExportFolder(benchmark::State& State)
{
    const TPlaza plaza;
    QTemporaryDir dir;
    for (auto _ : State)
        benchmark::DoNotOptimize(ExportLayers(*plaza.Field, "demo3_plaza", dir.path().toStdString()));
}
BENCHMARK(BM_ExportFolder)->Unit(benchmark::kMillisecond);

// Reading layers.json and every PNG, the texels, and the new .mim in memory.
void BM_ImportFolder(benchmark::State& State)
{
    const TPlaza plaza;
    QTemporaryDir dir;
    ExportLayers(*plaza.Field, "demo3_plaza", dir.path().toStdString());
    for (auto _ : State) {
        const TLayerImport result = ImportLayers(*plaza.Field, dir.path().toStdString());
        benchmark::DoNotOptimize(plaza.Field->SaveMimToMemory());
        benchmark::DoNotOptimize(result.Report.ChangedBytes);
    }
}
BENCHMARK(BM_ImportFolder)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
