// Opening a pair: scroll bars, status bar, the choice of tile list, missing files, failed loads
// and redraws, Previous and Next File through a folder, and dropping a file onto the window.
#include "viewer_test_support.h"

#include "picture_box.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <sys/stat.h>

using namespace viewer_test;

namespace {

// Two tiles at opposite corners: a background of exactly Width x Height.
std::vector<TTile> Corners(int Width, int Height)
{
    return {Solid(0, 0, 1), Solid(Width - 16, Height - 16, 2)};
}

// A tile that reads texture rows 250 .. 265: the sheet has 256, so every redraw fails.
std::vector<TTile> Unrenderable()
{
    TTile bad = Solid(0, 0, 1);
    bad.SrcY = 250;
    return {Solid(16, 0, 1), bad};
}

} // namespace

class FileLoadingTest : public QObject {
    Q_OBJECT
private slots:
    void scrollBarsAndStatusFollowTheBackground_data();
    void scrollBarsAndStatusFollowTheBackground();
    void narrowAfterWideKeepsTheMaximum();
    void reopeningResetsTheControls();
    void tileListChoice_data();
    void tileListChoice();
    void tileListInOtherLetterCase();
    void missingFilesAreReported_data();
    void missingFilesAreReported();
    void failedTileListLoadIsReported();
    void failedRedrawIsReportedOnce_data();
    void failedRedrawIsReportedOnce();
    void previousAndNextWalkTheFolder();
    void previousFromAVanishedFileOpensTheLast();
    void droppingAMimFileOpensIt();
};

void FileLoadingTest::scrollBarsAndStatusFollowTheBackground_data()
{
    QTest::addColumn<QSize>("background");
    QTest::addColumn<bool>("hEnabled");
    QTest::addColumn<int>("hMaximum");
    QTest::addColumn<bool>("vEnabled");
    QTest::addColumn<int>("vMaximum");
    QTest::newRow("640 x 480: fits, maxima untouched") << QSize(640, 480) << false << 100 << false << 100;
    QTest::newRow("656 x 496: one step") << QSize(656, 496) << true << 1 << true << 1;
    QTest::newRow("650 x 490: enabled, no step") << QSize(650, 490) << true << 0 << true << 0;
    QTest::newRow("1024 x 480") << QSize(1024, 480) << true << 24 << false << 100;
    QTest::newRow("320 x 768") << QSize(320, 768) << false << 100 << true << 18;
}

void FileLoadingTest::scrollBarsAndStatusFollowTheBackground()
{
    QFETCH(QSize, background);
    QFETCH(bool, hEnabled);
    QFETCH(int, hMaximum);
    QFETCH(bool, vEnabled);
    QFETCH(int, vMaximum);
    QTemporaryDir dir;
    TWindow w;
    const std::string mim = WritePair(dir.path(), "room", Corners(background.width(), background.height()));
    w.OpenThroughDialog(mim);
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Form->currentFile(), mim);
    const auto* h = w.Find<QScrollBar>("ScrollBarH");
    const auto* v = w.Find<QScrollBar>("ScrollBarV");
    QCOMPARE(h->isEnabled(), hEnabled);
    QCOMPARE(h->maximum(), hMaximum);
    QCOMPARE(h->value(), 0);
    QCOMPARE(v->isEnabled(), vEnabled);
    QCOMPARE(v->maximum(), vMaximum);
    QCOMPARE(v->value(), 0);
    QCOMPARE(w.Status(0), QStringLiteral("%1x%2").arg(background.width()).arg(background.height()));
    QCOMPARE(w.Status(1), QStringLiteral("room.mim"));
}

void FileLoadingTest::narrowAfterWideKeepsTheMaximum()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "wide", Covering(1024, 768)));
    auto* h = w.Find<QScrollBar>("ScrollBarH");
    auto* v = w.Find<QScrollBar>("ScrollBarV");
    h->setValue(20);
    v->setValue(15);

    // Resetting the horizontal bar redraws while the vertical one still points far below the
    // new background: the view must cope.
    w.OpenThroughDialog(WritePair(dir.path(), "narrow", Covering(320, 240)));
    QVERIFY(w.Dialogs->Messages.empty());
    QVERIFY(!h->isEnabled());
    QCOMPARE(h->value(), 0);
    QCOMPARE(h->maximum(), 24);
    QVERIFY(!v->isEnabled());
    QCOMPARE(v->value(), 0);
    QCOMPARE(v->maximum(), 18);
    const auto* view = w.Find<TPictureBox>("FieldImage");
    QCOMPARE(view->size(), QSize(320, 240));
    QCOMPARE(view->Picture().pixel(319, 239) & 0xFFFFFFu, PixelAt(w.Form->Field()->RenderDib, 319, 239));
}

void FileLoadingTest::reopeningResetsTheControls()
{
    QTemporaryDir dir;
    std::vector<TTile> tiles = Covering(1024, 512);
    tiles.push_back(Animated(0, 0, 1, 0, 0));
    tiles.push_back(Animated(0, 0, 2, 0, 1));
    const std::string mim = WritePair(dir.path(), "room", tiles);
    TWindow w;
    w.OpenThroughDialog(mim);
    w.Choose("eTexture", 4);
    w.Choose("ePalette", 2);
    w.Choose("eAnim", 1);
    w.Choose("eFrame", 1);
    w.Find<QCheckBox>("eShowAnim")->click();
    w.Find<QScrollBar>("ScrollBarH")->setValue(7);

    w.OpenThroughDialog(mim);
    QCOMPARE(w.List("eTexture")->currentIndex(), 0);
    QCOMPARE(w.List("ePalette")->currentIndex(), 8);
    QCOMPARE(w.List("eAnim")->currentIndex(), 0);
    QCOMPARE(w.List("eFrame")->count(), 0);
    QCOMPARE(w.Form->animStates().size(), std::size_t{1});
    QCOMPARE(w.Form->animStates()[0].Frame, 0);
    QVERIFY(!w.Form->animStates()[0].Shown);
    QCOMPARE(w.Find<QScrollBar>("ScrollBarH")->value(), 0);
    QVERIFY(w.Dialogs->Messages.empty());
}

// Which tile list a .mim gets; the lists differ in width so that the status bar tells them apart.
void FileLoadingTest::tileListChoice_data()
{
    QTest::addColumn<bool>("map");
    QTest::addColumn<bool>("dat");
    QTest::addColumn<bool>("folderNamedMap");
    QTest::addColumn<QString>("size");
    QTest::newRow(".map and .dat: the .map") << true << true << false << "32x16";
    QTest::newRow("only .dat") << false << true << false << "48x16";
    QTest::newRow("a folder named like the .map, and a .dat") << false << true << true << "48x16";
}

void FileLoadingTest::tileListChoice()
{
    QFETCH(bool, map);
    QFETCH(bool, dat);
    QFETCH(bool, folderNamedMap);
    QFETCH(QString, size);
    QTemporaryDir dir;
    WriteFile(dir.filePath("room.mim"), MimFile(16));
    if (map)
        WriteFile(dir.filePath("room.map"), MapFile(Corners(32, 16)));
    if (dat)
        WriteFile(dir.filePath("room.dat"), MapFile(Corners(48, 16)));
    if (folderNamedMap)
        QVERIFY(QDir(dir.path()).mkdir("room.map"));
    TWindow w;
    w.OpenThroughDialog(Utf8(dir.filePath("room.mim")));
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Status(0), size);
}

// On the file systems the fields come from, letter case does not count: a .mim finds its tile
// list in other letters when the exact name is missing, and Previous and Next step past it.
void FileLoadingTest::tileListInOtherLetterCase()
{
    QTemporaryDir dir;
    WritePair(dir.path(), "a", Corners(32, 32));
    WriteFile(dir.filePath("ROOM.MIM"), MimFile(16));
    WriteFile(dir.filePath("ROOM.MAP"), MapFile(Corners(64, 16)));
    WriteFile(dir.filePath("hall.mim"), MimFile(16));
    WriteFile(dir.filePath("Hall.Dat"), MapFile(Corners(48, 16)));
    WritePair(dir.path(), "z", Corners(80, 16));
    const auto path = [&](const char* Name) { return Utf8(dir.filePath(Name)); };

    // Byte order: "ROOM.MIM" < "a.mim" < "hall.mim" < "z.mim".
    TWindow w;
    w.OpenThroughDialog(path("a.mim"));
    w.Trigger("APrevFile");
    QCOMPARE(w.Form->currentFile(), path("ROOM.MIM"));
    QCOMPARE(w.Status(0), QStringLiteral("64x16"));
    w.Trigger("ANextFile");
    w.Trigger("ANextFile");
    QCOMPARE(w.Form->currentFile(), path("hall.mim"));
    QCOMPARE(w.Status(0), QStringLiteral("48x16"));
    w.Trigger("ANextFile");
    QCOMPARE(w.Form->currentFile(), path("z.mim"));
    QVERIFY(w.Dialogs->Messages.empty());
}

void FileLoadingTest::missingFilesAreReported_data()
{
    QTest::addColumn<QString>("mim");
    QTest::addColumn<QString>("text");
    QTest::newRow("no .mim") << "gone.mim" << "File not found!";
    QTest::newRow("a folder named like the .mim") << "folder.mim" << "File not found!";
    QTest::newRow("no tile list") << "lonely.mim" << "Map file (.dat or .map) not found!";
    QTest::newRow("only a folder named like the .map") << "fake.mim" << "Map file (.dat or .map) not found!";
    QTest::newRow("a named pipe named like the .mim") << "pipe.mim" << "File not found!";
    QTest::newRow("only a named pipe named like the .map") << "piped.mim" << "Map file (.dat or .map) not found!";
}

void FileLoadingTest::missingFilesAreReported()
{
    QFETCH(QString, mim);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QDir folder(dir.path());
    QVERIFY(folder.mkdir("folder.mim"));
    WriteFile(dir.filePath("lonely.mim"), MimFile(16));
    WriteFile(dir.filePath("fake.mim"), MimFile(16));
    QVERIFY(folder.mkdir("fake.map"));
    // Named pipes that nobody writes: reading one would wait forever.
    WriteFile(dir.filePath("piped.mim"), MimFile(16));
    for (const char* pipe : {"pipe.mim", "piped.map"})
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(pipe)).constData(), 0600), 0);
    const std::string shown = WritePair(dir.path(), "shown", Corners(64, 32));

    TWindow w;
    w.OpenThroughDialog(shown);
    w.Choose("eTexture", 3);
    w.OpenThroughDialog(Utf8(dir.filePath(mim)));

    QCOMPARE(w.Dialogs->Messages.size(), std::size_t{1});
    QCOMPARE(w.Dialogs->Messages[0].Caption, QStringLiteral("Error!"));
    QCOMPARE(w.Dialogs->Messages[0].Text, text);
    QVERIFY(!w.Dialogs->Messages[0].HasParent);
    // Nothing changed.
    QCOMPARE(w.Form->currentFile(), shown);
    QCOMPARE(w.Status(0), QStringLiteral("64x32"));
    QCOMPARE(w.Status(1), QStringLiteral("shown.mim"));
    QCOMPARE(w.List("eTexture")->currentIndex(), 3);
    QCOMPARE(w.Form->Field()->MapWidth, 64);
}

void FileLoadingTest::failedTileListLoadIsReported()
{
    QTemporaryDir dir;
    std::vector<TTile> first = Covering(64, 32);
    first.push_back(Animated(0, 0, 1, 1, 0));
    const std::string shown = WritePair(dir.path(), "shown", first, 16);
    // Tiles 65535 pixels apart in both directions: the render bitmap would need 16 GiB.
    const std::string huge = WritePair(dir.path(), "huge", {Solid(-32768, -32768, 1), Solid(32767, 32767, 1)}, 24);

    TWindow w;
    w.OpenThroughDialog(shown);
    w.OpenThroughDialog(huge);
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Vellum"}));
    QVERIFY(w.Dialogs->Messages[0].HasParent);
    QVERIFY(!w.Dialogs->Messages[0].Text.isEmpty());
    QVERIFY(w.Form->isVisible());

    // The .mim is in, the tile list is not: the controls still describe the previous pair.
    QCOMPARE(w.Form->currentFile(), huge);
    QCOMPARE(w.Form->Field()->PaletteCount, 24);
    QCOMPARE(w.List("ePalette")->count(), 16);
    QCOMPARE(w.Items("eAnim").size(), 3);
    QCOMPARE(w.Form->animStates().size(), std::size_t{2});
    QCOMPARE(w.Status(0), QStringLiteral("64x32"));
    QCOMPARE(w.Status(1), QStringLiteral("shown.mim"));

    // Redrawing the half-loaded field fails the same way, and the window carries on.
    w.Choose("eAnim", 2);
    w.Choose("eAnim", 0);
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Vellum", "Vellum", "Vellum"}));
    QVERIFY(w.Form->isVisible());
    // With nothing to draw the redraw succeeds; the copy stays inside the render bitmap, which
    // has kept its earlier size.
    w.Choose("eAnim", 2);
    w.Find<QCheckBox>("eBG")->click();
    QCOMPARE(w.Dialogs->Messages.size(), std::size_t{4});
    QCOMPARE(w.Find<QWidget>("FieldImage")->size(), QSize(64, 32));

    // The next load that runs through refreshes everything.
    w.OpenThroughDialog(shown);
    QCOMPARE(w.Dialogs->Messages.size(), std::size_t{4});
    QCOMPARE(w.Form->currentFile(), shown);
    QCOMPARE(w.List("ePalette")->count(), 16);
}

void FileLoadingTest::failedRedrawIsReportedOnce_data()
{
    QTest::addColumn<int>("scrolled");
    QTest::newRow("view at the origin") << 0;
    QTest::newRow("view scrolled, reset redraws") << 5;
}

void FileLoadingTest::failedRedrawIsReportedOnce()
{
    QFETCH(int, scrolled);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "good", Covering(1024, 512), 16));
    w.Find<QScrollBar>("ScrollBarH")->setValue(scrolled);
    const auto* view = w.Find<TPictureBox>("FieldImage");
    const QImage picture = view->Picture().copy();

    const std::string bad = WritePair(dir.path(), "bad", Unrenderable(), 24);
    w.OpenThroughDialog(bad);
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Vellum"}));
    QVERIFY(w.Dialogs->Messages[0].Text.contains("256"));
    QVERIFY(w.Form->isVisible());

    // The pair is loaded and the lists describe it; the status bar and the view do not.
    QCOMPARE(w.Form->currentFile(), bad);
    QCOMPARE(w.List("eTexture")->count(), 13);
    QCOMPARE(w.Status(0), QStringLiteral("1024x512"));
    QCOMPARE(w.Status(1), QStringLiteral("good.mim"));
    QCOMPARE(view->size(), QSize(640, 480));
    QCOMPARE(view->Picture(), picture);
}

void FileLoadingTest::previousAndNextWalkTheFolder()
{
    QTemporaryDir dir;
    // Byte order: ".hidden.mim" < "B.mim" < "a.mim" < "b2.mim" < "c.mim"; "d.mim" is a folder.
    for (const char* name : {".hidden", "B", "a", "c"})
        WritePair(dir.path(), name, Corners(32, 32));
    WriteFile(dir.filePath("b2.mim"), MimFile(16)); // no tile list in any letter case
    WriteFile(dir.filePath("e.txt"), {1, 2, 3});
    QVERIFY(QDir(dir.path()).mkdir("d.mim"));
    const auto path = [&](const char* Name) { return Utf8(dir.filePath(Name)); };

    TWindow w;
    w.OpenThroughDialog(path("a.mim"));

    // The neighbour has no tile list: reported, and the same key meets it again.
    w.Trigger("ANextFile");
    w.Trigger("ANextFile");
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Error!", "Error!"}));
    QCOMPARE(w.Dialogs->Messages[1].Text, QStringLiteral("Map file (.dat or .map) not found!"));
    QCOMPARE(w.Form->currentFile(), path("a.mim"));

    w.Trigger("APrevFile");
    QCOMPARE(w.Form->currentFile(), path("B.mim"));
    QCOMPARE(w.Status(1), QStringLiteral("B.mim"));
    w.Trigger("APrevFile");
    QCOMPARE(w.Form->currentFile(), path(".hidden.mim"));
    w.Trigger("APrevFile"); // the first entry
    QCOMPARE(w.Form->currentFile(), path(".hidden.mim"));
    w.Trigger("ANextFile");
    QCOMPARE(w.Form->currentFile(), path("B.mim"));

    w.OpenThroughDialog(path("c.mim"));
    w.Trigger("ANextFile"); // the last entry; the folder d.mim does not count
    QCOMPARE(w.Form->currentFile(), path("c.mim"));
    w.Trigger("APrevFile");
    QCOMPARE(w.Dialogs->Messages.size(), std::size_t{3});
    QCOMPARE(w.Form->currentFile(), path("c.mim"));
}

void FileLoadingTest::previousFromAVanishedFileOpensTheLast()
{
    QTemporaryDir dir;
    for (const char* name : {"a", "m", "z"})
        WritePair(dir.path(), name, Corners(32, 32));
    TWindow w;
    w.OpenThroughDialog(Utf8(dir.filePath("m.mim")));
    QVERIFY(QFile::remove(dir.filePath("m.mim")));

    w.Trigger("ANextFile");
    QCOMPARE(w.Form->currentFile(), Utf8(dir.filePath("m.mim")));
    w.Trigger("APrevFile");
    QCOMPARE(w.Form->currentFile(), Utf8(dir.filePath("z.mim")));
    QVERIFY(w.Dialogs->Messages.empty());
}

void FileLoadingTest::droppingAMimFileOpensIt()
{
    QTemporaryDir dir;
    const std::string mim = WritePair(dir.path(), "dropped", Corners(48, 32));
    WriteFile(dir.filePath("dropped.txt"), {1});
    TWindow w;
    const auto drop = [&](const QString& Path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.Form.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.Form.get(), &dropEvent);
        return true;
    };
    QVERIFY(!drop(dir.filePath("dropped.txt")));
    QVERIFY(w.Form->currentFile().empty());
    QVERIFY(drop(dir.filePath("dropped.mim")));
    QCOMPARE(w.Form->currentFile(), mim);
    QCOMPARE(w.Status(0), QStringLiteral("48x32"));
}

QTEST_MAIN(FileLoadingTest)
#include "file_loading_test.moc"
