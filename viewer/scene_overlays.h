// The field's scene over the view: View > Overlays draws the walkmesh (blocked edges stronger),
// the gateways (their line, an arrow out and the destination's name), the door triggers with
// their door and the camera's range with the unscrolled screen, each toggled and remembered, all
// off at first. Drawn on top of the view in view pixels, so that they stay crisp at every zoom;
// the background's pixels are never touched. While the gateways are shown, a gateway names its
// destination under the cursor and a double click walks through it to the destination field
// (from the same archive, or the .mim of that name in the loose pair's folder) with the arrival
// point centred in the view; View > Back returns along the walk to each field and its view place
// in turn. A field opened any other way ends the walk.
#pragma once

#include "field_scene.h"
#include "main_window.h"
#include "scene_projection.h"

#include <QPoint>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPainter;
class TFieldArchive;

class TSceneOverlays : public TWindowFeature {
    Q_OBJECT
public:
    // Adds View > Overlays and View > Back to Form, a status bar line for problems with the scene,
    // and the painter of the overlays to its view; restores the overlays shown last. Form owns
    // the new object.
    explicit TSceneOverlays(TMainForm& Form);

    // The scene of the field shown: empty before a load and when none was found.
    const TFieldScene& scene() const { return Scene_; }
    // The overlays drawn (ESceneOverlay bits).
    unsigned overlays() const { return Overlays_; }
    // The gateway in use under view point Point while the Gateways overlay is shown; nothing
    // else.
    std::optional<std::size_t> gatewayAt(QPoint Point) const;
    // Walks through gateway Gateway of the field shown, as a double click on it does: shows the
    // destination field and centres its arrival point, remembering where the walk left. A
    // destination that cannot be found is said in the status bar; load errors are shown as the
    // window shows them. Nothing for a gateway that is not in use.
    void walk(std::size_t Gateway);
    // Returns to the field and view place before the last walk, as View > Back does.
    void back();
    // How many walks Back can return from.
    std::size_t historySize() const { return History_.size(); }

public slots:
    // Field Index of Archive is about to be shown: its scene comes from there.
    void archiveFieldShowing(std::shared_ptr<const TFieldArchive> Archive, std::size_t Index);
    // Says in pointDescribed which walkmesh triangle lies under Point (background pixels).
    void describePoint(QPointF Point);

signals:
    // Asks for field Index of the archive shown (the archive browsing shows it).
    void archiveFieldWanted(std::size_t Index);
    // The answer to describePoint; empty when the field has no walkmesh.
    void pointDescribed(const QString& Text);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Where a walk left from: the field (its archive and index, or its loose .mim) and the view.
    struct TPlace {
        std::shared_ptr<const TFieldArchive> Archive;
        std::size_t Index = 0;
        std::string File; // the loose .mim, or the field's path through the archive
        QPoint Offset;
        int Zoom = 1;
    };

    void LoadScene();
    void Rebuild();
    void SetOverlay(unsigned Bit, bool On);
    void Paint(QPainter& Painter) const;
    // Shows field Place's field; true when it is the field shown afterwards.
    bool ShowPlace(const TPlace& Place);
    bool Shows(const TPlace& Place) const;
    TPlace Here() const;
    QString GatewayText(std::size_t Gateway) const;
    void ShowProblem(const QString& Text);

    TFieldScene Scene_;
    TFieldNames Names_;
    unsigned Overlays_ = 0;
    TScenePrimitives Primitives_;
    std::optional<TScenePoint> Inside_; // the walkmesh's middle, background pixels: gateways point away

    std::shared_ptr<const TFieldArchive> NextArchive_; // the archive field about to be shown
    std::size_t NextIndex_ = 0;
    std::shared_ptr<const TFieldArchive> Archive_; // the archive of the field shown, if any
    std::size_t Index_ = 0;

    std::vector<TPlace> History_;
    bool Walking_ = false; // a field shown now belongs to the walk and keeps its history

    QAction* Back_ = nullptr;
    QLabel* Problems_ = nullptr;
};
