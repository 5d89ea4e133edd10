#include "zoom_view.h"

#include "dib.h"

#include <algorithm>
#include <cstring>

namespace vellum {

namespace {

constexpr int ClassicUnit = 16;
constexpr QSize ClassicClient(812, 576);
constexpr QRect ClassicView(8, 40, 640, 480);
constexpr int ScrollBarWidth = 17;
constexpr int SmallestView = 16;

} // namespace

int StepZoom(int Zoom, int Direction)
{
    if (Direction > 0) {
        for (int level : ZoomLevels)
            if (level > Zoom)
                return level;
        return ZoomLevels.back();
    }
    for (auto it = ZoomLevels.rbegin(); it != ZoomLevels.rend(); ++it)
        if (*it < Zoom)
            return *it;
    return ZoomLevels.front();
}

int ScrollUnit(int Zoom)
{
    return Zoom == 1 ? ClassicUnit : 1;
}

int ScrollMaximum(int Length, int Zoom, int View)
{
    const long zoomed = static_cast<long>(Length) * Zoom;
    if (zoomed <= View)
        return -1;
    return static_cast<int>((zoomed - View) / ScrollUnit(Zoom));
}

int ScrollOffset(int Position, int Length, int Zoom, int View)
{
    if (Zoom == 1)
        return Position * ClassicUnit;
    return std::clamp(Position, 0, std::max(0, Length * Zoom - View));
}

int AnchoredOffset(int Offset, int Anchor, int OldZoom, int NewZoom)
{
    // The background point under the anchor, in 1/OldZoom pixels, scaled to the new zoom.
    const long point = static_cast<long>(Offset) + Anchor;
    return static_cast<int>(point * NewZoom / OldZoom - Anchor);
}

QSize ComposeView(const TDIB& Dib, QSize Map, QPoint Offset, int Zoom, QSize View, QImage& Canvas)
{
    const int left = Offset.x(), top = Offset.y();
    const int w = std::max(0, std::min({Map.width() * Zoom - left, View.width(), Dib.Width() * Zoom - left,
                                        Canvas.width()}));
    const int h = std::max(0, std::min({Map.height() * Zoom - top, View.height(), Dib.Height() * Zoom - top,
                                        Canvas.height()}));
    if (w <= 0 || h <= 0)
        return QSize(w, h);
    int lastRow = -1;
    for (int y = 0; y < h; ++y) {
        const int row = (top + y) / Zoom;
        auto* dst = reinterpret_cast<QRgb*>(Canvas.scanLine(y));
        if (row == lastRow) {
            // The same background row as the line above: a copy of that line.
            std::memcpy(dst, Canvas.constScanLine(y - 1), std::size_t{4} * static_cast<std::size_t>(w));
            continue;
        }
        lastRow = row;
        const std::uint8_t* src = Dib.ScanLine(row);
        if (Zoom == 1) {
            std::memcpy(dst, src + std::size_t{4} * static_cast<std::size_t>(left),
                        std::size_t{4} * static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x)
                dst[x] |= 0xFF000000u; // the render bitmap's fourth byte is 0; the picture is opaque
            continue;
        }
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(src);
        for (int x = 0; x < w;) {
            const int column = (left + x) / Zoom;
            const QRgb pixel = pixels[column] | 0xFF000000u;
            const int end = std::min(w, (column + 1) * Zoom - left);
            for (; x < end; ++x)
                dst[x] = pixel;
        }
    }
    return QSize(w, h);
}

TViewPlaces PlaceView(QSize Client, bool Fit)
{
    TViewPlaces places;
    QRect view = ClassicView;
    if (Fit) {
        // The margins around the view stay as the classic window has them.
        view.setWidth(std::max(SmallestView, ClassicView.width() + Client.width() - ClassicClient.width()));
        view.setHeight(std::max(SmallestView, ClassicView.height() + Client.height() - ClassicClient.height()));
        places.RightShift = view.width() - ClassicView.width();
    }
    places.View = view;
    places.ScrollBarH = QRect(view.left(), view.bottom() + 1, view.width() + 1, ScrollBarWidth);
    places.ScrollBarV = QRect(view.right() + 1, view.top(), ScrollBarWidth, view.height() + 1);
    return places;
}

} // namespace vellum
