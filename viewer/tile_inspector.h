// The Tile Inspector dock: the tiles under a point of the composed background, top first, with
// what each record holds and whether the current filter draws it.
#pragma once

#include "field_background.h"

#include <QDockWidget>

#include <optional>
#include <vector>

class QPlainTextEdit;

namespace vellum {

struct TTileHit {
    std::size_t Layer = 0;            // index into the field's Layers
    const TMapTile* Tile = nullptr;
    bool Drawn = false;               // the filter and the layer filter let it through
};

// The tiles whose 16 x 16 square holds pixel (X, Y) of the render bitmap, in the order a viewer
// sees them: the one drawn last (on top) first.
std::vector<TTileHit> TilesAt(const TVellum& Field, int X, int Y, const TAnimSet& VisibleAnims,
                              std::span<const std::uint8_t> AnimFrames, TLayerMask HiddenLayers);

// The top tile of Hits that is drawn; nothing when none is.
std::optional<TTileHit> TopDrawn(const std::vector<TTileHit>& Hits);

// One line describing a tile: position, Z, page, palette, source column and row, depth of texel,
// blend type, animation and state, drawn or not.
QString DescribeTile(const TTileHit& Hit);

// The inspector's whole text for pixel (X, Y): a heading line, then one line a tile.
QString DescribeTiles(int X, int Y, const std::vector<TTileHit>& Hits);

class TTileInspector : public QDockWidget {
    Q_OBJECT
public:
    explicit TTileInspector(QWidget* Parent = nullptr);
    void SetText(const QString& Text);
    QString Text() const;

private:
    QPlainTextEdit* Text_;
};

} // namespace vellum
