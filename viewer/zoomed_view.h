// The zoomed view: View > Zoom In, Zoom Out and Actual Size (Ctrl with the wheel zooms at the
// cursor), Fit View to Window (the view grows with the window and the controls on the right
// follow its edge), the wheel scrolling and dragging with the left or middle button to pan. At
// 1x in the classic place it shows exactly what the classic view shows.
#pragma once

#include "main_window.h"

#include <QPoint>
#include <QSize>

#include <vector>

class QAction;
class QWidget;

class TZoomedView : public TWindowFeature, public TViewPort {
    Q_OBJECT
public:
    // Adds the zoom actions and Fit View to Window to Form's View menu and takes the place of its
    // view port; restores the remembered zoom and fit. Form owns the new object.
    explicit TZoomedView(TMainForm& Form);
    ~TZoomedView() override;

    int Zoom() const override { return Zoom_; }
    QPoint Offset() const override;
    void Compose() override;
    QSize ViewSize() const override { return ViewSize_; }
    void MoveTo(QPoint Offset) override;

    bool FitsWindow() const;
    // Sets the zoom, keeping the background point under Anchor (view coordinates) in place.
    void SetZoom(int Zoom, QPoint Anchor);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Relayout();
    void UpdateScrollRanges();
    // After a load has set up the scroll bars for the classic view: the ranges of the zoomed or
    // grown view.
    void AdjustScrollBars();
    void SetOffset(QPoint Offset);
    void UpdateZoomActions();

    int Zoom_ = 1;
    QSize ViewSize_;
    QPoint ClassicRight_[7];
    std::vector<QWidget*> RightControls_;

    QAction* ZoomIn_ = nullptr;
    QAction* ZoomOut_ = nullptr;
    QAction* ActualSize_ = nullptr;
    QAction* Fit_ = nullptr;

    // Panning with the left or middle button.
    bool Pressed_ = false;
    bool Moved_ = false;
    QPoint PressAt_;
    QPoint PressOffset_;
};
