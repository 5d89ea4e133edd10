// vellum-tool render: the composed background as the viewer shows it for a filter.
#pragma once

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
    unsigned Overlays = 0;                       // ESceneOverlay bits drawn over the background
};
// Composes the field's background with the static tiles (when Background) and the animations
// chosen, draws the scene's Overlays over it (problems with the scene's files, and a scene
// without a camera, are reported on Log and do not fail), and writes it to Output (.png or .bmp). Throws TUsageError for an output that is not
// .png or .bmp, --transparent without .png or an animation shown in two frames, and TToolError
// naming the file for a field that cannot be loaded, an animation or frame it lacks, or an
// output that cannot be written.
void RunRender(const TRenderRequest& Request, std::ostream& Log);

// Parses the command line of 'render' (the program, the command, its arguments) and runs it.
// Returns the exit status; throws as RunRender does, and TUsageError for a wrong command line.
int RenderCommand(const QStringList& Arguments);
