// pack, check and render --mod: the modder's loop end to end (layers, pack, check, render), the
// files each layout writes, and the command lines, files and mods that must be refused.
#include "field_fixtures.h"
#include "hires_compositor.h"
#include "tool_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace fixtures;

namespace {

std::string Text(const QByteArray& Bytes) { return Bytes.toStdString(); }

// The files under Folder, relative to it, sorted.
QStringList Tree(const QString& Folder)
{
    QStringList files;
    QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(Folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Render's image of the field, animations 0 and 1 in frame 0, enlarged Scale times, as RGB.
QImage EnlargedRender(const QString& Mim, const QString& TileList, int Scale)
{
    const auto field = LoadField(Mim, TileList);
    const TFilter filter = Filter(*field, true, {{0, 0}, {1, 0}});
    field->Render(filter.Visible, filter.Frames);
    QImage image(field->MapWidth * Scale, field->MapHeight * Scale, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, PixelOf(field->RenderDib, x / Scale, y / Scale));
    return image;
}

} // namespace

TEST(ModLoop, LayersPackCheckAndRenderGiveTheEnlargedRenderInEveryLayout)
{
    const QString mim = DemoFile("demo2_harbour.mim");
    const QImage expected = EnlargedRender(mim, DemoFile("demo2_harbour.dat"), 2);
    const struct {
        const char* Layout;
        QStringList Files;
    } cases[] = {
        {"ffnx", {"field/mapdata/demo2_harbour/demo2_harbour.png"}},
        {"tonberry", {}},
        {"demaster", {}},
    };
    QTemporaryDir dir;
    ASSERT_EQ(RunTool({"layers", mim, "--scale", "2", "-o", dir.filePath("layers")}).Code, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Layout);
        const QString root = dir.filePath(QString("mod-") + c.Layout);
        const TToolRun pack = RunTool({"pack", mim, dir.filePath("layers"), "-o", root, "--for", c.Layout});
        ASSERT_EQ(pack.Code, 0) << Text(pack.Err);
        EXPECT_TRUE(pack.Out.contains("at scale 2 written under")) << Text(pack.Out);
        const QStringList files = Tree(root);
        if (!c.Files.isEmpty()) {
            EXPECT_EQ(files, c.Files);
        }
        EXPECT_FALSE(files.isEmpty());

        const TToolRun check = RunTool({"check", mim, "--mod", root, "--for", c.Layout});
        EXPECT_EQ(check.Code, 0) << Text(check.Out);
        EXPECT_TRUE(check.Out.contains(": 0 problems\n")) << Text(check.Out);

        const TToolRun render = RunTool({"render", mim, "--mod", root, "--for", c.Layout, "--show", "0:0", "--show", "1:0",
                                         "-o", dir.filePath("out.png")});
        ASSERT_EQ(render.Code, 0) << Text(render.Err);
        EXPECT_TRUE(render.Err.isEmpty()) << Text(render.Err);
        const QImage image = QImage(dir.filePath("out.png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image == expected);
    }
}

TEST(Pack, WritesUnderNameModByDefaultAndTakesALanguageFolderAndArchiveFields)
{
    QTemporaryDir dir;
    ASSERT_EQ(RunTool({"layers", DemoFile("demo1_study.mim"), "-o", dir.filePath("layers")}).Code, 0);
    const struct {
        QStringList Arguments;
        QString File;
    } cases[] = {
        {{"pack", DemoFile("demo1_study.mim"), "layers"}, "demo1_study_mod/field/mapdata/demo1_study/demo1_study.png"},
        {{"pack", DemoFile("demo1_study.mim"), "layers", "--lang", "fre", "-o", "a"},
         "a/fre/field/mapdata/demo1_study/demo1_study.png"},
        {{"pack", DemoFile("field.fs"), "--field", "DEMO1_STUDY", "layers", "--for", "tonberry", "-o", "b"},
         "b/field/de/demo1_study/demo1_study_0.png"},
        {{"pack", DemoFile("field.fs"), "--field", "demo1_study", "--lang", "eng", "layers", "-o", "c"},
         "c/eng/field/mapdata/demo1_study/demo1_study.png"},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool(c.Arguments, dir.path());
        EXPECT_EQ(run.Code, 0) << c.Arguments.join(' ').toStdString() << ": " << Text(run.Err);
        EXPECT_TRUE(QFile::exists(dir.filePath(c.File))) << c.File.toStdString() << " after "
                                                         << c.Arguments.join(' ').toStdString();
    }
}

TEST(ModCommands, RefuseWrongCommandLinesAndFilesWithTheirExitStatus)
{
    QTemporaryDir dir;
    const QString mim = DemoFile("demo1_study.mim");
    ASSERT_EQ(RunTool({"layers", mim, "-o", dir.filePath("layers")}).Code, 0);
    ASSERT_EQ(RunTool({"pack", mim, "layers", "-o", "mod"}, dir.path()).Code, 0);
    WriteAll(dir.filePath("plain-file"), "x");
    const struct {
        QStringList Arguments;
        int Code;
        const char* Says;
    } cases[] = {
        {{"pack", mim, "layers", "--for", "psx"}, 2, "--for needs one of ffnx, tonberry, demaster, not 'psx'"},
        {{"pack", mim}, 2, "pack: missing DIR"},
        {{"pack", mim, "layers", "--for", "tonberry", "--lang", "eng"}, 2, "--lang names ffnx's language folder"},
        {{"pack", mim, "layers", "-o", "mod"}, 1, "demo1_study.png: exists already; --force replaces it"},
        {{"pack", mim, "layers", "-o", "plain-file"}, 1, "plain-file: not a folder"},
        {{"pack", mim, "nowhere"}, 1, "nowhere: not a folder"},
        {{"render", mim, "--for", "tonberry"}, 2, "--for needs --mod"},
        {{"render", mim, "--mod", "mod", "--transparent"}, 2, "--transparent and --mod cannot go together"},
        {{"render", mim, "--lang", "eng"}, 2, "--lang"},
        {{"check", mim, "--frobnicate"}, 2, "check: Unknown option 'frobnicate'"},
        {{"check", dir.filePath("none.mim")}, 1, "none.mim: File not found!"},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool(c.Arguments, dir.path());
        EXPECT_EQ(run.Code, c.Code) << c.Arguments.join(' ').toStdString() << ": " << Text(run.Err);
        EXPECT_TRUE(run.Err.contains(c.Says)) << c.Arguments.join(' ').toStdString() << ": " << Text(run.Err);
    }
    // With --force the texture is written anew.
    const TToolRun forced = RunTool({"pack", mim, "layers", "-o", "mod", "--force"}, dir.path());
    EXPECT_EQ(forced.Code, 0) << Text(forced.Err);
}

TEST(ModCommands, HelpNamesTheOptions)
{
    const struct {
        const char* Command;
        QList<QByteArray> Options;
    } cases[] = {
        {"pack", {"-o, --output <MODROOT>", "--for <ffnx|tonberry|demaster>", "--force", "--lang <CODE>", "--field <NAME>"}},
        {"check", {"--mod <MODROOT>", "--for <ffnx|tonberry|demaster>", "--json", "--lang <CODE>"}},
        {"render", {"--mod <MODROOT>", "--for <ffnx|tonberry|demaster>"}},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool({c.Command, "--help"});
        EXPECT_EQ(run.Code, 0);
        for (const QByteArray& option : c.Options)
            EXPECT_TRUE(run.Out.contains(option)) << c.Command << " lacks " << option.toStdString() << ":\n" << Text(run.Out);
    }
}

TEST(Check, NamesTheTilesALayoutCannotCarryAndExitsOneForThem)
{
    const QString mim = DemoFile("demo1_study.mim");
    const struct {
        const char* Layout;
        int Code;
        const char* Says;
    } cases[] = {
        {"ffnx", 1, "problem: tile 903 shares 1 texel place with tile 749, which draws them through another palette; ffnx "
                    "holds one colour a place, so tile 903 will show tile 749's; demaster carries both\n"},
        {"tonberry", 1, "problem: tile 903 shares 1 texel place with tile 749"},
        {"demaster", 0, "check: demo1_study.mim for demaster: 0 problems\n"},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool({"check", mim, "--for", c.Layout});
        EXPECT_EQ(run.Code, c.Code) << c.Layout;
        EXPECT_TRUE(run.Out.contains(c.Says)) << c.Layout << ":\n" << Text(run.Out);
        EXPECT_TRUE(run.Out.contains("note: animation 0 has 4 states")) << Text(run.Out);
    }
    const TToolRun json = RunTool({"check", mim, "--json"});
    EXPECT_EQ(json.Code, 1);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(json.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << Text(json.Out);
    EXPECT_EQ(report["layout"].toString(), "ffnx");
    EXPECT_EQ(report["problems"].toInt(), 1);
    const QJsonArray findings = report["findings"].toArray();
    ASSERT_FALSE(findings.isEmpty());
    EXPECT_EQ(findings[0].toObject()["kind"].toString(), "shared-texels");
    EXPECT_EQ(findings[0].toObject()["tiles"].toArray(), (QJsonArray{903, 749}));
}

TEST(Check, FindsWhatIsWrongWithTheModsFiles)
{
    // A field of two tiles on pages 0 and 1; tonberry writes one texture per page.
    QTemporaryDir dir;
    const Bytes mim = MimFile(24, [](int, int j) { return Psx(j & 31, 3, 7); }, [](int, int) { return 5; });
    WriteAll(dir.filePath("two.mim"), ToBytes(mim));
    WriteAll(dir.filePath("two.map"), ToBytes(MapFile({{}, {.X = 16, .TexInfo = 0x81}})));
    ASSERT_EQ(RunTool({"layers", "two.mim", "-o", "layers", "--scale", "2"}, dir.path()).Code, 0);
    const QString textures = dir.filePath("mod/field/tw/two");
    const auto fresh = [&] {
        QDir(dir.filePath("mod")).removeRecursively();
        ASSERT_EQ(RunTool({"pack", "two.mim", "layers", "-o", "mod", "--for", "tonberry"}, dir.path()).Code, 0);
    };
    const auto image = [&](int Width, int Height, QRgb Colour) {
        QImage i(Width, Height, QImage::Format_RGBA8888);
        i.fill(Colour);
        return i;
    };
    const struct {
        const char* Name;
        std::function<void()> Spoil;
        int Code;
        const char* Says;
    } cases[] = {
        {"nothing wrong", [] {}, 0, ": 0 problems"},
        {"a texture missing", [&] { QFile::remove(textures + "/two_1.png"); }, 1,
         "two_1.png: not found; the loader draws the game's own texture there"},
        {"a file the layout does not name", [&] { WriteAll(textures + "/two_7.png", "x"); }, 0,
         "warning: " },
        {"a size that is no whole multiple", [&] { image(300, 300, 0xFF000000).save(textures + "/two_1.png"); }, 1,
         "two_1.png: the image is 300 x 300, not a whole multiple 1 to 16 of the texture's 256 x 256"},
        {"two scales", [&] { image(768, 768, 0xFF000000).save(textures + "/two_1.png"); }, 1,
         "two_1.png: at another scale than the mod's first texture (scale 2)"},
        {"transparent pixels where the field draws", [&] { image(512, 512, 0x00000000).save(textures + "/two_1.png"); }, 1,
         "two_1.png: transparent pixels in 256 texels where tile 1 draw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fresh();
        c.Spoil();
        const TToolRun run = RunTool({"check", "two.mim", "--mod", "mod", "--for", "tonberry"}, dir.path());
        EXPECT_EQ(run.Code, c.Code) << Text(run.Out);
        EXPECT_TRUE(run.Out.contains(c.Says)) << Text(run.Out);
    }
}

TEST(RenderMod, DrawsTheFieldsOwnTexelsWhereATextureIsMissingAndSaysSo)
{
    QTemporaryDir dir;
    const QString mim = DemoFile("demo1_study.mim");
    ASSERT_EQ(RunTool({"layers", mim, "-o", dir.filePath("layers"), "--scale", "3"}).Code, 0);
    ASSERT_EQ(RunTool({"pack", mim, "layers", "-o", "mod", "--for", "demaster"}, dir.path()).Code, 0);
    const QStringList files = Tree(dir.filePath("mod"));
    ASSERT_GT(files.size(), 2);
    ASSERT_TRUE(QFile::remove(dir.filePath("mod/" + files[1])));
    const TToolRun run = RunTool({"render", mim, "--mod", "mod", "--for", "demaster", "-o", "out.bmp"}, dir.path());
    ASSERT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_TRUE(run.Err.contains(QFile::encodeName("mod/" + files[1]) + ": not found; the field's own texels are drawn there, scaled 3 times"))
        << Text(run.Err);
    // The static tiles, drawn from the field's own texels where the mod lacks them, are the render.
    const QImage image = QImage(dir.filePath("out.bmp")).convertToFormat(QImage::Format_RGB32);
    const auto field = LoadField(mim, DemoFile("demo1_study.map"));
    const TFilter filter = Filter(*field, true, {});
    field->Render(filter.Visible, filter.Frames);
    ASSERT_EQ(image.size(), QSize(field->MapWidth * 3, field->MapHeight * 3));
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ASSERT_EQ(image.pixel(x, y), PixelOf(field->RenderDib, x / 3, y / 3)) << x << ',' << y;
}
