// The window as it starts: controls, places, actions, menus, tool bar, and the actions that
// must do nothing before a file is loaded.
#include "viewer_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

using namespace viewer_test;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsEmpty();
    void controlsSitAtTheirClientPlaces_data();
    void controlsSitAtTheirClientPlaces();
    void actionsHaveCaptionsImagesAndShortCuts_data();
    void actionsHaveCaptionsImagesAndShortCuts();
    void menusAndToolBarListTheActions();
    void actionsDoNothingBeforeALoad();
    void showBackgroundBeforeALoadShowsNothing();
    void closingFreesTheField();
};

void MainWindowTest::startsEmpty()
{
    TWindow w;
    QCOMPARE(w.Form->windowTitle(), QStringLiteral("Vellum"));
    QVERIFY(QFile::exists(QStringLiteral(":/vellum.png")));
    QVERIFY(w.Form->Field() != nullptr);
    QCOMPARE(w.Form->Field()->MapWidth, 0);
    QVERIFY(w.Form->currentFile().empty());
    QVERIFY(w.Form->animStates().empty());
    for (const char* list : {"eTexture", "ePalette", "eAnim", "eFrame"}) {
        QCOMPARE(w.List(list)->count(), 0);
        QVERIFY(!w.List(list)->isEditable());
    }
    const auto* showAnim = w.Find<QCheckBox>("eShowAnim");
    QVERIFY(showAnim->isChecked());
    QVERIFY(!showAnim->isEnabled());
    QCOMPARE(showAnim->text(), QStringLiteral("Show this Animation"));
    const auto* bg = w.Find<QCheckBox>("eBG");
    QVERIFY(bg->isChecked());
    QVERIFY(bg->isEnabled());
    QCOMPARE(bg->text(), QStringLiteral("Show Background"));
    for (const char* name : {"ScrollBarH", "ScrollBarV"}) {
        const auto* bar = w.Find<QScrollBar>(name);
        QVERIFY(!bar->isEnabled());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }
    QCOMPARE(w.Status(0), QString());
    QCOMPARE(w.Status(1), QString());
    QCOMPARE(w.Find<QLabel>("StatusPanel0")->width(), 100);
}

// Places in client coordinates: the client area starts below the menu bar.
void MainWindowTest::controlsSitAtTheirClientPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("tool bar") << "ToolBar1" << QRect(0, 0, 812, 33);
    QTest::newRow("view") << "FieldImage" << QRect(8, 40, 640, 480);
    QTest::newRow("horizontal scroll bar") << "ScrollBarH" << QRect(8, 520, 641, 17);
    QTest::newRow("vertical scroll bar") << "ScrollBarV" << QRect(648, 40, 17, 481);
    QTest::newRow("texture preview") << "TexPic" << QRect(680, 40, 128, 256);
    QTest::newRow("texture list") << "eTexture" << QRect(680, 304, 129, 22);
    QTest::newRow("palette list") << "ePalette" << QRect(679, 328, 129, 22);
    QTest::newRow("animation list") << "eAnim" << QRect(679, 352, 129, 22);
    QTest::newRow("frame list") << "eFrame" << QRect(679, 376, 129, 22);
    QTest::newRow("show this animation") << "eShowAnim" << QRect(680, 400, 121, 17);
    QTest::newRow("show background") << "eBG" << QRect(680, 416, 129, 17);
    QTest::newRow("status bar") << "StatusBar" << QRect(0, 553, 812, 23);
}

void MainWindowTest::controlsSitAtTheirClientPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    TWindow w;
    const int menu = w.Form->menuBar()->height();
    QCOMPARE(QSize(w.Form->width(), w.Form->height() - menu), QSize(812, 576));
    const auto* control = w.Find<QWidget>(qPrintable(name));
    const QPoint topLeft = control->mapTo(w.Form.get(), QPoint(0, 0)) - QPoint(0, menu);
    QCOMPARE(QRect(topLeft, control->size()), place);
}

void MainWindowTest::actionsHaveCaptionsImagesAndShortCuts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("hasImage");
    QTest::addColumn<QKeySequence>("shortCut");
    QTest::newRow("open") << "ActionOpen" << "Open..." << true << QKeySequence();
    QTest::newRow("save image") << "ASaveImage" << "Save Image..." << true << QKeySequence();
    QTest::newRow("previous") << "APrevFile" << "Previous File" << true << QKeySequence(Qt::Key_Left);
    QTest::newRow("save texture") << "ASaveTexture" << "Save Texture.." << false << QKeySequence();
    QTest::newRow("next") << "ANextFile" << "Next File" << true << QKeySequence(Qt::Key_Right);
}

void MainWindowTest::actionsHaveCaptionsImagesAndShortCuts()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, hasImage);
    QFETCH(QKeySequence, shortCut);
    TWindow w;
    const auto* action = w.Find<QAction>(qPrintable(name));
    QCOMPARE(action->text(), caption);
    QCOMPARE(!action->icon().isNull(), hasImage);
    QCOMPARE(action->shortcut(), shortCut);
    QVERIFY(action->isEnabled());
}

namespace {

QStringList Names(const QList<QAction*>& Actions)
{
    QStringList out;
    for (const QAction* a : Actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return out;
}

} // namespace

void MainWindowTest::menusAndToolBarListTheActions()
{
    TWindow w;
    const QList<QAction*> menus = w.Form->menuBar()->actions();
    // The View menu, Open Recent and Copy are the additions to the classic menus.
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("File"));
    QCOMPARE(Names(menus[0]->menu()->actions()),
             QStringList({"ActionOpen", "AOpenRecent", "-", "APrevFile", "ANextFile"}));
    QCOMPARE(menus[1]->text(), QStringLiteral("View"));
    QCOMPARE(menus[2]->text(), QStringLiteral("Edit"));
    QCOMPARE(Names(menus[2]->menu()->actions()), QStringList({"ASaveImage", "ASaveTexture", "ACopy"}));

    const auto* toolBar = w.Find<QToolBar>("ToolBar1");
    QCOMPARE(Names(toolBar->actions()), QStringList({"ActionOpen", "ASaveImage", "-", "APrevFile", "ANextFile"}));
    for (QAction* a : toolBar->actions())
        if (!a->isSeparator())
            QCOMPARE(toolBar->widgetForAction(a)->size(), QSize(23, 22));
}

void MainWindowTest::actionsDoNothingBeforeALoad()
{
    TWindow w;
    for (const char* action : {"APrevFile", "ANextFile", "ASaveImage", "ASaveTexture"})
        w.Trigger(action);
    QTest::keyClick(w.Form.get(), Qt::Key_Left);
    QTest::keyClick(w.Form.get(), Qt::Key_Right);
    QVERIFY(w.Dialogs->SaveProposals.empty());
    QCOMPARE(w.Dialogs->OpenCalls, 0);
    QVERIFY(w.Dialogs->Messages.empty());
    QVERIFY(w.Form->currentFile().empty());

    // Cancelling "Open..." changes nothing either.
    w.Trigger("ActionOpen");
    QCOMPARE(w.Dialogs->OpenCalls, 1);
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.List("eTexture")->count(), 0);
}

void MainWindowTest::showBackgroundBeforeALoadShowsNothing()
{
    TWindow w;
    w.Find<QCheckBox>("eBG")->click();
    QVERIFY(w.Dialogs->Messages.empty());
    QCOMPARE(w.Find<QWidget>("FieldImage")->size(), QSize(0, 0));
    QCOMPARE(w.Form->Field()->RenderDib.Width(), 1);
}

void MainWindowTest::closingFreesTheField()
{
    QTemporaryDir dir;
    TWindow w;
    w.OpenThroughDialog(WritePair(dir.path(), "a", {Solid(0, 0, 1)}));
    WritePair(dir.path(), "b", {Solid(0, 0, 2)});
    QVERIFY(w.Form->close());
    QCOMPARE(w.Form->Field(), nullptr);
    // Nothing runs against the freed field any more.
    w.Trigger("ANextFile");
    w.Find<QCheckBox>("eBG")->click();
    QVERIFY(w.Dialogs->Messages.empty());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
