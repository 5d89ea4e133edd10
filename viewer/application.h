// The application's names, set once at start-up before the window is made.
#pragma once

namespace vellum {

// Names the application "vellum" with the program's version. No display name is set: the
// platform would append it to every window title that does not already end with it, and the
// "Error!" box would read "Error! — Vellum". The main window and the default error box are
// titled "Vellum" themselves.
void SetUpApplication();

} // namespace vellum
