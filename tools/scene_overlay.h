// The scene overlays on the command line: which ones --overlay names, and the rasterizer that
// draws a scene's primitives into the composed background. Labels are not drawn: the tool has no
// font.
#pragma once

#include "field_background.h"
#include "scene_projection.h"

#include <cstdint>
#include <string>
#include <vector>

// The overlays named in Text, a comma-separated list of walkmesh, gateways, triggers and camera
// (ESceneOverlay bits). Throws TUsageError for an empty list or any other name.
unsigned ParseOverlays(const std::string& Text);

// Draws the lines of Primitives into Image (32 bits a pixel) as crisp lines over a dark 1-pixel
// outline, so that they read on dark and light backgrounds alike, in the colours and widths of
// SceneKindColour and SceneKindWidth: open walkmesh edges cyan, blocked edges red and 2 pixels
// wide, gateways green and 2 pixels wide, triggers yellow, camera ranges magenta, the screen
// white. Every outline is drawn before any line, so no line is covered by another's outline. Pixel (x, y) covers [x, x + 1) x [y, y + 1); lines are clipped to
// the image and parts outside it are not drawn. When Drawn is given, it is Image's size (row 0 at
// the top) and every pixel drawn is set to 1 in it. Never writes outside Image.
void DrawScenePrimitives(TDIB& Image, const TScenePrimitives& Primitives, std::vector<std::uint8_t>* Drawn = nullptr);

// The colour that DrawScenePrimitives draws lines of Kind in, and its outline colour.
TRGBQuad SceneLineColour(ESceneKind Kind);
inline constexpr TRGBQuad SceneOutlineColour{SceneOutlineRgb.Blue, SceneOutlineRgb.Green, SceneOutlineRgb.Red, 0};
