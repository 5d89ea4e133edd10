#include "scene_overlays.h"

#include "errors.h"
#include "feature_actions.h"
#include "field_archive.h"
#include "field_files.h"
#include "file_names.h"
#include "picture_box.h"
#include "settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPolygon>
#include <QScopedValueRollback>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace vellum;

namespace {

struct TOverlayEntry {
    const char* Action;
    const char* Text;
    unsigned Bit;
    const char* Key;
};
constexpr TOverlayEntry OverlayEntries[] = {
    {"AOverlayWalkmesh", "Walkmesh", SceneWalkmesh, OverlayWalkmeshKey},
    {"AOverlayGateways", "Gateways", SceneGateways, OverlayGatewaysKey},
    {"AOverlayTriggers", "Triggers", SceneTriggers, OverlayTriggersKey},
    {"AOverlayCamera", "Camera", SceneCamera, OverlayCameraKey},
};

// The overlays' colours as Qt takes them.
QColor LineColour(ESceneKind Kind)
{
    const TSceneRgb c = SceneKindColour(Kind);
    return QColor(c.Red, c.Green, c.Blue);
}
const QColor OutlineColour(SceneOutlineRgb.Red, SceneOutlineRgb.Green, SceneOutlineRgb.Blue);

constexpr int ArrowLength = 12;    // view pixels from a gateway's middle to the arrow's tip
constexpr int ArrowHead = 4;       // view pixels of each side of its head
constexpr double HoverPixels = 4.0; // how near the cursor must come to a gateway, in view pixels
constexpr double ViewMargin = 16.0; // lines are cut to the view and this margin round it

QPen CosmeticPen(const QColor& Colour, int Width)
{
    QPen pen(Colour);
    pen.setCosmetic(true);
    pen.setWidth(Width);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// The view pixel that holds point P of the view (after clipping, so it fits an int).
QPoint PixelOf(QPointF P)
{
    return QPoint(static_cast<int>(std::floor(P.x())), static_cast<int>(std::floor(P.y())));
}

} // namespace

TSceneOverlays::TSceneOverlays(TMainForm& Form) : TWindowFeature(Form)
{
    setObjectName(QStringLiteral("SceneOverlays"));
    QMenu* view = Form_.menu("ViewMenu");
    if (!view->isEmpty())
        view->addSeparator();
    QMenu* overlays = view->addMenu(QStringLiteral("Overlays"));
    overlays->setObjectName(QStringLiteral("OverlaysMenu"));
    const std::unique_ptr<QSettings> s = ViewerSettings();
    for (const TOverlayEntry& entry : OverlayEntries) {
        QAction* action = MakeAction(&Form_, entry.Action, QLatin1String(entry.Text));
        action->setCheckable(true);
        if (s->value(QLatin1String(entry.Key), false).toBool()) {
            action->setChecked(true);
            Overlays_ |= entry.Bit;
        }
        connect(action, &QAction::toggled, this, [this, entry](bool On) {
            ViewerSettings()->setValue(QLatin1String(entry.Key), On);
            SetOverlay(entry.Bit, On);
        });
        overlays->addAction(action);
    }
    Back_ = MakeAction(&Form_, "ABack", QStringLiteral("Back"));
    Back_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    Back_->setShortcutContext(Qt::WindowShortcut);
    Back_->setEnabled(false);
    Form_.addAction(Back_);
    view->addAction(Back_);
    connect(Back_, &QAction::triggered, this, [this] { Form_.RunGuarded("going back", [this] { back(); }); });

    connect(&Form_, &TMainForm::fieldShown, this, &TSceneOverlays::LoadScene);
    const TWindowControls c = Form_.controls();
    // The view may outlive this feature while the window is taken down.
    c.View->AddPainter([self = QPointer<TSceneOverlays>(this)](QPainter& Painter) {
        if (self)
            self->Paint(Painter);
    });
    c.View->installEventFilter(this);
    c.View->setMouseTracking(true);
}

void TSceneOverlays::archiveFieldShowing(std::shared_ptr<const TFieldArchive> Archive, std::size_t Index)
{
    NextArchive_ = std::move(Archive);
    NextIndex_ = Index;
}

void TSceneOverlays::LoadScene()
{
    Scene_ = {};
    Names_ = {};
    Inside_.reset();
    Archive_.reset();
    const std::shared_ptr<const TFieldArchive> next = std::exchange(NextArchive_, nullptr);
    // A field shown by any other way than the walk ends it.
    if (!Walking_)
        History_.clear();
    Back_->setEnabled(!History_.empty());
    Form_.controls().View->setToolTip({});

    std::vector<std::string> problems;
    const std::string& file = Form_.currentFile();
    try {
        if (next && NextIndex_ < next->Fields().size() && next->Fields()[NextIndex_].Path == file) {
            Archive_ = next;
            Index_ = NextIndex_;
            Scene_ = LoadSceneFromArchive(*Archive_, Index_);
            Names_ = LoadNamesFromArchive(*Archive_, Index_);
        } else if (Form_.currentFieldName().empty() && !file.empty()) {
            Scene_ = LoadSceneBeside(file);
            Names_ = LoadNamesBeside(file);
        }
    } catch (const std::exception& e) {
        // The field stays shown; its scene is what could be read.
        problems.emplace_back(e.what());
    }
    problems.insert(problems.end(), Scene_.Problems.begin(), Scene_.Problems.end());
    QStringList texts;
    for (const std::string& problem : problems)
        texts << QString::fromLocal8Bit(PrintableText(problem));
    ShowProblem(texts.join(QStringLiteral("; ")));

    // The walkmesh's middle, for the gateways' arrows to point away from.
    const TVellum* f = Form_.Field();
    if (f && Scene_.Walkmesh && !Scene_.Cameras.empty()) {
        const TSceneProjection projection(Scene_.Cameras.front(), f->OffsetX, f->OffsetY);
        double x = 0.0, y = 0.0;
        std::size_t n = 0;
        for (const TWalkTriangle& t : Scene_.Walkmesh->Triangles)
            for (const TSceneVertex& v : t.Vertices)
                if (const std::optional<TScenePoint> p = projection.ToImage(v); p && std::isfinite(p->X) && std::isfinite(p->Y)) {
                    x += p->X;
                    y += p->Y;
                    ++n;
                }
        if (n > 0)
            Inside_ = TScenePoint{x / static_cast<double>(n), y / static_cast<double>(n)};
    }
    Rebuild();
}

void TSceneOverlays::ShowProblem(const QString& Text)
{
    if (Problems_ == nullptr) {
        if (Text.isEmpty())
            return;
        // Made at the first problem, so that the status bar stays as it is until then.
        Problems_ = new QLabel;
        Problems_->setObjectName(QStringLiteral("SceneProblems"));
        Form_.statusBar()->addPermanentWidget(Problems_);
    }
    Problems_->setText(Text);
    Problems_->setToolTip(Text);
    Problems_->setVisible(!Text.isEmpty());
}

void TSceneOverlays::SetOverlay(unsigned Bit, bool On)
{
    Overlays_ = On ? Overlays_ | Bit : Overlays_ & ~Bit;
    if (!(Overlays_ & SceneGateways))
        Form_.controls().View->setToolTip({});
    Rebuild();
}

void TSceneOverlays::Rebuild()
{
    const TVellum* f = Form_.Field();
    Primitives_ = Overlays_ != 0 && f ? MakeScenePrimitives(Scene_, f->OffsetX, f->OffsetY, Overlays_, Names_)
                                      : TScenePrimitives{};
    Form_.controls().View->update();
}

void TSceneOverlays::Paint(QPainter& Painter) const
{
    if (Primitives_.Lines.empty() && Primitives_.Labels.empty())
        return;
    const TViewPort& port = Form_.viewPort();
    const double zoom = port.Zoom();
    const QPointF offset = port.Offset();
    const QSize size = Form_.controls().View->size();
    const auto toView = [&](TScenePoint P) { return QPointF(P.X * zoom, P.Y * zoom) - offset; };
    // Crisp lines: whole view pixels, no smoothing.
    Painter.setRenderHint(QPainter::Antialiasing, false);

    struct TShape {
        ESceneKind Kind;
        QLine Line;
    };
    std::vector<TShape> shapes;
    std::vector<QPolygon> arrows; // gateways' arrows
    shapes.reserve(Primitives_.Lines.size());
    const QPointF inside = Inside_ ? toView(*Inside_) : QPointF();
    for (const TSceneLine& line : Primitives_.Lines) {
        QPointF a = toView(line.A), b = toView(line.B);
        const QPointF fullA = a, fullB = b;
        TScenePoint clippedA{a.x(), a.y()}, clippedB{b.x(), b.y()};
        if (!ClipSegment(clippedA, clippedB, -ViewMargin, -ViewMargin, size.width() + ViewMargin, size.height() + ViewMargin))
            continue;
        a = QPointF(clippedA.X, clippedA.Y);
        b = QPointF(clippedB.X, clippedB.Y);
        shapes.push_back({line.Kind, QLine(PixelOf(a), PixelOf(b))});
        if (line.Kind != ESceneKind::GatewayLine)
            continue;
        // An arrow from the line's middle, across it and away from the walkmesh: the way out.
        const QPointF middle = (fullA + fullB) / 2.0;
        const QPointF along = fullB - fullA;
        const double length = std::hypot(along.x(), along.y());
        if (length <= 0.0 || !std::isfinite(length) || !QRectF(QPointF(0, 0), QSizeF(size)).adjusted(-ViewMargin, -ViewMargin, ViewMargin, ViewMargin).contains(middle))
            continue;
        const QPointF d = along / length;
        QPointF n(-d.y(), d.x());
        if (Inside_ && QPointF::dotProduct(inside - middle, n) > 0.0)
            n = -n;
        const QPointF tip = middle + n * ArrowLength;
        arrows.push_back(QPolygon({PixelOf(middle), PixelOf(tip), PixelOf(tip - n * ArrowHead + d * ArrowHead),
                                   PixelOf(tip), PixelOf(tip - n * ArrowHead - d * ArrowHead)}));
    }

    // Every outline before any line, so that no line is covered by another's outline.
    for (const TShape& s : shapes) {
        Painter.setPen(CosmeticPen(OutlineColour, SceneKindWidth(s.Kind) + 2));
        Painter.drawLine(s.Line);
    }
    Painter.setPen(CosmeticPen(OutlineColour, SceneKindWidth(ESceneKind::GatewayLine) + 1));
    for (const QPolygon& arrow : arrows)
        Painter.drawPolyline(arrow);
    for (const TShape& s : shapes) {
        Painter.setPen(CosmeticPen(LineColour(s.Kind), SceneKindWidth(s.Kind)));
        Painter.drawLine(s.Line);
    }
    Painter.setPen(CosmeticPen(LineColour(ESceneKind::GatewayLine), 1));
    for (const QPolygon& arrow : arrows)
        Painter.drawPolyline(arrow);

    // Labels a little right of and above the middle of their line, outlined as the lines are.
    Painter.setFont(Form_.font());
    const QRectF shown = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(-200, -50, 50, 50);
    for (const TSceneLabel& label : Primitives_.Labels) {
        const QPointF at = toView(label.Anchor);
        if (!shown.contains(at))
            continue;
        const QPoint base = PixelOf(at) + QPoint(4, -4);
        const QString text = QString::fromLatin1(label.Text);
        Painter.setPen(OutlineColour);
        for (const QPoint step : {QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1), QPoint(-1, 0), QPoint(1, 0),
                                  QPoint(-1, 1), QPoint(0, 1), QPoint(1, 1)})
            Painter.drawText(base + step, text);
        Painter.setPen(LineColour(label.Kind));
        Painter.drawText(base, text);
    }
}

std::optional<std::size_t> TSceneOverlays::gatewayAt(QPoint Point) const
{
    const TVellum* f = Form_.Field();
    if (!(Overlays_ & SceneGateways) || !f || !Scene_.Info)
        return std::nullopt;
    const TViewPort& port = Form_.viewPort();
    const double zoom = port.Zoom();
    const QPointF p = (QPointF(port.Offset() + Point) + QPointF(0.5, 0.5)) / zoom;
    return GatewayAt(Scene_, f->OffsetX, f->OffsetY, {p.x(), p.y()}, std::max(1.0, HoverPixels / zoom));
}

QString TSceneOverlays::GatewayText(std::size_t Gateway) const
{
    const std::uint16_t id = Scene_.Info->Gateways.at(Gateway).FieldId;
    if (const std::optional<std::string> name = Names_.Name(id))
        return QStringLiteral("Gateway to %1 (field %2)").arg(QString::fromLatin1(*name)).arg(id);
    return QStringLiteral("Gateway to field %1").arg(id);
}

TSceneOverlays::TPlace TSceneOverlays::Here() const
{
    const TViewPort& port = Form_.viewPort();
    return {Archive_, Index_, Form_.currentFile(), port.Offset(), port.Zoom()};
}

bool TSceneOverlays::Shows(const TPlace& Place) const
{
    if (Form_.currentFile() != Place.File)
        return false;
    return Place.Archive ? Archive_ == Place.Archive && Index_ == Place.Index
                         : !Archive_ && Form_.currentFieldName().empty();
}

bool TSceneOverlays::ShowPlace(const TPlace& Place)
{
    const QScopedValueRollback<bool> walking(Walking_, true);
    if (Place.Archive)
        emit archiveFieldWanted(Place.Index);
    else
        Form_.Open(Place.File);
    return Shows(Place);
}

void TSceneOverlays::walk(std::size_t Gateway)
{
    if (!Scene_.Info || Gateway >= Scene_.Info->Gateways.size() || !Scene_.Info->Gateways[Gateway].InUse())
        return;
    const TGateway gate = Scene_.Info->Gateways[Gateway];
    const std::optional<std::string> name = Names_.Name(gate.FieldId);
    if (!name) {
        ShowProblem(QStringLiteral("Gateway to field %1: the field list names no such field").arg(gate.FieldId));
        return;
    }
    const QString shownName = QString::fromLatin1(*name); // a plain name (TFieldNames)
    TPlace target;
    if (Archive_) {
        const std::vector<std::size_t> found = FindFields(*Archive_, *name, Archive_->Fields().at(Index_).Language);
        if (found.empty()) {
            ShowProblem(QStringLiteral("Gateway to %1: the archive holds no such field").arg(shownName));
            return;
        }
        target.Archive = Archive_;
        target.Index = found.front();
        target.File = Archive_->Fields()[target.Index].Path;
    } else {
        // Beside the field shown, in any letter case.
        const std::optional<std::string> mim = FindFileBeside(PathPart(Form_.currentFile()) + *name + ".mim", ".mim");
        if (!mim) {
            ShowProblem(QStringLiteral("Gateway to %1: no %1.mim beside this field").arg(shownName));
            return;
        }
        target.File = *mim;
    }
    const TPlace here = Here();
    if (!ShowPlace(target))
        return;
    History_.push_back(here);
    Back_->setEnabled(true);

    // The arrival point, projected with the new field's camera, in the middle of the view.
    const TVellum* f = Form_.Field();
    if (!f || Scene_.Cameras.empty())
        return;
    const std::optional<TScenePoint> p =
        TSceneProjection(Scene_.Cameras.front(), f->OffsetX, f->OffsetY).ToImage(gate.Destination);
    if (!p || !std::isfinite(p->X) || !std::isfinite(p->Y))
        return;
    TViewPort& port = Form_.viewPort();
    const QSize view = port.ViewSize();
    const double limit = std::numeric_limits<int>::max() / 2;
    const auto centred = [&](double At, int Extent) {
        return static_cast<int>(std::clamp(std::round(At * port.Zoom() - Extent / 2.0), 0.0, limit));
    };
    port.MoveTo(QPoint(centred(p->X, view.width()), centred(p->Y, view.height())));
}

void TSceneOverlays::back()
{
    if (History_.empty())
        return;
    const TPlace place = History_.back();
    if (!ShowPlace(place))
        return;
    History_.pop_back();
    Back_->setEnabled(!History_.empty());
    TViewPort& port = Form_.viewPort();
    const int zoom = port.Zoom();
    port.MoveTo(zoom == place.Zoom ? place.Offset : place.Offset * zoom / place.Zoom);
}

void TSceneOverlays::describePoint(QPointF Point)
{
    const TVellum* f = Form_.Field();
    if (!f || !Scene_.Walkmesh) {
        emit pointDescribed({});
        return;
    }
    const std::optional<std::size_t> t = TriangleAt(Scene_, f->OffsetX, f->OffsetY, {Point.x(), Point.y()});
    emit pointDescribed(t ? QStringLiteral("Walkmesh triangle %1").arg(static_cast<qulonglong>(*t))
                          : QStringLiteral("Walkmesh: no triangle"));
}

bool TSceneOverlays::eventFilter(QObject* Watched, QEvent* Event)
{
    TPictureBox* view = Form_.controls().View;
    if (Watched != view || !Form_.Field())
        return false;
    switch (Event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(Event);
        if (e->buttons() != Qt::NoButton)
            return false;
        const std::optional<std::size_t> g = gatewayAt(e->position().toPoint());
        const QString text = g ? GatewayText(*g) : QString();
        if (view->toolTip() != text)
            view->setToolTip(text);
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        const auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() != Qt::LeftButton)
            return false;
        const std::optional<std::size_t> g = gatewayAt(e->position().toPoint());
        if (!g)
            return false;
        Form_.RunGuarded("walking to another field", [this, g] { walk(*g); });
        return true;
    }
    default:
        return false;
    }
}
