// What the window remembers between runs: its geometry, and the files opened last under File >
// Open Recent (a field of an archive is found again through its archive).
#pragma once

#include "main_window.h"

#include <string>

class QMenu;

class TWindowSettings : public TWindowFeature {
    Q_OBJECT
public:
    // Restores the window's remembered geometry and adds Open Recent to Form's File menu. Form
    // owns the new object.
    explicit TWindowSettings(TMainForm& Form);

signals:
    // A recent file is about to be opened from the menu.
    void reopening();

private:
    void RebuildRecentMenu();
    void RememberShownField();

    QMenu* Recent_ = nullptr;
};
