// Painting helpers for the demo fields: a floating-point RGBA canvas and the few noise and shape
// functions that the scenes are drawn with. Everything is a pure function of its arguments, so
// the demo files come out the same on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

// A colour with channels in 0 .. 255 (values outside are clamped when the canvas is quantised).
struct TRgb {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
};

// A colour with its coverage: A = 0 leaves the canvas unchanged, A = 1 replaces the pixel.
struct TPaint {
    TRgb C;
    float A = 0.0f;
};

constexpr TRgb Rgb(std::uint32_t Hex)
{
    return {static_cast<float>((Hex >> 16) & 255u), static_cast<float>((Hex >> 8) & 255u),
            static_cast<float>(Hex & 255u)};
}

TRgb Mix(TRgb A, TRgb B, float T);
TRgb Scale(TRgb A, float K);
TRgb Add(TRgb A, TRgb B);
float Clamp01(float X);
// 0 below E0, 1 above E1, a smooth step in between.
float SmoothStep(float E0, float E1, float X);

// A well-mixed 32-bit hash of two integers and a seed, and the same as a number in 0 .. 1.
std::uint32_t Hash(std::int32_t X, std::int32_t Y, std::uint32_t Seed);
float Rand01(std::int32_t X, std::int32_t Y, std::uint32_t Seed);

// Smooth value noise in 0 .. 1 on a lattice of unit cells, repeating every PeriodX x PeriodY
// cells (0 = never), so that textures can tile with the 16-pixel tile grid.
float Noise(float U, float V, int PeriodX, int PeriodY, std::uint32_t Seed);
// Three octaves of Noise, each twice as fine as the one before; the periods double with them.
float Fbm(float U, float V, int PeriodX, int PeriodY, std::uint32_t Seed);

// Whether the point (X, Y) lies inside the polygon given by its corners (even-odd rule).
struct TPoint {
    float X;
    float Y;
};
bool InPolygon(const std::vector<TPoint>& Corners, float X, float Y);

class TCanvas {
public:
    TCanvas(int Width, int Height);

    int Width() const { return Width_; }
    int Height() const { return Height_; }
    const TPaint& At(int X, int Y) const { return Pixels_[Index(X, Y)]; }

    // Composites Paint over the pixel (X, Y); points outside the canvas are ignored.
    void Blend(int X, int Y, const TPaint& Paint);

    // Composites F(x, y), a TPaint, over every pixel of the rectangle [X0, X1) x [Y0, Y1),
    // clipped to the canvas.
    template <class F>
    void Paint(int X0, int Y0, int X1, int Y1, F&& Function)
    {
        if (X0 < 0) X0 = 0;
        if (Y0 < 0) Y0 = 0;
        if (X1 > Width_) X1 = Width_;
        if (Y1 > Height_) Y1 = Height_;
        for (int y = Y0; y < Y1; ++y)
            for (int x = X0; x < X1; ++x)
                Blend(x, y, Function(x, y));
    }

    // Solid shapes.
    void FillRect(int X0, int Y0, int X1, int Y1, TRgb Colour);
    void FillPolygon(const std::vector<TPoint>& Corners, TRgb Colour);
    void FillEllipse(float Cx, float Cy, float Rx, float Ry, TRgb Colour);

private:
    std::size_t Index(int X, int Y) const
    {
        return static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width_) +
               static_cast<std::size_t>(X);
    }

    int Width_;
    int Height_;
    std::vector<TPaint> Pixels_;
};

} // namespace demo
