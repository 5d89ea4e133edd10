// What the viewer offers beyond its classic window: the View menu (zoom, a view that grows with
// the window, playback, the docks), Edit > Copy, PNG export, File > Open Recent and the settings
// the window remembers. With everything at its start-up state the window is the classic one.
#pragma once

#include "field_background.h"
#include "tile_inspector.h"

#include <QObject>
#include <QPoint>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QImage;
class QWidget;
class TMainForm;

namespace vellum {
class TLayersDock;
class TPlayback;
} // namespace vellum

class TViewExtras : public QObject {
    Q_OBJECT
public:
    // Adds the View menu, Copy, Open Recent and the docks to Form, which owns the new object.
    explicit TViewExtras(TMainForm& Form);

    // Applies the remembered settings; call once the window has its classic size and place.
    void RestoreSettings();
    // Stops playback and remembers the window's geometry and the docks; call when the window
    // closes.
    void SaveSettings();

    // Hooks of the window.
    // The layers the composed view leaves out: those unchecked in the Layers dock while it is shown.
    TLayerMask HiddenLayers() const;
    // Copies the visible part of the composed background into the view.
    void ComposeView();
    // After a load has set up the scroll bars for the classic view: the ranges of the zoomed or
    // grown view.
    void AdjustScrollBars();
    // After a field has loaded.
    void FieldLoaded();
    // Writes the composed background as a PNG to Path (a byte string). Throws EFileError naming
    // the file and the reason when it cannot be written.
    void SavePng(const std::string& Path) const;

    // The composed background as last drawn, opaque, or with every pixel that no tile drew
    // transparent.
    QImage ComposedImage(bool Transparent) const;

    int Zoom() const { return Zoom_; }
    bool FitsWindow() const;
    QSize ViewSize() const { return ViewSize_; }
    // The scroll offset of the view into the zoomed background, in zoomed pixels.
    QPoint Offset() const;
    // Sets the zoom, keeping the background point under Anchor (view coordinates) in place.
    void SetZoom(int Zoom, QPoint Anchor);
    vellum::TPlayback& Playback() const { return *Playback_; }
    // Selects the top drawn tile under view point Point, as a click with the Tile Inspector shown.
    void SelectAt(QPoint Point);
    // Describes the tiles under view point Point in the Tile Inspector.
    void InspectAt(QPoint Point);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateViewMenu();
    void CreateRecentMenu();
    void Relayout();
    void UpdateScrollRanges();
    void SetOffset(QPoint Offset);
    void Redraw();
    void StepPlayback();
    void CopyImage();
    void UpdateZoomActions();
    void RebuildRecentMenu();
    void ClearSelection();
    // The pixel of the render bitmap under view point Point, when it lies on the background.
    std::optional<QPoint> BackgroundPoint(QPoint Point) const;
    std::vector<vellum::TTileHit> HitsAt(QPoint Background) const;

    TMainForm& Form_;
    int Zoom_ = 1;
    QSize ViewSize_;
    QPoint ClassicRight_[7];
    std::vector<QWidget*> RightControls_;

    QAction* ZoomIn_ = nullptr;
    QAction* ZoomOut_ = nullptr;
    QAction* ActualSize_ = nullptr;
    QAction* Fit_ = nullptr;
    QAction* Play_ = nullptr;
    QActionGroup* Speeds_ = nullptr;
    QAction* Transparent_ = nullptr;
    QAction* Copy_ = nullptr;
    QMenu* Recent_ = nullptr;
    vellum::TPlayback* Playback_ = nullptr;
    vellum::TLayersDock* Layers_ = nullptr;
    vellum::TTileInspector* Inspector_ = nullptr;

    // Panning with the left or middle button.
    bool Pressed_ = false;
    bool Moved_ = false;
    QPoint PressAt_;
    QPoint PressOffset_;

    std::optional<TMapTile> Selected_; // the selected tile's record, until the next load
};
