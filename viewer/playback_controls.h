// Playback in the window: View > Play Animations (Space while the view has the focus) steps the
// animations on show at the speed chosen under View > Playback Speed; choosing a field, an
// animation or a frame by hand stops it.
#pragma once

#include "main_window.h"

class QAction;
class QActionGroup;

namespace vellum {
class TPlayback;
} // namespace vellum

class TPlaybackControls : public TWindowFeature {
    Q_OBJECT
public:
    // Adds the actions to Form's View menu and restores the remembered speed. Form owns the new
    // object.
    explicit TPlaybackControls(TMainForm& Form);

    vellum::TPlayback& Playback() const { return *Playback_; }

private:
    void StepPlayback();

    vellum::TPlayback* Playback_ = nullptr;
    QAction* Play_ = nullptr;
    QActionGroup* Speeds_ = nullptr;
};
