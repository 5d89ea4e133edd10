// vellum-tool render: the composed background as the viewer shows it for a filter.
#pragma once

#include "mod_layouts.h"
#include "tool_fields.h"

#include <QStringList>

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct TRenderRequest {
    TFieldSource Field;                          // the .mim, or an archive's field
    std::string Output;                          // empty: the field's name with .png, here
    std::vector<std::pair<int, int>> Animations; // animation and frame to show
    bool Background = true;                      // the static tiles
    bool Transparent = false;                    // PNG with alpha: untouched pixels transparent
    std::string Mod;                             // a mod root: compose through its textures; empty for none
    TModLayoutKind Layout = TModLayoutKind::Ffnx; // the mod's layout
    std::string Language;                        // ffnx's language folder; empty for none
};
// Composes the field's background with the static tiles (when Background) and the animations
// chosen, and writes it to Output (.png or .bmp). Throws TUsageError for an output that is not
// .png or .bmp, --transparent without .png or an animation shown in two frames, and TToolError
// naming the file for a field that cannot be loaded, an animation or frame it lacks, or an
// output that cannot be written.
// With Mod, the field is composed through the mod's textures at their scale N (hires_compositor.h)
// and the image is N times as large; a texture the mod lacks is drawn from the field's own page,
// scaled, and named on Err. Throws TUsageError for Mod with Transparent, and TToolError naming the
// file for a texture that cannot be used (its size, its scale, unreadable).
void RunRender(const TRenderRequest& Request, std::ostream& Err);

// Parses the command line of 'render' (the program, the command, its arguments) and runs it.
// Returns the exit status; throws as RunRender does, and TUsageError for a wrong command line.
int RenderCommand(const QStringList& Arguments);
