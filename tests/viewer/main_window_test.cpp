// The window as it starts: controls, places, actions, menus, tool bar, and the actions that
// must do nothing before a file is loaded.
#include "viewer_test_support.h"

#include "application.h"
#include "picture_box.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QAbstractItemView>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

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
    void statusTextsStartWhereTheirPanelsDo();
    void listItemsAreSixteenPixelsHighWithTheTextTwoPixelsIn();
    void theErrorBoxIsCaptionedExactlyError();
    void runningOutOfMemorySaysWhatWasBeingDone();
    void withoutItsFeaturesTheWindowShowsWhatTheViewerShowsAt1x();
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
        // Only the frame list waits for an animation with frames to choose.
        QCOMPARE(w.List(list)->isEnabled(), QByteArray(list) != "eFrame");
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

// Panels of 100 and 50 pixels: the second starts where the first ends, and each text starts one
// pixel into its panel.
void MainWindowTest::statusTextsStartWhereTheirPanelsDo()
{
    TWindow w;
    const auto* bar = w.Find<QStatusBar>("StatusBar");
    const auto textStart = [&](const char* Name) {
        const auto* panel = w.Find<QLabel>(Name);
        return panel->mapTo(bar, panel->contentsRect().topLeft()).x() + std::max(panel->indent(), 0);
    };
    const auto* first = w.Find<QLabel>("StatusPanel0");
    const auto* second = w.Find<QLabel>("StatusPanel1");
    QCOMPARE(second->mapTo(bar, QPoint(0, 0)).x(), first->mapTo(bar, QPoint(0, 0)).x() + 100);
    QCOMPARE(textStart("StatusPanel1") - textStart("StatusPanel0"), 100);
    QCOMPARE(textStart("StatusPanel1"), 103);
    // The second panel still runs to the right end of the bar, past the grip's corner.
    QVERIFY(second->mapTo(bar, QPoint(second->width(), 0)).x() >= bar->width() - 30);
}

// The lists' items, as the user sees them when a list drops down.
void MainWindowTest::listItemsAreSixteenPixelsHighWithTheTextTwoPixelsIn()
{
    QTemporaryDir dir;
    TWindow w;
    std::vector<TTile> tiles = {Solid(0, 0, 1), Animated(16, 0, 2, 0, 0), Animated(16, 0, 3, 0, 1)};
    w.OpenThroughDialog(WritePair(dir.path(), "room", tiles));
    w.Choose("eAnim", 1);
    for (const char* name : {"eTexture", "ePalette", "eAnim", "eFrame"}) {
        QComboBox* list = w.List(name);
        QVERIFY2(list->count() > 0, name);
        QCOMPARE(list->view()->sizeHintForRow(0), 16);

        // The first item drawn unchosen onto white: its first inked column is the text's start.
        QStyleOptionViewItem option;
        option.initFrom(list->view());
        option.rect = QRect(0, 0, 120, 16);
        option.state &= ~QStyle::State_Selected;
        option.palette.setColor(QPalette::Base, Qt::white);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.font = list->font();
        QImage item(120, 16, QImage::Format_RGB32);
        item.fill(Qt::white);
        QPainter painter(&item);
        list->itemDelegate()->paint(&painter, option, list->model()->index(0, 0));
        painter.end();
        int first = -1;
        for (int x = 0; x < item.width() && first < 0; ++x)
            for (int y = 0; y < item.height(); ++y)
                if (qGray(item.pixel(x, y)) < 128) {
                    first = x;
                    break;
                }
        // A glyph may start a pixel right of its origin.
        const int bearing = std::max(0, QFontMetrics(list->font()).leftBearing(list->itemText(0).at(0)));
        QVERIFY2(first >= 2 && first <= 3 + bearing, qPrintable(QStringLiteral("%1: text at %2").arg(name).arg(first)));
    }
}

namespace {

// The caption that the desktop shows for Window: Qt's platform windows append the application's
// display name, once one has been set, to every title that does not already end with it.
QString ShownTitle(const QWidget& Window)
{
    const QString title = Window.windowTitle();
    // A display name that was never set follows the application's name.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name + QStringLiteral("-probe"));
    const QString display = QGuiApplication::applicationDisplayName();
    const bool displayNameSet = display != QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name);
    if (!displayNameSet || title.endsWith(display))
        return title;
    return title + QString::fromUtf8(" \u2014 ") + display;
}

// Closes the message box that the next step opens, noting its caption as shown and its text.
struct TBoxWatcher {
    QString Shown, Title, Text;
    bool Seen = false;
    QTimer Timer;
    TBoxWatcher()
    {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || Seen)
                return;
            Seen = true;
            Title = box->windowTitle();
            Shown = ShownTitle(*box);
            Text = box->text();
            box->accept();
        });
        Timer.start();
    }
};

} // namespace

void MainWindowTest::theErrorBoxIsCaptionedExactlyError()
{
    vellum::SetUpApplication();
    QTemporaryDir dir;
    TMainForm form; // the desktop's own dialogs
    form.show();
    QCOMPARE(ShownTitle(form), QStringLiteral("Vellum"));

    TBoxWatcher missing;
    form.Open(Utf8(dir.filePath("missing.mim")));
    QVERIFY(missing.Seen);
    QCOMPARE(missing.Text, QStringLiteral("File not found!"));
    QCOMPARE(missing.Title, QStringLiteral("Error!"));
    QCOMPARE(missing.Shown, QStringLiteral("Error!"));

    // The default error report keeps the application's title.
    const std::string huge = WritePair(dir.path(), "huge", {Solid(-32768, -32768, 1), Solid(32767, 32767, 1)});
    TBoxWatcher failed;
    form.Open(huge);
    QVERIFY(failed.Seen);
    QCOMPARE(failed.Shown, QStringLiteral("Vellum"));
}

void MainWindowTest::runningOutOfMemorySaysWhatWasBeingDone()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs far more address space than the limit leaves");
#else
    // Tiles 8176 pixels apart: the render bitmap takes 256 MiB, more than the limit leaves.
    QTemporaryDir dir;
    const std::string big = WritePair(dir.path(), "big", {Solid(0, 0, 1), Solid(8176, 8176, 1)});
    TWindow w;
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
    long pages = 0;
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    pages = statm.readAll().split(' ').value(0).toLong();
    const rlimit tight{static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{128} << 20),
                       before.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    w.OpenThroughDialog(big);
    QCOMPARE(::setrlimit(RLIMIT_AS, &before), 0);
    QCOMPARE(w.Dialogs->Captions(), QStringList({"Vellum"}));
    QCOMPARE(w.Dialogs->Messages[0].Text, QStringLiteral("Out of memory while opening a field"));
    QVERIFY(w.Form->isVisible());
#endif
}

QTEST_MAIN(MainWindowTest)
void MainWindowTest::withoutItsFeaturesTheWindowShowsWhatTheViewerShowsAt1x()
{
    // The classic window alone: File and Edit only, and the same view as the viewer's at 1x,
    // wherever the scroll bars stand.
    QTemporaryDir dir;
    const std::string mim = WritePair(dir.path(), "wide", Covering(1024, 768));
    auto dialogs = std::make_unique<TRecordingDialogs>();
    const TRecordingDialogs* bareDialogs = dialogs.get();
    TMainForm bare(std::move(dialogs));
    bare.show();
    TWindow w;
    QCOMPARE(bare.menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 2);
    QVERIFY(bare.findChild<QMenu*>(QStringLiteral("ViewMenu")) == nullptr);

    bare.Open(mim);
    w.Open(mim);
    QVERIFY(bareDialogs->Messages.empty());
    QVERIFY(w.Dialogs->Messages.empty());
    const auto view = [](const QWidget& Form) { return Form.findChild<TPictureBox*>(QStringLiteral("FieldImage")); };
    const auto bar = [](const QWidget& Form, const char* Name) { return Form.findChild<QScrollBar*>(QLatin1String(Name)); };
    for (const QPoint at : {QPoint(0, 0), QPoint(7, 3), QPoint(24, 18)}) {
        for (const QWidget* form : {static_cast<const QWidget*>(&bare), static_cast<const QWidget*>(w.Form.get())}) {
            bar(*form, "ScrollBarH")->setValue(at.x());
            bar(*form, "ScrollBarV")->setValue(at.y());
        }
        QCOMPARE(bar(bare, "ScrollBarH")->value(), bar(*w.Form, "ScrollBarH")->value());
        QCOMPARE(bar(bare, "ScrollBarV")->maximum(), bar(*w.Form, "ScrollBarV")->maximum());
        QCOMPARE(view(bare)->size(), view(*w.Form)->size());
        QVERIFY(view(bare)->Picture() == view(*w.Form)->Picture());
    }
}

#include "main_window_test.moc"
