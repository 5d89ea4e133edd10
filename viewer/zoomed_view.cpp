#include "zoomed_view.h"

#include "feature_actions.h"
#include "picture_box.h"
#include "settings.h"
#include "zoom_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

using namespace vellum;

namespace {

constexpr int WheelStepPixels = 48; // a wheel notch: three classic scroll units

} // namespace

TZoomedView::TZoomedView(TMainForm& Form) : TWindowFeature(Form)
{
    setObjectName(QStringLiteral("ZoomedView"));
    ViewSize_ = PlaceView(QSize(TMainForm::ClientWidth, TMainForm::ClientHeight), false).View.size();
    const TWindowControls c = Form_.controls();
    RightControls_ = {c.TexturePreview, c.Texture, c.Palette, c.Anim, c.Frame, c.ShowAnim, c.Background};
    for (std::size_t k = 0; k < RightControls_.size(); ++k)
        ClassicRight_[k] = RightControls_[k]->pos();

    QMenu* view = Form_.menu("ViewMenu");
    const auto add = [&](QAction* Action) {
        Action->setShortcutContext(Qt::WindowShortcut);
        Form_.addAction(Action);
        view->addAction(Action);
        return Action;
    };
    ZoomIn_ = add(MakeAction(&Form_, "AZoomIn", QStringLiteral("Zoom In")));
    ZoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut_ = add(MakeAction(&Form_, "AZoomOut", QStringLiteral("Zoom Out")));
    ZoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    ActualSize_ = add(MakeAction(&Form_, "AActualSize", QStringLiteral("Actual Size")));
    ActualSize_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    const auto centre = [this] { return QPoint(ViewSize_.width() / 2, ViewSize_.height() / 2); };
    connect(ZoomIn_, &QAction::triggered, this, [this, centre] { SetZoom(StepZoom(Zoom_, +1), centre()); });
    connect(ZoomOut_, &QAction::triggered, this, [this, centre] { SetZoom(StepZoom(Zoom_, -1), centre()); });
    connect(ActualSize_, &QAction::triggered, this, [this, centre] { SetZoom(1, centre()); });
    view->addSeparator();

    Fit_ = add(MakeAction(&Form_, "AFitView", QStringLiteral("Fit View to Window")));
    Fit_->setCheckable(true);
    connect(Fit_, &QAction::toggled, this, [this](bool On) {
        ViewerSettings()->setValue(QLatin1String(FitKey), On);
        Relayout();
    });
    UpdateZoomActions();

    Form_.setViewPort(this);
    connect(&Form_, &TMainForm::scrollBarsReset, this, &TZoomedView::AdjustScrollBars);
    c.View->installEventFilter(this);
    c.View->setMouseTracking(true);
    Form_.centralWidget()->installEventFilter(this);

    const std::unique_ptr<QSettings> s = ViewerSettings();
    Fit_->setChecked(s->value(QLatin1String(FitKey), false).toBool());
    const int zoom = s->value(QLatin1String(ZoomKey), 1).toInt();
    if (std::find(ZoomLevels.begin(), ZoomLevels.end(), zoom) != ZoomLevels.end() && zoom != 1)
        SetZoom(zoom, {});
}

TZoomedView::~TZoomedView()
{
    Form_.setViewPort(nullptr);
}

bool TZoomedView::FitsWindow() const
{
    return Fit_->isChecked();
}

QPoint TZoomedView::Offset() const
{
    const TVellum* f = Form_.Field();
    const TWindowControls c = Form_.controls();
    const int w = f ? f->MapWidth : 0, h = f ? f->MapHeight : 0;
    return QPoint(ScrollOffset(c.ScrollBarH->value(), w, Zoom_, ViewSize_.width()),
                  ScrollOffset(c.ScrollBarV->value(), h, Zoom_, ViewSize_.height()));
}

void TZoomedView::Compose()
{
    const TVellum& f = *Form_.Field();
    TPictureBox* view = Form_.controls().View;
    view->ResizeCanvas(ViewSize_);
    const QPoint offset = Offset();
    const QSize shown =
        vellum::ComposeView(f.RenderDib, QSize(f.MapWidth, f.MapHeight), offset, Zoom_, ViewSize_, view->Canvas());
    // Exactly the copied window is visible; where the background is smaller, the window's own
    // background shows.
    view->resize(shown);
    QRect outline;
    if (const std::optional<QRect>& marked = Form_.markedTile())
        outline = QRect(marked->topLeft() * Zoom_ - offset, marked->size() * Zoom_);
    view->SetOutline(outline);
    view->update();
}

void TZoomedView::UpdateScrollRanges()
{
    const TVellum* f = Form_.Field();
    const TWindowControls c = Form_.controls();
    const int lengths[2] = {f ? f->MapWidth : 0, f ? f->MapHeight : 0};
    const int views[2] = {ViewSize_.width(), ViewSize_.height()};
    QScrollBar* bars[2] = {c.ScrollBarH, c.ScrollBarV};
    for (int k = 0; k < 2; ++k) {
        QScrollBar* bar = bars[k];
        const QSignalBlocker block(bar);
        const int max = ScrollMaximum(lengths[k], Zoom_, views[k]);
        if (max >= 0)
            bar->setMaximum(max);
        else
            bar->setValue(0);
        bar->setEnabled(max >= 0);
        // The classic bar moves one unit a click; a zoomed one a wheel notch, and a view a page.
        bar->setSingleStep(Zoom_ == 1 ? 1 : WheelStepPixels);
        bar->setPageStep(Zoom_ == 1 ? 1 : views[k]);
    }
}

void TZoomedView::AdjustScrollBars()
{
    if (Zoom_ == 1 && !FitsWindow())
        return; // the classic set-up stands
    UpdateScrollRanges();
}

void TZoomedView::SetOffset(QPoint Offset)
{
    const int unit = ScrollUnit(Zoom_);
    const TWindowControls c = Form_.controls();
    {
        const QSignalBlocker blockH(c.ScrollBarH);
        const QSignalBlocker blockV(c.ScrollBarV);
        c.ScrollBarH->setValue(Offset.x() / unit);
        c.ScrollBarV->setValue(Offset.y() / unit);
    }
    Form_.redrawField();
}

void TZoomedView::MoveTo(QPoint Offset)
{
    const TWindowControls c = Form_.controls();
    const auto limit = [this](const QScrollBar* Bar) { return Bar->isEnabled() ? Bar->maximum() * ScrollUnit(Zoom_) : 0; };
    const int unit = ScrollUnit(Zoom_);
    // The nearest position: at 1x a position is 16 pixels.
    const auto nearest = [unit](int Pixels) { return (Pixels + unit / 2) / unit * unit; };
    SetOffset(QPoint(std::clamp(nearest(Offset.x()), 0, limit(c.ScrollBarH)),
                     std::clamp(nearest(Offset.y()), 0, limit(c.ScrollBarV))));
}

void TZoomedView::SetZoom(int Zoom, QPoint Anchor)
{
    const QPoint old = Offset();
    const int previous = Zoom_;
    Zoom_ = Zoom;
    ViewerSettings()->setValue(QLatin1String(ZoomKey), Zoom_);
    UpdateZoomActions();
    UpdateScrollRanges();
    SetOffset(QPoint(std::max(0, AnchoredOffset(old.x(), Anchor.x(), previous, Zoom)),
                     std::max(0, AnchoredOffset(old.y(), Anchor.y(), previous, Zoom))));
}

void TZoomedView::UpdateZoomActions()
{
    ZoomIn_->setEnabled(Zoom_ < ZoomLevels.back());
    ZoomOut_->setEnabled(Zoom_ > ZoomLevels.front());
}

void TZoomedView::Relayout()
{
    // The client area that the classic places are counted in: the central widget (which shrinks
    // when a dock is shown) with the tool bar above it and the status bar below.
    const QSize client =
        Form_.centralWidget()->size() + QSize(0, TMainForm::ToolBarHeight + TMainForm::StatusBarHeight);
    const TViewPlaces places = PlaceView(client, FitsWindow());
    const int toolBar = TMainForm::ToolBarHeight; // client places are counted from the tool bar's top
    const TWindowControls c = Form_.controls();
    c.View->move(places.View.topLeft() - QPoint(0, toolBar));
    c.ScrollBarH->setGeometry(places.ScrollBarH.translated(0, -toolBar));
    c.ScrollBarV->setGeometry(places.ScrollBarV.translated(0, -toolBar));
    for (std::size_t k = 0; k < RightControls_.size(); ++k)
        RightControls_[k]->move(ClassicRight_[k] + QPoint(places.RightShift, 0));
    const QPoint old = Offset();
    ViewSize_ = places.View.size();
    UpdateScrollRanges();
    SetOffset(old);
}

bool TZoomedView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Form_.centralWidget()) {
        if (Event->type() == QEvent::Resize && FitsWindow())
            Relayout();
        return false;
    }
    const TWindowControls c = Form_.controls();
    if (Watched != c.View || !Form_.Field())
        return false;
    switch (Event->type()) {
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(Event);
        const QPoint delta = e->angleDelta();
        const int amount = delta.y() != 0 ? delta.y() : delta.x();
        if (amount == 0)
            return true;
        const int direction = amount > 0 ? 1 : -1;
        if (e->modifiers() & Qt::ControlModifier) {
            SetZoom(StepZoom(Zoom_, direction), e->position().toPoint());
            return true;
        }
        const bool sideways = (e->modifiers() & Qt::ShiftModifier) || delta.y() == 0;
        QScrollBar* bar = sideways ? c.ScrollBarH : c.ScrollBarV;
        if (bar->isEnabled()) {
            const int step = Zoom_ == 1 ? WheelStepPixels / ScrollUnit(1) : WheelStepPixels;
            bar->setValue(bar->value() - direction * step); // runs the bar's handler: a redraw
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() != Qt::LeftButton && e->button() != Qt::MiddleButton)
            return false;
        Pressed_ = true;
        Moved_ = false;
        PressAt_ = e->globalPosition().toPoint();
        PressOffset_ = Offset();
        return false;
    }
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(Event);
        if (Pressed_ && (e->buttons() & (Qt::LeftButton | Qt::MiddleButton))) {
            const QPoint moved = e->globalPosition().toPoint() - PressAt_;
            if (!Moved_ && moved.manhattanLength() < QApplication::startDragDistance())
                return true;
            Moved_ = true;
            const QPoint target = PressOffset_ - moved;
            const auto limit = [this](const QScrollBar* Bar) {
                return Bar->isEnabled() ? Bar->maximum() * ScrollUnit(Zoom_) : 0;
            };
            SetOffset(QPoint(std::clamp(target.x(), 0, limit(c.ScrollBarH)),
                             std::clamp(target.y(), 0, limit(c.ScrollBarV))));
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        Pressed_ = false;
        return false;
    default:
        return false;
    }
}
