// The view controls after a load: the lists, the texture preview, animations and frames, "Show
// Background", the scrolled view, and the keys that the lists must leave to the window.
#include "viewer_test_support.h"

#include "picture_box.h"

#include <QCheckBox>
#include <QScrollBar>

using namespace viewer_test;

namespace {

// A 400 x 304 background: static tiles at (0, 0) and the far corner; animation 0 with frames
// 0 and 1 at (16, 0); animation 1 with one frame at (32, 0); animation 2 with frames 0 .. 4 at
// (48, 0), frame f in shade f + 3; no tile of animation 3; animation 4 at (64, 0).
std::vector<TTile> AnimatedField()
{
    // The tile at (384, 288) sets the size that loadFillsTheLists checks: 384 + 16 = 400 and 288 +
    // 16 = 304. The animation numbers deliberately skip 3, so the tests can see how a number
    // without tiles is listed. Each animation has its own x position, so one pixel tells whether
    // it is drawn.
    std::vector<TTile> tiles = {Solid(0, 0, 0), Solid(384, 288, 0), Animated(16, 0, 1, 0, 0),
                                Animated(16, 0, 2, 0, 1), Animated(32, 0, 3, 1, 0), Animated(64, 0, 4, 4, 0)};
    // Each frame has its own shade, so a pixel at (48, 0) also tells which frame is drawn: frame 0
    // gives shade 3, frame 3 gives shade 6.
    for (int f = 0; f < 5; ++f)
        tiles.push_back(Animated(48, 0, f + 3, 2, f));
    return tiles;
}

// The value expected from PixelAt where no tile has been drawn. It has no alpha part.
constexpr std::uint32_t Black = 0;

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. Each test builds its own TWindow, so no selection or check box state
// passes from one to the next; they share only the folder Dir.
class ViewControlsTest : public QObject {
    Q_OBJECT
private slots:
    void loadFillsTheLists_data();
    void loadFillsTheLists();
    void previewShowsThePageThroughThePalette();
    void framesFollowTheChosenAnimation();
    void shownAnimationsStayOn();
    void showBackground();
    void fieldWithoutAnimations();
    void viewShowsTheScrolledWindow_data();
    void viewShowsTheScrolledWindow();
    void listsNeverActOnLeftOrRight_data();
    void listsNeverActOnLeftOrRight();

private:
    // Holds the files most tests write. It is deleted with the test object, and each test writes
    // its pair before opening it, so none depends on files from an earlier one.
    QTemporaryDir Dir;
};

void ViewControlsTest::loadFillsTheLists_data()
{
    QTest::addColumn<int>("palettes");
    QTest::addColumn<QString>("lastTexture");
    QTest::addColumn<QString>("lastPalette");
    // The last entry is the count less one, as numbering starts at 00: 12 pages end at "Texture
    // 11", 13 pages at "Texture 12".
    QTest::newRow("16 palettes") << 16 << "Texture 11" << "Palette 15";
    QTest::newRow("24 palettes") << 24 << "Texture 12" << "Palette 23";
}

void ViewControlsTest::loadFillsTheLists()
{
    QFETCH(int, palettes);
    QFETCH(QString, lastTexture);
    QFETCH(QString, lastPalette);
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", AnimatedField(), palettes));
    QVERIFY(w.Dialogs->Messages.empty());

    QCOMPARE(w.Items("eTexture").size(), palettes == 24 ? 13 : 12);
    QCOMPARE(w.Items("eTexture").front(), QStringLiteral("Texture 00"));
    QCOMPARE(w.Items("eTexture").back(), lastTexture);
    QCOMPARE(w.Items("ePalette").size(), palettes);
    QCOMPARE(w.Items("ePalette").back(), lastPalette);
    // "Background" takes row 0, so animation n is at row n + 1. Animation 3 is listed although it
    // has no tiles.
    QCOMPARE(w.Items("eAnim"), QStringList({"Background", "Animation 00", "Animation 01", "Animation 02",
                                            "Animation 03", "Animation 04"}));
    QCOMPARE(w.List("eTexture")->currentIndex(), 0);
    // Palette 8, not the first one, is selected after a load; the preview test relies on this too.
    QCOMPARE(w.List("ePalette")->currentIndex(), 8);
    QCOMPARE(w.List("eAnim")->currentIndex(), 0);
    QVERIFY(w.List("eAnim")->isEnabled());
    QCOMPARE(w.List("eFrame")->count(), 0);
    QVERIFY(!w.List("eFrame")->isEnabled());
    // One state for each number up to the highest in use, 4, including the unused 3. The vector is
    // indexed by animation number, not by list row.
    QCOMPARE(w.Form->animStates().size(), std::size_t{5});

    // "Background" chosen: the static tiles only.
    const TDIB& dib = w.Form->Field()->RenderDib;
    QCOMPARE(PixelAt(dib, 0, 0), ShadeColour(0));
    QCOMPARE(PixelAt(dib, 16, 0), Black);
    QCOMPARE(w.Find<QWidget>("FieldImage")->size(), QSize(400, 304));
}

void ViewControlsTest::previewShowsThePageThroughThePalette()
{
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", AnimatedField(), 24));
    const TVellum& field = *w.Form->Field();
    const auto* preview = w.Find<TPictureBox>("TexPic");
    // Compares nine sample points of the preview with colours worked out from the page's indices
    // and the palette. The points include the page's edges at x = 127 and y = 255.
    const auto expect = [&](int Page, int Palette) {
        for (int y : {0, 100, 255})
            for (int x : {0, 17, 127}) {
                // The pages lie side by side in one bitmap, each 128 pixels wide, so for page 12
                // and x = 17 the column is 12 * 128 + 17 = 1553.
                const std::uint8_t index = field.TextureDib.ScanLine(y)[Page * 128 + x];
                const TRGBQuad c = field.Palettes[static_cast<std::size_t>(Palette)][index];
                if (preview->Picture().pixel(x, y) != qRgb(c.Red, c.Green, c.Blue))
                    return false;
            }
        return preview->Picture().size() == QSize(128, 256);
    };
    QVERIFY(expect(0, 8));
    // The chosen palette must also be the colour table applied to the texture bitmap itself, not
    // just to the preview picture.
    QVERIFY(field.TextureDib.AppliedColorTable() == field.Palettes[8]);

    w.Choose("eTexture", 12);
    w.Choose("ePalette", 3);
    QVERIFY(expect(12, 3));
    QVERIFY(field.TextureDib.AppliedColorTable() == field.Palettes[3]);
    QVERIFY(w.Dialogs->Messages.empty());
}

void ViewControlsTest::framesFollowTheChosenAnimation()
{
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", AnimatedField()));
    auto* showAnim = w.Find<QCheckBox>("eShowAnim");
    // One reference serves the whole test, because each choice redraws into this same bitmap.
    const TDIB& dib = w.Form->Field()->RenderDib;

    w.Choose("eAnim", 3); // animation 2, five frames
    QCOMPARE(w.Items("eFrame"), QStringList({"Frame 00", "Frame 01", "Frame 02", "Frame 03", "Frame 04"}));
    QVERIFY(w.List("eFrame")->isEnabled());
    QCOMPARE(w.List("eFrame")->currentIndex(), 0);
    QVERIFY(showAnim->isEnabled());
    QVERIFY(!showAnim->isChecked());
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(3));

    w.Choose("eFrame", 3);
    // Row 3 of the animation list is state 2. The choice of frame is stored there, which is what
    // lets it return at the end of this test.
    QCOMPARE(w.Form->animStates()[2].Frame, 3);
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(6));
    QCOMPARE(PixelAt(dib, 0, 0), ShadeColour(0)); // "Show Background" is checked
    QCOMPARE(PixelAt(dib, 16, 0), Black);          // animation 0 is neither chosen nor shown

    w.Choose("eAnim", 2); // animation 1: a single frame
    QCOMPARE(w.Items("eFrame"), QStringList({"Frame 00"}));
    QVERIFY(!w.List("eFrame")->isEnabled());
    QCOMPARE(PixelAt(dib, 32, 0), ShadeColour(3));
    QCOMPARE(PixelAt(dib, 48, 0), Black);

    w.Choose("eAnim", 4); // animation 3: no tile uses it
    QCOMPARE(w.List("eFrame")->count(), 0);
    QVERIFY(!w.List("eFrame")->isEnabled());

    w.Choose("eAnim", 0); // Background
    QCOMPARE(w.List("eFrame")->count(), 0);
    QVERIFY(!w.List("eFrame")->isEnabled());
    // For "Background" the box is forced to checked and locked, whatever the animations have
    // stored.
    QVERIFY(showAnim->isChecked());
    QVERIFY(!showAnim->isEnabled());

    w.Choose("eAnim", 3);
    // Frame 3 comes back from the stored state although other entries were chosen in between; a
    // fresh choice would start at frame 0.
    QCOMPARE(w.List("eFrame")->currentIndex(), 3);
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(6));
    QVERIFY(w.Dialogs->Messages.empty());
}

void ViewControlsTest::shownAnimationsStayOn()
{
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", AnimatedField()));
    auto* showAnim = w.Find<QCheckBox>("eShowAnim");
    const TDIB& dib = w.Form->Field()->RenderDib;

    w.Choose("eAnim", 3);
    w.Choose("eFrame", 3);
    // click() toggles, so this marks the animation only because the box starts out cleared.
    showAnim->click();
    QVERIFY(w.Form->animStates()[2].Shown);

    // Another animation: both are drawn, each in its own frame. Setting the check box for
    // animation 0 runs its handler, which must not disturb the stored choices.
    w.Choose("eAnim", 1);
    QVERIFY(!showAnim->isChecked());
    w.Choose("eFrame", 1);
    // Frame 1 of animation 0 has shade 2, while animation 2 keeps its stored frame 3 in shade 6.
    QCOMPARE(PixelAt(dib, 16, 0), ShadeColour(2));
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(6));
    QVERIFY(w.Form->animStates()[2].Shown);
    QVERIFY(!w.Form->animStates()[0].Shown);

    // Unmarking it while it is chosen changes nothing until another entry is chosen.
    w.Choose("eAnim", 3);
    // The box follows the stored mark of the chosen animation, so it is checked again here after
    // being clear for animation 0.
    QVERIFY(showAnim->isChecked());
    showAnim->click();
    QVERIFY(!w.Form->animStates()[2].Shown);
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(6));
    w.Choose("eAnim", 1);
    QCOMPARE(PixelAt(dib, 48, 0), Black);
    QCOMPARE(PixelAt(dib, 16, 0), ShadeColour(2));

    // While "Background" is chosen a click stores nothing.
    w.Choose("eAnim", 0);
    QVERIFY(showAnim->isChecked());
    QVERIFY(w.Dialogs->Messages.empty());
}

void ViewControlsTest::showBackground()
{
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", AnimatedField()));
    auto* bg = w.Find<QCheckBox>("eBG");
    const TDIB& dib = w.Form->Field()->RenderDib;

    w.Choose("eAnim", 3);
    // The box is checked at the start, so this click clears it.
    bg->click();
    QCOMPARE(PixelAt(dib, 0, 0), Black);
    QCOMPARE(PixelAt(dib, 48, 0), ShadeColour(3));

    // With "Background" chosen the static tiles show even with the box cleared.
    w.Choose("eAnim", 0);
    QVERIFY(!bg->isChecked());
    QCOMPARE(PixelAt(dib, 0, 0), ShadeColour(0));

    // The box keeps its state across loads.
    w.OpenThroughDialog(WritePair(Dir.path(), "other", AnimatedField()));
    QVERIFY(!bg->isChecked());
    QVERIFY(w.Dialogs->Messages.empty());
}

void ViewControlsTest::fieldWithoutAnimations()
{
    TWindow w;
    // Cleared before the load, so the static tile checked below can show only because "Background"
    // is the chosen entry.
    w.Find<QCheckBox>("eBG")->click();
    w.OpenThroughDialog(WritePair(Dir.path(), "still", {Solid(0, 0, 5), Solid(16, 16, 6)}));
    QCOMPARE(w.Items("eAnim"), QStringList({"Background"}));
    QCOMPARE(w.List("eAnim")->currentIndex(), 0);
    QVERIFY(!w.List("eAnim")->isEnabled());
    QCOMPARE(PixelAt(w.Form->Field()->RenderDib, 0, 0), ShadeColour(5));
    QVERIFY(w.Form->animStates().empty());
}

void ViewControlsTest::viewShowsTheScrolledWindow_data()
{
    QTest::addColumn<QSize>("background");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QRect>("window");
    // Scroll positions count steps of 16 pixels: position (10, 1) puts the window's corner at
    // (160, 16).
    QTest::newRow("scrolled") << QSize(1024, 512) << QPoint(10, 1) << QRect(160, 16, 640, 480);
    // The last positions that keep the window inside the field: (1024 - 640) / 16 = 24 and (512 -
    // 480) / 16 = 2.
    QTest::newRow("scrolled to the end") << QSize(1024, 512) << QPoint(24, 2) << QRect(384, 32, 640, 480);
    // A field smaller than 640 x 480 shrinks the view to its own size.
    QTest::newRow("small") << QSize(400, 304) << QPoint(0, 0) << QRect(0, 0, 400, 304);
    QTest::newRow("remainder out of reach") << QSize(656, 496) << QPoint(1, 1) << QRect(16, 16, 640, 480);
}

void ViewControlsTest::viewShowsTheScrolledWindow()
{
    QFETCH(QSize, background);
    QFETCH(QPoint, position);
    QFETCH(QRect, window);
    TWindow w;
    w.OpenThroughDialog(WritePair(Dir.path(), "room", Covering(background.width(), background.height())));
    // setValue limits the value to the bar's range, so a range that is too short would show up as
    // a wrong window below.
    w.Find<QScrollBar>("ScrollBarH")->setValue(position.x());
    w.Find<QScrollBar>("ScrollBarV")->setValue(position.y());

    const auto* view = w.Find<TPictureBox>("FieldImage");
    QCOMPARE(view->size(), window.size());
    const TDIB& dib = w.Form->Field()->RenderDib;
    // Compares every pixel of the window and stops at the first difference. The mask drops the
    // alpha byte, which PixelAt does not return.
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x)
            if ((view->Picture().pixel(x, y) & 0xFFFFFFu) != PixelAt(dib, window.left() + x, window.top() + y))
                QFAIL(qPrintable(QStringLiteral("view pixel %1, %2 differs").arg(x).arg(y)));
    QVERIFY(w.Dialogs->Messages.empty());
}

void ViewControlsTest::listsNeverActOnLeftOrRight_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("texture list") << "eTexture";
    QTest::newRow("animation list") << "eAnim";
    QTest::newRow("horizontal scroll bar") << "ScrollBarH";
}

void ViewControlsTest::listsNeverActOnLeftOrRight()
{
    QFETCH(QString, focus);
    // A folder of its own, because the keys step through the files of the folder: "a" must be the
    // first and "b" the next, with no files of other tests between them.
    QTemporaryDir dir;
    std::vector<TTile> wide = Covering(1024, 512);
    // Without an animated tile the animation list would be disabled and could not take the focus.
    // Number 3 gives it five rows.
    wide.push_back(Animated(0, 0, 1, 3, 0));
    const std::string first = WritePair(dir.path(), "a", wide);
    WritePair(dir.path(), "b", {Solid(0, 0, 1)});
    TWindow w;
    w.OpenThroughDialog(first);
    // The two rows and the bar value 3 all have neighbours on both sides, so a step in either
    // direction would change the state.
    w.Choose("eTexture", 2);
    w.Choose("eAnim", 2);
    auto* bar = w.Find<QScrollBar>("ScrollBarH");
    bar->setValue(3);

    QWidget* control = w.Find<QWidget>(qPrintable(focus));
    control->setFocus();
    QVERIFY(control->hasFocus());
    // Reads all three controls, so a key that moves one without the focus is noticed as well.
    const auto state = [&] {
        return QList<int>{w.List("eTexture")->currentIndex(), w.List("eAnim")->currentIndex(), bar->value()};
    };
    const QList<int> before = state();

    // Left on the first file of the folder runs Previous File, which does nothing; the focused
    // control does not act on the key. A list ignores Left and Right with modifiers too.
    QTest::keyClick(control, Qt::Key_Left);
    if (focus != QLatin1String("ScrollBarH")) {
        QTest::keyClick(control, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(control, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(control, Qt::Key_Right, Qt::AltModifier);
    }
    QCOMPARE(state(), before);
    QCOMPARE(w.Form->currentFile(), first);
    // The control has the focus and takes other keys.
    QTest::keyClick(control, Qt::Key_Down);
    // Guards against a false pass: a control that ignored every key would also have left the state
    // unchanged above.
    QVERIFY(state() != before);

    // Right runs Next File.
    QTest::keyClick(control, Qt::Key_Right);
    QCOMPARE(QString::fromStdString(w.Form->currentFile()), dir.path() + "/b.mim");
    QVERIFY(w.Dialogs->Messages.empty());
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ViewControlsTest)
#include "view_controls_test.moc"
