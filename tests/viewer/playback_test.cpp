// Playback: the timer's rate, the frames that each step shows, and what stops it.
#include "viewer_test_support.h"

#include "playback.h"
#include "playback_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>

using namespace viewer_test;

namespace {

// Animation 0 has three frames (shades 1, 2, 3 at (0, 0)); animation 1 two (shades 4, 5 at
// (16, 0)); a static tile at (32, 0).
std::vector<TTile> TwoAnimations()
{
    return {Animated(0, 0, 1, 0, 0), Animated(0, 0, 2, 0, 1), Animated(0, 0, 3, 0, 2),
            Animated(16, 0, 4, 1, 0), Animated(16, 0, 5, 1, 1), Solid(32, 0, 6)};
}

vellum::TPlayback& Playback(const TWindow& W)
{
    return W.Find<TPlaybackControls>("PlaybackControls")->Playback();
}

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void speedSetsTheTimer_data();
    void speedSetsTheTimer();
    void stepsTheChosenAndShownAnimationsAndLoops();
    void theTimerStepsTheFramesByItself();
    void choosingByHandStops_data();
    void choosingByHandStops();
    void spacePlaysOnlyWithTheViewFocused();
};

void PlaybackTest::speedSetsTheTimer_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("interval");
    QTest::newRow("default") << QString() << 125;
    QTest::newRow("2") << "ASpeed2" << 500;
    QTest::newRow("20") << "ASpeed20" << 50;
    QTest::newRow("30") << "ASpeed30" << 33;
}

void PlaybackTest::speedSetsTheTimer()
{
    QFETCH(QString, action);
    QFETCH(int, interval);
    TWindow w;
    if (!action.isEmpty())
        w.Trigger(qPrintable(action));
    QCOMPARE(Playback(w).Timer().interval(), interval);
    QVERIFY(!Playback(w).IsPlaying());
    w.Find<QAction>("APlay")->setChecked(true);
    QVERIFY(Playback(w).Timer().isActive());
    QCOMPARE(Playback(w).Timer().interval(), interval);
    w.Find<QAction>("APlay")->setChecked(false);
    QVERIFY(!Playback(w).Timer().isActive());
}

void PlaybackTest::stepsTheChosenAndShownAnimationsAndLoops()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "anim", TwoAnimations()));
    // Animation 1 marked shown, animation 0 chosen.
    w.Choose("eAnim", 2);
    w.Find<QCheckBox>("eShowAnim")->click();
    w.Choose("eAnim", 1);
    w.Find<QAction>("APlay")->setChecked(true);

    const TDIB& dib = w.Form->Field()->RenderDib;
    const int expected0[] = {1, 2, 0, 1, 2};
    const int expected1[] = {1, 0, 1, 0, 1};
    for (int k = 0; k < 5; ++k) {
        Playback(w).Tick();
        QCOMPARE(w.Form->animStates()[0].Frame, expected0[k]);
        QCOMPARE(w.Form->animStates()[1].Frame, expected1[k]);
        QCOMPARE(w.List("eFrame")->currentIndex(), expected0[k]);
        QCOMPARE(PixelAt(dib, 0, 0), ShadeColour(1 + expected0[k]));
        QCOMPARE(PixelAt(dib, 16, 0), ShadeColour(4 + expected1[k]));
        QCOMPARE(PixelAt(dib, 32, 0), ShadeColour(6));
    }
    QVERIFY(Playback(w).IsPlaying());
    QVERIFY(w.Dialogs->Messages.empty());
}

void PlaybackTest::theTimerStepsTheFramesByItself()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "anim", TwoAnimations()));
    w.Choose("eAnim", 1);
    QSignalSpy frames(w.List("eFrame"), &QComboBox::currentIndexChanged);
    w.Find<QAction>("APlay")->setChecked(true);
    // Nothing calls the tick here: only the running timer can move the frames on.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 2, 10000);
    QCOMPARE(w.Form->animStates()[0].Frame, w.List("eFrame")->currentIndex());
}

void PlaybackTest::choosingByHandStops_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("frame") << "frame";
    QTest::newRow("animation") << "animation";
    QTest::newRow("field") << "field";
}

void PlaybackTest::choosingByHandStops()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    TWindow w;
    const std::string field = WritePair(dir.path(), "anim", TwoAnimations());
    w.OpenThroughDialog(field);
    w.Choose("eAnim", 1);
    w.Find<QAction>("APlay")->setChecked(true);
    Playback(w).Tick();
    QVERIFY(Playback(w).IsPlaying());
    if (what == "frame")
        w.Choose("eFrame", 0);
    else if (what == "animation")
        w.Choose("eAnim", 2);
    else
        w.OpenThroughDialog(field);
    QVERIFY(!Playback(w).IsPlaying());
    QVERIFY(!w.Find<QAction>("APlay")->isChecked());
}

void PlaybackTest::spacePlaysOnlyWithTheViewFocused()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "anim", TwoAnimations()));
    QCOMPARE(w.Find<QAction>("APlay")->shortcut(), QKeySequence(Qt::Key_Space));
    auto* bg = w.Find<QCheckBox>("eBG");
    bg->setFocus();
    QTest::keyClick(bg, Qt::Key_Space);
    QVERIFY(!Playback(w).IsPlaying());
    QVERIFY(!bg->isChecked()); // the focused check box took the key
    auto* view = w.Find<QWidget>("FieldImage");
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(Playback(w).IsPlaying());
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(!Playback(w).IsPlaying());
}

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
