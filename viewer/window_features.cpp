#include "window_features.h"

#include "archive_browsing.h"
#include "field_docks.h"
#include "image_export.h"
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
    new TZoomedView(Form);
    auto* playback = new TPlaybackControls(Form);
    QObject::connect(settings, &TWindowSettings::reopening, &playback->Playback(), &TPlayback::Stop);
    new TFieldDocks(Form);
    new TImageExport(Form);
    new TArchiveBrowsing(Form);
}

} // namespace vellum
