// The archive reader on small archives written by test code: sets with stored, LZS and LZ4
// entries, sets nested in sets, the .zzz, and archives whose tables lie.
#include "archive_folder.h"
#include "demo_archive.h"
#include "demo_fields.h"
#include "field_archive.h"
#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

const std::string Eng = "C:\\ff8\\Data\\eng\\FIELD\\mapdata\\";

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

// A small field: a 16-palette .mim and two tiles.
Bytes SmallMim(int Seed)
{
    return MimFile(16, [Seed](int i, int j) { return Psx((j + Seed) & 31, (i + 1) & 31, 7); },
                   [Seed](int r, int c) { return (r * 5 + c * 3 + Seed) % 255 + 1; });
}

Bytes SmallMap(int Seed)
{
    return MapFile({{.X = static_cast<std::int16_t>(Seed), .Z = 10}, {.X = 16, .Y = 16, .Z = 20, .TexInfo = 0x81}});
}

class ArchiveTest : public TArchiveFolderTest {};

// The index of the entry whose display path ends in Suffix.
std::size_t EntryEndingIn(const TFieldArchive& Archive, const std::string& Suffix)
{
    const auto& entries = Archive.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Path.ends_with(Suffix))
            return i;
    ADD_FAILURE() << "no entry ending in " << Suffix;
    return 0;
}

std::string AllProblems(const TFieldArchive& Archive)
{
    std::string all;
    for (const std::string& p : Archive.Problems())
        all += p + "\n";
    return all;
}

TEST_F(ArchiveTest, EveryPackingGivesBackTheStoredBytesAndTheirStart)
{
    const Bytes repeating = Concat({Noise(3000, 1, 4), Noise(3000, 1, 4)});
    const Bytes random = Noise(5000, 2);
    const std::vector<TPackedFile> files = {
        {"C:\\a\\empty.bin", {}, EPacking::Stored}, {"C:\\a\\stored.bin", random, EPacking::Stored},
        {"C:\\a\\lzs.bin", repeating, EPacking::Lzs},   {"C:\\a\\lzs_noise.bin", random, EPacking::Lzs},
        {"C:\\a\\lz4.bin", repeating, EPacking::Lz4},   {"C:\\a\\lz4_empty.bin", {}, EPacking::Lz4},
        {"C:\\a\\lz4_noise.bin", random, EPacking::Lz4},
        {"C:\\a\\lz4_long.bin", Bytes(std::size_t{1} << 20, 7), EPacking::Lz4},
    };
    const auto archive = TFieldArchive::Open(WriteSet(PackArchiveSet(files)));
    EXPECT_TRUE(archive->Problems().empty()) << AllProblems(*archive);
    ASSERT_EQ(archive->Entries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(archive->Entries()[i].StoredPath, files[i].Path);
        EXPECT_EQ(archive->Entries()[i].Path, "field.fs/" + files[i].Path);
        EXPECT_EQ(archive->Entries()[i].Size, files[i].Bytes.size());
        EXPECT_EQ(archive->ReadEntry(i), files[i].Bytes) << files[i].Path;
        for (const std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{777}, files[i].Bytes.size(),
                                        files[i].Bytes.size() + 1}) {
            const std::size_t kept = std::min(start, files[i].Bytes.size());
            EXPECT_EQ(archive->ReadEntryStart(i, start), Bytes(files[i].Bytes.begin(), files[i].Bytes.begin() + kept))
                << files[i].Path << ", " << start;
        }
    }
}

TEST_F(ArchiveTest, ASetOpensByAnyOfItsThreeNamesInEitherCase)
{
    const TArchiveSet set = PackArchiveSet({{Eng + "x\\x.mim", SmallMim(1)}, {Eng + "x\\x.map", SmallMap(1)}});
    WriteSet(set, "lower");
    WriteSet(set, "UPPER");
    fs::rename(Dir / "UPPER.fs", Dir / "UPPER.FS");
    fs::rename(Dir / "UPPER.fi", Dir / "UPPER.FI");
    fs::rename(Dir / "UPPER.fl", Dir / "UPPER.FL");
    for (const char* name : {"lower.fs", "lower.fi", "lower.fl", "UPPER.FS", "UPPER.FI", "UPPER.FL"}) {
        const auto archive = TFieldArchive::Open((Dir / name).string());
        ASSERT_EQ(archive->Fields().size(), 1u) << name;
        EXPECT_EQ(archive->FileName(), (Dir / name).string());
        TVellum field;
        archive->LoadField(0, field);
        EXPECT_EQ(field.TileCount, 2) << name;
    }
}

TEST_F(ArchiveTest, AMissingSiblingOrAnUnknownKindIsAnErrorNamingTheFile)
{
    Write("only.fs", {});
    Write("only.fl", {});
    try {
        TFieldArchive::Open((Dir / "only.fs").string());
        FAIL() << "opened without a .fi";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("only.fi"), std::string::npos) << e.what();
    }
    EXPECT_THROW(TFieldArchive::Open((Dir / "absent.zzz").string()), EFileError);
    EXPECT_THROW(TFieldArchive::Open(Write("x.txt", {})), EArchiveError);
}

TEST_F(ArchiveTest, FieldsAreNamedByTheMimAndFindTheirTileListMapBeforeDat)
{
    const std::vector<TPackedFile> files = {
        {Eng + "bc\\both\\both.MIM", SmallMim(1)},  {Eng + "bc\\both\\both.dat", SmallMap(2)},
        {Eng + "bc\\both\\both.map", SmallMap(3)},  {Eng + "bc\\dat\\dat.mim", SmallMim(2)},
        {Eng + "bc\\dat\\DAT.DAT", SmallMap(4)},    {Eng + "bc\\none\\none.mim", SmallMim(3)},
        {Eng + "bc\\none\\none.inf", Text("info")},
    };
    const auto archive = TFieldArchive::Open(WriteSet(PackArchiveSet(files)));
    const auto& f = archive->Fields();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].Name, "both");
    EXPECT_EQ(f[0].Path, "field.fs/" + Eng + "bc\\both\\both.MIM");
    EXPECT_EQ(f[0].TileListPath, "field.fs/" + Eng + "bc\\both\\both.map");
    EXPECT_EQ(f[0].Language, "eng");
    EXPECT_EQ(f[1].TileListPath, "field.fs/" + Eng + "bc\\dat\\DAT.DAT");
    EXPECT_EQ(f[2].TileListPath, "");
    EXPECT_EQ(archive->Entries().size(), files.size());

    TVellum field;
    archive->LoadField(0, field);
    EXPECT_EQ(field.Tiles[0].X, 3); // from the .map, not the .dat
    try {
        archive->LoadField(2, field);
        FAIL() << "loaded a field without a tile list";
    } catch (const EArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("field.fs: " + Eng + "bc\\none\\none.mim"), std::string::npos) << e.what();
    }
    EXPECT_THROW(archive->LoadField(3, field), std::out_of_range);
}

TEST_F(ArchiveTest, AFieldLoadsFromTheArchiveAsFromItsLooseFiles)
{
    const Bytes mim = SmallMim(5), map = SmallMap(7);
    const auto archive = TFieldArchive::Open(WriteSet(
        PackArchiveSet({{Eng + "x\\x.mim", mim, EPacking::Lzs}, {Eng + "x\\x.map", map, EPacking::Lz4}})));
    TVellum fromArchive, loose;
    archive->LoadField(0, fromArchive);
    LoadMim(loose, mim);
    LoadMap(loose, map);
    const TAnimSet all = TAnimSet().set();
    const std::vector<std::uint8_t> frames(256, 0);
    fromArchive.Render(all, frames);
    loose.Render(all, frames);
    ASSERT_EQ(fromArchive.RenderDib.Width(), loose.RenderDib.Width());
    ASSERT_EQ(fromArchive.RenderDib.Height(), loose.RenderDib.Height());
    for (int y = 0; y < loose.RenderDib.Height(); ++y)
        ASSERT_EQ(std::memcmp(fromArchive.RenderDib.ScanLine(y), loose.RenderDib.ScanLine(y),
                              static_cast<std::size_t>(loose.RenderDib.Width()) * 4),
                  0);
    EXPECT_EQ(fromArchive.RawPalettes, loose.RawPalettes);
}

// field.fs holding one set per field, as the PC release keeps them; the second set's .fs packed.
TArchiveSet NestedFieldSet(const std::string& Language, const std::vector<std::string>& Names)
{
    std::vector<TPackedFile> outer;
    for (std::size_t n = 0; n < Names.size(); ++n) {
        const std::string folder = "C:\\ff8\\Data\\" + Language + "\\FIELD\\mapdata\\" + Names[n].substr(0, 2) + "\\";
        const TArchiveSet inner = PackArchiveSet({
            {folder + Names[n] + "\\" + Names[n] + ".mim", SmallMim(static_cast<int>(n)), EPacking::Lzs},
            {folder + Names[n] + "\\" + Names[n] + ".map", SmallMap(static_cast<int>(n)), EPacking::Lzs},
            {folder + Names[n] + "\\" + Names[n] + ".inf", Text("inf " + Names[n]), EPacking::Stored},
        });
        AddNestedSet(outer, folder + Names[n] + ".fs", inner, n % 2 ? EPacking::Lzs : EPacking::Stored, EPacking::Lzs);
    }
    outer.push_back({"C:\\ff8\\Data\\" + Language + "\\FIELD\\mapdata\\maplist", Text("list")});
    return PackArchiveSet(outer);
}

TEST_F(ArchiveTest, NestedSetsAreListedThroughEveryLevelAndNotAsFiles)
{
    const auto archive = TFieldArchive::Open(WriteSet(NestedFieldSet("eng", {"bccent_1", "bcgate_1", "dotown_1"})));
    EXPECT_TRUE(archive->Problems().empty()) << AllProblems(*archive);
    const auto& f = archive->Fields();
    ASSERT_EQ(f.size(), 3u);
    const std::string bc = Eng + "bc\\";
    EXPECT_EQ(f[1].Name, "bcgate_1");
    EXPECT_EQ(f[1].Path, "field.fs/" + bc + "bcgate_1.fs/" + bc + "bcgate_1\\bcgate_1.mim");
    EXPECT_EQ(f[1].TileListPath, "field.fs/" + bc + "bcgate_1.fs/" + bc + "bcgate_1\\bcgate_1.map");
    EXPECT_EQ(f[1].Language, "eng");
    // Three files per field and the maplist; no .fs/.fi/.fl of a followed set.
    ASSERT_EQ(archive->Entries().size(), 10u);
    for (const TArchiveEntry& e : archive->Entries())
        EXPECT_FALSE(e.Path.ends_with(".fs") || e.Path.ends_with(".fi") || e.Path.ends_with(".fl")) << e.Path;
    EXPECT_EQ(archive->ReadEntry(EntryEndingIn(*archive, "bcgate_1.inf")), Text("inf bcgate_1"));

    for (std::size_t i = 0; i < f.size(); ++i) {
        TVellum field;
        archive->LoadField(i, field);
        EXPECT_EQ(field.Tiles[0].X, static_cast<std::int16_t>(i)) << f[i].Name;
        std::vector<std::string> own;
        for (std::size_t e : archive->FieldEntries(i))
            own.push_back(archive->Entries()[e].StoredPath);
        const std::string folder = Eng + f[i].Name.substr(0, 2) + "\\" + f[i].Name + "\\" + f[i].Name;
        EXPECT_EQ(own, (std::vector<std::string>{folder + ".mim", folder + ".map", folder + ".inf"}));
    }
}

TEST_F(ArchiveTest, FieldsLoadFromSeveralThreadsAtOnce)
{
    const auto archive = TFieldArchive::Open(WriteSet(NestedFieldSet("eng", {"aa_1", "ab_2", "ac_3", "ad_4"})));
    ASSERT_EQ(archive->Fields().size(), 4u);
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < good.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const std::size_t i = (t + static_cast<std::size_t>(round)) % 4;
                TVellum field;
                archive->LoadField(i, field);
                good[t] += field.Tiles.size() == 2 && field.Tiles[0].X == static_cast<std::int16_t>(i);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good, std::vector<int>(8, 5));
}

// The fields of an archive listed from its outer tables, each field's set opened when it is asked
// for, end as the complete listing lists them: the demo archives (a set of field sets, and a .zzz
// whose language sets are opened at once) and a set whose field sets are packed.
TEST_F(ArchiveTest, FieldSetsOpenedWhenAskedEndAsTheCompleteListing)
{
    for (const TDemoFile& file : MakeDemoArchives())
        Write(file.Name, file.Bytes);
    const std::string packed = WriteSet(NestedFieldSet("eng", {"bccent_1", "bcgate_1", "dotown_1"}), "packed");
    for (const std::string& name : {std::string("field.fs"), std::string("main.zzz"), std::string("packed.fs")}) {
        SCOPED_TRACE(name);
        const std::string path = name == "packed.fs" ? packed : (Dir / name).string();
        const auto complete = TFieldArchive::Open(path);
        const auto lazy = TFieldArchive::Open(path, {}, EArchiveListing::FieldSetsWhenAsked);
        EXPECT_TRUE(lazy->Problems().empty()) << AllProblems(*lazy);
        // No field's table is unpacked (theirs are LZS-packed), and none of their files is listed yet.
        EXPECT_GT(complete->ListingUnpackedBytes(), 0u);
        EXPECT_LT(lazy->ListingUnpackedBytes(), complete->ListingUnpackedBytes());
        EXPECT_LT(lazy->Entries().size(), complete->Entries().size());
        ASSERT_EQ(lazy->Fields().size(), complete->Fields().size());
        for (std::size_t i = 0; i < lazy->Fields().size(); ++i) {
            const TArchiveField &before = lazy->Fields()[i], &after = complete->Fields()[i];
            EXPECT_EQ(before.Name, after.Name);
            EXPECT_EQ(before.Language, after.Language);
            EXPECT_EQ(before.OutputName, after.OutputName);
            EXPECT_TRUE(before.Path.ends_with(before.Name + ".fs")) << before.Path;
            EXPECT_EQ(before.TileListPath, "");
        }
        for (std::size_t i = 0; i < lazy->Fields().size(); ++i) {
            const TArchiveField& f = complete->Fields()[i];
            TVellum mine, theirs;
            lazy->LoadField(i, mine);
            complete->LoadField(i, theirs);
            EXPECT_EQ(mine.Tiles.size(), theirs.Tiles.size()) << f.Path;
            EXPECT_EQ(mine.Tiles[0].X, theirs.Tiles[0].X) << f.Path;
            EXPECT_EQ(lazy->Fields()[i].Path, f.Path);
            EXPECT_EQ(lazy->Fields()[i].TileListPath, f.TileListPath);
            const auto paths = [](const TFieldArchive& Archive, std::size_t Index) {
                std::vector<std::string> own;
                for (const std::size_t e : Archive.FieldEntries(Index))
                    own.push_back(Archive.Entries()[e].Path);
                return own;
            };
            EXPECT_EQ(paths(*lazy, i), paths(*complete, i));
            const std::optional<std::size_t> inf = lazy->EntryBeside(i, f.Name + ".INF");
            ASSERT_EQ(inf.has_value(), complete->EntryBeside(i, f.Name + ".inf").has_value()) << f.Path;
            if (inf) {
                EXPECT_EQ(lazy->ReadEntry(*inf), complete->ReadEntry(*complete->EntryBeside(i, f.Name + ".inf")));
            }
        }
        EXPECT_EQ(lazy->Entries().size(), complete->Entries().size());
    }
}

// A field's set that cannot be opened fails when the field is asked for, with the message the
// complete listing gives as a problem, every time; the other fields are not touched by it. A set
// outside a "mapdata" folder, or too large a table for one field's, is opened at once.
TEST_F(ArchiveTest, AFieldSetThatFailsFailsWhenItsFieldIsAskedFor)
{
    const std::string folder = Eng + "bc\\";
    std::vector<TPackedFile> outer;
    AddNestedSet(outer, folder + "good.fs", PackArchiveSet({{folder + "good\\good.mim", SmallMim(1)},
                                                            {folder + "good\\good.map", SmallMap(1)}}),
                 EPacking::Stored, EPacking::Lzs);
    AddNestedSet(outer, folder + "empty.fs", PackArchiveSet({{folder + "empty\\empty.inf", Text("inf")}}),
                 EPacking::Stored, EPacking::Stored);
    // Three fields in a set of 300 files: no field's own set.
    std::vector<TPackedFile> many = {{folder + "a\\a.mim", SmallMim(2)}, {folder + "a\\a.map", SmallMap(2)},
                                     {folder + "b\\b.mim", SmallMim(3)}, {folder + "b\\b.map", SmallMap(3)},
                                     {folder + "c\\c.mim", SmallMim(4)}};
    for (int k = 0; many.size() < 300; ++k)
        many.push_back({folder + "pad\\" + std::to_string(k), Text("pad")});
    AddNestedSet(outer, folder + "many.fs", PackArchiveSet(many), EPacking::Stored, EPacking::Stored);
    AddNestedSet(outer, "C:\\ff8\\Data\\eng\\FIELD\\other\\o.fs",
                 PackArchiveSet({{folder + "o\\o.mim", SmallMim(5)}, {folder + "o\\o.map", SmallMap(5)}}),
                 EPacking::Stored, EPacking::Stored);
    // The last set's table (of the field "broken") points past the end of the data.
    AddNestedSet(outer, folder + "broken.fs", PackArchiveSet({{folder + "broken\\broken.mim", SmallMim(6)}}),
                 EPacking::Stored, EPacking::Stored);
    TArchiveSet set = PackArchiveSet(outer);
    set.Fs.resize(set.Fs.size() - 40);
    const std::string path = WriteSet(set);

    const auto lazy = TFieldArchive::Open(path, {}, EArchiveListing::FieldSetsWhenAsked);
    EXPECT_TRUE(lazy->Problems().empty()) << AllProblems(*lazy);
    std::vector<std::string> names;
    for (const TArchiveField& f : lazy->Fields())
        names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"good", "empty", "a", "b", "c", "o", "broken"}));
    EXPECT_NE(lazy->Fields()[2].TileListPath, ""); // listed from its .mim
    EXPECT_NE(lazy->Fields()[5].TileListPath, "");

    const auto complete = TFieldArchive::Open(path);
    const std::string brokenProblem = complete->Problems().at(0);
    EXPECT_NE(brokenProblem.find("broken.f"), std::string::npos) << brokenProblem;
    const std::vector<std::pair<std::size_t, std::string>> failures = {
        {1, "field.fs: " + folder + "empty.fs: the field's set holds no background (.mim)"},
        {6, brokenProblem},
    };
    for (const auto& [index, message] : failures) {
        for (int round = 0; round < 2; ++round) {
            TVellum field;
            for (const auto& ask : std::vector<std::function<void()>>{
                     [&] { lazy->LoadField(index, field); }, [&] { lazy->LoadFieldMim(index, field); },
                     [&] { lazy->EntryBeside(index, "x.inf"); }, [&] { lazy->FieldEntries(index); }}) {
                try {
                    ask();
                    ADD_FAILURE() << "field " << index << " was opened";
                } catch (const EArchiveError& e) {
                    EXPECT_EQ(e.what(), message);
                }
            }
        }
    }
    for (const std::size_t index : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
        TVellum field;
        EXPECT_NO_THROW(lazy->LoadField(index, field)) << lazy->Fields()[index].Path;
    }
    TVellum past;
    EXPECT_THROW(lazy->LoadField(7, past), std::out_of_range);
}

TEST_F(ArchiveTest, AZzzWrapsOneSetPerLanguage)
{
    const TArchiveSet en = NestedFieldSet("eng", {"bccent_1", "bcgate_1"});
    const TArchiveSet fr = NestedFieldSet("fre", {"bccent_1"});
    // The .zzz's own files and a set with no "Data" folder in its paths.
    const TArchiveSet plain = PackArchiveSet({{"x\\plain.mim", SmallMim(9)}, {"x\\plain.map", SmallMap(9), EPacking::Lz4}});
    const auto archive = TFieldArchive::Open(Write("main.zzz", PackZzz({
        {"lang-en/field.fs", en.Fs}, {"lang-en/field.fi", en.Fi}, {"lang-en/field.fl", en.Fl},
        {"lang-fr\\field.fi", fr.Fi}, {"lang-fr\\field.fl", fr.Fl}, {"lang-fr\\field.fs", fr.Fs},
        {"lang-it/field.fs", plain.Fs}, {"lang-it/field.fi", plain.Fi}, {"lang-it/field.fl", plain.Fl},
        {"readme.txt", Text("hello")},
    })));
    EXPECT_TRUE(archive->Problems().empty()) << AllProblems(*archive);
    const auto& f = archive->Fields();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].Path, "main.zzz/lang-en/field.fs/" + Eng + "bc\\bccent_1.fs/" + Eng + "bc\\bccent_1\\bccent_1.mim");
    EXPECT_EQ(f[0].Language, "eng");
    EXPECT_EQ(f[2].Language, "fre");
    EXPECT_EQ(f[3].Language, "lang-it");
    EXPECT_EQ(archive->Entries().back().Path, "main.zzz/readme.txt");
    EXPECT_EQ(archive->ReadEntry(archive->Entries().size() - 1), Text("hello"));
    for (std::size_t i = 0; i < f.size(); ++i) {
        TVellum field;
        EXPECT_NO_THROW(archive->LoadField(i, field)) << f[i].Path;
    }
}

TEST_F(ArchiveTest, FindFieldsMatchesAnyCaseAndPrefersEnglish)
{
    const TArchiveSet en = NestedFieldSet("eng", {"bccent_1", "bcgate_1"});
    const TArchiveSet fr = NestedFieldSet("fre", {"bccent_1", "fronly_1"});
    const TArchiveSet it = NestedFieldSet("ita", {"fronly_1", "bcgate_1"});
    const TArchiveSet it2 = NestedFieldSet("ita", {"bcgate_1"});
    const auto archive = TFieldArchive::Open(Write("main.zzz", PackZzz({
        {"lang-en/field.fs", en.Fs}, {"lang-en/field.fi", en.Fi}, {"lang-en/field.fl", en.Fl},
        {"lang-fr/field.fs", fr.Fs}, {"lang-fr/field.fi", fr.Fi}, {"lang-fr/field.fl", fr.Fl},
        {"lang-it/field.fs", it.Fs}, {"lang-it/field.fi", it.Fi}, {"lang-it/field.fl", it.Fl},
        {"lang-it2/field.fs", it2.Fs}, {"lang-it2/field.fi", it2.Fi}, {"lang-it2/field.fl", it2.Fl},
    })));
    // Fields in order: 0 bccent_1 eng, 1 bcgate_1 eng, 2 bccent_1 fre, 3 fronly_1 fre,
    // 4 fronly_1 ita, 5 and 6 bcgate_1 ita.
    ASSERT_EQ(archive->Fields().size(), 7u);
    const struct {
        const char* Name;
        const char* Language;
        std::vector<std::size_t> Expected;
    } cases[] = {
        {"bccent_1", "", {0}},       {"BCCENT_1", "", {0}},      {"bccent_1", "fre", {2}},
        {"bccent_1", "FRE", {2}},    {"bccent_1", "ita", {}},    {"fronly_1", "", {3, 4}},
        {"fronly_1", "ita", {4}},    {"bcgate_1", "ita", {5, 6}}, {"nothing", "", {}},
        {"bccent", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindFields(*archive, c.Name, c.Language), c.Expected) << c.Name << " " << c.Language;
}

TEST(IsArchiveFileName, KnowsTheFourExtensionsInAnyCase)
{
    for (const char* yes : {"field.fs", "FIELD.FI", "a/b.Fl", "main.zzz", "MAIN.ZZZ"})
        EXPECT_TRUE(IsArchiveFileName(yes)) << yes;
    for (const char* no : {"x.mim", "fs", "x.fsx", "x.zz", "dir.fs/x"})
        EXPECT_FALSE(IsArchiveFileName(no)) << no;
}

TEST(ExtractionPath, KeepsInnerFoldersAndRefusesWhatWouldLeaveTheFolder)
{
    const struct {
        const char* Stored;
        const char* Expected; // empty: refused
    } cases[] = {
        {"C:\\ff8\\Data\\eng\\FIELD\\x.mim", "ff8/Data/eng/FIELD/x.mim"},
        {"c:/ff8/x.mim", "ff8/x.mim"},
        {"lang-en/field.fs", "lang-en/field.fs"},
        {"a\\.\\b\\\\c.txt", "a/b/c.txt"},
        {"name..with..dots", "name..with..dots"},
        {"C:\\..\\x", ""},
        {"a\\..\\..\\x", ""},
        {"..", ""},
        {"\\\\server\\share\\x", ""},
        {"//server/share/x", ""},
        {"\\ff8\\x", ""},
        {"/etc/passwd", ""},
        {"C:x.mim", ""},
        {"C:", ""},
        {"a\\b:stream", ""},
        {"a\\b\x01.mim", ""},
        {"", ""},
        {"C:\\", ""},
        {"\\.\\.", ""},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(ExtractionPath(c.Stored, reason), c.Expected) << c.Stored;
        EXPECT_EQ(reason.empty(), *c.Expected != '\0') << c.Stored << ": " << reason;
    }
}

} // namespace
