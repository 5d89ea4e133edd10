/*
 * Supplies the colour arithmetic, repeatable noise and canvas compositing that scenes are painted
 * with. Noise is built in layers: an integer hash becomes a fraction, fractions at lattice corners
 * are interpolated, and three octaves are summed. Shapes go through the canvas's Paint template,
 * which clips a box and asks a callback for each pixel's colour and coverage, then hands the
 * result to Blend. Blend is where pixels change, so the order of drawing decides what covers what.
 */
#include "demo_paint.h"

#include <algorithm>
#include <cmath>

namespace demo {

// T is not clamped, so values outside 0 .. 1 extrapolate beyond A or B.
TRgb Mix(TRgb A, TRgb B, float T)
{
    return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T};
}

TRgb Scale(TRgb A, float K) { return {A.R * K, A.G * K, A.B * K}; }

TRgb Add(TRgb A, TRgb B) { return {A.R + B.R, A.G + B.G, A.B + B.B}; }

float Clamp01(float X) { return std::clamp(X, 0.0f, 1.0f); }

float SmoothStep(float E0, float E1, float X)
{
    // E0 and E1 must differ, as their difference is the divisor. With edges 0 and 10, X = 2.5
    // gives t = 0.25 and a result of 0.15625.
    const float t = Clamp01((X - E0) / (E1 - E0));
    return t * t * (3.0f - 2.0f * t);
}

std::uint32_t Hash(std::int32_t X, std::int32_t Y, std::uint32_t Seed)
{
    std::uint32_t h = Seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(X) * 0x85EBCA6Bu ^
                      static_cast<std::uint32_t>(Y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float Rand01(std::int32_t X, std::int32_t Y, std::uint32_t Seed)
{
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is 16777215 /
    // 16777216, just below 1.
    return static_cast<float>(Hash(X, Y, Seed) >> 8) / 16777216.0f;
}

namespace {

int Wrap(int I, int Period)
{
    if (Period <= 0)
        return I;
    // The remainder takes the sign of I: -1 with period 16 gives -1, which becomes 15.
    const int m = I % Period;
    return m < 0 ? m + Period : m;
}

} // namespace

float Noise(float U, float V, int PeriodX, int PeriodY, std::uint32_t Seed)
{
    // Floor, unlike a cast, keeps the fraction in 0 .. 1 for negative input: -0.25 lies in cell -1
    // at 0.75.
    const float fu = std::floor(U), fv = std::floor(V);
    const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
    const float tu = SmoothStep(0.0f, 1.0f, U - fu), tv = SmoothStep(0.0f, 1.0f, V - fv);
    const auto at = [&](int du, int dv) {
        return Rand01(Wrap(iu + du, PeriodX), Wrap(iv + dv, PeriodY), Seed);
    };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tu;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tu;
    return top + (bottom - top) * tv;
}

float Fbm(float U, float V, int PeriodX, int PeriodY, std::uint32_t Seed)
{
    float sum = 0.0f, weight = 0.5f, norm = 0.0f;
    for (int octave = 0; octave < 3; ++octave) {
        sum += weight * Noise(U, V, PeriodX, PeriodY, Seed + static_cast<std::uint32_t>(octave));
        norm += weight;
        weight *= 0.5f;
        U *= 2.0f;
        V *= 2.0f;
        PeriodX *= 2;
        PeriodY *= 2;
    }
    // The weights 0.5, 0.25 and 0.125 add up to 0.875; dividing by that restores the 0 .. 1 range.
    return sum / norm;
}

bool InPolygon(const std::vector<TPoint>& Corners, float X, float Y)
{
    bool inside = false;
    for (std::size_t i = 0, j = Corners.size() - 1; i < Corners.size(); j = i++) {
        const TPoint& a = Corners[i];
        const TPoint& b = Corners[j];
        // The first test passes only when the edge's ends differ in Y, so the division never sees
        // a horizontal edge.
        if ((a.Y > Y) != (b.Y > Y) && X < (b.X - a.X) * (Y - a.Y) / (b.Y - a.Y) + a.X)
            inside = !inside;
    }
    return inside;
}

TCanvas::TCanvas(int Width, int Height)
    : Width_(Width), Height_(Height),
      Pixels_(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
{
}

void TCanvas::Blend(int X, int Y, const TPaint& Paint)
{
    if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_ || Paint.A <= 0.0f)
        return;
    TPaint& d = Pixels_[Index(X, Y)];
    const float a = Clamp01(Paint.A);
    const float outA = a + d.A * (1.0f - a);
    // Straight (not premultiplied) colour: the result's colour is the coverage-weighted mean.
    const float keep = d.A * (1.0f - a);
    d.C = outA > 0.0f ? TRgb{(Paint.C.R * a + d.C.R * keep) / outA,
                             (Paint.C.G * a + d.C.G * keep) / outA,
                             (Paint.C.B * a + d.C.B * keep) / outA}
                      : TRgb{};
    d.A = outA;
}

void TCanvas::FillRect(int X0, int Y0, int X1, int Y1, TRgb Colour)
{
    Paint(X0, Y0, X1, Y1, [&](int, int) { return TPaint{Colour, 1.0f}; });
}

void TCanvas::FillPolygon(const std::vector<TPoint>& Corners, TRgb Colour)
{
    if (Corners.empty())
        return;
    float x0 = Corners[0].X, x1 = x0, y0 = Corners[0].Y, y1 = y0;
    for (const TPoint& p : Corners) {
        x0 = std::min(x0, p.X);
        x1 = std::max(x1, p.X);
        y0 = std::min(y0, p.Y);
        y1 = std::max(y1, p.Y);
    }
    // Paint excludes its upper bounds, hence the + 1. Pixels are tested at their centres, so edges
    // are hard, without partial coverage.
    Paint(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
          static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1,
          [&](int x, int y) {
              const bool in = InPolygon(Corners, static_cast<float>(x) + 0.5f,
                                        static_cast<float>(y) + 0.5f);
              return TPaint{Colour, in ? 1.0f : 0.0f};
          });
}

void TCanvas::FillEllipse(float Cx, float Cy, float Rx, float Ry, TRgb Colour)
{
    Paint(static_cast<int>(std::floor(Cx - Rx)), static_cast<int>(std::floor(Cy - Ry)),
          static_cast<int>(std::ceil(Cx + Rx)) + 1, static_cast<int>(std::ceil(Cy + Ry)) + 1,
          [&](int x, int y) {
              const float dx = (static_cast<float>(x) + 0.5f - Cx) / Rx;
              const float dy = (static_cast<float>(y) + 0.5f - Cy) / Ry;
              return TPaint{Colour, dx * dx + dy * dy <= 1.0f ? 1.0f : 0.0f};
          });
}

} // namespace demo
