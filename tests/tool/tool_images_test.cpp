// render and texture: the images the tool writes against the engine's own pictures.
#include "field_fixtures.h"
#include "tool_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

struct TDemoPair {
    const char* Mim;
    const char* TileList;
};
constexpr TDemoPair Study{"demo1_study.mim", "demo1_study.map"};
constexpr TDemoPair Harbour{"demo2_harbour.mim", "demo2_harbour.dat"};
constexpr TDemoPair Plaza{"demo3_plaza.mim", "demo3_plaza.map"};

// A render request and the filter the viewer would build for it.
struct TRenderCase {
    const char* What;
    TDemoPair Field;
    QStringList Options;
    bool Background;
    std::vector<std::pair<int, int>> Shown;
};

const std::vector<TRenderCase>& RenderCases()
{
    static const std::vector<TRenderCase> cases = {
        {"static tiles", Study, {}, true, {}},
        {"one animation without the background", Study, {"--no-background", "--show", "0:2"}, false, {{0, 2}}},
        {"two animations over a .dat field", Harbour, {"--show", "0:3", "--show", "1:1"}, true, {{0, 3}, {1, 1}}},
        {"the large field", Plaza, {"--show", "2:1", "--show", "0:3"}, true, {{2, 1}, {0, 3}}},
    };
    return cases;
}

std::unique_ptr<TVellum> Rendered(const TRenderCase& Case)
{
    auto field = LoadField(DemoFile(Case.Field.Mim), DemoFile(Case.Field.TileList));
    const TFilter filter = Filter(*field, Case.Background, Case.Shown);
    field->Render(filter.Visible, filter.Frames);
    return field;
}

} // namespace

TEST(Render, BmpHoldsTheBytesThatTheEngineSavesForTheSameFilter)
{
    QTemporaryDir dir;
    for (const TRenderCase& c : RenderCases()) {
        const QString out = dir.filePath("out.bmp");
        const TToolRun run = RunTool(QStringList{"render", DemoFile(c.Field.Mim), "-o", out} + c.Options);
        ASSERT_EQ(run.Code, 0) << c.What << ": " << run.Err.toStdString();
        EXPECT_EQ(ReadAll(out), ToBytes(Rendered(c)->RenderDib.SaveToMemory())) << c.What;
    }
}

TEST(Render, PngHoldsTheSamePixelsAsRgb)
{
    QTemporaryDir dir;
    for (const TRenderCase& c : RenderCases()) {
        // Without -o the image is the field's name with .png, in the current folder.
        const TToolRun run = RunTool(QStringList{"render", DemoFile(c.Field.Mim)} + c.Options, dir.path());
        ASSERT_EQ(run.Code, 0) << c.What << ": " << run.Err.toStdString();
        const QImage image(dir.filePath(QString(c.Field.Mim).replace(".mim", ".png")));
        const std::unique_ptr<TVellum> field = Rendered(c);
        ASSERT_EQ(image.size(), QSize(field->MapWidth, field->MapHeight)) << c.What;
        EXPECT_FALSE(image.hasAlphaChannel()) << c.What;
        int differ = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differ += image.pixel(x, y) != PixelOf(field->RenderDib, x, y);
        EXPECT_EQ(differ, 0) << c.What;
    }
}

TEST(Render, TransparentPngHidesExactlyThePixelsThatNoDrawnTileTouched)
{
    // Sheet bytes: 0x10 everywhere but column 5 of every 16, which is 0. Read as 8-bit texels
    // that is texel 16 or 0; as 4-bit texels (low half first) texel 0, 1, 0, 1, ...
    // Row 0: a subtracting tile at x 0 (on black: it stays black, yet it is drawn), nothing at
    // x 16, an opaque tile at x 32, a hidden frame of animation 0 at x 48.
    // Row 16: a 4-bit tile at x 64, which draws only odd columns.
    const QTemporaryDir dir;
    WriteAll(dir.filePath("t.mim"), ToBytes(MimFile(24, [](int i, int j) {
        return i == 9 ? Psx(6, 6, 6) : j == 16 ? Psx(31, 16, 4) : j == 1 ? Psx(4, 20, 31) : Psx(0, 0, 0);
    }, [](int, int c) { return c % 16 == 5 ? 0 : 0x10; })));
    WriteAll(dir.filePath("t.map"), ToBytes(MapFile({{.X = 0, .PaletteInfo = PaletteBits(9), .BlendType = 2},
                                                     {.X = 32},
                                                     {.X = 48, .AnimId = 0, .AnimState = 1},
                                                     {.X = 64, .Y = 16, .TexInfo = 0}})));
    const TToolRun run = RunTool({"render", dir.filePath("t.mim"), "--transparent", "-o", dir.filePath("t.png")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QImage image(dir.filePath("t.png"));
    ASSERT_EQ(image.size(), QSize(80, 32));
    ASSERT_TRUE(image.hasAlphaChannel());

    const QRgb orange = qRgb(248, 128, 32), blue = qRgb(32, 160, 248);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 80; ++x) {
            QRgb expected = qRgba(0, 0, 0, 0);
            if (y < 16 && x < 16 && x % 16 != 5)
                expected = qRgb(0, 0, 0);
            else if (y < 16 && x >= 32 && x < 48 && x % 16 != 5)
                expected = orange;
            else if (y >= 16 && x >= 64 && (x - 64) % 2 == 1 && (x - 64) / 2 != 5)
                expected = blue;
            ASSERT_EQ(image.pixel(x, y), expected) << "pixel " << x << ", " << y;
        }
}

TEST(Render, EveryAnimationBelowTheCountCanBeShownInFrameZero)
{
    // Animations 0 (frames 0 and 1) and 2 (frame 0); no tile uses animation 1, which the viewer
    // still lists and shows, with nothing of it drawn.
    const QTemporaryDir dir;
    WriteAll(dir.filePath("f.mim"), ToBytes(MimFile(16, [](int, int j) { return Psx(j & 31, 9, 3); },
                                                    [](int, int c) { return c % 7 + 1; })));
    WriteAll(dir.filePath("f.map"), ToBytes(MapFile({{.X = 0},
                                                     {.X = 16, .AnimId = 0, .AnimState = 0},
                                                     {.X = 16, .SrcX = 3, .AnimId = 0, .AnimState = 1},
                                                     {.X = 32, .AnimId = 2, .AnimState = 0}})));
    const auto field = LoadField(dir.filePath("f.mim"), dir.filePath("f.map"));
    const struct {
        const char* Show;
        int Anim, Frame;
        const char* Error; // empty: rendered
    } cases[] = {
        {"1:0", 1, 0, ""},
        {"0:1", 0, 1, ""},
        {"2:0", 2, 0, ""},
        {"1:1", 1, 1, "animation 1 has no frame 1 (it has no frames)"},
        {"0:2", 0, 2, "animation 0 has no frame 2 (it has frames 0 to 1)"},
        {"3:0", 3, 0, "there is no animation 3 (the field has animations 0 to 2)"},
    };
    for (const auto& c : cases) {
        const QString out = dir.filePath("out.bmp");
        QFile::remove(out);
        const TToolRun run = RunTool({"render", dir.filePath("f.mim"), "--show", c.Show, "-o", out});
        if (*c.Error != '\0') {
            EXPECT_EQ(run.Code, 1) << c.Show;
            EXPECT_EQ(run.Err.toStdString(), "vellum-tool: " + dir.filePath("f.mim").toStdString() + ": " + c.Error + "\n");
            continue;
        }
        ASSERT_EQ(run.Code, 0) << c.Show << ": " << run.Err.toStdString();
        const TFilter filter = Filter(*field, true, {{c.Anim, c.Frame}});
        field->Render(filter.Visible, filter.Frames);
        EXPECT_EQ(ReadAll(out), ToBytes(field->RenderDib.SaveToMemory())) << c.Show;
    }
}

TEST(Texture, BmpIsTheSheetThroughThePaletteAsSaveTextureWritesIt)
{
    const struct {
        TDemoPair Field;
        QStringList Options;
        int Palette;
    } cases[] = {{Harbour, {}, 8}, {Harbour, {"--palette", "3"}, 3}, {Study, {"--palette", "23"}, 23}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString out = dir.filePath("sheet.bmp");
        const TToolRun run = RunTool(QStringList{"texture", DemoFile(c.Field.Mim), "-o", out} + c.Options);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        TVellum field;
        field.LoadMim(QFile::encodeName(DemoFile(c.Field.Mim)).toStdString());
        field.TextureDib.ColorTable = field.Palettes[static_cast<std::size_t>(c.Palette)];
        field.TextureDib.UpdatePalette();
        EXPECT_EQ(ReadAll(out), ToBytes(field.TextureDib.SaveToMemory())) << c.Field.Mim << " palette " << c.Palette;
    }
}

TEST(Texture, PagePngShowsEachByteOfThePageInItsPaletteColour)
{
    QTemporaryDir dir;
    const TToolRun run = RunTool({"texture", DemoFile(Plaza.Mim), "--page", "12", "--palette", "10"}, dir.path());
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QImage image(dir.filePath("demo3_plaza_tex_page12.png"));
    ASSERT_EQ(image.size(), QSize(128, 256));
    TVellum field;
    field.LoadMim(QFile::encodeName(DemoFile(Plaza.Mim)).toStdString());
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x) {
            const TRGBQuad& c = field.Palettes[10][field.TextureDib.ScanLine(y)[12 * 128 + x]];
            ASSERT_EQ(image.pixel(x, y), qRgb(c.Red, c.Green, c.Blue)) << x << ", " << y;
        }
}
