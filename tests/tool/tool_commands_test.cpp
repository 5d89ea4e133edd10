// info, lzs and batch; the command line's errors and the table of commands; and inputs that are
// missing or broken.
#include "command_table.h"
#include "field_fixtures.h"
#include "lzs.h"
#include "tool_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

using namespace fixtures;

namespace {

std::string Text(const QByteArray& Bytes) { return Bytes.toStdString(); }

// Copies demo files into Folder under new names: {from, to}.
void CopyDemo(const QString& Folder, std::initializer_list<std::pair<const char*, const char*>> Files)
{
    for (const auto& [from, to] : Files)
        ASSERT_TRUE(QFile::copy(DemoFile(from), Folder + "/" + to)) << from;
}

// A tile list with one tile whose rows run past the last row of the texture sheet: it loads,
// and rendering it fails.
QByteArray BrokenTileList() { return ToBytes(MapFile({{.SrcY = 250}})); }

QJsonObject InfoJson(const QString& Mim)
{
    const TToolRun run = RunTool({"info", "--json", Mim});
    EXPECT_EQ(run.Code, 0) << Text(run.Err);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.Out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

} // namespace

TEST(Info, JsonHoldsTheNumbersOfTheField)
{
    const struct {
        const char* Mim;
        const char* TileList;
        int MimType, Palettes, Pages, Width, Height;
        std::vector<int> Frames;
    } cases[] = {
        {"demo1_study.mim", "demo1_study.map", 1, 24, 13, 480, 320, {4, 3}},
        {"demo2_harbour.mim", "demo2_harbour.dat", 2, 16, 12, 512, 352, {4, 4}},
        {"demo3_plaza.mim", "demo3_plaza.map", 1, 24, 13, 1024, 768, {4, 3, 3}},
    };
    for (const auto& c : cases) {
        const QJsonObject info = InfoJson(DemoFile(c.Mim));
        const auto field = LoadField(DemoFile(c.Mim), DemoFile(c.TileList));
        // Every demo field has a scene: camera, gateways, triggers and walkmesh among the keys.
        EXPECT_EQ(info.keys(), (QStringList{"anim_count", "camera", "frame_counts", "gateways", "layers", "map_height",
                                            "map_width", "mim_type", "offset_x", "offset_y", "palette_count",
                                            "texture_count", "tile_count", "triggers", "walkmesh"}));
        EXPECT_EQ(info["mim_type"].toInt(), c.MimType) << c.Mim;
        EXPECT_EQ(info["palette_count"].toInt(), c.Palettes) << c.Mim;
        EXPECT_EQ(info["texture_count"].toInt(), c.Pages) << c.Mim;
        EXPECT_EQ(info["map_width"].toInt(), c.Width) << c.Mim;
        EXPECT_EQ(info["map_height"].toInt(), c.Height) << c.Mim;
        EXPECT_EQ(info["offset_x"].toInt(), field->OffsetX) << c.Mim;
        EXPECT_EQ(info["offset_y"].toInt(), field->OffsetY) << c.Mim;
        EXPECT_EQ(info["tile_count"].toInt(), field->TileCount) << c.Mim;
        EXPECT_EQ(info["anim_count"].toInt(), static_cast<int>(c.Frames.size())) << c.Mim;
        std::vector<int> frames;
        for (const QJsonValue& v : info["frame_counts"].toArray())
            frames.push_back(v.toInt());
        EXPECT_EQ(frames, c.Frames) << c.Mim;

        const QJsonArray layers = info["layers"].toArray();
        ASSERT_EQ(layers.size(), static_cast<qsizetype>(field->Layers.size())) << c.Mim;
        int tiles = 0;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            const QJsonObject layer = layers[i].toObject();
            EXPECT_EQ(layer["depth"].toDouble(), field->Layers[static_cast<std::size_t>(i)].Depth) << c.Mim << " layer " << i;
            EXPECT_EQ(layer["tiles"].toInt(), static_cast<int>(field->Layers[static_cast<std::size_t>(i)].TileRefs.size()));
            if (i > 0) {
                EXPECT_LT(layers[i - 1].toObject()["depth"].toDouble(), layer["depth"].toDouble()) << c.Mim;
            }
            tiles += layer["tiles"].toInt();
        }
        EXPECT_EQ(tiles, field->TileCount) << c.Mim;
    }
}

TEST(Lzs, RoundTripsDataLargerThanAFieldFileMayBe)
{
    // 1.5 MiB: runs, a counter and noise, more than the 1 MiB that loading a field decodes.
    std::vector<std::uint8_t> data(3 << 19);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < data.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        data[i] = static_cast<std::uint8_t>(i % 3000 < 1000 ? 7 : i % 3000 < 2000 ? i : noise >> 24);
    }
    const QTemporaryDir dir;
    WriteAll(dir.filePath("in"), ToBytes(data));
    TToolRun run = RunTool({"lzs", "compress", dir.filePath("in"), dir.filePath("in.lzs")});
    ASSERT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_EQ(ReadAll(dir.filePath("in.lzs")), ToBytes(LzsCompress(data)));
    run = RunTool({"lzs", "decompress", dir.filePath("in.lzs"), dir.filePath("out")});
    ASSERT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_EQ(ReadAll(dir.filePath("out")), ToBytes(data));

    // The demo study's .mim is wrapped: its contents are the 24-palette layout.
    run = RunTool({"lzs", "decompress", DemoFile("demo1_study.mim"), dir.filePath("study.mim")});
    ASSERT_EQ(run.Code, 0) << Text(run.Err);
    TMemoryBuffer buffer = ReadFile(QFile::encodeName(DemoFile("demo1_study.mim")).toStdString());
    UnwrapCompressed(buffer);
    EXPECT_EQ(ReadAll(dir.filePath("study.mim")), ToBytes(buffer.Bytes()));
    EXPECT_EQ(buffer.Size(), 438272);
}

TEST(Lzs, DecompressRejectsAFileThatIsNotAContainer)
{
    const QTemporaryDir dir;
    const QString in = DemoFile("demo2_harbour.mim"); // a plain .mim
    const TToolRun run = RunTool({"lzs", "decompress", in, dir.filePath("out")});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(Text(run.Err), "vellum-tool: " + in.toStdString() + ": not an LZS container\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("out")));
}

TEST(Batch, GoesOnPastABrokenFieldAndExitsOne)
{
    const QTemporaryDir dir;
    const QString in = dir.filePath("fields");
    QDir().mkpath(in);
    CopyDemo(in, {{"demo1_study.mim", "b_study.mim"}, {"demo1_study.map", "b_study.map"},
                  {"demo2_harbour.mim", "c_harbour.mim"}, {"demo2_harbour.dat", "c_harbour.dat"},
                  {"demo1_study.mim", "a_broken.mim"}, {"demo1_study.mim", "lonely.mim"}});
    WriteAll(in + "/a_broken.map", BrokenTileList());

    for (const QString jobs : {"1", "3"}) {
        const QString out = dir.filePath("out" + jobs);
        const TToolRun run = RunTool({"batch", in, "-o", out, "--jobs", jobs, "--format", "bmp", "--textures"});
        EXPECT_EQ(run.Code, 1) << Text(run.Err);
        // Reported in name order whichever job finishes first; the field without a tile list is
        // not part of the batch.
        const QString log = QString::fromUtf8(run.Err);
        const qsizetype broken = log.indexOf("vellum-tool: " + in + "/a_broken.mim: ");
        const qsizetype study = log.indexOf(in + "/b_study.mim ->");
        const qsizetype harbour = log.indexOf(in + "/c_harbour.mim ->");
        EXPECT_TRUE(broken >= 0 && study > broken && harbour > study) << log.toStdString();
        EXPECT_FALSE(log.contains("lonely")) << log.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files),
                  (QStringList{"b_study.bmp", "b_study_tex.bmp", "c_harbour.bmp", "c_harbour_tex.bmp"}));

        // Each image is what render writes with the default filter.
        for (const auto& [name, tileList] : {std::pair{"b_study", "map"}, std::pair{"c_harbour", "dat"}}) {
            const auto field = LoadField(in + "/" + name + ".mim", in + "/" + name + "." + tileList);
            const TFilter filter = Filter(*field, true, {});
            field->Render(filter.Visible, filter.Frames);
            EXPECT_EQ(ReadAll(out + "/" + name + ".bmp"), ToBytes(field->RenderDib.SaveToMemory())) << name;
        }
    }

    ASSERT_TRUE(QFile::remove(in + "/a_broken.mim"));
    const TToolRun run = RunTool({"batch", in, "-o", dir.filePath("png")});
    EXPECT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_EQ(QDir(dir.filePath("png")).entryList(QDir::Files), (QStringList{"b_study.png", "c_harbour.png"}));
}

TEST(CommandLine, UsageErrorsExitWithTwoBeforeAnyFileIsRead)
{
    // None of the files named here exists: a usage error must be found first.
    const QStringList cases[] = {
        {},
        {"frobnicate"},
        {"render"},
        {"render", "a.mim", "b.mim"},
        {"render", "--bogus", "a.mim"},
        {"render", "a.mim", "--show", "1"},
        {"render", "a.mim", "--show", "x:1"},
        {"render", "a.mim", "--show", "128:0"},
        {"render", "a.mim", "--show", "0:256"},
        {"render", "a.mim", "--show", "0:1", "--show", "0:2"},
        {"render", "a.mim", "-o", "a.jpg"},
        {"render", "a.mim", "-o", "a.bmp", "--transparent"},
        {"texture", "a.mim", "--palette", "x"},
        {"texture", "a.mim", "--page", "-1"},
        {"info"},
        {"lzs", "squash", "a", "b"},
        {"lzs", "compress", "a"},
        {"batch"},
        {"batch", "d", "--format", "gif"},
        {"batch", "d", "--jobs", "0"},
    };
    for (const QStringList& arguments : cases) {
        const TToolRun run = RunTool(arguments);
        EXPECT_EQ(run.Code, 2) << arguments.join(' ').toStdString() << ": " << Text(run.Err);
        EXPECT_TRUE(run.Err.startsWith("vellum-tool: ")) << Text(run.Err);
        EXPECT_TRUE(run.Out.isEmpty()) << arguments.join(' ').toStdString();
    }
}

TEST(CommandLine, HelpAndVersionSucceed)
{
    const struct {
        QStringList Arguments;
        const char* Shows;
    } cases[] = {{{"--help"}, "batch DIR"}, {{"render", "--help"}, "--transparent"}, {{"batch", "-h"}, "--jobs"},
                 {{"--version"}, "vellum-tool "}, {{"lzs", "--version"}, "vellum-tool "}};
    for (const auto& c : cases) {
        const TToolRun run = RunTool(c.Arguments);
        EXPECT_EQ(run.Code, 0) << c.Arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Out.contains(c.Shows)) << Text(run.Out);
    }
}

// Each row of the command table is what its name runs, and the overview that --help prints lists
// every row in the table's order.
TEST(CommandTable, EachCommandRunsUnderItsOwnNameAndIsListed)
{
    std::ostringstream overview;
    PrintOverview(overview);
    const TToolRun help = RunTool({"--help"});
    EXPECT_EQ(Text(help.Out), overview.str());
    std::size_t listedUpTo = overview.str().find("\nCommands:\n");
    ASSERT_NE(listedUpTo, std::string::npos);
    for (const TCommand& command : Commands()) {
        const std::string name(command.Name);
        EXPECT_EQ(FindCommand(name), &command) << name;
        const TToolRun run = RunTool({QString::fromStdString(name), "--help"});
        EXPECT_EQ(run.Code, 0) << name;
        EXPECT_TRUE(run.Out.startsWith(QByteArray::fromStdString("Usage: vellum-tool " + name + " [options]")))
            << Text(run.Out);
        listedUpTo = overview.str().find("\n  " + name + " ", listedUpTo);
        EXPECT_NE(listedUpTo, std::string::npos) << name << " is not listed after the command before it";
    }
    EXPECT_EQ(FindCommand("help"), nullptr);
}

// The overview's texts start in one column: a usage one short of it leaves one space, a usage
// that reaches it has its text on the next line.
TEST(CommandTable, OverviewTextsStartInOneColumn)
{
    std::ostringstream overview;
    PrintOverview(overview);
    for (const char* line : {
             "\n  render FIELD.mim     compose the background into a PNG or BMP image\n",
             "\n  import FIELD.mim DIR take edited layer images back into a new .mim\n",
             "\n  lzs compress IN OUT  write IN as an LZS container\n",
             "\n  lzs decompress IN OUT\n                       write the decoded contents of the LZS container IN\n",
         })
        EXPECT_NE(overview.str().find(line), std::string::npos) << "missing:" << line << "in:\n" << overview.str();
}

TEST(Files, MissingFilesGiveTheViewersTexts)
{
    const QTemporaryDir dir;
    CopyDemo(dir.path(), {{"demo1_study.mim", "lonely.mim"}});
    QDir(dir.path()).mkdir("folder.mim");
    const struct {
        QStringList Arguments;
        QString File;
        const char* Text;
    } cases[] = {
        {{"render", dir.filePath("none.mim")}, dir.filePath("none.mim"), "File not found!"},
        {{"info", dir.filePath("folder.mim")}, dir.filePath("folder.mim"), "File not found!"},
        {{"texture", dir.filePath("none.mim")}, dir.filePath("none.mim"), "File not found!"},
        {{"render", dir.filePath("lonely.mim")}, dir.filePath("lonely.mim"), "Map file (.dat or .map) not found!"},
        {{"info", dir.filePath("lonely.mim")}, dir.filePath("lonely.mim"), "Map file (.dat or .map) not found!"},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool(c.Arguments, dir.path());
        EXPECT_EQ(run.Code, 1) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(Text(run.Err), "vellum-tool: " + c.File.toStdString() + ": " + c.Text + "\n");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"lonely.mim"}); // nothing written
}

TEST(Files, TheTileListIsFoundAsTheViewerFindsIt)
{
    // The .map wins over the .dat; a folder named like the .map does not count.
    const QTemporaryDir dir;
    CopyDemo(dir.path(), {{"demo1_study.mim", "both.mim"}, {"demo1_study.map", "both.map"},
                          {"demo2_harbour.dat", "both.dat"}, {"demo1_study.mim", "dat.mim"},
                          {"demo2_harbour.dat", "dat.dat"}});
    QDir(dir.path()).mkdir("dat.map");
    const auto study = LoadField(DemoFile("demo1_study.mim"), DemoFile("demo1_study.map"));
    const auto harbour = LoadField(DemoFile("demo2_harbour.mim"), DemoFile("demo2_harbour.dat"));
    EXPECT_EQ(InfoJson(dir.filePath("both.mim"))["tile_count"].toInt(), study->TileCount);
    EXPECT_EQ(InfoJson(dir.filePath("dat.mim"))["tile_count"].toInt(), harbour->TileCount);
}

TEST(Files, BrokenInputFailsWithAMessageAndNeverCrashes)
{
    std::vector<std::uint8_t> noise(5000);
    std::uint32_t x = 99;
    for (std::uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    Bytes container(noise.begin(), noise.begin() + 1000); // a length that fits, then noise
    PutLE(container, 0, 996, 4);
    Bytes archive(48, 0);
    for (int i = 0; i < 12; ++i)
        PutLE(archive, static_cast<std::size_t>(4 * i), 0x80100000u + (i >= 3 ? 0x100000u * static_cast<std::uint32_t>(i) : 0u), 4);
    // Expected exit status of render (and batch) and of info; -1 where either 0 or 1 will do.
    // texture reads the .mim only, which loads whatever it holds.
    const struct {
        const char* What;
        QByteArray Mim, Map;
        int Render, Info;
    } cases[] = {
        {"empty files", {}, {}, 0, 0},
        {"noise", ToBytes(noise), ToBytes(noise), -1, -1},
        {"an LZS container of noise", ToBytes(container), ToBytes(container), -1, -1},
        {"an archive whose tile section lies past its end", ToBytes(noise), ToBytes(archive), 0, 0},
        {"source rows past the sheet", {}, BrokenTileList(), 1, 0},
        {"a background too large to hold", {}, ToBytes(MapFile({{.X = -32768, .Y = -32768}, {.X = 32767, .Y = 32767}})), 1, 1},
    };
    const QTemporaryDir dir;
    for (const auto& c : cases) {
        WriteAll(dir.filePath("f.mim"), c.Mim);
        WriteAll(dir.filePath("f.map"), c.Map);
        const std::pair<QStringList, int> runs[] = {{{"render", "f.mim", "--transparent"}, c.Render},
                                                    {{"batch", "."}, c.Render},
                                                    {{"info", "--json", "f.mim"}, c.Info},
                                                    {{"texture", "f.mim"}, 0}};
        for (const auto& [arguments, expected] : runs) {
            const TToolRun run = RunTool(arguments, dir.path());
            const std::string what = std::string(c.What) + ": " + arguments.join(' ').toStdString() + ": " + Text(run.Err);
            if (expected >= 0) {
                EXPECT_EQ(run.Code, expected) << what;
            }
            EXPECT_TRUE(run.Code == 0 || run.Code == 1) << what;
            if (run.Code == 1) {
                EXPECT_TRUE(run.Err.startsWith("vellum-tool: ")) << what;
            }
        }
    }
}

TEST(Files, SpecialFilesAreNotFieldsAndNothingWaitsOnThem)
{
    // Named pipes that nobody writes: opening one to read would wait for a writer forever.
    const QTemporaryDir dir;
    CopyDemo(dir.path(), {{"demo1_study.mim", "good.mim"}, {"demo1_study.map", "good.map"},
                          {"demo1_study.map", "pipe.map"}, {"demo1_study.mim", "lonely.mim"}});
    for (const char* name : {"pipe.mim", "lonely.map"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600), 0) << name;
    const QString pipe = dir.filePath("pipe.mim"), lonely = dir.filePath("lonely.mim");
    const struct {
        QStringList Arguments;
        QString File;
        const char* Text;
    } cases[] = {
        {{"info", pipe}, pipe, "File not found!"},
        {{"render", pipe}, pipe, "File not found!"},
        {{"texture", pipe}, pipe, "File not found!"},
        {{"lzs", "compress", pipe, dir.filePath("out.lzs")}, pipe, "File not found!"},
        {{"info", lonely}, lonely, "Map file (.dat or .map) not found!"},
    };
    for (const auto& c : cases) {
        const TToolRun run = RunTool(c.Arguments, dir.path(), {.TimeoutSeconds = 60});
        EXPECT_EQ(run.Code, 1) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(Text(run.Err), "vellum-tool: " + c.File.toStdString() + ": " + c.Text + "\n");
    }
    // The pipe is no field and the .mim beside a pipe has no tile list: the good field is done.
    const TToolRun run = RunTool({"batch", dir.path(), "-o", dir.filePath("out")}, {}, {.TimeoutSeconds = 60});
    EXPECT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_TRUE(run.Err.contains("1 of 1 fields written")) << Text(run.Err);
    EXPECT_TRUE(run.Err.contains("1 .mim file without a tile list skipped")) << Text(run.Err);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"good.png"});
}

TEST(Files, AFileOver256MiBIsRefusedBeforeItIsRead)
{
    // A sparse gibibyte: it takes no disk, and reading it would take a gibibyte of memory.
    const QTemporaryDir dir;
    CopyDemo(dir.path(), {{"demo1_study.map", "big.map"}});
    const QString big = dir.filePath("big.mim");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64{1} << 30));
    }
    const std::string expected = "vellum-tool: " + big.toStdString() + ": Cannot read file \"" + big.toStdString() +
                                 "\". It holds 1073741824 bytes, more than the 268435456 bytes (256 MiB) that a "
                                 "field file may take\n";
    for (const QStringList& arguments : {QStringList{"info", big}, QStringList{"texture", big, "-o", dir.filePath("t.png")},
                                         QStringList{"lzs", "compress", big, dir.filePath("big.lzs")}}) {
        const TToolRun run = RunTool(arguments);
        EXPECT_EQ(run.Code, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(Text(run.Err), expected);
    }
}

TEST(Files, TheTileListIsFoundInAnyLetterCase)
{
    const QTemporaryDir dir;
    CopyDemo(dir.path(), {{"demo1_study.mim", "ROOM.MIM"}, {"demo1_study.map", "Room.Map"},
                          {"demo2_harbour.mim", "HARBOUR.MIM"}, {"demo2_harbour.dat", "harbour.DAT"}});
    const auto study = LoadField(DemoFile("demo1_study.mim"), DemoFile("demo1_study.map"));
    const auto harbour = LoadField(DemoFile("demo2_harbour.mim"), DemoFile("demo2_harbour.dat"));
    EXPECT_EQ(InfoJson(dir.filePath("ROOM.MIM"))["tile_count"].toInt(), study->TileCount);
    EXPECT_EQ(InfoJson(dir.filePath("HARBOUR.MIM"))["tile_count"].toInt(), harbour->TileCount);
    const TToolRun run = RunTool({"batch", dir.path(), "-o", dir.filePath("out"), "--format", "bmp"});
    EXPECT_EQ(run.Code, 0) << Text(run.Err);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), (QStringList{"HARBOUR.bmp", "ROOM.bmp"}));
}

TEST(Files, RunningOutOfMemorySaysWhatWasBeingDone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs far more address space than the limit leaves";
#else
    // Tiles 8176 pixels apart: the render bitmap takes 256 MiB, more than the tool may have.
    const QTemporaryDir dir;
    WriteAll(dir.filePath("big.mim"), {});
    WriteAll(dir.filePath("big.map"), ToBytes(MapFile({{.X = 0, .Y = 0}, {.X = 8176, .Y = 8176}})));
    const std::string expected =
        "vellum-tool: " + dir.filePath("big.map").toStdString() + ": Out of memory while loading the tile list";
    const TToolLimits limits{.AddressSpace = std::uint64_t{200} << 20};
    const QString mim = dir.filePath("big.mim");
    for (const QStringList& arguments : {QStringList{"info", mim}, QStringList{"render", mim},
                                         QStringList{"batch", dir.path(), "--jobs", "1"}}) {
        const TToolRun run = RunTool(arguments, dir.path(), limits);
        EXPECT_EQ(run.Code, 1) << arguments.join(' ').toStdString();
        EXPECT_NE(Text(run.Err).find(expected + "\n"), std::string::npos) << Text(run.Err);
    }
#endif
}
