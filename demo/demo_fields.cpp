// The three demo fields. Each scene is painted into a few canvases, one per kind of tile (the
// opaque background, nearer objects, light, shadow, each frame of an animation), which the field
// builder turns into palettes, texture pages and tile records.
#include "demo_fields.h"

#include "demo_builder.h"
#include "demo_paint.h"
#include "demo_scenes.h"
#include "errors.h"
#include "lzs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

using namespace demo;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

float F(int V) { return static_cast<float>(V); }

// Also serves as the ellipse test of the painters below: with each offset divided by a radius, the
// result is 1 on the outline and smaller inside.
float Length(float X, float Y) { return std::sqrt(X * X + Y * Y); }

// A covered paint of the given colour, or nothing.
TPaint Solid(TRgb Colour, bool Covered = true) { return {Colour, Covered ? 1.0f : 0.0f}; }

// Additive light or subtractive shade: only pixels that change the picture are covered.
TPaint Amount(TRgb Colour)
{
    // Below 6 in every channel the pixel gets coverage 0. The builder then leaves it out of the
    // palette, and a tile made up of such pixels produces no record at all.
    const bool visible = Colour.R >= 6.0f || Colour.G >= 6.0f || Colour.B >= 6.0f;
    return {Colour, visible ? 1.0f : 0.0f};
}

// Whether (X, Y) lies inside an ellipse that is turned by Angle (radians) around its centre.
bool InRotatedEllipse(float X, float Y, float Cx, float Cy, float Rx, float Ry, float Angle)
{
    const float dx = X - Cx, dy = Y - Cy;
    // The offset is expressed in the ellipse's own axes, u along Rx and v along Ry. With an Angle
    // of -Pi / 2, a point 10 pixels above the centre gives u = 10 and v = 0, so Rx then points up
    // the picture.
    const float u = dx * std::cos(Angle) + dy * std::sin(Angle);
    const float v = -dx * std::sin(Angle) + dy * std::cos(Angle);
    return (u * u) / (Rx * Rx) + (v * v) / (Ry * Ry) <= 1.0f;
}

// Wood: a base colour with grain running along U and a per-board tint.
TRgb Wood(TRgb Base, float U, float V, std::uint32_t Board)
{
    // The noise changes 15 times faster along V than along U, which draws it out into streaks
    // along U. Callers pass y as U where the grain should run upright. Board also shifts the seed,
    // so neighbouring boards differ while each looks the same on every run.
    const float grain = Noise(U * 0.08f, V * 1.2f, 0, 0, 11u + Board);
    const float ring = 0.5f + 0.5f * std::sin(V * 3.0f + grain * 6.0f);
    const float tint = 0.85f + 0.3f * Rand01(static_cast<std::int32_t>(Board), 7, 3u);
    return Scale(Base, tint * (0.82f + 0.12f * ring + 0.08f * grain));
}

// MakeStudy compresses its .mim this way and MakePlaza its .map; the remaining files are handed
// out plain.
std::vector<std::uint8_t> Wrapped(const std::vector<std::uint8_t>& Bytes) { return LzsCompress(Bytes); }

// ---------------------------------------------------------------------------------------------
// demo1_study: a study in the evening.

constexpr int StudyW = 480, StudyH = 320;
// Shared by the wall and the floor painter, so that the two meet without a gap.
constexpr int StudyFloor = 208;                   // where the back wall meets the floor
// The sky gradient, the window, the sheer curtain and the shade under the sill follow these four
// values. The curtains, their rod, the mullions and the sun's position have numbers of their own
// and must be moved by hand.
constexpr int WinX0 = 64, WinX1 = 192, WinY0 = 32, WinY1 = 136; // the window's outer frame
// The centre of the light in PaintStudyLamp. The outline of the shade is written out as four
// corners in PaintStudyFurniture and in PaintStudyLamp, so moving the lamp means changing those as
// well.
constexpr float LampX = 264.0f, LampY = 126.0f;   // the middle of the lamp shade

TRgb StudySky(int X, int Y)
{
    // t runs from 0 at the top of the window frame to 1 at its bottom and drives both the gradient
    // and the cloud colours.
    const float t = SmoothStep(F(WinY0), F(WinY1), F(Y));
    TRgb sky = Mix(Rgb(0x24407e), Rgb(0xf2a765), t);
    // The sine is 0 at both ends and 1 in the middle, so the pink tint peaks at 35 percent halfway
    // down and leaves the end colours alone.
    sky = Mix(sky, Rgb(0xc46a7a), 0.35f * std::sin(t * Pi));
    // Clouds lit from below by the low sun.
    const float cloud = Fbm(F(X) / 22.0f, F(Y) / 7.0f, 0, 0, 5u);
    // The blend starts from the same 0.56 as the test, so a cloud fades in from its edge instead
    // of showing an outline.
    if (cloud > 0.56f && Y < 110)
        sky = Mix(sky, Mix(Rgb(0x8a6a9a), Rgb(0xffc8a0), t + 0.2f), SmoothStep(0.56f, 0.66f, cloud));
    // The sun just above the hills, with its halo.
    const float d = Length(F(X) - 92.0f, F(Y) - 112.0f);
    // The halo falls by a factor of e every 9 pixels. It is added first, and the disc then
    // replaces it within 7 pixels of the centre.
    sky = Add(sky, Scale(Rgb(0xfff0b0), 0.8f * std::exp(-d / 9.0f)));
    if (d < 7.0f)
        sky = Rgb(0xfff4d0);
    // Distant hills.
    const float ridge = 108.0f + 7.0f * Noise(F(X) / 18.0f, 0.5f, 0, 0, 21u) + 3.0f * Noise(F(X) / 5.0f, 0.5f, 0, 0, 22u);
    // Comes after the sun, so the hills hide whatever part of the disc lies below the ridge.
    if (F(Y) > ridge)
        sky = Mix(Rgb(0x3a3e5e), Rgb(0x23283e), (F(Y) - ridge) / 24.0f);
    return sky;
}

// Three bands that touch each other cover the wall: moulding in rows 0 .. 9, wallpaper in 10 ..
// 147, wood from 148 down to the floor. The lower two dim towards the sides with the same bell
// curve around x = 250, which makes the light look continuous where they meet.
void PaintStudyWall(TCanvas& C)
{
    // Wallpaper: sage green with thin stripes and small gold diamonds.
    C.Paint(0, 10, StudyW, 148, [](int x, int y) {
        TRgb c = Rgb(0x5e7c66);
        // Both patterns come from the position within a 32-pixel cell: a stripe in its first 2
        // columns, and a diamond 7 pixels across around its middle (16, 16).
        const int sx = x % 32, sy = y % 32;
        if (sx < 2)
            c = Rgb(0x4a6452);
        if (std::abs(sx - 16) + std::abs(sy - 16) < 4)
            c = Rgb(0xb09a5a);
        c = Scale(c, 0.92f + 0.1f * Noise(F(x) / 3.0f, F(y) / 3.0f, 0, 0, 2u));
        // Full brightness at x = 250, falling with distance: 260 pixels away it is 0.62 + 0.38 /
        // e, about 0.76. The second factor darkens the paper towards the ceiling.
        const float light = 0.62f + 0.38f * std::exp(-std::pow((F(x) - 250.0f) / 260.0f, 2.0f));
        return Solid(Scale(c, light * (0.8f + 0.2f * F(y) / 148.0f)));
    });
    // Crown moulding along the ceiling.
    C.Paint(0, 0, StudyW, 10, [](int x, int y) {
        TRgb c = Wood(Rgb(0x6a4428), F(x), F(y), 1u);
        if (y == 7) c = Rgb(0xa07850);
        if (y == 9) c = Rgb(0x2e1c10);
        return Solid(c);
    });
    // Chair rail, wainscot panels and skirting.
    C.Paint(0, 148, StudyW, StudyFloor, [](int x, int y) {
        TRgb c = Wood(Rgb(0x744a2a), F(x), F(y) * 0.3f, 2u);
        // Rail, skirting and the field between them are told apart by row; the single bright and
        // dark rows give the mouldings their edges.
        if (y < 154) {
            c = Wood(Rgb(0x8a5a34), F(x), F(y), 3u);
            if (y == 148) c = Rgb(0xb08050);
            if (y == 153) c = Rgb(0x3a2414);
        } else if (y >= 200) {
            c = Wood(Rgb(0x4a2e1a), F(x), F(y), 4u);
            if (y == 200) c = Rgb(0x8a6040);
        } else {
            // Raised panels 64 pixels wide with bevelled edges.
            const int px = (x + 8) % 64, py = y - 160;
            // With the shift by 8, the first panel covers x = 0 .. 49, the next 64 .. 113, each in
            // rows 160 .. 193. Gaps of 14 pixels keep the plain wood computed above.
            if (px >= 8 && px < 58 && py >= 0 && py < 34) {
                c = Wood(Rgb(0x7e5230), F(x) * 0.3f, F(y), 5u + static_cast<std::uint32_t>((x + 8) / 64));
                // Light on the top and left edges, dark on the bottom and right, makes the panel
                // stand out. The dark test comes second and wins in the corners where both apply.
                if (px < 10 || py < 2) c = Rgb(0xa67a4c);
                if (px > 55 || py > 31) c = Rgb(0x3c2616);
            }
        }
        const float light = 0.6f + 0.4f * std::exp(-std::pow((F(x) - 250.0f) / 260.0f, 2.0f));
        return Solid(Scale(c, light));
    });
}

void PaintStudyFloor(TCanvas& C)
{
    // Floor boards running away from the viewer, seen in perspective towards (240, 120).
    C.Paint(0, StudyFloor, StudyW, StudyH, [](int x, int y) {
        // The vanishing point lies above the floor, so dy runs from 88 at the wall to 199 in the
        // last row and the divisions below never meet zero.
        const float dy = F(y) - 120.0f;
        // u stays constant along any line through (240, 120), which makes the joints between
        // boards converge there. A board is 0.22 wide in u, so about 19 pixels at the wall and 44
        // at the bottom.
        const float u = (F(x) - 240.0f) / dy;   // across the boards
        const float depth = 2400.0f / dy;       // along them
        const float boardF = u / 0.22f;
        // std::floor and not a plain cast: u is negative left of x = 240, and truncation would
        // merge the two boards on either side of the centre into one of double width.
        const int board = static_cast<int>(std::floor(boardF));
        const float across = boardF - F(board);
        // The random offset per board staggers the cross joints, so they do not line up across the
        // floor.
        const float along = depth / 9.0f + Rand01(board, 0, 9u);
        const int plank = static_cast<int>(std::floor(along));
        TRgb c = Wood(Rgb(0x94602e), along * 40.0f, across * 6.0f,
                      static_cast<std::uint32_t>(board * 31 + plank));
        // Joints are measured in board units, 5 percent of the width and 3 percent of the length,
        // so they shrink with distance like the boards.
        if (across < 0.05f || along - F(plank) < 0.03f)
            c = Rgb(0x2e1a0c);
        // Farther boards are a little darker.
        return Solid(Scale(c, 0.7f + 0.3f * Clamp01((F(y) - StudyFloor) / 100.0f)));
    });
    // A rug in front of the table.
    C.Paint(80, 240, 420, 312, [](int x, int y) {
        const float dx = (F(x) - 250.0f) / 160.0f, dy = (F(y) - 276.0f) / 32.0f;
        // Taking the larger of the two scaled distances gives nested rectangles, so r = 1 is the
        // rug's outer edge. The factor 0.95 lets the rug reach slightly further in depth, about 34
        // pixels from its middle.
        const float r = std::max(std::abs(dx), std::abs(dy) * 0.95f);
        if (r > 1.0f)
            return TPaint{};
        // The tests go from the outside in, and the first match decides. At r = 0.9 the outer
        // border fails (0.93) and the gold band (0.86) applies; the field pattern is reached at
        // 0.82 and below.
        TRgb c = Rgb(0x8c2a26);
        if (r > 0.93f) c = Rgb(0x22305a);
        else if (r > 0.86f) c = Rgb(0xc0963e);
        else if (r > 0.82f) c = Rgb(0x22305a);
        else if (Length(dx * 1.6f, dy) < 0.42f) c = Rgb(0x2a3c6c);
        else if (std::abs(std::fmod(std::abs(dx) * 12.0f + std::abs(dy) * 3.0f, 2.0f) - 1.0f) < 0.15f)
            c = Rgb(0xa84a32);
        return Solid(Scale(c, 0.85f + 0.15f * Noise(F(x) / 2.0f, F(y) / 2.0f, 0, 0, 31u)));
    });
}

// Works from the back to the front: window before its curtains, plain shapes of the lamp before
// their shaded versions. Pieces that overlap depend on this order of the calls.
void PaintStudyFurniture(TCanvas& C)
{
    // The window: sky, white frame, mullions and sill; curtains and their rod.
    C.Paint(WinX0, WinY0, WinX1, WinY1, [](int x, int y) {
        // A border 6 pixels wide and two bars 3 pixels wide. 128 and 84 are the middles of 64 ..
        // 192 and 32 .. 136, so they have to change along with the window's constants.
        const bool frame = x < WinX0 + 6 || x >= WinX1 - 6 || y < WinY0 + 6 || y >= WinY1 - 6 ||
                           std::abs(x - 128) < 2 || std::abs(y - 84) < 2;
        if (!frame)
            return Solid(StudySky(x, y));
        TRgb c = Rgb(0xd8d0c0);
        if (x == WinX0 || y == WinY0) c = Rgb(0xf0ece4);
        return Solid(Scale(c, 0.8f));
    });
    C.Paint(WinX0 - 8, WinY1, WinX1 + 8, WinY1 + 7, [](int, int y) {
        return Solid(y == WinY1 ? Rgb(0xf0e8dc) : y == WinY1 + 6 ? Rgb(0x5a5448) : Rgb(0xc8c0b0));
    });
    for (const int x0 : {44, 176}) {
        C.Paint(x0, 20, x0 + 34, 152, [x0](int x, int y) {
            // Folds repeat every 9 pixels across; the small term in y makes them lean a little as
            // they fall.
            const float fold = 0.5f + 0.5f * std::sin(F(x - x0) * 2.0f * Pi / 9.0f + F(y) * 0.02f);
            TRgb c = Scale(Rgb(0x8e2232), 0.55f + 0.45f * fold);
            if (y > 146) c = Rgb(0xc8a040); // fringe
            return Solid(c);
        });
    }
    C.Paint(36, 15, 222, 20, [](int x, int y) {
        return Solid(Scale(Rgb(0x8a6a34), y == 16 ? 1.3f : 0.7f + 0.1f * F(x % 3)));
    });
    C.FillEllipse(36.0f, 17.5f, 5.0f, 5.0f, Rgb(0xb08a44));
    C.FillEllipse(222.0f, 17.5f, 5.0f, 5.0f, Rgb(0xb08a44));

    // A small painting of the sea in a gilt frame.
    C.Paint(228, 42, 300, 98, [](int x, int y) {
        // The distances to the nearest vertical and horizontal edge. Their minimum gives a frame 5
        // pixels wide that brightens inwards from 0.7 to 1.02 and is mitred at the corners.
        const int ex = std::min(x - 228, 299 - x), ey = std::min(y - 42, 97 - y);
        if (std::min(ex, ey) < 5)
            return Solid(Scale(Rgb(0xb8923c), 0.7f + 0.08f * F(std::min(ex, ey))));
        TRgb c = Mix(Rgb(0x6a8ab8), Rgb(0xe8c890), F(y - 47) / 30.0f);
        if (y > 76) c = Mix(Rgb(0x2a5a7a), Rgb(0x183048), F(y - 76) / 16.0f);
        // The sail widens as y grows: at y = 75 the limit is 17, so it spans 5 pixels to either
        // side of x = 262, and at y = 59 it is a single pixel.
        if (y < 76 && y > 58 && std::abs(x - 262) * 3 < (y - 58)) c = Rgb(0xf0ece0); // a sail
        return Solid(c);
    });

    // The bookshelf.
    C.Paint(324, 26, 452, 214, [](int x, int y) {
        const int ix = x - 324, iy = y - 26;
        const bool side = ix < 6 || ix >= 122;
        // Each shelf takes 45 rows, 40 for books and 5 for the board below. Rows above 8 give
        // negative values here, which is harmless because the test for iy < 8 comes first and
        // returns.
        const int shelf = (iy - 8) / 45, inShelf = (iy - 8) % 45;
        if (iy < 8 || side || inShelf >= 40 || iy >= 184) {
            TRgb c = Wood(Rgb(0x5a3620), F(x), F(y) * 0.5f, 40u);
            if (iy == 0 || ix == 0 || (inShelf == 40 && !side)) c = Rgb(0x8a5a36);
            return Solid(c);
        }
        // Books of random widths, heights and colours standing on the shelf.
        static constexpr std::uint32_t Covers[] = {0x7a1e22, 0x1e325e, 0x2a5a32, 0xa87a2a,
                                                   0x5a3a22, 0x1e5a5a, 0x6a2a5a, 0x8a8a7a};
        int bx = 6, book = 0;
        // Walks along the shelf from its left end until the book covering this column is found.
        // Every pixel repeats the walk; as Hash depends on book and shelf alone, all pixels agree
        // on the same row of books.
        while (bx < 122) {
            const std::uint32_t h = Hash(book, shelf, 41u);
            // Different parts of one hash choose the features of a book. With h = 100 the width is
            // 5 + 2 = 7, the height 26 and so the top row 14, and the cover is number 0.
            const int w = 5 + static_cast<int>(h % 7);
            if (ix < bx + w) {
                const int top = 40 - (26 + static_cast<int>((h >> 8) % 12));
                // Leaving the loop falls through to the dark back of the shelf, which fills both
                // the gaps and the space over short books.
                if (h % 23 == 0 || inShelf < top)
                    break; // a gap, or above the book
                TRgb c = Rgb(Covers[(h >> 16) % 8]);
                const int bandY = inShelf - top;
                if (bandY == 3 || bandY == 5 || inShelf == 35) c = Rgb(0xc8a050);
                // A dark first column separates neighbouring books; the shading then rises towards
                // the right side of the spine.
                if (ix == bx) c = Scale(c, 0.6f);
                return Solid(Scale(c, 0.8f + 0.2f * F(ix - bx) / F(w)));
            }
            bx += w;
            ++book;
        }
        return Solid(Rgb(0x24160c));
    });

    // The side table with its lamp.
    C.Paint(224, 170, 306, 238, [](int x, int y) {
        if (y < 180)
            return Solid(Wood(Rgb(0x6a3e22), F(x), F(y), 50u));
        // Below the top, two legs and the apron between them are painted. The rest returns an
        // empty paint, so that wall and floor stay visible under the table.
        const bool leg = (x >= 230 && x < 236) || (x >= 294 && x < 300);
        const bool apron = y < 190;
        if (!(leg || apron))
            return TPaint{};
        // x and y change places in the call, so the grain runs down the legs.
        return Solid(Scale(Wood(Rgb(0x5a3420), F(y), F(x), 51u), apron ? 0.8f : 0.65f));
    });
    C.FillEllipse(264.0f, 160.0f, 11.0f, 12.0f, Rgb(0x2e5a8a));
    C.Paint(252, 148, 277, 172, [](int x, int y) {
        // Half a sine wave across the 25 columns, 0.6 at the sides and 1 in the middle, makes the
        // flat body look round.
        const float shade = 0.6f + 0.4f * std::sin(F(x - 252) / 25.0f * Pi);
        return TPaint{Scale(Rgb(0x3a6ea8), shade), Length(F(x) - 264.0f, (F(y) - 160.0f) * 0.92f) < 11.5f ? 1.0f : 0.0f};
    });
    C.FillRect(262, 140, 266, 150, Rgb(0x8a7a50));
    C.FillPolygon({{246.0f, 104.0f}, {282.0f, 104.0f}, {294.0f, 144.0f}, {234.0f, 144.0f}}, Rgb(0xe0cc98));
    C.Paint(234, 104, 294, 144, [](int x, int y) {
        // Repeats the outline filled just before, now with pleats. The test uses the pixel's
        // centre, hence the half added to each coordinate.
        if (!InPolygon({{246.0f, 104.0f}, {282.0f, 104.0f}, {294.0f, 144.0f}, {234.0f, 144.0f}}, F(x) + 0.5f, F(y) + 0.5f))
            return TPaint{};
        const float pleat = 0.88f + 0.12f * std::sin(F(x - 264) / 3.0f);
        return Solid(Scale(Rgb(0xe6d4a0), pleat * (0.85f + 0.2f * F(y - 104) / 40.0f)));
    });
}

void PaintStudyFront(TCanvas& C)
{
    // An armchair in green leather at the front left.
    const TRgb leather = Rgb(0x2e5242);
    C.Paint(0, 190, 170, StudyH, [&](int x, int y) {
        const float fx = F(x), fy = F(y);
        // The upper edge of the back is a parabola: row 196 at x = 80, dropping to 210 at the
        // sides, 62 pixels away.
        const bool back = fy > 196.0f + 14.0f * std::pow((fx - 80.0f) / 62.0f, 2.0f) && fx > 18.0f && fx < 142.0f && fy < 270.0f;
        const bool armL = fx > 6.0f && fx < 38.0f && fy > 236.0f && fy < 304.0f;
        const bool armR = fx > 122.0f && fx < 154.0f && fy > 236.0f && fy < 304.0f;
        const bool seat = fx > 30.0f && fx < 130.0f && fy >= 262.0f && fy < 300.0f;
        const bool leg = fy >= 300.0f && fy < 316.0f && ((fx > 14.0f && fx < 22.0f) || (fx > 138.0f && fx < 146.0f));
        if (leg)
            return Solid(Rgb(0x2a1a10));
        if (!(back || armL || armR || seat))
            return TPaint{};
        TRgb c = leather;
        // Arms are tested before the seat, and the seat before the back, so where the shapes
        // overlap the part nearer to the viewer gives the colour.
        if (armL || armR) {
            const float cx = armL ? 22.0f : 138.0f;
            // Brightest along the middle of the arm (1.1) and down to 0.75 at its edges, 16 pixels
            // away, which rounds it.
            c = Scale(leather, 0.75f + 0.35f * (1.0f - std::abs(fx - cx) / 16.0f));
            if (fy < 246.0f) c = Scale(c, 1.15f);
        } else if (seat) {
            c = Scale(leather, 0.9f + 0.2f * (fy - 262.0f) / 38.0f);
            if (fy < 266.0f) c = Scale(leather, 0.6f);
        } else {
            // Buttoned back: a diamond pattern of buttons.
            const float u = (fx - 80.0f) / 16.0f, v = (fy - 204.0f) / 14.0f;
            const float du = u - std::round(u), dv = v - std::round(v);
            // Buttons sit where the rounded column and row add up to an even number, every second
            // lattice point, which gives the diamond pattern. Comparing with 0 instead of 1
            // matters, since the remainder of a negative sum is -1.
            const bool odd = (static_cast<int>(std::round(u)) + static_cast<int>(std::round(v))) % 2 != 0;
            const float dist = Length(du, dv);
            // The leather darkens towards every lattice point, with or without a button, and so
            // looks pulled in there.
            c = Scale(leather, 0.7f + 0.5f * dist);
            if (!odd && dist < 0.13f) c = Rgb(0x18281e);
        }
        return Solid(Scale(c, 0.9f + 0.15f * Noise(fx / 4.0f, fy / 4.0f, 0, 0, 61u)));
    });

    // A potted plant at the front right.
    C.Paint(386, 170, StudyW, StudyH, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        // Terracotta pot with a rim.
        if (fy >= 272.0f && fy < 318.0f) {
            // Half the pot's width shrinks from 30 at the top to about 21 at the bottom; the first
            // 8 rows add 3 pixels for the rim. The pot returns before the leaves are tried, so it
            // hides their lower ends.
            const float half = 30.0f - (fy - 272.0f) * 0.2f;
            if (std::abs(fx - 432.0f) < half + (fy < 280.0f ? 3.0f : 0.0f)) {
                const float round = 1.0f - std::abs(fx - 432.0f) / (half + 3.0f);
                TRgb c = Scale(Rgb(0xb45a32), 0.6f + 0.5f * round);
                if (fy < 280.0f) c = Scale(c, 1.1f);
                if (fy == 279.0f) c = Rgb(0x5a2a14);
                return Solid(c);
            }
        }
        // Leaves: long ellipses fanning out from the pot.
        for (int i = 0; i < 11; ++i) {
            // Leaf 5 points roughly straight up and the others fan out by 0.2 radians each, about
            // one radian to either side. Angle, length and colour depend on the leaf number alone,
            // so each pixel sees the same leaves.
            const float angle = -Pi / 2.0f + (F(i) - 5.0f) * 0.2f + 0.1f * Rand01(i, 1, 71u);
            const float len = 40.0f + 26.0f * Rand01(i, 2, 71u);
            const float cx = 432.0f + std::cos(angle) * len * 0.9f, cy = 274.0f + std::sin(angle) * len * 0.9f;
            // The first leaf that contains the pixel decides, so leaves with lower numbers lie in
            // front.
            if (InRotatedEllipse(fx, fy, cx, cy, len, 7.0f, angle)) {
                const float dx = fx - cx, dy = fy - cy;
                // The distance from the leaf's long axis, computed as in InRotatedEllipse. Within
                // 0.8 pixels it draws the dark midrib, and its sign makes one half of the leaf
                // lighter than the other.
                const float v = -dx * std::sin(angle) + dy * std::cos(angle);
                TRgb c = Mix(Rgb(0x2e6a2a), Rgb(0x6aa040), Rand01(i, 3, 71u));
                c = Scale(c, std::abs(v) < 0.8f ? 0.6f : 0.75f + 0.3f * (v / 7.0f));
                return Solid(c);
            }
        }
        return TPaint{};
    });
}

// Paints how much to subtract, so a brighter pixel here means a darker one on screen; MakeStudy
// adds the layer with blend type 2.
void PaintStudyShadows(TCanvas& C)
{
    const TRgb shade = Rgb(0x605848);
    C.Paint(0, 0, StudyW, StudyH, [&](int x, int y) {
        const float fx = F(x), fy = F(y);
        // k takes the strongest of the shadows, not their sum, so overlapping ones do not add up
        // to a dark patch. Outside its ellipse a term is negative and loses to the 0 set here.
        float k = 0.0f;
        // Under the armchair, the plant, the table and the bookshelf.
        k = std::max(k, 0.9f * (1.0f - Length((fx - 80.0f) / 96.0f, (fy - 312.0f) / 22.0f)));
        k = std::max(k, 0.9f * (1.0f - Length((fx - 434.0f) / 46.0f, (fy - 316.0f) / 10.0f)));
        k = std::max(k, 0.8f * (1.0f - Length((fx - 266.0f) / 52.0f, (fy - 236.0f) / 8.0f)));
        if (fx > 318.0f && fx < 456.0f && fy >= 212.0f)
            k = std::max(k, 0.8f * (1.0f - (fy - 212.0f) / 12.0f));
        // Under the window sill, and the ceiling's corners.
        if (fx > WinX0 - 8 && fx < WinX1 + 8 && fy >= WinY1 + 7)
            k = std::max(k, 0.6f * (1.0f - (fy - WinY1 - 7.0f) / 8.0f));
        k = std::max(k, 0.5f * (1.0f - fy / 30.0f));
        // Amount drops the faint rims: the strongest channel of shade is 96, so values of k below
        // 0.0625 leave the pixel uncovered.
        return Amount(Scale(shade, Clamp01(k)));
    });
}

// Evening sun through the window onto the floor: the window's shape stretched towards the viewer.
void PaintStudySunlight(TCanvas& C)
{
    C.Paint(60, 212, 340, 304, [](int x, int y) {
        // t runs down the patch, from 0 at row 212 to 1 at row 302.
        const float t = (F(y) - 212.0f) / 90.0f;
        if (t < 0.0f || t > 1.0f)
            return TPaint{};
        // The patch slants to the right and widens from 106 pixels at the wall to 150 at its near
        // end.
        const float left = 76.0f + 96.0f * t, right = 182.0f + 140.0f * t;
        const float s = (F(x) - left) / (right - left);
        // s and t are the position within the window's shape, so the strips around 0.5 are the
        // shadows of its mullions. Rows outside 0 .. 1 have already been rejected.
        if (s < 0.0f || s > 1.0f || std::abs(s - 0.5f) < 0.025f || std::abs(t - 0.5f) < 0.035f)
            return TPaint{};
        // The light rises from the nearest border and reaches full strength an eighth of the way
        // in.
        const float edge = Clamp01(std::min({s, 1.0f - s, t, 1.0f - t}) * 8.0f);
        return Solid(Mix(Rgb(0xa87a4a), Rgb(0xffe4b0), edge * (1.0f - 0.4f * t)));
    });
}

// One frame of the lamp's flicker: warm light around the shade.
void PaintStudyLamp(TCanvas& C, float Intensity, float Radius)
{
    // The factor 0.8 on the vertical distance stretches the glow to 1.25 times Radius downwards,
    // which is why the painted area ends at 1.3 times Radius there.
    C.Paint(static_cast<int>(LampX - Radius), static_cast<int>(LampY - Radius), static_cast<int>(LampX + Radius) + 1,
            static_cast<int>(LampY + Radius * 1.3f) + 1, [&](int x, int y) {
                const float d = Length(F(x) - LampX, (F(y) - LampY) * 0.8f) / Radius;
                // Squaring makes the light fall off softly: halfway out, a quarter of Intensity is
                // left. Beyond Radius the clamp gives 0 and Amount leaves the pixel uncovered.
                float g = Intensity * std::pow(Clamp01(1.0f - d), 2.0f);
                if (InPolygon({{246.0f, 104.0f}, {282.0f, 104.0f}, {294.0f, 144.0f}, {234.0f, 144.0f}}, F(x) + 0.5f, F(y) + 0.5f))
                    g += 0.25f * Intensity;
                return Amount(Scale(Rgb(0xd09040), g));
            });
}

// One frame of the sheer curtain over the left half of the window, moved by a draught.
void PaintStudySheer(TCanvas& C, float Sway)
{
    C.Paint(WinX0 + 6, WinY0 + 6, WinX1 - 6, WinY1 - 6, [&](int x, int y) {
        // The free edge hangs around x = 112. The Sway term grows with the distance from the top,
        // so the curtain swings out further at the bottom than at the rod.
        const float edge = 112.0f + Sway * (F(y) - WinY0) / 100.0f + 4.0f * std::sin(F(y) / 14.0f + Sway);
        if (F(x) > edge)
            return TPaint{};
        // Lace: a lattice of small holes.
        const bool hole = (x + y) % 6 == 0 && (x - y + 600) % 6 == 0;
        const float fold = 0.85f + 0.15f * std::sin(F(x) / 5.0f + Sway * 0.3f);
        // Holes fall on (0, 0) and (3, 3) of each 6 x 6 cell. The 600 in their test keeps the
        // difference x - y from going negative and, being a multiple of 6, does not move the
        // lattice.
        return Solid(Scale(Rgb(0xf4f0e8), fold), !hole);
    });
}

// Paints every canvas first, then makes a palette and adds the tiles layer by layer. A palette is
// built from the same canvases that use it, so their colours are all found in it without a nearest
// match.
std::vector<TDemoFile> MakeStudy()
{
    TFieldBuilder field("demo1_study", StudyW, StudyH, 24);
    TCanvas room(StudyW, StudyH), front(StudyW, StudyH), shadows(StudyW, StudyH), sun(StudyW, StudyH);
    PaintStudyWall(room);
    PaintStudyFloor(room);
    PaintStudyFurniture(room);
    PaintStudyFront(front);
    PaintStudyShadows(shadows);
    PaintStudySunlight(sun);
    // Each vector is filled with copies of one blank canvas, one per animation frame.
    std::vector<TCanvas> lamp(4, TCanvas(StudyW, StudyH)), sheer(3, TCanvas(StudyW, StudyH));
    // Intensity and radius of the lamp in each of its four frames; both change together, so the
    // glow shrinks as it dims.
    const float flicker[4][2] = {{1.0f, 92.0f}, {0.72f, 84.0f}, {0.9f, 90.0f}, {0.55f, 78.0f}};
    for (std::size_t f = 0; f < lamp.size(); ++f)
        PaintStudyLamp(lamp[f], flicker[f][0], flicker[f][1]);
    // The sway of the three frames is -4, 2 and 8.
    for (std::size_t f = 0; f < sheer.size(); ++f)
        PaintStudySheer(sheer[f], 6.0f * F(static_cast<int>(f)) - 4.0f);

    // AddPalette runs as an argument and so finishes before AddTiles starts. With the largest Z of
    // this field, the room lies behind all its other layers.
    field.AddTiles(room, field.AddPalette({&room}, false), {.Z = 3000});
    field.AddTiles(shadows, field.AddPalette({&shadows}, true), {.Z = 2900, .BlendType = 2, .FourBit = true});
    field.AddTiles(sun, field.AddPalette({&sun}, true), {.Z = 2800, .BlendType = 0, .FourBit = true});
    // All frames share one palette, so a colour common to them keeps the same entry and the
    // curtain does not change its tint from frame to frame.
    const int sheerPalette = field.AddPalette({&sheer[0], &sheer[1], &sheer[2]}, true);
    // AnimId tells which animation the tiles belong to and AnimState which frame, so the same
    // place gets tiles from several frames. The lamp below uses another AnimId and runs on its
    // own.
    for (std::size_t f = 0; f < sheer.size(); ++f)
        field.AddTiles(sheer[f], sheerPalette, {.Z = 2950, .BlendType = 0, .FourBit = true, .AnimId = 1, .AnimState = static_cast<std::uint8_t>(f)});
    const int lampPalette = field.AddPalette({&lamp[0], &lamp[1], &lamp[2], &lamp[3]}, true);
    for (std::size_t f = 0; f < lamp.size(); ++f)
        field.AddTiles(lamp[f], lampPalette, {.Z = 2000, .BlendType = 1, .FourBit = true, .AnimId = 0, .AnimState = static_cast<std::uint8_t>(f)});
    // A Z of 300 puts the armchair and the plant in front of the lamp's light at 2000.
    field.AddTiles(front, field.AddPalette({&front}, false), {.Z = 300});

    return {{"demo1_study.map", field.MapBytes()}, {"demo1_study.mim", Wrapped(field.MimBytes())}};
}

// ---------------------------------------------------------------------------------------------
// demo2_harbour: a harbour at night, seen from the quay.

constexpr int HarbourW = 512, HarbourH = 352;
constexpr int Horizon = 200;                      // the far shore meets the sea
constexpr int QuayY = 310;                        // the quay's edge
constexpr float MoonX = 392.0f, MoonY = 64.0f;

// The sea in frame Phase (0 .. 1): swell in perspective, repeating every 64 pixels across so
// that the tiles repeat.
TRgb HarbourSea(int X, int Y, float Phase)
{
    // Large near the horizon (50 in its first row) and about 2.6 at the quay, so the waves crowd
    // together in the distance. The 6 keeps the divisor above zero in the row of the horizon
    // itself.
    const float depth = 300.0f / (F(Y) - F(Horizon) + 6.0f);
    // The two waves repeat every 64 and 32 pixels and move in opposite directions. Over Phase 0 ..
    // 1 they pass through one and two whole cycles, so the last frame leads back into the first
    // without a jump.
    const float a = 2.0f * Pi * (F(X) / 64.0f + Phase);
    const float b = 2.0f * Pi * (F(X) / 32.0f - 2.0f * Phase) + depth * 9.0f;
    const float swell = 0.5f + 0.25f * std::sin(a + depth * 14.0f) + 0.25f * std::sin(b);
    TRgb c = Mix(Rgb(0x1c2e52), Rgb(0x081226), Clamp01((F(Y) - Horizon) / 140.0f));
    // Crests above 0.78 are lightened and troughs below 0.25 darkened; the values between keep the
    // plain gradient.
    if (swell > 0.78f) c = Mix(c, Rgb(0x4a6a9a), (swell - 0.78f) * 3.0f);
    if (swell < 0.25f) c = Scale(c, 0.75f);
    return c;
}

// Each step overwrites or tints the colour c left by the one before: sky, stars, clouds, moon,
// hills, town, lighthouse. That order decides what hides what, so a star behind a hill disappears.
void PaintHarbourFar(TCanvas& C)
{
    C.Paint(0, 0, HarbourW, Horizon, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        TRgb c = Mix(Rgb(0x080c24), Rgb(0x3a3a6c), std::pow(fy / Horizon, 1.6f));
        // Stars, fainter towards the horizon.
        const float star = Rand01(x, y, 81u);
        // The few values above 0.9975 become stars, and the factor 400 stretches the rest of the
        // range to 0 .. 1 for their brightness. Stopping at row 160 keeps the fade towards the
        // horizon positive.
        if (star > 0.9975f && y < 160)
            c = Mix(c, Rgb(0xe8ecff), (star - 0.9975f) * 400.0f * (1.0f - fy / 180.0f));
        // Thin clouds lit at their edges by the moon.
        const float cloud = Fbm(fx / 40.0f, fy / 9.0f, 0, 0, 83u);
        if (fy > 30.0f && fy < 120.0f && cloud > 0.61f)
            c = Mix(c, Mix(Rgb(0x5a5a84), Rgb(0x1e2244), SmoothStep(0.61f, 0.7f, cloud)), 0.8f);
        // The moon with a halo.
        const float d = Length(fx - MoonX, fy - MoonY);
        // The halo is added to whatever is there, clouds included; the disc then replaces the
        // colour within 16 pixels.
        c = Add(c, Scale(Rgb(0x8a8a70), std::exp(-d / 22.0f)));
        if (d < 16.0f) {
            const float crater = Fbm((fx - MoonX) / 5.0f, (fy - MoonY) / 5.0f, 0, 0, 85u);
            c = Scale(Rgb(0xf4ecc8), 0.82f + 0.2f * crater);
        }
        // The far shore: hills with a town on them, and a lighthouse on the point.
        const float hill = 172.0f + 12.0f * Noise(fx / 70.0f, 0.5f, 0, 0, 86u) + 4.0f * Noise(fx / 12.0f, 0.5f, 0, 0, 87u) -
                           14.0f * SmoothStep(200.0f, 420.0f, fx) * SmoothStep(520.0f, 360.0f, fx);
        if (fy > hill)
            c = Mix(Rgb(0x1a1e36), Rgb(0x101426), (fy - hill) / 30.0f);
        if (fx > 220.0f && fx < 470.0f) {
            // Houses are 14 pixels wide. Hashing the block number gives all columns of a house the
            // same height above the hill, between 6 and 23 pixels.
            const int block = static_cast<int>(fx - 220.0f) / 14;
            const std::uint32_t h = Hash(block, 0, 88u);
            const float top = hill - 6.0f - F(static_cast<int>(h % 18));
            if (fy > top && fy < Horizon) {
                c = Rgb(0x222640);
                // Possible windows sit on a grid of 4 x 5 pixels, and a random value per pixel
                // decides which of them are lit.
                const bool window = (x % 4 == 1) && (y % 5 == 2) && Rand01(x, y, 89u) > 0.62f;
                if (window) c = Rgb(0xf0c060);
                if (fy < top + 1.0f) c = Rgb(0x3a3e5a);
            }
        }
        // The lighthouse: a striped tower with its lamp lit.
        const float half = 8.0f - (fy - 110.0f) * 0.025f;
        // Stripes are 14 rows high, and the odd ones are red. The brightest column is x = 56, left
        // of the tower's axis at 60, so the tower looks round and lit from one side.
        if (fy >= 116.0f && fy < 190.0f && std::abs(fx - 60.0f) < half) {
            const bool red = static_cast<int>((fy - 116.0f) / 14.0f) % 2 == 1;
            c = Scale(red ? Rgb(0x9a3030) : Rgb(0xd8d4cc), 0.35f + 0.3f * (1.0f - std::abs(fx - 56.0f) / half));
        }
        if (fy >= 104.0f && fy < 116.0f && std::abs(fx - 60.0f) < 6.0f)
            c = fy < 106.0f ? Rgb(0x2a2a2a) : Rgb(0xfff0a0);
        // The roof is a small triangle whose half width grows by one pixel per row.
        if (fy >= 96.0f && fy < 104.0f && std::abs(fx - 60.0f) < (fy - 96.0f) + 1.0f)
            c = Rgb(0x3a2a2a);
        return Solid(c);
    });
    // A still sea, equal to the first water frame, lies under the animated water, which
    // MakeHarbour adds at a smaller Z.
    C.Paint(0, Horizon, HarbourW, HarbourH, [](int x, int y) { return Solid(HarbourSea(x, y, 0.0f)); });
}

void PaintHarbourNear(TCanvas& C)
{
    // The quay in the foreground: paving stones in courses.
    C.Paint(0, QuayY, HarbourW, HarbourH, [](int x, int y) {
        // Courses are 14 rows high with stones 48 pixels long. Odd courses are shifted by half a
        // stone, and the same shift must go into bx and ix so that the joints stay at the edges of
        // the tinted stones.
        const int course = (y - QuayY) / 14;
        const int bx = (x + (course % 2) * 24) / 48;
        const int ix = (x + (course % 2) * 24) % 48, iy = (y - QuayY) % 14;
        TRgb c = Scale(Rgb(0x5a5a62), 0.8f + 0.25f * Rand01(bx, course, 91u));
        c = Scale(c, 0.85f + 0.2f * Noise(F(x) / 3.0f, F(y) / 3.0f, 0, 0, 92u));
        if (ix == 0 || iy == 0) c = Rgb(0x2a2a30);
        // Comes after the joints and paints over them, so the front edge shows as one unbroken
        // band.
        if (y < QuayY + 4) c = y == QuayY ? Rgb(0x8a8a90) : Rgb(0x6e6e76); // the edge stones
        return Solid(c);
    });
    // The pier: planks in perspective, on posts.
    C.Paint(280, 228, 420, QuayY, [](int x, int y) {
        // t goes from 0 at the far end of the pier to about 1 at the quay. PaintHarbourShadows
        // repeats this formula to keep the pier's shade next to it.
        const float t = (F(y) - 228.0f) / F(QuayY - 228);
        // Both edges move outwards by 40 pixels, so the pier grows from 32 pixels wide to 112.
        const float left = 334.0f - 40.0f * t, right = 366.0f + 40.0f * t;
        const float fx = F(x);
        // Posts follow the two edges and thicken towards the viewer; they show for 10 rows out of
        // every 22.
        const bool post = (std::abs(fx - left - 2.0f) < 2.0f + 2.0f * t || std::abs(fx - right + 2.0f) < 2.0f + 2.0f * t) &&
                          std::fmod(F(y) - 228.0f, 22.0f) < 10.0f;
        if (fx < left || fx >= right)
            return TPaint{};
        // Falls from about 6.4 at the far end to 3.1 at the quay. Planks are cut at equal steps of
        // depth and therefore grow taller in the picture as they come nearer.
        const float depth = 500.0f / (F(y) - 150.0f);
        const int plank = static_cast<int>(depth * 2.0f);
        TRgb c = Wood(Rgb(0x7a5a3a), fx, depth * 12.0f, static_cast<std::uint32_t>(plank));
        if (std::fmod(depth * 2.0f, 1.0f) < 0.12f) c = Rgb(0x2a1c12);
        if (post) c = Rgb(0x3a2a1c);
        return Solid(Scale(c, 0.55f + 0.35f * t));
    });
    // A fishing boat at anchor.
    const std::vector<TPoint> hull{{104.0f, 262.0f}, {258.0f, 262.0f}, {240.0f, 294.0f}, {126.0f, 294.0f}};
    C.Paint(100, 160, 262, 298, [&](int x, int y) {
        const float fx = F(x), fy = F(y);
        // The parts are tested in turn, and the first hit returns: hull, cabin, mast, yard,
        // lantern. The mast therefore passes in front of the lantern.
        if (InPolygon(hull, fx + 0.5f, fy + 0.5f)) {
            TRgb c = Scale(Rgb(0x7a2c24), 0.6f + 0.4f * (294.0f - fy) / 32.0f);
            if (fy >= 266.0f && fy < 270.0f) c = Rgb(0xc8c0b0);
            if (fy < 264.0f) c = Rgb(0x4a2a1a);
            return Solid(c);
        }
        if (fx >= 148.0f && fx < 200.0f && fy >= 236.0f && fy < 262.0f) {
            TRgb c = Wood(Rgb(0xa08060), fx, fy, 95u);
            if (fy < 240.0f) c = Rgb(0x5a3a2a);
            // Windows are 8 pixels wide, one every 14 pixels, within the middle part of the cabin.
            const bool window = fy >= 244.0f && fy < 252.0f && static_cast<int>(fx - 154.0f) % 14 < 8 && fx > 154.0f && fx < 194.0f;
            if (window) c = Rgb(0xf0c870);
            return Solid(c);
        }
        if (std::abs(fx - 212.0f) < 1.5f && fy >= 170.0f && fy < 262.0f)
            return Solid(Rgb(0x4a3424));
        if (std::abs(fy - 200.0f) < 1.0f && fx > 190.0f && fx < 236.0f)
            return Solid(Rgb(0x3a2a1c));
        // The lantern's middle is (212, 190). MakeHarbour places its glow at the same point, so
        // the two must move together.
        if (fx >= 206.0f && fx < 218.0f && fy >= 184.0f && fy < 196.0f)
            return Solid(fy < 186.0f || fx < 208.0f || fx > 215.0f ? Rgb(0x2a2a2a) : Rgb(0xffe090));
        return TPaint{};
    });
    // The lamp post on the quay.
    C.Paint(448, 200, 474, 330, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        // The lamp head is centred on (461, 224), which is also where MakeHarbour puts the lamp's
        // glow.
        if (fy >= 214.0f && fy < 234.0f && std::abs(fx - 461.0f) < 8.0f) {
            if (fy < 217.0f || fy > 231.0f || std::abs(fx - 461.0f) > 6.0f) return Solid(Rgb(0x1e1e22));
            return Solid(Rgb(0xfff0b8));
        }
        if (fy >= 208.0f && fy < 214.0f && std::abs(fx - 461.0f) < 10.0f - (fy - 208.0f) * 0.5f + 1.0f)
            return Solid(Rgb(0x26262c));
        if (fy >= 234.0f && fy < 326.0f && std::abs(fx - 461.0f) < (fy > 318.0f ? 5.0f : 2.0f))
            return Solid(Scale(Rgb(0x3a3a44), fx < 461.0f ? 1.2f : 0.8f));
        return TPaint{};
    });
}

void PaintHarbourCrates(TCanvas& C)
{
    // Paints one square crate with its top left corner at (X0, Y0). Calls made later lie on top of
    // earlier ones.
    const auto crate = [&](int X0, int Y0, int Size) {
        C.Paint(X0, Y0, X0 + Size, Y0 + Size, [&](int x, int y) {
            const int ix = x - X0, iy = y - Y0;
            // A crate is made of boards 8 pixels high. The seed joins the board's number with X0,
            // so boards differ within a crate as well as between crates.
            TRgb c = Wood(Rgb(0x9a7446), F(x), F(iy % 8), static_cast<std::uint32_t>(iy / 8 + X0));
            if (iy % 8 == 0) c = Rgb(0x4a3420);
            // A border 3 pixels wide and one diagonal brace from the top left to the bottom right
            // get darker wood with the grain turned.
            if (ix < 3 || iy < 3 || ix >= Size - 3 || iy >= Size - 3 || std::abs(ix - iy) < 2)
                c = Wood(Rgb(0x6a4c2c), F(iy), F(ix), 97u);
            return Solid(Scale(c, 0.75f + 0.25f * F(Size - ix) / F(Size)));
        });
    };
    crate(14, 306, 46);
    crate(58, 318, 34);
    // 268 + 38 = 306, the top of the first crate, so this one stands on it.
    crate(22, 268, 38);
    // A barrel.
    C.Paint(96, 304, 132, HarbourH, [](int x, int y) {
        // u is -1 and 1 at the sides of the barrel. Columns beyond are rejected first, because the
        // square root of 1 - u * u below needs |u| of at most 1.
        const float u = (F(x) - 114.0f) / 17.0f;
        if (std::abs(u) > 1.0f)
            return TPaint{};
        TRgb c = Scale(Rgb(0x8a5a34), 0.5f + 0.5f * std::sqrt(1.0f - u * u));
        // Iron hoops, 3 rows out of every 16, shaded with the same curve as the wood so that they
        // follow its roundness.
        if ((y - 304) % 16 < 3) c = Scale(Rgb(0x505058), 0.6f + 0.6f * std::sqrt(1.0f - u * u));
        return Solid(c);
    });
    // A bollard with a mooring rope.
    C.Paint(262, 314, 300, HarbourH, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        if (std::abs(fx - 280.0f) < 9.0f && fy < 342.0f)
            return Solid(Scale(Rgb(0x2e3034), fy < 320.0f ? 1.4f : 1.0f + 0.04f * (fx - 280.0f)));
        if (std::abs(fy - 330.0f - 0.3f * (fx - 262.0f)) < 2.0f)
            return Solid(Rgb(0xb09a6a));
        return TPaint{};
    });
}

// Goes 4 rows beyond the edge of the quay; the quay lies in front and hides them, so no gap can
// open between the two.
void PaintHarbourWater(TCanvas& C, float Phase)
{
    C.Paint(0, Horizon, HarbourW, QuayY + 4, [&](int x, int y) { return Solid(HarbourSea(x, y, Phase)); });
}

void PaintHarbourGlitter(TCanvas& C, int Frame)
{
    C.Paint(352, Horizon + 2, 432, QuayY, [&](int x, int y) {
        // The track of light widens towards the viewer, from 12.5 pixels at its first row to about
        // 39 at the quay.
        const float spread = 12.0f + 0.25f * F(y - Horizon);
        const float k = std::exp(-std::pow((F(x) - MoonX) / spread, 2.0f));
        // Each frame reads the noise 2.3 cells further on, so the sparkles jump about from frame
        // to frame instead of drifting.
        const float sparkle = Noise(F(x) / 3.0f, F(y) / 1.5f + F(Frame) * 2.3f, 0, 0, 101u);
        // Noise of 0.62 or less gives 0, which Amount leaves uncovered; what remains are separate
        // glints.
        return Amount(Scale(Rgb(0xd8d8b0), sparkle > 0.62f ? k * (sparkle - 0.5f) * 2.0f : 0.0f));
    });
}

void PaintHarbourMist(TCanvas& C)
{
    C.Paint(0, 168, HarbourW, 216, [](int x, int y) {
        const float band = std::exp(-std::pow((F(y) - 194.0f) / 14.0f, 2.0f));
        const float wisp = Fbm(F(x) / 30.0f, F(y) / 6.0f, 0, 0, 103u);
        // The mist has no soft edges of its own: a pixel is covered or not, depending on wisp
        // times band. The faint look comes from the averaging blend with which MakeHarbour adds
        // the layer.
        return Solid(Mix(Rgb(0x4a5274), Rgb(0x9aa4c4), band), wisp * band > 0.38f);
    });
}

void PaintHarbourLight(TCanvas& C, float Cx, float Cy, float Radius, TRgb Colour)
{
    // The box just encloses a circle of the given Radius, outside which the clamp gives 0. With
    // the power of 2.2, about 22 percent of the colour is left halfway out.
    C.Paint(static_cast<int>(Cx - Radius), static_cast<int>(Cy - Radius), static_cast<int>(Cx + Radius) + 1,
            static_cast<int>(Cy + Radius) + 1, [&](int x, int y) {
                const float d = Length(F(x) - Cx, F(y) - Cy) / Radius;
                return Amount(Scale(Colour, std::pow(Clamp01(1.0f - d), 2.2f)));
            });
}

void PaintHarbourShadows(TCanvas& C)
{
    C.Paint(0, 230, HarbourW, HarbourH, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        float k = 0.0f;
        // Under the crates, the barrel and the bollard, cast away from the lamp.
        k = std::max(k, 0.8f * (1.0f - Length((fx - 60.0f) / 70.0f, (fy - 350.0f) / 10.0f)));
        k = std::max(k, 0.7f * (1.0f - Length((fx - 124.0f) / 24.0f, (fy - 350.0f) / 6.0f)));
        k = std::max(k, 0.7f * (1.0f - Length((fx - 270.0f) / 20.0f, (fy - 342.0f) / 5.0f)));
        // The boat's shade on the water, and the pier's.
        k = std::max(k, 0.6f * (1.0f - Length((fx - 182.0f) / 84.0f, (fy - 296.0f) / 8.0f)));
        if (fy > 236.0f && fy < QuayY) {
            const float t = (fy - 228.0f) / F(QuayY - 228);
            // At any t the left limit equals the pier's right edge, 366 + 40 t, so the shade
            // starts where the planks end. Its width grows from 10 to 18 pixels.
            if (fx >= 406.0f + 40.0f * (t - 1.0f) && fx < 416.0f + 40.0f * (t - 1.0f) + 8.0f * t)
                k = std::max(k, 0.5f);
        }
        return Amount(Scale(Rgb(0x505060), Clamp01(k)));
    });
}

std::vector<TDemoFile> MakeHarbour()
{
    // A layout of 16 palettes leaves 8 for tiles, and the layers below use all 8. One more call of
    // AddPalette would throw, so a new layer has to share an existing palette.
    TFieldBuilder field("demo2_harbour", HarbourW, HarbourH, 16);
    TCanvas far(HarbourW, HarbourH), near(HarbourW, HarbourH), crates(HarbourW, HarbourH), mist(HarbourW, HarbourH),
        shadows(HarbourW, HarbourH), moonlight(HarbourW, HarbourH), lantern(HarbourW, HarbourH), lamp(HarbourW, HarbourH);
    PaintHarbourFar(far);
    PaintHarbourNear(near);
    PaintHarbourCrates(crates);
    PaintHarbourMist(mist);
    PaintHarbourShadows(shadows);
    moonlight.Paint(364, Horizon, 420, QuayY, [](int x, int y) {
        // The streak widens with the distance from the horizon, and the sine in y cuts it into
        // bands a little under 5 rows apart.
        const float k = std::exp(-std::pow((F(x) - MoonX) / (6.0f + 0.2f * F(y - Horizon)), 2.0f));
        return Amount(Scale(Rgb(0x3a3a30), k * (0.6f + 0.4f * std::sin(F(y) * 1.3f))));
    });
    PaintHarbourLight(lantern, 212.0f, 190.0f, 40.0f, Rgb(0xc08a40));
    PaintHarbourLight(lamp, 461.0f, 224.0f, 70.0f, Rgb(0xb8904c));
    std::vector<TCanvas> water(4, TCanvas(HarbourW, HarbourH)), glitter(4, TCanvas(HarbourW, HarbourH));
    // The frames show the phases 0, 0.25, 0.5 and 0.75. Phase 1 would equal phase 0 and is left
    // out, as it would show the same picture twice in a row.
    for (int f = 0; f < 4; ++f) {
        PaintHarbourWater(water[static_cast<std::size_t>(f)], F(f) / 4.0f);
        PaintHarbourGlitter(glitter[static_cast<std::size_t>(f)], f);
    }

    field.AddTiles(far, field.AddPalette({&far}, false), {.Z = 3000});
    field.AddTiles(mist, field.AddPalette({&mist}, true), {.Z = 2600, .BlendType = 0, .FourBit = true});
    // Made before the loop from all four frames, so that each frame's colours are in the palette
    // when its tiles are added.
    const int waterPalette = field.AddPalette({&water[0], &water[1], &water[2], &water[3]}, true);
    const int glitterPalette = field.AddPalette({&glitter[0], &glitter[1], &glitter[2], &glitter[3]}, true);
    for (std::size_t f = 0; f < 4; ++f) {
        const auto state = static_cast<std::uint8_t>(f);
        field.AddTiles(water[f], waterPalette, {.Z = 2500, .FourBit = true, .AnimId = 0, .AnimState = state});
        field.AddTiles(glitter[f], glitterPalette, {.Z = 2400, .BlendType = 1, .FourBit = true, .AnimId = 1, .AnimState = state});
    }
    // One palette serves three lights that are added at different depths and with different blend
    // types, which AddTiles takes per layer. The 15 colours are chosen from the pixels of all
    // three together.
    const int lightPalette = field.AddPalette({&moonlight, &lantern, &lamp}, true);
    field.AddTiles(moonlight, lightPalette, {.Z = 2300, .BlendType = 3, .FourBit = true});
    field.AddTiles(near, field.AddPalette({&near}, false), {.Z = 1500});
    field.AddTiles(shadows, field.AddPalette({&shadows}, true), {.Z = 1400, .BlendType = 2, .FourBit = true});
    field.AddTiles(lantern, lightPalette, {.Z = 1200, .BlendType = 1, .FourBit = true});
    field.AddTiles(lamp, lightPalette, {.Z = 1200, .BlendType = 3, .FourBit = true});
    field.AddTiles(crates, field.AddPalette({&crates}, true), {.Z = 200, .FourBit = true});

    // Its scene lies in the archive's first three sections, as on the PlayStation.
    const std::vector<TDemoScene> scenes = MakeDemoSceneData();
    const auto scene = std::find_if(scenes.begin(), scenes.end(), [](const TDemoScene& s) { return s.Field == "demo2_harbour"; });
    // The three parts become sections 0, 1 and 2 of the archive, so their order here matters. The
    // tile list follows as section 3.
    return {{"demo2_harbour.dat", field.DatBytes({scene->Inf, scene->Camera, scene->Walkmesh})},
            {"demo2_harbour.mim", field.MimBytes()}};
}

// ---------------------------------------------------------------------------------------------
// demo3_plaza: a town square at sunset, larger than the view. Its textures repeat every 16, 32
// or 64 pixels, anchored to the background, so that the many tiles share few texture blocks.

constexpr int PlazaW = 1024, PlazaH = 768;
constexpr int Street = 560;                       // where the houses meet the square
constexpr float SunX = 760.0f, SunY = 300.0f;
constexpr float FountainX = 512.0f, FountainY = 676.0f;

// One house of the row. PaintPlazaHouses, PaintPlazaShadows and PaintPlazaWindowLight all read
// these values, so a changed house takes its shade and its lit windows along.
struct THouse {
    int X0, X1, Top;     // facade; multiples of 32 and 16
    // As 0 selects brick, pure black cannot be used as a plaster colour.
    std::uint32_t Wall;  // plaster colour, or 0 for brick
    std::uint32_t Roof;
};
// Neighbours share their edge, the X1 of one being the X0 of the next. The gap from 448 to 576
// belongs to the clock tower.
constexpr THouse Houses[] = {
    {0, 160, 368, 0, 0x8a3a2a},        {160, 288, 336, 0xd8c49a, 0x4a4e5e},
    {288, 448, 384, 0, 0x7a3424},      {576, 736, 352, 0xc89a6a, 0x8a3a2a},
    {736, 864, 320, 0xe0d8c4, 0x4a4e5e}, {864, 1024, 376, 0, 0x7a3424},
};
// Fills the gap between the houses exactly. The arches, the clock, the door and the spire are
// placed around x = 512, the middle of this range, with fixed numbers.
constexpr int TowerX0 = 448, TowerX1 = 576, TowerTop = 128;

// Depends on the row alone, so wherever no sun or cloud is added, the sky tiles within one row are
// identical and share a texture.
TRgb PlazaSky(int Y)
{
    const float t = F(Y) / 340.0f;
    TRgb c = Mix(Rgb(0x2a3a7a), Rgb(0x8a6a9a), SmoothStep(0.0f, 0.7f, t));
    return Mix(c, Rgb(0xf8a860), SmoothStep(0.55f, 1.0f, t));
}

// Bricks of 32 x 16 pixels with 2 pixels of mortar, odd rows shifted by half a brick. X = 40, Y =
// 20 lies in row 1: 40 + 16 = 56 gives column 1, with ix = 24 and iy = 4, so inside the brick.
TRgb Brick(int X, int Y)
{
    const int row = Y / 16;
    const int col = (X + (row % 2) * 16) / 32;
    const int ix = (X + (row % 2) * 16) % 32, iy = Y % 16;
    if (ix < 2 || iy < 2)
        return Rgb(0x8a7a6a);
    // The tint is taken modulo four bricks and four rows, so it comes back every 128 x 64 pixels.
    // A random value for each brick of the wall would give nearly every tile its own texture.
    TRgb c = Scale(Rgb(0x9a4a32), 0.8f + 0.3f * Rand01(col % 4, row % 4, 121u));
    return Scale(c, 0.9f + 0.12f * Noise(F(X) / 4.0f, F(Y) / 4.0f, 16, 16, 122u));
}

TRgb Plaster(TRgb Base, int X, int Y)
{
    // The noise is given a period of 8 cells of 8 pixels, so plaster of one colour repeats every
    // 64 pixels both ways.
    return Scale(Base, 0.88f + 0.14f * Fbm(F(X) / 8.0f, F(Y) / 8.0f, 8, 8, 123u));
}

TRgb Stone(int X, int Y)
{
    // Blocks of 64 x 32 pixels, odd rows shifted by half a block. With two tints each way the wall
    // repeats every 128 x 64 pixels, into which the period of the noise fits.
    const int row = Y / 32;
    const int ix = (X + (row % 2) * 32) % 64, iy = Y % 32;
    if (ix < 2 || iy < 2)
        return Rgb(0x5a5650);
    const int block = (X + (row % 2) * 32) / 64;
    TRgb c = Scale(Rgb(0xa49a88), 0.85f + 0.2f * Rand01(block % 2, row % 2, 124u));
    return Scale(c, 0.9f + 0.12f * Noise(F(X) / 4.0f, F(Y) / 4.0f, 16, 8, 125u));
}

TRgb RoofTiles(TRgb Base, int X, int Y)
{
    // A roof tile is 16 x 8 pixels and every second row is shifted by 8, so the pattern repeats
    // every 16 x 16 pixels, exactly one texture tile for each base colour.
    const int row = Y / 8;
    const int ix = (X + (row % 2) * 8) % 16, iy = Y % 8;
    const float curve = std::abs(F(ix) - 7.5f) / 8.0f;
    // Each roof tile darkens towards its lower end and its sides; the darkest row marks the
    // overlap with the next course.
    TRgb c = Scale(Base, 0.7f + 0.35f * (1.0f - F(iy) / 8.0f) - 0.25f * curve * curve);
    if (iy == 7) c = Scale(Base, 0.45f);
    return c;
}

// Stones are 16 pixels wide and 12 high. Shift, tint and grit all repeat within 64 x 48 pixels, so
// open pavement needs no more than 4 x 3 = 12 different tiles however large the square is. A
// change to any of these periods has to keep this common multiple small.
TRgb Cobbles(int X, int Y)
{
    // Rounded setts in staggered rows, lit from the upper right, with sand in the joints.
    const int row = Y / 12;
    const int shift = (row % 2) * 8;
    const int col = (X + shift) / 16;
    const float ix = F((X + shift) % 16) - 7.5f, iy = F(Y % 12) - 5.5f;
    // Scaled by the stone's half width and half height, so r = 1 is its rounded outline and what
    // lies beyond is sand.
    const float r = Length(ix / 7.5f, iy / 5.8f);
    const float grit = Noise(F(X) / 2.0f, F(Y) / 2.0f, 32, 24, 126u); // repeats every 64 x 48
    if (r > 1.0f)
        return Scale(Rgb(0x6a5c48), 0.8f + 0.3f * grit);
    TRgb c = Mix(Rgb(0x8a8070), Rgb(0xa89884), Rand01(col % 4, row % 4, 127u));
    // ix - iy is largest in the upper right corner, which sets the side the light comes from; the
    // r * r term darkens the stone towards its rim.
    return Scale(c, (1.05f + 0.12f * (ix - iy) / 7.5f - 0.25f * r * r) * (0.92f + 0.1f * grit));
}

// A window of 16 x 32 pixels, lit or dark, with shutters on plaster and a stone lintel on brick.
TRgb Window(int Ix, int Iy, bool Lit)
{
    // The lintel is tested first and spans all 16 columns; below it the frame leaves 12 columns
    // for the glass, with bars of 2 pixels across its middle.
    if (Iy < 3)
        return Rgb(0xb8ae98);
    if (Ix < 2 || Ix >= 14 || Iy >= 30)
        return Rgb(0x3a2c20);
    TRgb glass = Lit ? Mix(Rgb(0xffd890), Rgb(0xe89848), F(Iy) / 32.0f) : Mix(Rgb(0x4a5a7a), Rgb(0x1e2434), F(Iy) / 32.0f);
    if (Ix == 7 || Ix == 8 || Iy == 15 || Iy == 16)
        glass = Rgb(0x2e241a);
    return glass;
}

// The facade and the glow both ask this function, so they must pass the same numbers: the column
// is x / 48 counted from the left of the picture, the row counts from the top window of the house.
// Given the houses' positions, x / 48 does not change within a window: 176 .. 191 all give 3.
bool WindowLit(int Column, int Row) { return Hash(Column, Row, 127u) % 3 == 0; }

void PaintPlazaBackdrop(TCanvas& C)
{
    // Sky, a few clouds and the low sun.
    C.Paint(0, 0, PlazaW, 420, [](int x, int y) {
        TRgb c = PlazaSky(y);
        const float fx = F(x), fy = F(y);
        const float d = Length(fx - SunX, fy - SunY);
        // The halo ends at 150 pixels, and the smooth step brings it down to nothing before that,
        // so no edge shows and the sky outside keeps its repeating tiles.
        if (d < 150.0f)
            c = Add(c, Scale(Rgb(0xffb070), 0.7f * std::exp(-d / 40.0f) * SmoothStep(150.0f, 90.0f, d)));
        if (d < 22.0f)
            c = Rgb(0xffe8b0);
        for (const auto& cloud : {TPoint{180.0f, 110.0f}, TPoint{600.0f, 70.0f}}) {
            const float u = (fx - cloud.X) / 150.0f, v = (fy - cloud.Y) / 22.0f;
            // Starts at 1 in the middle of the cloud and falls outwards; the noise added to it
            // frays the outline where the test against 0.55 cuts it off.
            const float shape = 1.0f - Length(u, v) + 0.5f * Fbm(fx / 30.0f, fy / 10.0f, 0, 0, 131u);
            if (shape > 0.55f)
                c = Mix(Rgb(0xf0a8a0), Rgb(0x8a6a8a), Clamp01(v * 0.5f + 0.5f));
        }
        return Solid(c);
    });
    // Two ranges of mountains, the nearer one darker.
    C.Paint(0, 180, PlazaW, 480, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        // The height of the farther ridge, as a row number. Subtracting the bell curve moves it
        // upwards, which makes a peak near x = 300.
        const float far = 250.0f + 70.0f * Fbm(fx / 180.0f, 0.3f, 0, 0, 132u) - 40.0f * std::exp(-std::pow((fx - 300.0f) / 120.0f, 2.0f));
        const float near = 320.0f + 50.0f * Fbm(fx / 120.0f, 0.7f, 0, 0, 133u);
        // x is wrapped at 64 and the noise has a period of 4 cells of 16 pixels, so the haze
        // repeats every 64 pixels across without a seam.
        const float haze = Noise(F(x % 64) / 16.0f, F(y) / 16.0f, 4, 0, 134u);
        // Colours follow the height in the picture, not the ridge, so that the slopes repeat.
        if (fy >= near)
            return Solid(Scale(Mix(Rgb(0x4a4a6a), Rgb(0x2e3448), Clamp01((fy - 330.0f) / 120.0f)), 0.92f + 0.08f * haze));
        // Reached above the nearer ridge only, as that range has already returned. The first 3
        // rows below the farther ridge become the snow line.
        if (fy >= far) {
            TRgb c = Mix(Rgb(0x8a76a0), Rgb(0x6a6088), Clamp01((fy - 240.0f) / 120.0f));
            if (fy < far + 3.0f) c = Rgb(0xd8a0a0); // snow lit by the sunset
            return Solid(Scale(c, 0.94f + 0.06f * haze));
        }
        return TPaint{};
    });
}

void PaintPlazaHouses(TCanvas& C)
{
    for (const THouse& h : Houses) {
        // Facade with windows, a door on the ground floor.
        C.Paint(h.X0, h.Top, h.X1, Street, [&](int x, int y) {
            TRgb c = h.Wall == 0 ? Brick(x, y) : Plaster(Rgb(h.Wall), x, y);
            // Windows stand on a grid of 48 x 64 pixels whose first cell starts 16 pixels in and
            // 32 below the top of the facade; wx and wy are the position inside a cell.
            const int wx = (x - h.X0 - 16) % 48, wy = (y - h.Top - 32) % 64;
            const int column = (x - h.X0 - 16) / 48, row = (y - h.Top - 32) / 64;
            const bool groundFloor = y >= Street - 64;
            // The tests for the margins are needed as well as wx < 16 and wy < 32: left of or
            // above the grid the remainder is negative and would pass those two.
            if (x - h.X0 >= 16 && h.X1 - x > 16 && y - h.Top >= 32 && wx < 16 && wy < 32 && !groundFloor)
                c = Window(wx, wy, WindowLit(x / 48, row));
            else if (x - h.X0 >= 16 && h.X1 - x > 16 && y - h.Top >= 32 && (wx == 16 || wx == 17) && wy < 32 && !groundFloor && h.Wall != 0)
                c = Rgb(0x3a5a4a); // a shutter
            if (groundFloor) {
                // Centres a door 32 pixels wide. For a house 160 wide it starts at 80 - 16 = 64
                // pixels from the left edge.
                const int dx = (x - h.X0) - ((h.X1 - h.X0) / 2 - 16);
                if (dx >= 0 && dx < 32 && y >= Street - 48) {
                    c = Wood(Rgb(0x5a3420), F(y), F(x), 141u + static_cast<std::uint32_t>(h.X0));
                    if (dx < 2 || dx >= 30 || y < Street - 46) c = Rgb(0x2a1a10);
                    // The knob is one pixel wide and three high, around the row 24 above the
                    // street.
                    if (dx == 24 && (y - (Street - 24)) * (y - (Street - 24)) < 4) c = Rgb(0xd8b040);
                }
                if (y < Street - 60) c = Scale(c, 0.7f);
            }
            (void)column;
            // Darkens the outermost columns, so that two houses standing wall to wall remain
            // distinct.
            if (x == h.X0 || x == h.X1 - 1) c = Scale(c, 0.6f);
            return Solid(c);
        });
        // Roof: tiles on a hipped roof overhanging the facade.
        C.Paint(h.X0 - 8, h.Top - 48, h.X1 + 8, h.Top + 4, [&](int x, int y) {
            // t covers the 52 rows from the ridge to the eaves, the last 4 of which overlap the
            // facade and are painted as a dark edge.
            const float t = F(y - (h.Top - 48)) / 52.0f;
            // The slanted ends come from this inset, 30 pixels at the top and 0 at the eaves.
            const float inset = 30.0f * (1.0f - t);
            if (F(x) < F(h.X0 - 8) + inset || F(x) >= F(h.X1 + 8) - inset)
                return TPaint{};
            TRgb c = RoofTiles(Rgb(h.Roof), x, y);
            if (y >= h.Top) c = Rgb(0x2a2220);
            return Solid(c);
        });
        // A chimney.
        C.FillRect(h.X1 - 40, h.Top - 64, h.X1 - 28, h.Top - 36, Rgb(0x6a4a3a));
        C.FillRect(h.X1 - 42, h.Top - 68, h.X1 - 26, h.Top - 64, Rgb(0x4a3a30));
    }

    // The clock tower: stone, a belfry, the clock and a slate spire.
    C.Paint(TowerX0, TowerTop, TowerX1, Street, [](int x, int y) {
        TRgb c = Stone(x, y);
        const float fx = F(x), fy = F(y);
        // Belfry arches.
        for (const float ax : {480.0f, 544.0f}) {
            const float dx = std::abs(fx - ax);
            // An arch is a rectangle from row 164 down plus a half circle of radius 14 above it,
            // which tops out at row 150.
            if (dx < 14.0f && fy > 150.0f && fy < 206.0f && (fy > 164.0f || Length(dx, fy - 164.0f) < 14.0f))
                c = Rgb(0x1e1a18);
        }
        // The clock face with its hands at a quarter to seven.
        const float d = Length(fx - 512.0f, fy - 270.0f);
        if (d < 38.0f) {
            c = d > 34.0f ? Rgb(0x8a7a40) : Rgb(0xf0e8d4);
            const float a = std::atan2(fy - 270.0f, fx - 512.0f);
            // std::remainder gives the signed distance to the nearest multiple of 30 degrees, so a
            // single test draws all twelve hour marks, evenly on both sides of each angle.
            if (d > 27.0f && d < 32.0f && std::abs(std::remainder(a, Pi / 6.0f)) < 0.05f) c = Rgb(0x2a2620);
            // Splits the pixel's offset into a part along the hand and one across it. Angles grow
            // clockwise because y points down: Pi / 2 is at six o'clock and Pi at nine. The start
            // at -3 lets the hands cross the centre.
            const auto hand = [&](float Angle, float Len, float Width) {
                const float ux = std::cos(Angle), uy = std::sin(Angle);
                const float along = (fx - 512.0f) * ux + (fy - 270.0f) * uy;
                const float across = std::abs(-(fx - 512.0f) * uy + (fy - 270.0f) * ux);
                return along > -3.0f && along < Len && across < Width;
            };
            if (hand(Pi / 2.0f + 0.12f, 18.0f, 1.8f) || hand(Pi, 27.0f, 1.2f)) c = Rgb(0x1e1a16);
        }
        if (fy > 336.0f && fy < 340.0f) c = Rgb(0x7a7064);
        // The tower's door.
        if (std::abs(fx - 512.0f) < 24.0f && fy > Street - 72 && (fy > Street - 56 || Length(fx - 512.0f, fy - (Street - 56)) < 24.0f))
            c = Wood(Rgb(0x4a2c1a), fy, fx, 151u);
        if (x < TowerX0 + 2 || x >= TowerX1 - 2) c = Scale(c, 0.65f);
        return Solid(c);
    });
    C.Paint(TowerX0 - 8, 40, TowerX1 + 8, TowerTop, [](int x, int y) {
        // Grows from 0 at the tip to 72 at the foot, half the tower's 128 pixels plus an overhang
        // of 8, which matches the painted area.
        const float half = (F(y) - 40.0f) / 88.0f * 72.0f;
        if (std::abs(F(x) - 512.0f) > half)
            return TPaint{};
        return Solid(Scale(RoofTiles(Rgb(0x4a5064), x, y), F(x) < 512.0f ? 0.8f : 1.1f));
    });
    // The flagpole. PaintPlazaFlag starts at x = 513, the column next to it.
    C.FillRect(511, 8, 513, 40, Rgb(0x2a2a2a));
}

// Paints into the same canvas as the houses and has to run after them: the stall, the street lamps
// and their heads reach above the street line and stand in front of the facades.
void PaintPlazaSquare(TCanvas& C)
{
    C.Paint(0, Street, PlazaW, PlazaH, [](int x, int y) { return Solid(Cobbles(x, y)); });
    // A market stall in front of the pale house.
    C.Paint(752, 512, 848, 576, [](int x, int y) {
        if (y >= 540)
            return Solid(Wood(Rgb(0x8a6040), F(x), F(y), 161u));
        if ((x == 756 || x == 843) || x == 757 || x == 844)
            return Solid(Rgb(0x3a2a1c));
        return TPaint{};
    });
    C.Paint(756, 528, 844, 540, [](int x, int) {
        static constexpr std::uint32_t Fruit[] = {0xd84a2a, 0xe8b030, 0x6aa040, 0xe87a2a};
        // Four colours in strips of 8 pixels, so the display repeats every 32 pixels.
        return Solid(Rgb(Fruit[(x / 8) % 4]));
    });
    // The fountain: a round basin with a stone rim, and a bowl on a column.
    C.Paint(352, 620, 672, 740, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        // r = 1 is the outer edge of the elliptical basin; from 0.9 outwards it is the stone rim,
        // inside that the water.
        const float r = Length((fx - FountainX) / 150.0f, (fy - FountainY) / 44.0f);
        // The row of the basin's front edge in this column. The maximum with 0 keeps the square
        // root valid for columns beyond the basin's sides. From this edge the outer wall goes down
        // 22 more rows.
        const float front = FountainY + 44.0f * std::sqrt(std::max(0.0f, 1.0f - std::pow((fx - FountainX) / 150.0f, 2.0f)));
        if (r <= 1.0f) {
            if (r > 0.9f)
                return Solid(Scale(Rgb(0xc8bca8), 0.8f + 0.3f * (fy - FountainY + 44.0f) / 88.0f));
            const float ripple = Noise(fx / 8.0f, fy / 4.0f, 8, 4, 171u);
            return Solid(Mix(Rgb(0x2a5a6a), Rgb(0x4a8a9a), ripple));
        }
        if (fy > FountainY && fy < front + 22.0f && std::abs(fx - FountainX) < 150.0f)
            return Solid(Scale(Stone(x, y), 0.8f));
        return TPaint{};
    });
    C.Paint(496, 588, 528, 676, [](int x, int) {
        // Half a sine across 32 columns shades the column round. It is painted after the basin,
        // since it rises out of the water.
        return Solid(Scale(Rgb(0xb8ac98), 0.6f + 0.5f * std::sin(F(x - 496) / 32.0f * Pi)));
    });
    C.Paint(468, 584, 556, 612, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        if (Length((fx - 512.0f) / 42.0f, (fy - 596.0f) / 10.0f) <= 1.0f)
            return Solid(fy < 594.0f ? Rgb(0x4a8a9a) : Rgb(0xd0c4b0));
        if (fy >= 596.0f && fy < 606.0f && std::abs(fx - 512.0f) < 42.0f - (fy - 596.0f) * 2.0f)
            return Solid(Scale(Rgb(0xb8ac98), 0.8f));
        return TPaint{};
    });
    // Street lamps.
    for (const int lx : {336, 688}) {
        // Both lamps are the same drawing around a different lx. The heads are centred on row 512,
        // the centre PaintPlazaLamps uses for the glow, so positions must agree between the two
        // functions.
        C.Paint(lx - 12, 496, lx + 12, 660, [lx](int x, int y) {
            const float dx = F(x - lx);
            if (y >= 500 && y < 524 && std::abs(dx) < 9.0f) {
                if (y < 503 || y > 521 || std::abs(dx) > 7.0f || std::abs(dx) < 1.0f) return Solid(Rgb(0x1e1e22));
                return Solid(Rgb(0xffe8a8));
            }
            if (y >= 496 && y < 500 && std::abs(dx) < 5.0f) return Solid(Rgb(0x1e1e22));
            if (y >= 524 && y < 656 && std::abs(dx) < (y > 640 ? 6.0f : 2.5f))
                return Solid(Scale(Rgb(0x303038), dx < 0.0f ? 1.3f : 0.8f));
            return TPaint{};
        });
    }
}

void PaintPlazaTree(TCanvas& C, float Cx, float Cy, float Radius, std::uint32_t Seed)
{
    // Trunk down to the bottom of the picture.
    C.Paint(static_cast<int>(Cx - 30.0f), static_cast<int>(Cy), static_cast<int>(Cx + 30.0f), PlazaH, [&](int x, int y) {
        // The trunk is 10 pixels to either side at the top and spreads with the square of the
        // depth to 26.8 at the bottom of the picture, which stays within the 30 pixels painted.
        const float half = 10.0f + 14.0f * std::pow(F(y) - Cy, 2.0f) / std::pow(F(PlazaH) - Cy, 2.0f) * 1.2f;
        const float dx = F(x) - Cx;
        if (std::abs(dx) > half)
            return TPaint{};
        const float bark = Noise(F(x) / 2.0f, F(y) / 10.0f, 0, 0, Seed + 1u);
        return Solid(Scale(Rgb(0x5a3e2a), (0.5f + 0.5f * (dx + half) / (2.0f * half)) * (0.75f + 0.35f * bark)));
    });
    // Canopy: clusters of leaves, lit from the sun's side.
    C.Paint(static_cast<int>(Cx - Radius * 1.4f), static_cast<int>(Cy - Radius * 1.3f), static_cast<int>(Cx + Radius * 1.4f),
            static_cast<int>(Cy + Radius * 0.9f), [&](int x, int y) {
                const float fx = F(x), fy = F(y);
                float best = 0.0f, shade = 0.0f;
                for (int i = 0; i < 14; ++i) {
                    // Steps of 2.4 radians, about 137.5 degrees, scatter the 14 clusters around
                    // the centre without two successive ones falling together.
                    const float a = F(i) * 2.4f;
                    const float rr = Radius * (0.25f + 0.55f * Rand01(i, 0, Seed));
                    const float cx = Cx + std::cos(a) * rr * 1.1f, cy = Cy - Radius * 0.3f + std::sin(a) * rr * 0.8f;
                    const float cr = Radius * (0.35f + 0.2f * Rand01(i, 1, Seed));
                    const float d = Length(fx - cx, fy - cy) / cr;
                    // 1 in the middle of a cluster and 0 at its radius, plus some noise that
                    // breaks the outline into leaves.
                    const float leaf = 1.0f - d + 0.25f * Noise(fx / 3.0f, fy / 3.0f, 0, 0, Seed + 2u);
                    // The cluster with the highest value owns the pixel and brings its own shading
                    // along, which keeps the clusters visible as separate balls.
                    if (leaf > best) {
                        best = leaf;
                        // Lighter towards the upper right of each cluster, darker towards the
                        // lower left.
                        shade = Clamp01(0.5f + 0.5f * ((fx - cx) * 0.6f - (fy - cy)) / cr);
                    }
                }
                // Cutting at 0.2 instead of 0 trims the thin fringe, so the crown ends in clear
                // leaves.
                if (best < 0.2f)
                    return TPaint{};
                const float light = shade * (0.6f + 0.4f * Noise(fx / 2.5f, fy / 2.5f, 0, 0, Seed + 3u));
                return Solid(Mix(Rgb(0x1a3a1e), Rgb(0x8ab04a), light));
            });
}

void PaintPlazaShadows(TCanvas& C)
{
    C.Paint(0, 0, PlazaW, PlazaH, [](int x, int y) {
        const float fx = F(x), fy = F(y);
        float k = 0.0f;
        // The square near the houses, and under each roof's eaves.
        if (fy >= Street && fy < Street + 24) k = 0.45f * (1.0f - (fy - Street) / 24.0f);
        // Each house gets a shade of 12 rows below its eaves, strongest at the top of the facade.
        for (const THouse& h : Houses)
            if (fx >= F(h.X0) && fx < F(h.X1) && fy >= F(h.Top) && fy < F(h.Top + 12))
                k = std::max(k, 0.5f * (1.0f - (fy - F(h.Top)) / 12.0f));
        // Long evening shadows cast away from the sun: the trees, the fountain, the lamps.
        const auto blob = [&](float Cx, float Cy, float Rx, float Ry, float Strength) {
            k = std::max(k, Strength * SmoothStep(1.0f, 0.3f, Length((fx - Cx) / Rx, (fy - Cy) / Ry)));
        };
        // The centres lie to the left of what casts them: 40 for the tree at 110, 840 for the one
        // at 930, and 430 for the fountain at 512.
        blob(40.0f, 740.0f, 150.0f, 30.0f, 0.5f);
        blob(840.0f, 730.0f, 140.0f, 28.0f, 0.5f);
        blob(430.0f, 716.0f, 130.0f, 24.0f, 0.45f);
        // Thin shadows of the lamp posts, six rows high at most, fading out over 70 pixels to the
        // left.
        for (const float lx : {336.0f, 688.0f})
            if (fy > 652.0f && fy < 658.0f && fx < lx && fx > lx - 70.0f)
                k = std::max(k, 0.35f * (1.0f - (lx - fx) / 70.0f));
        return Amount(Scale(Rgb(0x58506a), Clamp01(k)));
    });
}

void PaintPlazaWindowLight(TCanvas& C)
{
    // A warm glow around every lit window.
    for (const THouse& h : Houses)
        for (int x0 = h.X0 + 16; x0 + 16 <= h.X1 - 16; x0 += 48)
            for (int y0 = h.Top + 32, row = 0; y0 + 32 <= Street - 64; y0 += 64, ++row) {
                // The loops visit the same grid that PaintPlazaHouses draws, with row counted from
                // 0 at the top window, so a glow appears exactly where the window is lit.
                if (!WindowLit(x0 / 48, row))
                    continue;
                // The area extends 16 pixels beyond the window on each side, which gives the radii
                // of 24 and 32 used for the distance.
                C.Paint(x0 - 16, y0 - 16, x0 + 32, y0 + 48, [&](int x, int y) {
                    const float d = Length((F(x) - F(x0 + 8)) / 24.0f, (F(y) - F(y0 + 16)) / 32.0f);
                    const bool inWindow = x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 32;
                    // The window itself gets 0 and stays uncovered, since its bright glass is
                    // already painted; the wall around it alone receives the added light.
                    return Amount(Scale(Rgb(0x8a6030), inWindow ? 0.0f : std::pow(Clamp01(1.0f - d), 2.0f)));
                });
            }
}

void PaintPlazaLamps(TCanvas& C, float Intensity)
{
    for (const float lx : {336.0f, 688.0f})
        C.Paint(static_cast<int>(lx) - 64, 448, static_cast<int>(lx) + 64, 576, [&](int x, int y) {
            // The two lamps are 352 pixels, or 22 tiles, apart. Their glows therefore fall on the
            // tile grid in the same way, and the second one reuses the textures of the first.
            const float d = Length(F(x) - lx, F(y) - 512.0f) / 64.0f;
            return Amount(Scale(Rgb(0xd0a050), Intensity * std::pow(Clamp01(1.0f - d), 2.0f)));
        });
}

// One frame of the fountain: rings spreading on the basin, and the spray from the bowl.
void PaintPlazaFountain(TCanvas& Ripples, TCanvas& Spray, float Phase)
{
    Ripples.Paint(368, 636, 656, 716, [&](int x, int y) {
        const float r = Length((F(x) - FountainX) / 150.0f, (F(y) - FountainY) / 44.0f);
        // Keeps the rings inside the stone rim, which begins at 0.9, and off the column in the
        // middle.
        if (r > 0.88f || r < 0.12f)
            return TPaint{};
        // Seven rings fit between the centre and the edge. As Phase grows the crests move
        // outwards, and at Phase 1 each has taken the place of the next, so the four frames form a
        // loop.
        const float ring = std::sin((r * 7.0f - Phase) * 2.0f * Pi);
        return Solid(Mix(Rgb(0x6ab0c0), Rgb(0xd0f0f8), Clamp01(ring)), ring > 0.55f);
    });
    Spray.Paint(456, 540, 568, 640, [&](int x, int y) {
        const float fx = F(x) - 512.0f, fy = F(y);
        float k = 0.0f;
        if (std::abs(fx) < 2.0f && fy > 548.0f && fy < 594.0f)
            k = 0.8f;
        // Arcs falling from the top of the jet into the bowl, with droplets moving along them.
        const float u = std::abs(fx) / 44.0f;
        // The path of the water: row 548 at the jet and 598 at a distance of 44 pixels, near the
        // edge of the bowl. Taking |fx| mirrors it to both sides.
        const float arc = 548.0f + 60.0f * u * u - 10.0f * u;
        if (u < 1.0f && std::abs(fy - arc) < 1.5f + u)
            k = std::max(k, 0.6f * (0.5f + 0.5f * std::sin((u * 5.0f - Phase) * 2.0f * Pi)));
        // Drops falling from both edges of the bowl. The random pattern is read 10 rows further on
        // in each of the four frames, which makes it flicker.
        if (fy > 600.0f && std::abs(std::abs(fx) - 44.0f) < 2.0f && Rand01(x, y + static_cast<int>(Phase * 40.0f), 181u) > 0.5f)
            k = std::max(k, 0.5f);
        return Amount(Scale(Rgb(0xa0c8d0), k));
    });
}

void PaintPlazaAwning(TCanvas& C)
{
    C.Paint(744, 496, 856, 530, [](int x, int y) {
        // The lower edge hangs 4 pixels deeper in the middle than at the ends. The fringe below
        // uses the same value and so follows the curve.
        const float sag = 4.0f * std::sin(F(x - 744) / 112.0f * Pi);
        if (F(y) > 524.0f + sag)
            return TPaint{};
        const bool stripe = (x / 12) % 2 == 0;
        TRgb c = stripe ? Rgb(0xe8e0d0) : Rgb(0xc83a3a);
        if (F(y) > 520.0f + sag && (x % 12) < 6) c = Scale(c, 0.8f);
        return Solid(c);
    });
}

void PaintPlazaFlag(TCanvas& C, float Phase)
{
    C.Paint(512, 0, 572, 40, [&](int x, int y) {
        const float u = F(x - 513) / 52.0f;
        // The amplitude grows with u, so the flag is fixed at the pole and waves most at its free
        // end. Adding a third to Phase per frame closes the loop after three frames.
        const float wave = 4.0f * u * std::sin(u * 6.0f - Phase * 2.0f * Pi);
        // The upper and lower edges move together; the flag narrows from 24 rows at the pole to 18
        // at the far end.
        const float top = 10.0f + wave, bottom = 34.0f + wave - 6.0f * u;
        if (x < 513 || u > 1.0f || F(y) < top || F(y) >= bottom)
            return TPaint{};
        // Uses the same argument as the wave, so the light and dark folds travel along with it.
        const float shade = 0.75f + 0.25f * std::cos(u * 6.0f - Phase * 2.0f * Pi);
        const bool band = std::abs(F(y) - (top + bottom) / 2.0f) < 3.0f;
        return Solid(Scale(band ? Rgb(0xe8c040) : Rgb(0x2a4a9a), shade));
    });
}

std::vector<TDemoFile> MakePlaza()
{
    TFieldBuilder field("demo3_plaza", PlazaW, PlazaH, 24);
    const auto canvas = [] { return TCanvas(PlazaW, PlazaH); };
    TCanvas backdrop = canvas(), town = canvas(), trees = canvas(), shadows = canvas(), windows = canvas(), awning = canvas();
    PaintPlazaBackdrop(backdrop);
    PaintPlazaHouses(town);
    // Houses and square share one canvas and thus a single palette of 255 colours.
    PaintPlazaSquare(town);
    PaintPlazaTree(trees, 110.0f, 430.0f, 120.0f, 191u);
    PaintPlazaTree(trees, 930.0f, 410.0f, 110.0f, 193u);
    PaintPlazaShadows(shadows);
    PaintPlazaWindowLight(windows);
    PaintPlazaAwning(awning);
    std::vector<TCanvas> ripples(4, canvas()), spray(4, canvas()), lamps(3, canvas()), flags(3, canvas());
    // Ripples and spray are painted for the same phase, and both are added with AnimId 0 and the
    // same state, so the two change frames together.
    for (int f = 0; f < 4; ++f)
        PaintPlazaFountain(ripples[static_cast<std::size_t>(f)], spray[static_cast<std::size_t>(f)], F(f) / 4.0f);
    const float flicker[3] = {1.0f, 0.7f, 0.85f};
    for (int f = 0; f < 3; ++f) {
        PaintPlazaLamps(lamps[static_cast<std::size_t>(f)], flicker[f]);
        PaintPlazaFlag(flags[static_cast<std::size_t>(f)], F(f) / 3.0f);
    }

    // Z falls from 4000 for the sky to 400 for the trees, which therefore stand in front of
    // everything else in the square.
    field.AddTiles(backdrop, field.AddPalette({&backdrop}, false), {.Z = 4000});
    field.AddTiles(town, field.AddPalette({&town}, false), {.Z = 3000});
    field.AddTiles(shadows, field.AddPalette({&shadows}, true), {.Z = 2900, .BlendType = 2, .FourBit = true});
    field.AddTiles(windows, field.AddPalette({&windows}, true), {.Z = 2800, .BlendType = 3, .FourBit = true});
    field.AddTiles(awning, field.AddPalette({&awning}, true), {.Z = 2700, .BlendType = 0, .FourBit = true});
    const int ripplePalette = field.AddPalette({&ripples[0], &ripples[1], &ripples[2], &ripples[3]}, true);
    const int sprayPalette = field.AddPalette({&spray[0], &spray[1], &spray[2], &spray[3]}, true);
    for (std::size_t f = 0; f < 4; ++f) {
        const auto state = static_cast<std::uint8_t>(f);
        field.AddTiles(ripples[f], ripplePalette, {.Z = 2600, .BlendType = 0, .FourBit = true, .AnimId = 0, .AnimState = state});
        field.AddTiles(spray[f], sprayPalette, {.Z = 2500, .BlendType = 1, .FourBit = true, .AnimId = 0, .AnimState = state});
    }
    // Lamps and flag have three frames, the fountain has four, so they get AnimIds of their own, 1
    // and 2.
    const int lampPalette = field.AddPalette({&lamps[0], &lamps[1], &lamps[2]}, true);
    const int flagPalette = field.AddPalette({&flags[0], &flags[1], &flags[2]}, true);
    for (std::size_t f = 0; f < 3; ++f) {
        const auto state = static_cast<std::uint8_t>(f);
        field.AddTiles(lamps[f], lampPalette, {.Z = 2400, .BlendType = 1, .FourBit = true, .AnimId = 1, .AnimState = state});
        field.AddTiles(flags[f], flagPalette, {.Z = 2400, .FourBit = true, .AnimId = 2, .AnimState = state});
    }
    // Bark and leaves share the 15 colours of one 4-bit palette; their textures take half the
    // space of 8-bit tiles.
    field.AddTiles(trees, field.AddPalette({&trees}, true), {.Z = 400, .FourBit = true});

    return {{"demo3_plaza.map", Wrapped(field.MapBytes())}, {"demo3_plaza.mim", field.MimBytes()}};
}

} // namespace

// Returns six files, two for each field, in the order study, harbour, plaza.
std::vector<TDemoFile> MakeDemoFields()
{
    std::vector<TDemoFile> files = MakeStudy();
    for (auto* make : {MakeHarbour, MakePlaza}) {
        std::vector<TDemoFile> more = make();
        // The byte vectors are moved, not copied; more is left with empty shells and goes out of
        // scope right after.
        files.insert(files.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return files;
}

std::vector<TDemoFile> MakeLargeDemoField()
{
    // At 1024 x 768 the plaza is the largest of the three fields, and the other two are not
    // painted for this call.
    return MakePlaza();
}

// Writes the files one after the other and throws EFileError at the first that fails; those
// written before it stay in the folder.
void WriteDemoFiles(const std::string& Folder, const std::vector<TDemoFile>& Files)
{
    std::error_code ec;
    // The error code is ignored on purpose of the next step: if the folder could not be made,
    // opening the first file fails and is reported with its path.
    std::filesystem::create_directories(Folder, ec);
    for (const TDemoFile& file : Files) {
        const std::string path = (std::filesystem::path(Folder) / file.Name).string();
        // Cleared so that a value left by an earlier call cannot end up in the error text.
        errno = 0;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(reinterpret_cast<const char*>(file.Bytes.data()), static_cast<std::streamsize>(file.Bytes.size()));
        // Closing here writes out what is still buffered and sets the stream's error state if that
        // fails. Left to the destructor, such a failure would go unnoticed.
        if (out)
            out.close();
        // One test covers opening, writing and closing. Where the failure left errno at 0, the
        // text falls back to a general message.
        if (!out)
            throw EFileError(FileErrorText("Cannot write file", path, errno != 0 ? std::strerror(errno) : "Write error"));
    }
}

void WriteDemoFields(const std::string& Folder) { WriteDemoFiles(Folder, MakeDemoFields()); }
