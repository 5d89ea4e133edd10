#include "scene_overlay.h"

#include "tool_errors.h"

#include <algorithm>
#include <cmath>

namespace {

struct TOverlayName {
    const char* Name;
    unsigned Bit;
};
constexpr TOverlayName OverlayNames[] = {
    {"walkmesh", SceneWalkmesh}, {"gateways", SceneGateways}, {"triggers", SceneTriggers}, {"camera", SceneCamera}};

bool IsWide(ESceneKind Kind) { return SceneKindWidth(Kind) > 1; }

// Calls Plot for every pixel of the line from A to B (Bresenham, between the pixels holding the
// ends), after clipping it to a margin round the image so that it never runs long.
template <class F>
void Trace(TScenePoint A, TScenePoint B, int Width, int Height, F&& Plot)
{
    if (!ClipSegment(A, B, -4.0, -4.0, Width + 4.0, Height + 4.0))
        return;
    int x0 = static_cast<int>(std::floor(A.X)), y0 = static_cast<int>(std::floor(A.Y));
    const int x1 = static_cast<int>(std::floor(B.X)), y1 = static_cast<int>(std::floor(B.Y));
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const bool steep = -dy > dx;
    int error = dx + dy;
    for (;;) {
        Plot(x0, y0, steep);
        if (x0 == x1 && y0 == y1)
            return;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

} // namespace

unsigned ParseOverlays(const std::string& Text)
{
    unsigned overlays = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = Text.find(',', start);
        const std::string name = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto it = std::find_if(std::begin(OverlayNames), std::end(OverlayNames),
                                     [&](const TOverlayName& o) { return name == o.Name; });
        if (it == std::end(OverlayNames))
            throw TUsageError("--overlay takes walkmesh, gateways, triggers and camera, separated by commas, not '" +
                              PrintableText(name) + "'");
        overlays |= it->Bit;
        if (comma == std::string::npos)
            return overlays;
        start = comma + 1;
    }
}

TRGBQuad SceneLineColour(ESceneKind Kind)
{
    const TSceneRgb c = SceneKindColour(Kind);
    return {c.Blue, c.Green, c.Red, 0};
}

void DrawScenePrimitives(TDIB& Image, const TScenePrimitives& Primitives, std::vector<std::uint8_t>* Drawn)
{
    if (Image.BitCount() != 32)
        return;
    const int width = Image.Width(), height = Image.Height();
    const auto put = [&](int X, int Y, TRGBQuad Colour) {
        if (X < 0 || Y < 0 || X >= width || Y >= height)
            return;
        std::uint8_t* p = Image.ScanLine(Y) + 4 * static_cast<std::size_t>(X);
        p[0] = Colour.Blue;
        p[1] = Colour.Green;
        p[2] = Colour.Red;
        if (Drawn)
            (*Drawn)[static_cast<std::size_t>(Y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(X)] = 1;
    };
    // A wide line takes the pixel beside each of its pixels across its run: below a flat line,
    // right of a steep one.
    for (const bool outline : {true, false})
        for (const TSceneLine& line : Primitives.Lines) {
            const TRGBQuad colour = outline ? SceneOutlineColour : SceneLineColour(line.Kind);
            const bool wide = IsWide(line.Kind);
            Trace(line.A, line.B, width, height, [&](int X, int Y, bool Steep) {
                const int x2 = wide && Steep ? X + 1 : X, y2 = wide && !Steep ? Y + 1 : Y;
                if (!outline) {
                    put(X, Y, colour);
                    put(x2, y2, colour);
                    return;
                }
                for (int oy = std::min(Y, y2) - 1; oy <= std::max(Y, y2) + 1; ++oy)
                    for (int ox = std::min(X, x2) - 1; ox <= std::max(X, x2) + 1; ++ox)
                        put(ox, oy, colour);
            });
        }
}
