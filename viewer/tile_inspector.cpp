#include "tile_inspector.h"

#include <QFontDatabase>
#include <QPlainTextEdit>

namespace vellum {

namespace {

const char* BlendName(int BlendType)
{
    switch (BlendType) {
    case 0: return "average";
    case 1:
    case 3: return "add";
    case 2: return "subtract";
    case 4: return "opaque";
    default: return "invalid";
    }
}

} // namespace

std::vector<TTileHit> TilesAt(const TVellum& Field, int X, int Y, const TAnimSet& VisibleAnims,
                              std::span<const std::uint8_t> AnimFrames, TLayerMask HiddenLayers)
{
    // Drawing runs from the deepest layer to the nearest and, within one, from the last tile to
    // the first: the nearest layer's first tile is on top.
    std::vector<TTileHit> hits;
    for (std::size_t l = 0; l < Field.Layers.size(); ++l)
        for (const TMapTile* t : Field.Layers[l].TileRefs) {
            const long c0 = long{t->X} + Field.OffsetX;
            const long r0 = long{t->Y} + Field.OffsetY;
            if (X < c0 || X >= c0 + TileSize || Y < r0 || Y >= r0 + TileSize)
                continue;
            const bool drawn = !TVellum::IsLayerHidden(HiddenLayers, l) &&
                               TVellum::IsTileVisible(*t, VisibleAnims, AnimFrames);
            hits.push_back({l, t, drawn});
        }
    return hits;
}

std::optional<TTileHit> TopDrawn(const std::vector<TTileHit>& Hits)
{
    for (const TTileHit& h : Hits)
        if (h.Drawn)
            return h;
    return std::nullopt;
}

QString DescribeTile(const TTileHit& Hit)
{
    const TMapTile& t = *Hit.Tile;
    const QString anim = t.AnimId == StaticAnimId
                             ? QStringLiteral("static")
                             : QStringLiteral("animation %1 state %2").arg(t.AnimId).arg(t.AnimState);
    return QStringLiteral("(%1, %2) Z %3, page %4, palette %5, source %6, %7, %8-bit, blend %9 %10, %11, %12")
        .arg(t.X)
        .arg(t.Y)
        .arg(t.Z)
        .arg(t.Page())
        .arg(t.PaletteIndex())
        .arg(t.SrcX)
        .arg(t.SrcY)
        .arg(t.Is4Bit() ? 4 : 8)
        .arg(t.BlendType)
        .arg(QLatin1String(BlendName(t.BlendType)))
        .arg(anim)
        .arg(Hit.Drawn ? QStringLiteral("drawn") : QStringLiteral("not drawn"));
}

QString DescribeTiles(int X, int Y, const std::vector<TTileHit>& Hits)
{
    QStringList lines;
    lines << QStringLiteral("Pixel (%1, %2): %3 %4").arg(X).arg(Y).arg(Hits.size())
                 .arg(Hits.size() == 1 ? QStringLiteral("tile") : QStringLiteral("tiles"));
    for (const TTileHit& h : Hits)
        lines << DescribeTile(h);
    return lines.join(QLatin1Char('\n'));
}

TTileInspector::TTileInspector(QWidget* Parent) : QDockWidget(QStringLiteral("Tile Inspector"), Parent)
{
    setObjectName(QStringLiteral("TileInspector"));
    Text_ = new QPlainTextEdit(this);
    Text_->setObjectName(QStringLiteral("InspectorText"));
    Text_->setReadOnly(true);
    Text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setWidget(Text_);
}

void TTileInspector::SetText(const QString& Text)
{
    Text_->setPlainText(Text);
}

QString TTileInspector::Text() const
{
    return Text_->toPlainText();
}

} // namespace vellum
