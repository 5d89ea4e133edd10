// The layer actions: their place in the Edit menu, export, import shown at once, Save Field As,
// the question before an unsaved import is discarded, and folders that cannot be imported.
#include "field_browser.h"
#include "layer_actions.h"
#include "picture_box.h"
#include "tile_groups.h"
#include "viewer_test_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

using namespace viewer_test;

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ToQBytes(const std::vector<std::uint8_t>& Data)
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
}

// A window with the layer actions attached, as the program's entry attaches them.
struct TLayerWindow : TWindow {
    TLayerWindow() { Actions = TLayerActions::Install(*Form); }
    TLayerActions* Actions = nullptr;
};

// Three tiles that share no texels: static shades 1 and 2 side by side, animation 0 below.
std::vector<TTile> ThreeTiles() { return {Solid(0, 0, 1), Solid(16, 0, 2), Animated(0, 16, 3, 0, 0)}; }

QString StaticImage(const QString& Folder, const char* Field)
{
    return Folder + '/' + Field + "_z0000_static_blend4.png";
}

// Exports the loaded field into Folder through the action.
void ExportThroughDialog(TLayerWindow& W, const QString& Folder)
{
    W.Dialogs->FolderAnswers.push_back(Utf8(Folder));
    W.Trigger("AExportLayers");
}

void ImportThroughDialog(TLayerWindow& W, const QString& Folder)
{
    W.Dialogs->FolderAnswers.push_back(Utf8(Folder));
    W.Trigger("AImportLayers");
}

// Sets one pixel of a PNG file.
void Paint(const QString& File, int X, int Y, QRgb Colour)
{
    QImage image(File);
    QVERIFY(!image.isNull());
    image = image.convertToFormat(QImage::Format_ARGB32);
    image.setPixel(X, Y, Colour);
    QVERIFY(image.save(File));
}

QStringList Names(const QList<QAction*>& Actions)
{
    QStringList out;
    for (const QAction* a : Actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

} // namespace

class LayerActionsTest : public QObject {
    Q_OBJECT
private slots:
    void actionsFollowTheEditMenusOwn();
    void actionsDoNothingBeforeALoad();
    void exportWritesEveryLayerAndItsList();
    void importIsShownAtOnceAndSavedWithItsTileList();
    void unsavedImportAsksBeforeAnotherFieldOrClosing();
    void conflictsAreReportedAndBadFoldersRefused();
    void saveFieldAsTakesTheTileListAsLoaded();
};

void LayerActionsTest::actionsFollowTheEditMenusOwn()
{
    TLayerWindow w;
    const QList<QAction*> menus = w.Form->menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[2]->text(), QStringLiteral("Edit"));
    QCOMPARE(Names(menus[2]->menu()->actions()),
             QStringList({"ASaveImage", "ASaveTexture", "ACopy", "-", "AExportLayers", "AImportLayers", "ASaveFieldAs"}));
    QCOMPARE(w.Find<QAction>("AExportLayers")->text(), QStringLiteral("Export Layers..."));
    QCOMPARE(w.Find<QAction>("AImportLayers")->text(), QStringLiteral("Import Layers..."));
    QCOMPARE(w.Find<QAction>("ASaveFieldAs")->text(), QStringLiteral("Save Field As..."));
}

void LayerActionsTest::actionsDoNothingBeforeALoad()
{
    TLayerWindow w;
    for (const char* action : {"AExportLayers", "AImportLayers", "ASaveFieldAs"})
        w.Trigger(action);
    QCOMPARE(w.Dialogs->FolderCalls, 0);
    QVERIFY(w.Dialogs->SaveFieldProposals.empty());
    QVERIFY(w.Dialogs->Messages.empty());
    QVERIFY(w.Form->close());
    QVERIFY(w.Dialogs->Questions.isEmpty());
}

void LayerActionsTest::exportWritesEveryLayerAndItsList()
{
    QTemporaryDir dir;
    TLayerWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "room", ThreeTiles()));
    ExportThroughDialog(w, dir.filePath("layers"));
    QVERIFY2(w.Dialogs->Messages.empty(), qPrintable(w.Dialogs->Messages.empty() ? QString() : w.Dialogs->Messages[0].Text));

    QStringList expected{"layers.json"};
    for (const TTileGroup& group : GroupTiles(*w.Form->Field()))
        expected << QString::fromStdString(GroupFileStem("room", group.Key)) + ".png";
    expected.sort();
    QCOMPARE(QDir(dir.filePath("layers")).entryList(QDir::Files, QDir::Name), expected);
    QCOMPARE(expected.size(), 3);
    const QImage image(StaticImage(dir.filePath("layers"), "room"));
    QCOMPARE(image.size(), QSize(32, 32));
    QCOMPARE(image.pixel(20, 3), 0xFF000000u | ShadeColour(2));
    QCOMPARE(qAlpha(image.pixel(5, 20)), 0); // the animated tile lies in another layer
}

void LayerActionsTest::importIsShownAtOnceAndSavedWithItsTileList()
{
    QTemporaryDir dir;
    TLayerWindow w;
    const std::string mim = WritePair(dir.path(), "room", ThreeTiles());
    w.OpenThroughDialog(mim);
    const QString layers = dir.filePath("layers");
    ExportThroughDialog(w, layers);
    Paint(StaticImage(layers, "room"), 3, 4, 0xFF000000u | ShadeColour(5));

    ImportThroughDialog(w, layers);
    QVERIFY(w.Dialogs->Messages.empty());
    QVERIFY(w.Dialogs->Informations.isEmpty());
    QVERIFY(w.Actions->hasUnsavedImport());
    // The composed view and the texture preview show the new texel without another step.
    QCOMPARE(PixelAt(w.Form->Field()->RenderDib, 3, 4), ShadeColour(5));
    QCOMPARE(PixelAt(w.Form->Field()->RenderDib, 4, 4), ShadeColour(1));
    const auto* preview = w.Find<TPictureBox>("TexPic");
    QCOMPARE(preview->Picture().pixel(16 + 3, 4) & 0xFFFFFFu, ShadeColour(5));
    QCOMPARE(w.Form->Field()->TextureDib.ScanLine(4)[16 + 3], 6);

    // Save Field As proposes the field's name and writes the .mim and a copy of the tile list.
    w.Dialogs->SaveFieldAnswers.push_back(Utf8(dir.filePath("out/edited")));
    QDir().mkpath(dir.filePath("out"));
    w.Trigger("ASaveFieldAs");
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Dialogs->SaveFieldProposals, std::vector<std::string>{"room.mim"});
    QVERIFY(!w.Actions->hasUnsavedImport());
    QCOMPARE(ReadAll(dir.filePath("out/edited.mim")), ToQBytes(w.Form->Field()->SaveMimToMemory()));
    QCOMPARE(ReadAll(dir.filePath("out/edited.map")), ReadAll(dir.filePath("room.map")));
    QByteArray expected = ToQBytes(MimFile(16));
    expected[8192 + 4 * 1536 + 16 + 3] = 6;
    QCOMPARE(ReadAll(dir.filePath("out/edited.mim")), expected);

    // Saved over the field itself, the tile list is left as it is.
    w.Dialogs->SaveFieldAnswers.push_back(mim);
    w.Trigger("ASaveFieldAs");
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(ReadAll(dir.filePath("room.mim")), expected);
    TLayerWindow again;
    again.OpenThroughDialog(mim);
    QCOMPARE(PixelAt(again.Form->Field()->RenderDib, 3, 4), ShadeColour(5));
}

void LayerActionsTest::unsavedImportAsksBeforeAnotherFieldOrClosing()
{
    QTemporaryDir dir;
    TLayerWindow w;
    const std::string room = WritePair(dir.path(), "room", ThreeTiles());
    const std::string hall = WritePair(dir.path(), "hall", {Solid(0, 0, 4)});
    w.OpenThroughDialog(room);
    const QString layers = dir.filePath("layers");
    ExportThroughDialog(w, layers);

    // An import that changes nothing leaves nothing to lose.
    ImportThroughDialog(w, layers);
    QVERIFY(!w.Actions->hasUnsavedImport());
    w.OpenThroughDialog(hall);
    QVERIFY(w.Dialogs->Questions.isEmpty());
    QCOMPARE(w.Form->currentFile(), hall);

    w.OpenThroughDialog(room);
    Paint(StaticImage(layers, "room"), 3, 4, qRgba(0, 0, 0, 0));
    ImportThroughDialog(w, layers);
    QVERIFY(w.Actions->hasUnsavedImport());
    QCOMPARE(PixelAt(w.Form->Field()->RenderDib, 3, 4), 0u);

    // No keeps the import: the other field is not opened, the window not closed.
    w.Trigger("APrevFile"); // hall.mim comes before room.mim
    QCOMPARE(w.Dialogs->Questions.size(), 1);
    QCOMPARE(w.Form->currentFile(), room);
    QVERIFY(!w.Form->close());
    QCOMPARE(w.Dialogs->Questions.size(), 2);
    QVERIFY(w.Form->Field() != nullptr);
    QCOMPARE(PixelAt(w.Form->Field()->RenderDib, 3, 4), 0u);

    // Yes discards it.
    w.Dialogs->YesNoAnswers.push_back(true);
    w.OpenThroughDialog(hall);
    QCOMPARE(w.Form->currentFile(), hall);
    QVERIFY(!w.Actions->hasUnsavedImport());
    w.OpenThroughDialog(room);
    ImportThroughDialog(w, layers);
    w.Dialogs->YesNoAnswers.push_back(true);
    QVERIFY(w.Form->close());
    QCOMPARE(w.Dialogs->Questions.size(), 4);
    QCOMPARE(w.Form->Field(), nullptr);
}

void LayerActionsTest::conflictsAreReportedAndBadFoldersRefused()
{
    QTemporaryDir dir;
    TLayerWindow w;
    // The animated tile draws the same texels as the static one before it in the file.
    w.OpenThroughDialog(WritePair(dir.path(), "room", {Solid(0, 0, 1), Animated(16, 0, 1, 0, 0)}));
    const QString layers = dir.filePath("layers");
    ExportThroughDialog(w, layers);
    Paint(layers + "/room_z0000_anim00_state00_blend4.png", 16 + 2, 2, 0xFF000000u | ShadeColour(6));
    ImportThroughDialog(w, layers);
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Dialogs->Informations.size(), 1);
    QVERIFY2(w.Dialogs->Informations[0].contains("room_z0000_anim00_state00_blend4.png: 1 shared texels conflicted"),
             qPrintable(w.Dialogs->Informations[0]));
    QVERIFY(!w.Actions->hasUnsavedImport());

    // A folder without a layer list: the error names the list, and the field stays as it was.
    const QByteArray sheet = ToQBytes(w.Form->Field()->SaveMimToMemory());
    QVERIFY(QFile::remove(layers + "/layers.json"));
    ImportThroughDialog(w, layers);
    QCOMPARE(w.Dialogs->Messages.size(), std::size_t{1});
    QVERIFY2(w.Dialogs->Messages[0].Text.contains(QDir::toNativeSeparators(layers + "/layers.json")),
             qPrintable(w.Dialogs->Messages[0].Text));
    QCOMPARE(ToQBytes(w.Form->Field()->SaveMimToMemory()), sheet);
}


void LayerActionsTest::saveFieldAsTakesTheTileListAsLoaded()
{
    QTemporaryDir dir;
    const Bytes map = MapFile(ThreeTiles());

    // A loose field whose tile list was found in other letter case.
    const std::string mim = WritePair(dir.path(), "room", ThreeTiles());
    QVERIFY(QFile::rename(dir.filePath("room.map"), dir.filePath("ROOM.MAP")));
    TLayerWindow loose;
    loose.OpenThroughDialog(mim);
    loose.Dialogs->SaveFieldAnswers.push_back(Utf8(dir.filePath("loose")));
    loose.Trigger("ASaveFieldAs");
    QVERIFY(loose.Dialogs->Messages.empty());
    QCOMPARE(ReadAll(dir.filePath("loose.map")), ReadAll(dir.filePath("ROOM.MAP")));

    // A field of an archive: proposed under its own name, its tile list taken from the archive.
    const std::string archive =
        WriteArchive(dir.path(), QStringLiteral("field"), NestedField("hall", "eng", MimFile(16), map));
    TLayerWindow w;
    w.Form->Open(archive);
    emit w.Find<TFieldBrowser>("FieldBrowser")->FieldChosen(0);
    QVERIFY(w.Dialogs->Messages.empty());
    w.Dialogs->SaveFieldAnswers.push_back(Utf8(dir.filePath("saved")));
    w.Trigger("ASaveFieldAs");
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Dialogs->SaveFieldProposals, std::vector<std::string>{"hall.mim"});
    QCOMPARE(ReadAll(dir.filePath("saved.mim")), ToQBytes(MimFile(16)));
    QCOMPARE(ReadAll(dir.filePath("saved.map")), ToQBytes(map));
}

QTEST_MAIN(LayerActionsTest)
#include "layer_actions_test.moc"
