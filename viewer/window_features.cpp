#include "window_features.h"

#include "archive_browsing.h"
#include "field_docks.h"
#include "image_export.h"
#include "mod_view.h"
#include "playback.h"
#include "playback_controls.h"
#include "scene_overlays.h"
#include "window_settings.h"
#include "zoomed_view.h"

namespace vellum {

void AttachFeatures(TMainForm& Form)
{
    // The geometry first: the zoomed view lays out for the window's restored size. The docks
    // come after the zoomed view, so that they see a press before the view pans with it.
    auto* settings = new TWindowSettings(Form);
    auto* zoomed = new TZoomedView(Form);
    auto* playback = new TPlaybackControls(Form);
    QObject::connect(settings, &TWindowSettings::reopening, &playback->Playback(), &TPlayback::Stop);
    auto* docks = new TFieldDocks(Form);
    new TImageExport(Form);
    auto* archives = new TArchiveBrowsing(Form);
    // The mod view stands on the zoomed view, which sets the zoom it asks for at the view's centre.
    auto* mod = new TModView(Form);
    QObject::connect(mod, &TModView::zoomWanted, zoomed, [zoomed](int Zoom) {
        zoomed->SetZoom(Zoom, QPoint(zoomed->ViewSize().width() / 2, zoomed->ViewSize().height() / 2));
    });
    // The scene comes from the archive of the field shown, the walk opens fields of it, and the
    // Tile Inspector names the walkmesh triangle under the cursor.
    auto* scene = new TSceneOverlays(Form);
    QObject::connect(archives, &TArchiveBrowsing::archiveFieldShowing, scene, &TSceneOverlays::archiveFieldShowing);
    QObject::connect(scene, &TSceneOverlays::archiveFieldWanted, archives, &TArchiveBrowsing::openField);
    QObject::connect(docks, &TFieldDocks::pointInspected, scene, &TSceneOverlays::describePoint);
    QObject::connect(scene, &TSceneOverlays::pointDescribed, docks, &TFieldDocks::setInspectorNote);
}

} // namespace vellum
