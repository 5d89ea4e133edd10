#include "main_window.h"

#include "dialogs.h"
#include "errors.h"
#include "field_files.h"
#include "file_names.h"
#include "path_text.h"
#include "picture_box.h"
#include "zoom_view.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <QHBoxLayout>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

using vellum::ChangeFileExt;
using vellum::FileExists;
using vellum::FromBytes;
using vellum::ListMimFiles;
using vellum::NamePart;
using vellum::PathPart;
using vellum::ToBytes;

namespace {

// The window's controls in client coordinates (below the menu bar): left, top, width, height.
struct TPlace {
    int Left, Top, Width, Height;
};
constexpr TPlace FieldImagePlace{8, 40, 640, 480};
constexpr TPlace ScrollBarHPlace{8, 520, 641, 17};
constexpr TPlace ScrollBarVPlace{648, 40, 17, 481};
constexpr TPlace TexPicPlace{680, 40, 128, 256};
constexpr TPlace eTexturePlace{680, 304, 129, 22};
constexpr TPlace ePalettePlace{679, 328, 129, 22};
constexpr TPlace eAnimPlace{679, 352, 129, 22};
constexpr TPlace eFramePlace{679, 376, 129, 22};
constexpr TPlace eShowAnimPlace{680, 400, 121, 17};
constexpr TPlace eBGPlace{680, 416, 129, 17};

constexpr int ToolButtonWidth = 23;
constexpr int ToolButtonHeight = 22;
constexpr int FirstStatusPanelWidth = 100;
constexpr int StatusTextIndent = 1; // a panel's text from the panel's left edge
constexpr int ListItemHeight = 16;
constexpr int ListTextIndent = 2;   // an item's text from the item's left edge
constexpr int PreviewWidth = PageWidth; // one texture page: 128 bytes a row
constexpr int PreviewHeight = SheetRows;

QIcon ThemeIcon(const QWidget* Widget, const char* Name, QStyle::StandardPixmap Fallback)
{
    return QIcon::fromTheme(QLatin1String(Name), Widget->style()->standardIcon(Fallback));
}

// Draws the items of the drop-down lists as the window's lists are laid out: 16 pixels high, the
// text 2 pixels from the item's left edge, the chosen item in the highlight colours.
class TListItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), ListItemHeight);
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QStyleOptionViewItem item(Option);
        initStyleOption(&item, Index);
        const bool chosen = (item.state & QStyle::State_Selected) != 0;
        Painter->save();
        Painter->fillRect(item.rect, chosen ? item.palette.highlight() : item.palette.base());
        Painter->setPen(chosen ? item.palette.color(QPalette::HighlightedText) : item.palette.color(QPalette::Text));
        Painter->setFont(item.font);
        Painter->drawText(item.rect.adjusted(ListTextIndent, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
        Painter->restore();
    }
};

} // namespace

// --- The interface of the features ---

TWindowFeature::TWindowFeature(TMainForm& Form) : QObject(&Form), Form_(Form) {}

// The classic view: the window onto the background, copied unscaled to the view's corner from
// the place that the scroll bars give, 16 pixels a position.
class TMainForm::TClassicViewPort final : public TViewPort {
public:
    explicit TClassicViewPort(const TMainForm& Form) : Form_(Form) {}

    int Zoom() const override { return 1; }
    QPoint Offset() const override
    {
        return QPoint(Form_.ScrollBarH->value() * ScrollUnit, Form_.ScrollBarV->value() * ScrollUnit);
    }
    void Compose() override
    {
        const TVellum& f = *Form_.FieldData;
        TPictureBox* view = Form_.FieldImage;
        const QSize size(ViewWidth, ViewHeight);
        view->ResizeCanvas(size);
        const QPoint offset = Offset();
        view->resize(vellum::ComposeView(f.RenderDib, QSize(f.MapWidth, f.MapHeight), offset, 1, size, view->Canvas()));
        view->SetOutline(Form_.Marked ? Form_.Marked->translated(-offset) : QRect());
        view->update();
    }
    QSize ViewSize() const override { return QSize(ViewWidth, ViewHeight); }
    void MoveTo(QPoint Offset) override
    {
        // The nearest position of each bar; each change of position redraws.
        const auto place = [](QScrollBar* Bar, int Pixels) {
            Bar->setValue(Bar->isEnabled() ? (std::max(Pixels, 0) + ScrollUnit / 2) / ScrollUnit : 0);
        };
        place(Form_.ScrollBarH, Offset.x());
        place(Form_.ScrollBarV, Offset.y());
    }

private:
    const TMainForm& Form_;
};

TWindowControls TMainForm::controls() const
{
    return {FieldImage, ScrollBarH, ScrollBarV, TexPic, eTexture, ePalette, eAnim, eFrame,
            eShowAnim,  eBG,        ActionOpen, APrevFile, ANextFile};
}

void TMainForm::setViewPort(TViewPort* ViewPort)
{
    Port = ViewPort != nullptr ? ViewPort : ClassicPort.get();
}

void TMainForm::addOpener(std::function<bool(const std::string&)> Accepts,
                          std::function<void(const std::string&)> Opener)
{
    Openers.push_back({std::move(Accepts), std::move(Opener)});
}

QMenu* TMainForm::menu(const char* Name)
{
    const QString name = QLatin1String(Name);
    if (QMenu* found = menuBar()->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly))
        return found;
    if (name != QLatin1String("ViewMenu"))
        return nullptr;
    auto* view = new QMenu(QStringLiteral("View"), menuBar());
    view->setObjectName(name);
    QMenu* edit = menu("EditMenu");
    menuBar()->insertMenu(edit ? edit->menuAction() : nullptr, view);
    return view;
}

void TMainForm::showField(std::unique_ptr<TVellum> Loaded, TFieldOrigin From)
{
    FieldData = std::move(Loaded);
    emit fieldReplaced();
    CurrentFile = From.File;
    Origin = std::move(From);
    ShowLoadedField(QString::fromStdString(PrintableText(Origin.Name)));
}

QString TMainForm::DroppedFile(const QMimeData* Data) const
{
    // Exactly one local file: a .mim, or a file that an opener takes.
    if (Data == nullptr || !Data->hasUrls() || Data->urls().size() != 1)
        return {};
    const QUrl url = Data->urls().front();
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    if (path.endsWith(QLatin1String(".mim"), Qt::CaseInsensitive))
        return path;
    const std::string bytes = ToBytes(path);
    const bool taken = std::any_of(Openers.begin(), Openers.end(), [&bytes](const TOpener& o) { return o.Accepts(bytes); });
    return taken ? path : QString();
}

// --- Window life ---

TMainForm::TMainForm(std::unique_ptr<TDialogs> DialogSeam, QWidget* Parent)
    : QMainWindow(Parent), Dialogs(DialogSeam ? std::move(DialogSeam) : std::make_unique<TQtDialogs>())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vellum"));
    setWindowIcon(QIcon(QStringLiteral(":/vellum.png")));
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::NoContextMenu); // no menu to hide the tool bar
    // The controls' places are laid out for a small, narrow 8-point sans-serif font.
    QFont small = font();
    small.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                       QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                       QStringLiteral("DejaVu Sans Condensed"), small.family()});
    small.setPointSize(8);
    setFont(small);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateControls();
    CreateStatusBar();
    ConnectHandlers();
    ClassicPort = std::make_unique<TClassicViewPort>(*this);
    Port = ClassicPort.get();

    // The menu bar lies above the client area, as a window's menu does.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TMainForm::~TMainForm()
{
    // The features go before the controls that they watch.
    qDeleteAll(findChildren<TWindowFeature*>(Qt::FindDirectChildrenOnly));
}

void TMainForm::FormCreate()
{
    FieldData = std::make_unique<TVellum>();
}

void TMainForm::FormClose()
{
    FieldData.reset();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    if (FieldData && !mayReplaceField()) {
        Event->ignore();
        return;
    }
    emit closing();
    FormClose();
    Event->accept();
}

void TMainForm::CreateActions()
{
    const auto make = [this](const char* Name, const char* Caption) {
        auto* action = new QAction(QString::fromLatin1(Caption), this);
        action->setObjectName(QLatin1String(Name));
        // Part of the window, so that the short cuts work wherever the focus is in it.
        addAction(action);
        return action;
    };
    ActionOpen = make("ActionOpen", "Open...");
    ActionOpen->setIcon(ThemeIcon(this, "document-open", QStyle::SP_DirOpenIcon));
    ASaveImage = make("ASaveImage", "Save Image...");
    ASaveImage->setIcon(ThemeIcon(this, "document-save-as", QStyle::SP_DialogSaveButton));
    APrevFile = make("APrevFile", "Previous File");
    APrevFile->setIcon(ThemeIcon(this, "go-previous", QStyle::SP_ArrowLeft));
    APrevFile->setShortcut(QKeySequence(Qt::Key_Left));
    ASaveTexture = make("ASaveTexture", "Save Texture..");
    ANextFile = make("ANextFile", "Next File");
    ANextFile->setIcon(ThemeIcon(this, "go-next", QStyle::SP_ArrowRight));
    ANextFile->setShortcut(QKeySequence(Qt::Key_Right));
    for (QAction* action : {ActionOpen, ASaveImage, APrevFile, ASaveTexture, ANextFile})
        action->setShortcutContext(Qt::WindowShortcut);
}

void TMainForm::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    file->addAction(ActionOpen);
    file->addSeparator();
    file->addAction(APrevFile);
    file->addAction(ANextFile);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    edit->addAction(ASaveImage);
    edit->addAction(ASaveTexture);
}

void TMainForm::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->toggleViewAction()->setVisible(false);
    ToolBar1->addAction(ActionOpen);
    ToolBar1->addAction(ASaveImage);
    ToolBar1->addSeparator();
    ToolBar1->addAction(APrevFile);
    ToolBar1->addAction(ANextFile);
    for (QAction* action : {ActionOpen, ASaveImage, APrevFile, ANextFile})
        if (QWidget* button = ToolBar1->widgetForAction(action))
            button->setFixedSize(ToolButtonWidth, ToolButtonHeight);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
}

void TMainForm::CreateControls()
{
    // The controls keep their places when the window is resized; only the tool bar and the
    // status bar follow its size.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    const auto place = [client](QWidget* Control, const char* Name, const TPlace& Place) {
        Control->setParent(client);
        Control->setObjectName(QLatin1String(Name));
        Control->setGeometry(Place.Left, Place.Top - ToolBarHeight, Place.Width, Place.Height);
    };

    FieldImage = new TPictureBox;
    place(FieldImage, "FieldImage", FieldImagePlace);

    const auto makeScrollBar = [&](Qt::Orientation Orientation, const char* Name, const TPlace& Place) {
        auto* bar = new QScrollBar(Orientation);
        place(bar, Name, Place);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setEnabled(false);
        bar->setFocusPolicy(Qt::StrongFocus);
        return bar;
    };
    ScrollBarH = makeScrollBar(Qt::Horizontal, "ScrollBarH", ScrollBarHPlace);
    ScrollBarV = makeScrollBar(Qt::Vertical, "ScrollBarV", ScrollBarVPlace);

    TexPic = new TPictureBox;
    place(TexPic, "TexPic", TexPicPlace);

    const auto makeList = [&](const char* Name, const TPlace& Place) {
        auto* list = new QComboBox;
        place(list, Name, Place);
        list->setEditable(false);
        list->setItemDelegate(new TListItemDelegate(list));
        list->setFocusPolicy(Qt::StrongFocus);
        list->installEventFilter(this);
        return list;
    };
    eTexture = makeList("eTexture", eTexturePlace);
    ePalette = makeList("ePalette", ePalettePlace);
    eAnim = makeList("eAnim", eAnimPlace);
    eFrame = makeList("eFrame", eFramePlace);
    eFrame->setEnabled(false); // as after a load: enabled only for an animation with frames to choose

    eShowAnim = new QCheckBox(QStringLiteral("Show this Animation"));
    place(eShowAnim, "eShowAnim", eShowAnimPlace);
    eShowAnim->setChecked(true);
    eShowAnim->setEnabled(false);
    eBG = new QCheckBox(QStringLiteral("Show Background"));
    place(eBG, "eBG", eBGPlace);
    eBG->setChecked(true);

    setTabOrder(eTexture, ePalette);
    setTabOrder(ePalette, eFrame);
    setTabOrder(eFrame, eAnim);
    setTabOrder(eAnim, eBG);
    setTabOrder(eBG, eShowAnim);
    setTabOrder(eShowAnim, ScrollBarH);
    setTabOrder(ScrollBarH, ScrollBarV);
}

void TMainForm::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(StatusBarHeight);
    bar->setSizeGripEnabled(true);
    // The panels sit side by side with no gap, the second starting where the first ends, so
    // both are laid out together rather than as two items of the bar, which puts space between.
    auto* panels = new QWidget;
    panels->setObjectName(QStringLiteral("StatusPanels"));
    auto* layout = new QHBoxLayout(panels);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    StatusPanel0 = new QLabel;
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(FirstStatusPanelWidth);
    StatusPanel0->setIndent(StatusTextIndent);
    StatusPanel1 = new QLabel;
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setIndent(StatusTextIndent);
    layout->addWidget(StatusPanel0);
    layout->addWidget(StatusPanel1, 1); // runs to the right end of the bar
    bar->addWidget(panels, 1);
}

void TMainForm::ConnectHandlers()
{
    // Doing says what the handler does, for the report should memory run out.
    const auto on = [this](auto* Sender, auto Signal, void (TMainForm::*Handler)(), const char* Doing) {
        connect(Sender, Signal, this,
                [this, Handler, Doing] { Guard(Doing, [this, Handler] { (this->*Handler)(); }); });
    };
    on(ActionOpen, &QAction::triggered, &TMainForm::ActionOpenExecute, "opening a field");
    on(ASaveImage, &QAction::triggered, &TMainForm::ASaveImageExecute, "saving the image");
    on(APrevFile, &QAction::triggered, &TMainForm::APrevFileExecute, "opening the previous field");
    on(ASaveTexture, &QAction::triggered, &TMainForm::ASaveTextureExecute, "saving the texture");
    on(ANextFile, &QAction::triggered, &TMainForm::ANextFileExecute, "opening the next field");
    // Only the user's choice runs a list's handler; selections made from code run none.
    on(eTexture, &QComboBox::activated, &TMainForm::eTextureChange, "showing the texture");
    on(ePalette, &QComboBox::activated, &TMainForm::ePaletteChange, "showing the texture");
    on(eAnim, &QComboBox::activated, &TMainForm::eAnimChange, "drawing the background");
    on(eFrame, &QComboBox::activated, &TMainForm::eFrameChange, "drawing the background");
    // A check box's handler runs on every change of its state, also one made from code.
    on(eShowAnim, &QCheckBox::toggled, &TMainForm::eShowAnimClick, "choosing the animation");
    on(eBG, &QCheckBox::toggled, &TMainForm::eBGClick, "drawing the background");
    // A scroll bar's handler runs on every change of its position, also one made from code.
    on(ScrollBarH, &QScrollBar::valueChanged, &TMainForm::ScrollBarHChange, "drawing the background");
    on(ScrollBarV, &QScrollBar::valueChanged, &TMainForm::ScrollBarHChange, "drawing the background");
}

// --- Error handling ---

template <class F>
void TMainForm::Guard(const char* Doing, F&& Handler)
{
    if (!FieldData)
        return; // the window is closed: nothing runs against the freed field
    if (HandlerDepth > 0) {
        try {
            Handler();
        } catch (...) {
            if (!PendingError)
                PendingError = std::current_exception();
        }
        return;
    }
    ++HandlerDepth;
    QString error;
    try {
        Handler();
        RaisePending();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory while ") + QLatin1String(Doing);
    } catch (const std::exception& e) {
        // Texts may carry names read from inside a file.
        error = QString::fromLocal8Bit(PrintableText(e.what()));
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    PendingError = nullptr;
    --HandlerDepth;
    if (!error.isNull())
        Dialogs->ShowError(this, QStringLiteral("Vellum"), error);
}

void TMainForm::RaisePending()
{
    if (std::exception_ptr error = std::exchange(PendingError, nullptr))
        std::rethrow_exception(error);
}

void TMainForm::SetPosition(QScrollBar* Bar, int Position)
{
    Bar->setValue(Position);
    RaisePending();
}

void TMainForm::SetChecked(QCheckBox* Box, bool Checked)
{
    Box->setChecked(Checked);
    RaisePending();
}

bool TMainForm::mayReplaceField()
{
    if (!DiscardCheck)
        return true;
    const QScopedValueRollback<bool> asking(AskingDiscard, true);
    return DiscardCheck();
}

void TMainForm::ErrorBox(const char* Text)
{
    // No owner window, as the system's message box without one.
    Dialogs->ShowError(nullptr, QStringLiteral("Error!"), QString::fromLatin1(Text));
}

void TMainForm::Open(const std::string& FileName)
{
    Guard("opening a field", [this, &FileName] { OpenPath(FileName); });
}

void TMainForm::OpenPath(const std::string& FileName)
{
    for (const TOpener& opener : Openers)
        if (opener.Accepts(FileName)) {
            opener.Open(FileName);
            return;
        }
    OpenFile(FileName);
}

// --- View controls ---

void TMainForm::FillLists()
{
    eTexture->clear();
    for (int k = 0; k < FieldData->TextureCount(); ++k)
        eTexture->addItem(QString::asprintf("Texture %2.2d", k));
    ePalette->clear();
    for (int k = 0; k < FieldData->PaletteCount; ++k)
        ePalette->addItem(QString::asprintf("Palette %2.2d", k));
    eAnim->clear();
    eAnim->addItem(QStringLiteral("Background"));
    for (int k = 0; k < FieldData->AnimCount; ++k)
        eAnim->addItem(QString::asprintf("Animation %2.2d", k));
    eTexture->setCurrentIndex(0);
    ePalette->setCurrentIndex(8);
    eAnim->setCurrentIndex(0);
    eFrame->setEnabled(false);
    ShowTexture();
    eAnim->setEnabled(FieldData->AnimCount > 0);
}

void TMainForm::FillFrames()
{
    eFrame->clear();
    eFrame->setEnabled(true);
    const int a = eAnim->currentIndex();
    const int n = FieldData->FrameCount(a - 1);
    for (int k = 0; k < n; ++k)
        eFrame->addItem(QString::asprintf("Frame %2.2d", k));
    eFrame->setCurrentIndex(a > 0 ? AnimStates.at(static_cast<std::size_t>(a - 1)).Frame : 0);
    if (a == 0 || n < 2)
        eFrame->setEnabled(false);
}

void TMainForm::ShowTexture()
{
    const int p = ePalette->currentIndex();
    const int g = eTexture->currentIndex();
    TDIB& sheet = FieldData->TextureDib;
    sheet.ColorTable = FieldData->Palettes.at(static_cast<std::size_t>(p));
    sheet.UpdatePalette();

    // The page as 128 x 256 bytes, each an index into the colour table just applied.
    QImage& canvas = TexPic->Canvas();
    const TColorTable& colours = sheet.AppliedColorTable();
    const int left = g * PageWidth;
    const int columns = g < 0 ? 0 : std::clamp(sheet.Width() - left, 0, std::min(PreviewWidth, canvas.width()));
    const int rows = std::min({PreviewHeight, sheet.Height(), canvas.height()});
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* src = sheet.ScanLine(r) + left;
        auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(r));
        for (int c = 0; c < columns; ++c) {
            const TRGBQuad& colour = colours[src[c]];
            dst[c] = qRgb(colour.Red, colour.Green, colour.Blue);
        }
    }
    TexPic->update();
}

void TMainForm::ShowField()
{
    TAnimSet visibleAnims;
    std::vector<std::uint8_t> animFrames(AnimStates.size(), 0);
    const int a = eAnim->currentIndex();
    if (a > 0) {
        // The chosen animation is drawn whatever its Shown.
        const auto id = static_cast<std::size_t>(a - 1);
        visibleAnims.set(id);
        animFrames.at(id) = static_cast<std::uint8_t>(AnimStates.at(id).Frame);
    }
    for (std::size_t i = 0; i < AnimStates.size(); ++i)
        if (AnimStates[i].Shown) {
            visibleAnims.set(i);
            animFrames[i] = static_cast<std::uint8_t>(AnimStates[i].Frame);
        }
    if (eBG->isChecked() || a == 0)
        visibleAnims.set(StaticAnimId);
    FieldData->Render(visibleAnims, animFrames, hiddenLayers());
    ShownAnims = visibleAnims;
    ShownFrames = std::move(animFrames);

    // The window onto the background, copied to the view's corner: at 1x at most 640 x 480
    // pixels, unscaled. The copy never reaches outside the render bitmap: while a load resets the
    // scroll bars one after the other, a position may still belong to the previous background.
    Port->Compose();
}

void TMainForm::RunGuarded(const char* Doing, const std::function<void()>& Handler)
{
    Guard(Doing, Handler);
}

void TMainForm::redrawField()
{
    Guard("drawing the background", [this] { ShowField(); });
}

void TMainForm::redrawPreview()
{
    Guard("drawing the texture", [this] { ShowTexture(); });
}

void TMainForm::redrawTexture()
{
    if (CurrentFile.empty())
        return;
    ShowTexture();
    ShowField();
}

void TMainForm::eTextureChange()
{
    ShowTexture();
}

void TMainForm::ePaletteChange()
{
    ShowTexture();
}

void TMainForm::eAnimChange()
{
    FillFrames();
    const int a = eAnim->currentIndex();
    SetChecked(eShowAnim, a > 0 ? AnimStates.at(static_cast<std::size_t>(a - 1)).Shown : true);
    eShowAnim->setEnabled(a > 0);
    ShowField();
}

void TMainForm::eFrameChange()
{
    const int a = eAnim->currentIndex();
    if (a > 0)
        AnimStates.at(static_cast<std::size_t>(a - 1)).Frame = eFrame->currentIndex();
    ShowField();
}

void TMainForm::eShowAnimClick()
{
    // No redraw: the chosen animation is drawn whatever its Shown; the stored value counts
    // once another entry of the animation list is chosen.
    const int a = eAnim->currentIndex();
    if (a >= 1)
        AnimStates.at(static_cast<std::size_t>(a - 1)).Shown = eShowAnim->isChecked();
}

void TMainForm::eBGClick()
{
    ShowField();
}

void TMainForm::ScrollBarHChange()
{
    ShowField();
}

bool TMainForm::eTextureKeyDown(const QKeyEvent& Key) const
{
    // Left and Right belong to Previous File and Next File; a list never acts on them.
    return Key.key() == Qt::Key_Left || Key.key() == Qt::Key_Right;
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    const bool isList = Watched == eTexture || Watched == ePalette || Watched == eAnim || Watched == eFrame;
    if (isList && Event->type() == QEvent::KeyPress)
        return eTextureKeyDown(*static_cast<QKeyEvent*>(Event));
    return QMainWindow::eventFilter(Watched, Event);
}

// --- Loading and stepping through a folder ---

void TMainForm::OpenFile(const std::string& FileName)
{
    if (!FileExists(FileName)) {
        ErrorBox("File not found!");
        return;
    }
    // The .map before the .dat; failing both exact names, one in other letter case, as the file
    // systems that the fields come from ignore it.
    const std::optional<std::string> mapName = FindTileList(FileName);
    if (!mapName) {
        ErrorBox("Map file (.dat or .map) not found!");
        return;
    }
    if (!mayReplaceField())
        return;
    FieldData->LoadMim(FileName);
    emit fieldReplaced();
    CurrentFile = FileName;
    Origin = {};
    FieldData->LoadMap(*mapName);
    ShowLoadedField(FromBytes(NamePart(CurrentFile)));
}

void TMainForm::ShowLoadedField(const QString& StatusName)
{
    AnimStates.assign(static_cast<std::size_t>(std::max(FieldData->AnimCount, 0)), TAnimState{});
    FillLists();
    FillFrames();

    // The redraw and the status bar follow also when setting up the scroll bars fails; that
    // error is reported after them.
    std::exception_ptr scrollError;
    try {
        SetUpScrollBars();
    } catch (...) {
        scrollError = std::current_exception();
    }
    ShowField();
    StatusPanel0->setText(QString::asprintf("%dx%d", FieldData->MapWidth, FieldData->MapHeight));
    StatusPanel1->setText(StatusName);
    emit fieldShown();
    if (scrollError)
        std::rethrow_exception(scrollError);
}

void TMainForm::SetUpScrollBars()
{
    // Each move back to 0 redraws the view.
    SetPosition(ScrollBarH, 0);
    SetPosition(ScrollBarV, 0);
    const std::int32_t width = FieldData->MapWidth;
    const std::int32_t height = FieldData->MapHeight;
    if (width > ViewWidth)
        ScrollBarH->setMaximum((width - ViewWidth) / ScrollUnit);
    if (height > ViewHeight)
        ScrollBarV->setMaximum((height - ViewHeight) / ScrollUnit);
    ScrollBarH->setEnabled(width > ViewWidth);
    ScrollBarV->setEnabled(height > ViewHeight);
    emit scrollBarsReset();
}

void TMainForm::StepFile(bool Forward)
{
    if (CurrentFile.empty())
        return;
    const std::string folder = PathPart(CurrentFile);
    const std::string current = NamePart(CurrentFile);
    const std::vector<std::string> entries = ListMimFiles(folder);
    if (entries.empty())
        return;

    std::string candidate;
    if (Forward) {
        candidate = current;
        const auto it = std::find(entries.begin(), entries.end(), current);
        if (it != entries.end() && it + 1 != entries.end())
            candidate = *(it + 1);
    } else {
        // The entry before the current one; the last entry when the current one is gone.
        for (const std::string& entry : entries) {
            if (entry == current)
                break;
            candidate = entry;
        }
    }
    if (!candidate.empty() && candidate != current)
        OpenFile(folder + candidate);
}

void TMainForm::ActionOpenExecute()
{
    if (const std::optional<std::string> name = Dialogs->GetOpenFileName(this))
        OpenPath(*name);
}

void TMainForm::APrevFileExecute()
{
    if (!Origin.Name.empty() && FieldStepper)
        FieldStepper(false);
    else
        StepFile(false);
}

void TMainForm::ANextFileExecute()
{
    if (!Origin.Name.empty() && FieldStepper)
        FieldStepper(true);
    else
        StepFile(true);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event)
{
    if (!DroppedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* Event)
{
    const QString path = DroppedFile(Event->mimeData());
    if (path.isEmpty())
        return;
    Event->acceptProposedAction();
    Open(ToBytes(path));
}

// --- Export ---

void TMainForm::ASaveImageExecute()
{
    if (CurrentFile.empty())
        return;
    const std::optional<TImageChoice> choice = Dialogs->GetSaveImageName(
        this, SaveProposal(ChangeFileExt(NamePart(CurrentFile), ".bmp"), ".bmp"));
    if (!choice)
        return;
    // Whatever the chosen extension, the file is a BMP or a PNG and is named so.
    const bool saved =
        ImageSaver && ImageSaver(ChangeFileExt(choice->Path, choice->Png ? ".png" : ".bmp"), choice->Png);
    if (!saved && choice->Png && PngWriter)
        PngWriter(ChangeFileExt(choice->Path, ".png"));
    else if (!saved)
        FieldData->RenderDib.SaveToFile(ChangeFileExt(choice->Path, ".bmp"));
    LastSaveFolder = PathPart(choice->Path);
}

void TMainForm::ASaveTextureExecute()
{
    if (CurrentFile.empty())
        return;
    const std::optional<std::string> name = Dialogs->GetSaveFileName(
        this, SaveProposal(ChangeFileExt(CurrentFile, "") + "_tex.bmp", "_tex.bmp"));
    if (!name)
        return;
    FieldData->TextureDib.SaveToFile(ChangeFileExt(*name, ".bmp"));
    LastSaveFolder = PathPart(*name);
}

std::string TMainForm::SaveProposal(const std::string& LooseName, const char* Suffix) const
{
    if (Origin.Name.empty())
        return LooseName;
    return (LastSaveFolder.empty() ? Origin.SaveFolder : LastSaveFolder) + Origin.OutputName + Suffix;
}
