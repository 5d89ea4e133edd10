// Speed of the mod commands on the largest demo field (1024 x 768, about 5500 tiles) at 4x:
// 'pack' of a layer folder, 'render --mod' to a PNG (both in-process, field loading and files
// included), and composing one viewer-sized box (640 x 480 output pixels) of the 4x mod, as a
// view would on each repaint. Targets: pack under 1.5 s, render --mod under 400 ms, a box under
// 8 ms.
#include "commands/pack_command.h"
#include "commands/render_command.h"
#include "demo_fields.h"
#include "field_background.h"
#include "hires_compositor.h"
#include "layer_folder.h"
#include "mod_layouts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

constexpr int Scale = 4;

// The plaza's files, its 4x layer folder and a 4x ffnx mod made from it, in a temporary folder.
struct TPlazaMod {
    QTemporaryDir Dir;
    std::string Folder = Dir.path().toStdString();
    std::string Mim = Folder + "/demo3_plaza.mim";
    std::string Layers = Folder + "/layers";
    std::string Root = Folder + "/mod";
    std::unique_ptr<TVellum> Field = std::make_unique<TVellum>();

    TPlazaMod()
    {
        WriteDemoFiles(Folder, MakeLargeDemoField());
        Field->LoadMim(Mim);
        Field->LoadMap(Folder + "/demo3_plaza.map");
        ExportLayers(*Field, "demo3_plaza", Layers, Scale);
        std::ostringstream report;
        RunPack({{Mim, {}, {}}, Layers, Root, TModLayoutKind::Ffnx, {}, false}, report);
    }
};

TPlazaMod& Plaza()
{
    static TPlazaMod plaza;
    return plaza;
}

void BM_Pack4x(benchmark::State& State)
{
    TPlazaMod& plaza = Plaza();
    for (auto _ : State) {
        std::ostringstream report;
        RunPack({{plaza.Mim, {}, {}}, plaza.Layers, plaza.Folder + "/again", TModLayoutKind::Ffnx, {}, true}, report);
        benchmark::DoNotOptimize(report.str().size());
    }
}
BENCHMARK(BM_Pack4x)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderMod4x(benchmark::State& State)
{
    TPlazaMod& plaza = Plaza();
    TRenderRequest request;
    request.Field = {plaza.Mim, {}, {}};
    request.Output = plaza.Folder + "/render.png";
    request.Mod = plaza.Root;
    for (auto _ : State) {
        std::ostringstream err;
        RunRender(request, err);
        benchmark::DoNotOptimize(err.str().size());
    }
}
BENCHMARK(BM_RenderMod4x)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 640 x 480 box of the 4x image, at a few places over the plaza, the static tiles and every
// animation in frame 0; the mod's textures are read once, as a view keeps them.
void BM_ComposeViewBox4x(benchmark::State& State)
{
    TPlazaMod& plaza = Plaza();
    const TModLayout layout(TModLayoutKind::Ffnx, *plaza.Field, "demo3_plaza");
    const TModTextures textures(layout, plaza.Root);
    TAnimSet visible;
    visible.set();
    const std::vector<std::uint8_t> frames(AnimIdLimit, 0);
    std::vector<std::uint8_t> pixels(640 * 480 * 4);
    const TPixelBox boxes[] = {{0, 0, 640, 480}, {1700, 1300, 640, 480}, {3456, 2592, 640, 480}, {900, 2000, 640, 480}};
    std::size_t n = 0;
    for (auto _ : State) {
        const THiresStats stats = ComposeHires(*plaza.Field, textures, Scale, {visible, frames, {}}, boxes[n++ % 4],
                                               pixels.data(), 640 * 4);
        benchmark::DoNotOptimize(stats.Tiles);
    }
}
BENCHMARK(BM_ComposeViewBox4x)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
