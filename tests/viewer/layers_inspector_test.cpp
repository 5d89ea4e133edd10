// The Layers dock (its columns, what hiding layers draws, saves and copies) and the Tile Inspector
// (its table, and what a click selects, zoomed and scrolled too).
#include "viewer_test_support.h"

#include "picture_box.h"
#include "tile_inspector.h"
#include "zoomed_view.h"

#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QPushButton>
#include <QTreeWidget>

using namespace viewer_test;

namespace {

// Takes the tile by value and returns the changed copy, so calls can be nested inside an
// initializer list. The default blend type 4 is the one the docks name opaque.
TTile At(TTile T, int Z, int Blend = 4)
{
    T.Z = static_cast<std::int16_t>(Z);
    T.BlendType = static_cast<std::uint8_t>(Blend);
    return T;
}

// Three layers that overlap; each reaches both far corners, so that any choice of them has the
// same bounds.
std::vector<TTile> ThreeLayers()
{
    // Each layer mixes one other blend type with opaque tiles: 1 at Z 100, 0 at 2000 and 2 at
    // 4000. The tiles at (0, 0) and (48, 32) fix the bounds, so leaving out a layer changes pixels
    // but not the picture's size.
    return {At(Solid(0, 0, 1), 100), At(Solid(48, 32, 1), 100, 1),
            At(Solid(0, 0, 2), 2000), At(Solid(16, 0, 3), 2000, 0), At(Solid(48, 32, 4), 2000),
            At(Solid(0, 0, 6), 4000), At(Solid(32, 16, 5), 4000, 2), At(Solid(48, 32, 7), 4000)};
}

// The QByteArray constructor copies the bytes, so the result stays valid after a temporary vector
// passed in is gone.
QByteArray ToQBytes(const std::vector<std::uint8_t>& Data)
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), static_cast<qsizetype>(Data.size()));
}

// A file that can't be opened gives an empty array, which then shows up as a failed comparison
// with the expected bytes.
QByteArray ReadAll(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data fills the
// table of rows for the function of the same name. Each test builds its own TWindow, so choices
// made in one don't carry over to the next.
class LayersInspectorTest : public QObject {
    Q_OBJECT
private slots:
    void docksStartHidden();
    void layersAreListedDeepestFirst();
    void blendTypesAreNamed_data();
    void blendTypesAreNamed();
    void hidingLayersDrawsTheRemainingLayers_data();
    void hidingLayersDrawsTheRemainingLayers();
    void inspectorNamesTheTilesUnderThePoint();
    void inspectorColumnsAreWholeAtTheDocksWidth();
    void clickSelectsTheTopDrawnTile();
    void inspectorAndClickFollowZoomAndScroll_data();
    void inspectorAndClickFollowZoomAndScroll();
};

// The other tests rely on this starting state: they trigger ALayers or AInspector once to open a
// dock, and a second trigger closes it again.
void LayersInspectorTest::docksStartHidden()
{
    TWindow w;
    for (const char* dock : {"LayersDock", "TileInspector"})
        QVERIFY(!w.Find<QDockWidget>(dock)->isVisible());
    QVERIFY(!w.Find<QAction>("ALayers")->isChecked());
    QVERIFY(!w.Find<QAction>("AInspector")->isChecked());
}

void LayersInspectorTest::layersAreListedDeepestFirst()
{
    // Declared before the window, so the directory is removed only after the window is destroyed.
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "layers", ThreeLayers()));
    w.Trigger("ALayers");
    const auto* list = w.Find<QTreeWidget>("LayersList");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Z"));
    // Z as the tile list stores it, first; the blend types by name.
    const QStringList rows[] = {{"4000", "3", "subtract, opaque"}, {"2000", "3", "average, opaque"}, {"100", "2", "add, opaque"}};
    // The deepest layer, with the largest Z, is row 0. The tiles were written nearest first, so
    // the order of the rows is not that of the records.
    for (int r = 0; r < 3; ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        QCOMPARE(QStringList({item->text(0), item->text(1), item->text(2)}), rows[r]);
        QCOMPARE(item->checkState(0), Qt::Checked);
    }
    // The tooltip keeps the raw numbers, in ascending order: the layer at Z 100 holds type 4 first
    // and then 1, and shows "1, 4".
    QCOMPARE(list->topLevelItem(2)->toolTip(2), QStringLiteral("Blend types 1, 4"));
}

// The names come in order of blend type, not of the tiles, and a name is given once however many
// types share it. Types 1 and 3 are both add, so {3, 1} shows a single "add", while {4, 2} shows
// "subtract, opaque". Types 5, 9 and 200 all read as invalid.
void LayersInspectorTest::blendTypesAreNamed_data()
{
    QTest::addColumn<QList<int>>("blends");
    QTest::addColumn<QString>("shown");
    QTest::newRow("average") << QList<int>({0}) << QStringLiteral("average");
    QTest::newRow("add twice") << QList<int>({3, 1}) << QStringLiteral("add");
    QTest::newRow("subtract and opaque") << QList<int>({4, 2}) << QStringLiteral("subtract, opaque");
    QTest::newRow("out of range") << QList<int>({200, 5}) << QStringLiteral("invalid");
    QTest::newRow("every kind") << QList<int>({9, 4, 3, 2, 1, 0}) << QStringLiteral("average, add, subtract, opaque, invalid");
}

void LayersInspectorTest::blendTypesAreNamed()
{
    QFETCH(QList<int>, blends);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    std::vector<TTile> tiles;
    // All tiles share Z 300 and so fall into one row of the list. The step of 16 pixels sets them
    // side by side without overlap.
    for (int k = 0; k < blends.size(); ++k)
        tiles.push_back(At(Solid(16 * k, 0, 1), 300, blends[k]));
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "blends", tiles));
    w.Trigger("ALayers");
    const auto* list = w.Find<QTreeWidget>("LayersList");
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("300"));
    QCOMPARE(list->topLevelItem(0)->text(2), shown);
}

void LayersInspectorTest::hidingLayersDrawsTheRemainingLayers_data()
{
    // Rows of the list to uncheck (0 the deepest), or "only" a row double-clicked.
    QTest::addColumn<QList<int>>("unchecked");
    // -1 stands for no double click, since 0 is a valid row.
    QTest::addColumn<int>("only");
    QTest::addColumn<QList<int>>("remainingZ");
    QTest::newRow("none") << QList<int>() << -1 << QList<int>({100, 2000, 4000});
    // Rows run from the deepest, so row 2 is the layer at Z 100, and unchecking it leaves 2000 and
    // 4000.
    QTest::newRow("nearest") << QList<int>({2}) << -1 << QList<int>({2000, 4000});
    QTest::newRow("middle") << QList<int>({1}) << -1 << QList<int>({100, 4000});
    QTest::newRow("deepest and nearest") << QList<int>({0, 2}) << -1 << QList<int>({2000});
    QTest::newRow("only the deepest") << QList<int>() << 0 << QList<int>({4000});
}

// The expected picture comes from a second background that holds only the tiles of the remaining
// layers, rendered apart from the window. As any choice of layers has the same bounds, the two
// bitmaps can be compared byte for byte.
void LayersInspectorTest::hidingLayersDrawsTheRemainingLayers()
{
    QFETCH(QList<int>, unchecked);
    QFETCH(int, only);
    QFETCH(QList<int>, remainingZ);
    QTemporaryDir dir;
    std::vector<TTile> remaining;
    for (const TTile& t : ThreeLayers())
        if (remainingZ.contains(t.Z))
            remaining.push_back(t);
    const std::string expectedMim = WritePair(dir.path(), "expected", remaining);
    TVellum expected;
    expected.LoadMim(expectedMim);
    expected.LoadMap(Utf8(dir.filePath("expected.map")));
    TAnimSet staticTiles;
    staticTiles.set(StaticAnimId);
    expected.Render(staticTiles, {});

    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "layers", ThreeLayers()));
    w.Trigger("ALayers");
    auto* list = w.Find<QTreeWidget>("LayersList");
    for (int row : unchecked)
        list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
    // Emits the list's signal directly, so the connected code runs without the test having to find
    // the row's place on screen.
    if (only >= 0)
        emit list->itemDoubleClicked(list->topLevelItem(only), 0);
    // A reference, not a copy: the comparisons after Show All and after closing the dock read the
    // field's bitmap as it is by then.
    const TDIB& shown = w.Form->Field()->RenderDib;
    QCOMPARE(ToQBytes(shown.SaveToMemory()), ToQBytes(expected.RenderDib.SaveToMemory()));

    // Save Image and Copy take what the view shows.
    w.Dialogs->SaveAnswers.push_back(Utf8(dir.filePath("saved.bmp")));
    // The answer for the file dialog has to be queued before the action is triggered.
    w.Trigger("ASaveImage");
    QCOMPARE(ReadAll(dir.filePath("saved.bmp")), ToQBytes(expected.RenderDib.SaveToMemory()));
    w.Trigger("ACopy");
    const QImage copied = QGuiApplication::clipboard()->image();
    // The size is checked first because a failed QCOMPARE leaves the function, so the loop below
    // doesn't read outside the expected bitmap.
    QCOMPARE(copied.size(), QSize(expected.RenderDib.Width(), expected.RenderDib.Height()));
    // Compares colours pixel by pixel, with the alpha byte masked off, so the format of the
    // clipboard image doesn't matter.
    for (int y = 0; y < copied.height(); ++y)
        for (int x = 0; x < copied.width(); ++x)
            QCOMPARE(copied.pixel(x, y) & 0xFFFFFFu, PixelAt(expected.RenderDib, x, y));

    // Show All, or closing the dock, draws every layer again.
    w.Find<QPushButton>("LayersShowAll")->click();
    TVellum all;
    all.LoadMim(Utf8(dir.filePath("layers.mim")));
    all.LoadMap(Utf8(dir.filePath("layers.map")));
    all.Render(staticTiles, {});
    QCOMPARE(ToQBytes(shown.SaveToMemory()), ToQBytes(all.RenderDib.SaveToMemory()));
    // Hides the rows again, so that closing the dock has something to undo. In the cases with no
    // unchecked rows, every layer is already shown here.
    for (int row : unchecked)
        list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
    // The second trigger of the action closes the dock.
    w.Trigger("ALayers");
    QCOMPARE(ToQBytes(shown.SaveToMemory()), ToQBytes(all.RenderDib.SaveToMemory()));
    QVERIFY(w.Dialogs->Messages.empty());
}

namespace {

// Under pixel (4, 4): a 4-bit tile of animation 0, state 1, nearer than an opaque static tile.
std::vector<TTile> Inspected()
{
    TTile animated = Animated(0, 0, 1, 0, 1);
    animated.Z = 50;
    animated.TexInfo = 0x03; // 4-bit texels, page 3
    animated.PaletteInfo = fixtures::PaletteBits(9);
    animated.SrcX = 32;
    animated.SrcY = 16;
    animated.BlendType = 1;
    // The position in this list is the record number in the inspector's "#" column: 0 is the
    // animated tile and 3 the tile at (16, 0), which belongs to state 0 of the same animation.
    return {animated, At(Solid(0, 0, 1), 100), At(Solid(32, 0, 2), 100), Animated(16, 0, 3, 0, 0)};
}

QString InspectorHeading(const TWindow& W)
{
    return W.Find<QLabel>("InspectorPixel")->text();
}

// The inspector's rows, each row's cells joined by " | ".
QStringList InspectorRows(const TWindow& W)
{
    const auto* table = W.Find<QTableWidget>("InspectorTable");
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        // A cell without an item counts as empty text, so a gap in the table fails the comparison
        // instead of dereferencing null.
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The rows of the inspector that are selected.
QList<int> SelectedRows(const TWindow& W)
{
    QList<int> rows;
    // selectedRows gives one index per row, and only for rows selected across all columns, so a
    // single selected cell wouldn't be counted.
    for (const QModelIndex& i : W.Find<QTableWidget>("InspectorTable")->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

} // namespace

void LayersInspectorTest::inspectorNamesTheTilesUnderThePoint()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "tiles", Inspected()));
    w.Trigger("AInspector");
    const auto* table = w.Find<QTableWidget>("InspectorTable");
    QStringList headings;
    for (int c = 0; c < table->columnCount(); ++c)
        headings << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headings, QStringList({"#", "Z", "X", "Y", "page", "src", "pal", "bpp", "blend", "anim", "drawn"}));
    auto* view = w.Find<QWidget>("FieldImage");
    // At 1x and unscrolled, a point in the view is the same pixel of the background.
    QTest::mouseMove(view, QPoint(4, 4));
    QCOMPARE(InspectorHeading(w), QStringLiteral("Pixel (4, 4): 2 tiles"));
    // Tiles that aren't drawn are listed and counted too, the nearer one first. Record 0 reads
    // "no" because no animation is chosen yet.
    QCOMPARE(InspectorRows(w), QStringList({"0 | 50 | 0 | 0 | 3 | 32,16 | 9 | 4 | add | 0/1 | no",
                                            "1 | 100 | 0 | 0 | 0 | 16,0 | 8 | 8 | opaque | static | yes"}));
    QCOMPARE(table->item(0, 8)->toolTip(), QStringLiteral("Blend type 1"));
    // Row 15 is the last one of the tile at (16, 0), which covers x 16 to 31 and y 0 to 15.
    QTest::mouseMove(view, QPoint(20, 15));
    QCOMPARE(InspectorHeading(w), QStringLiteral("Pixel (20, 15): 1 tile"));
    QCOMPARE(InspectorRows(w), QStringList({"3 | 0 | 16 | 0 | 0 | 48,0 | 8 | 8 | opaque | 0/0 | no"}));
    // Animation 0 in frame 1 draws the nearer tile.
    w.Choose("eAnim", 1);
    w.Choose("eFrame", 1);
    QTest::mouseMove(view, QPoint(5, 4));
    QCOMPARE(InspectorRows(w).value(0), QStringLiteral("0 | 50 | 0 | 0 | 3 | 32,16 | 9 | 4 | add | 0/1 | yes"));
}

void LayersInspectorTest::inspectorColumnsAreWholeAtTheDocksWidth()
{
    QTemporaryDir dir;
    TWindow w;
    // The widest cells there are: a record number of three digits, a negative Z, a long blend name.
    std::vector<TTile> tiles = Covering(320, 240);
    TTile wide = At(Solid(0, 0, 1), -1000, 2);
    // Three digits in both source coordinates give the widest "src" text, "240,255".
    wide.SrcX = 240;
    wide.SrcY = 255;
    tiles.push_back(wide);
    w.OpenThroughDialog(WritePair(dir.path(), "wide", tiles));
    w.Trigger("AInspector");
    QTest::mouseMove(w.Find<QWidget>("FieldImage"), QPoint(2, 2));
    const auto* table = w.Find<QTableWidget>("InspectorTable");
    QTRY_VERIFY(table->isVisible());
    QCOMPARE(table->rowCount(), 2);
    // Covering 320 by 240 with tiles of 16 takes 20 * 15 = 300 records, so the extra tile is
    // number 300. The text is looked for in all the rows, so the check doesn't depend on which row
    // holds it.
    QVERIFY(InspectorRows(w).join(QLatin1Char('\n')).contains(QStringLiteral("%1 | -1000 |").arg(tiles.size() - 1)));
    // Every column at least as wide as its widest cell or heading.
    const QHeaderView* header = table->horizontalHeader();
    // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, so it is
    // called through the base class.
    const auto* view = static_cast<const QAbstractItemView*>(table);
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY2(header->sectionSize(c) >= std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c)),
                 qPrintable(table->horizontalHeaderItem(c)->text()));
    // At the dock's width on opening, the row is seen whole.
    QTRY_VERIFY2(header->length() <= table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(table->viewport()->width())));
    // Narrower, a scroll bar reaches what is not seen.
    w.Form->resizeDocks({w.Find<QDockWidget>("TileInspector")}, {120}, Qt::Horizontal);
    // The new dock width takes effect through the layout, so the test waits for it instead of
    // checking at once.
    QTRY_VERIFY(table->viewport()->width() < header->length());
    // The bar scrolls by pixels: its maximum is exactly the width that doesn't fit.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), header->length() - table->viewport()->width());
    QCOMPARE(table->textElideMode(), Qt::ElideNone);
}

void LayersInspectorTest::clickSelectsTheTopDrawnTile()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "tiles", Inspected()));
    auto* view = w.Find<TPictureBox>("FieldImage");
    const auto* preview = w.Find<TPictureBox>("TexPic");
    // With the inspector hidden a click is the classic one: nothing changes.
    w.Choose("ePalette", 10);
    // Palette 10 was chosen beforehand because neither tile under the point uses it, so a
    // selection would show as a changed index.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(w.List("ePalette")->currentIndex(), 10);
    QVERIFY(view->Outline().isEmpty());

    w.Trigger("AInspector");
    // The animated tile is nearer but not drawn, so the click passes through to record 1: page 0,
    // palette 8, source (16, 0).
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(w.List("eTexture")->currentIndex(), 0);
    QCOMPARE(w.List("ePalette")->currentIndex(), 8);
    QCOMPARE(view->Outline(), QRect(0, 0, 16, 16));
    QCOMPARE(preview->Outline(), QRect(16, 0, 16, 16));
    // The inspector marks the selected tile's row: the drawn one below the animated tile.
    QCOMPARE(SelectedRows(w), QList<int>({1}));

    // In frame 1 the animated tile is drawn, so the same click now selects record 0, with page 3
    // and palette 9.
    w.Choose("eAnim", 1);
    w.Choose("eFrame", 1);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(w.List("eTexture")->currentIndex(), 3);
    QCOMPARE(w.List("ePalette")->currentIndex(), 9);
    QCOMPARE(SelectedRows(w), QList<int>({0}));
    // A 4-bit tile's 16 texels are 8 bytes of the page.
    QCOMPARE(preview->Outline(), QRect(16, 16, 8, 16));
    // The preview shows page 3 through palette 9.
    const TColorTable& palette = w.Form->Field()->Palettes[9];
    // The pages lie side by side in the texture bitmap, 128 bytes each, so byte 16 of page 3 is at
    // 3 * 128 + 16 = 400. Source x 32 in 4-bit texels is byte 16, which makes this the top left
    // corner of the outlined square.
    const std::uint8_t byte = w.Form->Field()->TextureDib.ScanLine(16)[3 * 128 + 16];
    QCOMPARE(preview->Picture().pixel(16, 16) & 0xFFFFFFu,
             qRgb(palette[byte].Red, palette[byte].Green, palette[byte].Blue) & 0xFFFFFFu);

    // A click where no tile is drawn clears the selection.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 4));
    // Record 3 does lie under (20, 4), but it belongs to state 0 and frame 1 doesn't draw it, so
    // both outlines and the row selection go away.
    QVERIFY(view->Outline().isEmpty());
    QVERIFY(preview->Outline().isEmpty());
    QCOMPARE(SelectedRows(w), QList<int>());
    QVERIFY(w.Dialogs->Messages.empty());
}

// At 3x with scroll (300, 200), the point (100, 50) is pixel (400 / 3, 250 / 3) = (133, 83),
// rounded down, in the tile at (128, 80). Its outline starts at 128 * 3 - 300 = 84 and 80 * 3 -
// 200 = 40, with sides of 16 * 3 = 48. At 1x the scroll (2, 1) adds 32 and 16 pixels instead.
void LayersInspectorTest::inspectorAndClickFollowZoomAndScroll_data()
{
    // Scroll-bar positions count 16 background pixels at 1x and one zoomed pixel when zoomed.
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("pixel");   // of the background under the cursor
    QTest::addColumn<QPoint>("tile");    // the tile's place
    QTest::addColumn<QRect>("outline");  // the tile's square in the view
    QTest::newRow("1x scrolled") << 1 << QPoint(2, 1) << QPoint(100, 50) << QPoint(132, 66) << QPoint(128, 64)
                                 << QRect(96, 48, 16, 16);
    QTest::newRow("3x scrolled") << 3 << QPoint(300, 200) << QPoint(100, 50) << QPoint(133, 83) << QPoint(128, 80)
                                 << QRect(84, 40, 48, 48);
    QTest::newRow("3x at the top left") << 3 << QPoint(0, 0) << QPoint(100, 50) << QPoint(33, 16) << QPoint(32, 16)
                                        << QRect(96, 48, 48, 48);
    // The tile starts left of and above the visible part: 160 * 6 - 1000 = -40 and 80 * 6 - 500 =
    // -20. The outline keeps these negative coordinates and isn't clipped to the view.
    QTest::newRow("6x scrolled") << 6 << QPoint(1000, 500) << QPoint(10, 10) << QPoint(168, 85) << QPoint(160, 80)
                                 << QRect(-40, -20, 96, 96);
}

void LayersInspectorTest::inspectorAndClickFollowZoomAndScroll()
{
    QFETCH(int, zoom);
    QFETCH(QPoint, scroll);
    QFETCH(QPoint, at);
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, tile);
    QFETCH(QRect, outline);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(1024, 768)));
    w.Trigger("AInspector");
    // The zoom comes before the scroll positions because setValue clamps to the bar's range. At
    // 1x, 1024 pixels are only 64 steps, so a value of 300 would be cut short.
    w.Find<TZoomedView>("ZoomedView")->SetZoom(zoom, {});
    w.Find<QScrollBar>("ScrollBarH")->setValue(scroll.x());
    w.Find<QScrollBar>("ScrollBarV")->setValue(scroll.y());
    auto* view = w.Find<TPictureBox>("FieldImage");
    QTest::mouseMove(view, at + QPoint(1, 1)); // a move to where the cursor already is sends nothing
    QTest::mouseMove(view, at);
    QCOMPARE(InspectorHeading(w), QStringLiteral("Pixel (%1, %2): 1 tile").arg(pixel.x()).arg(pixel.y()));
    const auto* table = w.Find<QTableWidget>("InspectorTable");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(QPoint(table->item(0, 2)->text().toInt(), table->item(0, 3)->text().toInt()), tile);
    // Moving the cursor fills the table but selects nothing; that takes a click.
    QCOMPARE(SelectedRows(w), QList<int>());

    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    QCOMPARE(view->Outline(), outline);
    QCOMPARE(SelectedRows(w), QList<int>({0}));
    // The click must leave the same tile in the table, not only mark a row.
    QCOMPARE(QPoint(table->item(0, 2)->text().toInt(), table->item(0, 3)->text().toInt()), tile);
    QVERIFY(w.Dialogs->Messages.empty());
}

// Supplies main. The class with Q_OBJECT is declared in this .cpp, so the generated moc code has
// to be included after it.
QTEST_MAIN(LayersInspectorTest)
#include "layers_inspector_test.moc"
