// The View menu's zoom and growing view: zoom levels, the zoomed picture and its scroll bars, the
// point under the cursor kept in place, the places of the controls when the view fits the window,
// wheel scrolling, panning, and the settings that the next window starts with.
#include "viewer_test_support.h"

#include "picture_box.h"
#include "playback.h"
#include "playback_controls.h"
#include "window_features.h"
#include "zoomed_view.h"
#include "zoom_view.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

using namespace viewer_test;

namespace {

TZoomedView* ZoomedView(const TWindow& W)
{
    return W.Find<TZoomedView>("ZoomedView");
}

// The background pixel of the render bitmap shown at view point P.
QPoint BackgroundUnder(const TWindow& W, QPoint P)
{
    const TZoomedView* e = ZoomedView(W);
    const QPoint zoomed = e->Offset() + P;
    return QPoint(zoomed.x() / e->Zoom(), zoomed.y() / e->Zoom()); // QPoint's own division rounds
}

// Sets Zoom and scrolls the 1024 x 768 field somewhere in the middle, so that neither this zoom
// nor the next one needs to clamp the offset.
void ZoomToTheMiddle(const TWindow& W, int Zoom)
{
    ZoomedView(W)->SetZoom(Zoom, {});
    W.Find<QScrollBar>("ScrollBarH")->setValue(Zoom == 1 ? 10 : 300 * Zoom);
    W.Find<QScrollBar>("ScrollBarV")->setValue(Zoom == 1 ? 6 : 200 * Zoom);
}

void Wheel(QWidget* Widget, QPoint At, int Delta, Qt::KeyboardModifiers Modifiers)
{
    QWheelEvent e(QPointF(At), QPointF(Widget->mapToGlobal(At)), QPoint(), QPoint(0, Delta), Qt::NoButton, Modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(Widget, &e);
}

void Mouse(QWidget* Widget, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons)
{
    QMouseEvent e(Type, QPointF(At), QPointF(Widget->mapToGlobal(At)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Widget, &e);
}

QRect ClientPlace(const TWindow& W, const char* Name)
{
    const auto* control = W.Find<QWidget>(Name);
    const QPoint topLeft = control->mapTo(W.Form.get(), QPoint(0, 0)) - QPoint(0, W.Form->menuBar()->height());
    return QRect(topLeft, control->size());
}

} // namespace

class ZoomViewTest : public QObject {
    Q_OBJECT
private slots:
    void stepZoomWalksTheLevels_data();
    void stepZoomWalksTheLevels();
    void zoomActionsHaveShortCutsAndWalkTheLevels();
    void zoomActionsKeepTheViewCentre_data();
    void zoomActionsKeepTheViewCentre();
    void zoomedViewShowsPixelBlocks_data();
    void zoomedViewShowsPixelBlocks();
    void ctrlWheelKeepsThePointUnderTheCursor_data();
    void ctrlWheelKeepsThePointUnderTheCursor();
    void fitViewGrowsWithTheWindow_data();
    void fitViewGrowsWithTheWindow();
    void wheelScrollsAndDragPans();
    void settingsCarryOverToTheNextWindow();
};

void ZoomViewTest::stepZoomWalksTheLevels_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("expected");
    const int rows[][3] = {{1, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 6}, {6, 1, 8}, {8, 1, 8},
                           {8, -1, 6}, {6, -1, 4}, {2, -1, 1}, {1, -1, 1}, {5, 1, 6}, {5, -1, 4}};
    for (const auto& r : rows)
        QTest::addRow("%d %+d", r[0], r[1]) << r[0] << r[1] << r[2];
}

void ZoomViewTest::stepZoomWalksTheLevels()
{
    QFETCH(int, zoom);
    QFETCH(int, direction);
    QFETCH(int, expected);
    QCOMPARE(vellum::StepZoom(zoom, direction), expected);
}

void ZoomViewTest::zoomActionsHaveShortCutsAndWalkTheLevels()
{
    QTemporaryDir dir;
    TWindow w;
    QCOMPARE(w.Find<QAction>("AZoomIn")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(w.Find<QAction>("AZoomOut")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(w.Find<QAction>("AActualSize")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(1024, 768)));
    QList<int> seen;
    for (int k = 0; k < 6; ++k) {
        QTest::keyClick(w.Form.get(), Qt::Key_Plus, Qt::ControlModifier);
        seen << ZoomedView(w)->Zoom();
    }
    QCOMPARE(seen, QList<int>({2, 3, 4, 6, 8, 8}));
    QVERIFY(!w.Find<QAction>("AZoomIn")->isEnabled());
    QTest::keyClick(w.Form.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(ZoomedView(w)->Zoom(), 6);
    QTest::keyClick(w.Form.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(ZoomedView(w)->Zoom(), 1);
    // Back at 1x the scroll bars are the classic ones again.
    QCOMPARE(w.Find<QScrollBar>("ScrollBarH")->maximum(), (1024 - 640) / 16);
    QCOMPARE(w.Find<QScrollBar>("ScrollBarV")->maximum(), (768 - 480) / 16);
    QCOMPARE(w.Find<QScrollBar>("ScrollBarH")->pageStep(), 1);
    QVERIFY(w.Dialogs->Messages.empty());
}

void ZoomViewTest::zoomActionsKeepTheViewCentre_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("startZoom");
    QTest::addColumn<int>("expectedZoom");
    QTest::newRow("Zoom In from 1x") << "AZoomIn" << 1 << 2;
    QTest::newRow("Zoom In from 3x") << "AZoomIn" << 3 << 4;
    QTest::newRow("Zoom Out from 6x") << "AZoomOut" << 6 << 4;
    QTest::newRow("Zoom Out from 2x") << "AZoomOut" << 2 << 1;
    QTest::newRow("Actual Size from 8x") << "AActualSize" << 8 << 1;
}

void ZoomViewTest::zoomActionsKeepTheViewCentre()
{
    QFETCH(QString, action);
    QFETCH(int, startZoom);
    QFETCH(int, expectedZoom);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(1024, 768)));
    ZoomToTheMiddle(w, startZoom);
    const QPoint centre(320, 240);
    const QPoint before = BackgroundUnder(w, centre);
    w.Find<QAction>(action.toLatin1().constData())->trigger();
    QCOMPARE(ZoomedView(w)->Zoom(), expectedZoom);
    const QPoint moved = BackgroundUnder(w, centre) - before;
    // At 1x the view scrolls in whole tiles, as the classic window does: the centre stays within one.
    const int slack = expectedZoom == 1 ? 15 : 0;
    QVERIFY2(std::abs(moved.x()) <= slack && std::abs(moved.y()) <= slack,
             qPrintable(QStringLiteral("the centre moved by %1, %2").arg(moved.x()).arg(moved.y())));
}

void ZoomViewTest::zoomedViewShowsPixelBlocks_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("scrollH");
    QTest::addColumn<int>("scrollV");
    QTest::newRow("2x at the origin") << 2 << 0 << 0;
    QTest::newRow("3x scrolled") << 3 << 101 << 77;
    QTest::newRow("8x at the far corner") << 8 << 100000 << 100000;
}

void ZoomViewTest::zoomedViewShowsPixelBlocks()
{
    QFETCH(int, zoom);
    QFETCH(int, scrollH);
    QFETCH(int, scrollV);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "wide", Covering(720, 528)));
    ZoomedView(w)->SetZoom(zoom, {});
    auto* barH = w.Find<QScrollBar>("ScrollBarH");
    auto* barV = w.Find<QScrollBar>("ScrollBarV");
    // The bars cover the whole zoomed picture, a pixel a position.
    QCOMPARE(barH->maximum(), 720 * zoom - 640);
    QCOMPARE(barV->maximum(), 528 * zoom - 480);
    QCOMPARE(barH->pageStep(), 640);
    barH->setValue(scrollH);
    barV->setValue(scrollV);
    const QPoint offset(barH->value(), barV->value());
    QCOMPARE(ZoomedView(w)->Offset(), offset);

    const auto* view = w.Find<TPictureBox>("FieldImage");
    QCOMPARE(view->size(), QSize(640, 480));
    const QImage& shown = view->Picture();
    const TDIB& dib = w.Form->Field()->RenderDib;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const QPoint source((offset.x() + x) / zoom, (offset.y() + y) / zoom);
            QCOMPARE(shown.pixel(x, y) & 0xFFFFFFu, PixelAt(dib, source.x(), source.y()));
        }
    QVERIFY(w.Dialogs->Messages.empty());
}

void ZoomViewTest::ctrlWheelKeepsThePointUnderTheCursor_data()
{
    QTest::addColumn<int>("startZoom");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<int>("expectedZoom");
    QTest::newRow("1x in") << 1 << 120 << QPoint(301, 177) << 2;
    QTest::newRow("2x in") << 2 << 120 << QPoint(15, 460) << 3;
    QTest::newRow("4x in") << 4 << 120 << QPoint(633, 3) << 6;
    QTest::newRow("6x out") << 6 << -120 << QPoint(320, 240) << 4;
    QTest::newRow("3x out") << 3 << -120 << QPoint(100, 400) << 2;
}

void ZoomViewTest::ctrlWheelKeepsThePointUnderTheCursor()
{
    QFETCH(int, startZoom);
    QFETCH(int, delta);
    QFETCH(QPoint, cursor);
    QFETCH(int, expectedZoom);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(1024, 768)));
    ZoomToTheMiddle(w, startZoom);
    const QPoint before = BackgroundUnder(w, cursor);
    Wheel(w.Find<QWidget>("FieldImage"), cursor, delta, Qt::ControlModifier);
    QCOMPARE(ZoomedView(w)->Zoom(), expectedZoom);
    QCOMPARE(BackgroundUnder(w, cursor), before);
}

void ZoomViewTest::fitViewGrowsWithTheWindow_data()
{
    QTest::addColumn<bool>("fit");
    QTest::addColumn<QSize>("client");
    QTest::newRow("fit, larger") << true << QSize(1000, 700);
    QTest::newRow("fit, much larger") << true << QSize(1400, 1000);
    QTest::newRow("no fit, larger") << false << QSize(1000, 700);
}

void ZoomViewTest::fitViewGrowsWithTheWindow()
{
    QFETCH(bool, fit);
    QFETCH(QSize, client);
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(2048, 1024)));
    w.Find<QAction>("AFitView")->setChecked(fit);
    w.Form->resize(client.width(), client.height() + w.Form->menuBar()->height());
    QTRY_COMPARE(w.Form->size(), QSize(client.width(), client.height() + w.Form->menuBar()->height()));

    const QSize grow = fit ? client - QSize(812, 576) : QSize(0, 0);
    const int vw = 640 + grow.width(), vh = 480 + grow.height();
    QCOMPARE(ClientPlace(w, "FieldImage"), QRect(8, 40, vw, vh));
    QCOMPARE(ClientPlace(w, "ScrollBarH"), QRect(8, 40 + vh, vw + 1, 17));
    QCOMPARE(ClientPlace(w, "ScrollBarV"), QRect(8 + vw, 40, 17, vh + 1));
    QCOMPARE(ClientPlace(w, "TexPic"), QRect(680 + grow.width(), 40, 128, 256));
    QCOMPARE(ClientPlace(w, "eBG"), QRect(680 + grow.width(), 416, 129, 17));
    QCOMPARE(w.Find<QScrollBar>("ScrollBarH")->maximum(), (2048 - vw) / 16);
    QCOMPARE(w.Find<QScrollBar>("ScrollBarV")->maximum(), (1024 - vh) / 16);

    if (fit) {
        // A dock that is shown takes its room from the view; the controls stay at the right edge.
        w.Trigger("ALayers");
        QTRY_VERIFY(w.Form->centralWidget()->width() < client.width());
        const int central = w.Form->centralWidget()->width();
        QCOMPARE(ClientPlace(w, "TexPic").left(), central - 812 + 680);
        QCOMPARE(ClientPlace(w, "FieldImage").width(), central - 812 + 640);
        w.Trigger("ALayers");
    }

    // Turned off, the classic places return whatever the window's size.
    w.Find<QAction>("AFitView")->setChecked(false);
    QCOMPARE(ClientPlace(w, "FieldImage"), QRect(8, 40, 640, 480));
    QCOMPARE(ClientPlace(w, "ScrollBarV"), QRect(648, 40, 17, 481));
    QCOMPARE(ClientPlace(w, "TexPic"), QRect(680, 40, 128, 256));
    QVERIFY(w.Dialogs->Messages.empty());
}

void ZoomViewTest::wheelScrollsAndDragPans()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "big", Covering(1024, 768)));
    auto* view = w.Find<QWidget>("FieldImage");
    auto* barH = w.Find<QScrollBar>("ScrollBarH");
    auto* barV = w.Find<QScrollBar>("ScrollBarV");
    // A notch is three classic units at 1x.
    Wheel(view, QPoint(10, 10), -120, Qt::NoModifier);
    QCOMPARE(QPoint(barH->value(), barV->value()), QPoint(0, 3));
    Wheel(view, QPoint(10, 10), -120, Qt::ShiftModifier);
    QCOMPARE(QPoint(barH->value(), barV->value()), QPoint(3, 3));
    Wheel(view, QPoint(10, 10), 120, Qt::NoModifier);
    QCOMPARE(QPoint(barH->value(), barV->value()), QPoint(3, 0));

    // Zoomed, dragging moves the picture with the mouse, pixel for pixel.
    ZoomedView(w)->SetZoom(2, {});
    barH->setValue(500);
    barV->setValue(400);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        const QPoint start = ZoomedView(w)->Offset();
        Mouse(view, QEvent::MouseButtonPress, QPoint(300, 300), button, button);
        Mouse(view, QEvent::MouseMove, QPoint(250, 280), Qt::NoButton, button);
        Mouse(view, QEvent::MouseMove, QPoint(200, 250), Qt::NoButton, button);
        Mouse(view, QEvent::MouseButtonRelease, QPoint(200, 250), button, Qt::NoButton);
        QCOMPARE(ZoomedView(w)->Offset(), start + QPoint(100, 50));
    }
    QVERIFY(w.Dialogs->Messages.empty());
}

void ZoomViewTest::settingsCarryOverToTheNextWindow()
{
    QTemporaryDir dir;
    const std::string a = WritePair(dir.path(), "a", {Solid(0, 0, 1)});
    const std::string b = WritePair(dir.path(), "b", {Solid(0, 0, 2)});
    {
        TWindow w;
        // Nothing remembered yet: the classic start.
        QVERIFY(!w.Find<QAction>("AFitView")->isChecked());
        QCOMPARE(ZoomedView(w)->Zoom(), 1);
        QVERIFY(!w.Find<QMenu>("RecentMenu")->isEnabled());
        w.OpenThroughDialog(a);
        w.OpenThroughDialog(b);
        w.OpenThroughDialog(a);
        w.Find<QAction>("AFitView")->setChecked(true);
        w.Trigger("AZoomIn");
        w.Trigger("AZoomIn");
        w.Trigger("ASpeed15");
        w.Form->resize(900, 700);
        QVERIFY(w.Form->close());
    }
    auto dialogs = std::make_unique<TRecordingDialogs>();
    TMainForm next(std::move(dialogs));
    vellum::AttachFeatures(next);
    QVERIFY(next.findChild<QAction*>(QStringLiteral("AFitView"))->isChecked());
    QCOMPARE(next.findChild<TZoomedView*>()->Zoom(), 3);
    QCOMPARE(next.findChild<TPlaybackControls*>()->Playback().Speed(), 15);
    QVERIFY(next.findChild<QAction*>(QStringLiteral("ASpeed15"))->isChecked());
    QCOMPARE(next.size(), QSize(900, 700));
    // The most recent file first, each once.
    const QMenu* recent = next.findChild<QMenu*>(QStringLiteral("RecentMenu"));
    QVERIFY(recent->isEnabled());
    QCOMPARE(recent->actions().size(), 2);
    QVERIFY(recent->actions()[0]->text().endsWith(QLatin1String("a.mim")));
    QVERIFY(recent->actions()[1]->text().endsWith(QLatin1String("b.mim")));
    recent->actions()[1]->trigger();
    QCOMPARE(next.currentFile(), b);
    ClearSettings();
}

QTEST_MAIN(ZoomViewTest)
#include "zoom_view_test.moc"
