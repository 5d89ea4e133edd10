// The docks beside the view: Layers (each depth, state and blend type, with a check box that
// leaves it out of the view) and the Tile Inspector (the tiles under the cursor; a click selects
// the top one, outlines it in the view and its source in the texture preview).
#pragma once

#include "main_window.h"
#include "tile_inspector.h"

#include <QPoint>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace vellum {
class TLayersDock;
} // namespace vellum

class TFieldDocks : public TWindowFeature {
    Q_OBJECT
public:
    // Adds the two docks, hidden unless they were shown when the window last closed, and their
    // entries in Form's View menu. Form owns the new object.
    explicit TFieldDocks(TMainForm& Form);

    // Selects the top drawn tile under view point Point, as a click with the Tile Inspector shown.
    void SelectAt(QPoint Point);
    // Describes the tiles under view point Point in the Tile Inspector.
    void InspectAt(QPoint Point);

signals:
    // The Tile Inspector describes the point of the background under the cursor, Point in
    // background pixels (not rounded); setInspectorNote may add what else lies there.
    void pointInspected(QPointF Point);

public slots:
    // The Tile Inspector's line about the point it describes; empty hides it.
    void setInspectorNote(const QString& Text);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ClearSelection();
    // The pixel of the render bitmap under view point Point, when it lies on the background.
    std::optional<QPoint> BackgroundPoint(QPoint Point) const;
    std::vector<vellum::TTileHit> HitsAt(QPoint Background) const;

    vellum::TLayersDock* Layers_ = nullptr;
    vellum::TTileInspector* Inspector_ = nullptr;

    // A press of the left or middle button, until it moves far enough to pan the view.
    bool Pressed_ = false;
    bool Moved_ = false;
    QPoint PressAt_;

    std::optional<TMapTile> Selected_; // the selected tile's record, until the next load
};
