#include "window_features.h"

#include "archive_browsing.h"
#include "field_docks.h"
#include "image_export.h"
#include "mod_view.h"
#include "playback.h"
#include "playback_controls.h"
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
    new TFieldDocks(Form);
    new TImageExport(Form);
    new TArchiveBrowsing(Form);
    // The mod view stands on the zoomed view, which sets the zoom it asks for at the view's centre.
    auto* mod = new TModView(Form);
    QObject::connect(mod, &TModView::zoomWanted, zoomed, [zoomed](int Zoom) {
        zoomed->SetZoom(Zoom, QPoint(zoomed->ViewSize().width() / 2, zoomed->ViewSize().height() / 2));
    });
}

} // namespace vellum
