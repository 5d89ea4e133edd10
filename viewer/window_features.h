// The viewer as its users get it: the classic window with every feature attached.
#pragma once

class TMainForm;

namespace vellum {

// Attaches to Form, in this order, what the viewer offers beyond the classic window: the
// remembered geometry and Open Recent, the zoomed view, playback, the docks, image export, field
// archives, the mod view, and the scene overlays with the gateway walk. Call once, right after
// Form is made.
void AttachFeatures(TMainForm& Form);

} // namespace vellum
