// The Tile Inspector dock: the tiles under a point of the composed background, top first, one
// row of a table each, with what each record holds and whether the current filter draws it.
#pragma once

#include "field_background.h"

#include <QDockWidget>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

class QLabel;
class QTableWidget;

namespace vellum {

struct TTileHit {
    std::size_t Layer = 0;            // index into the field's Layers
    const TMapTile* Tile = nullptr;
    std::size_t Record = 0;           // its place in the tile list, from 0
    bool Drawn = false;               // the filter and the layer filter let it through
};

// The tiles whose 16 x 16 square holds pixel (X, Y) of the render bitmap, in the order a viewer
// sees them: the one drawn last (on top) first.
std::vector<TTileHit> TilesAt(const TVellum& Field, int X, int Y, const TAnimSet& VisibleAnims,
                              std::span<const std::uint8_t> AnimFrames, TLayerMask HiddenLayers);

// The top tile of Hits that is drawn; nothing when none is.
std::optional<TTileHit> TopDrawn(const std::vector<TTileHit>& Hits);

// The short headings of the inspector's columns: #, Z, X, Y, page, src, pal, bpp, blend, anim,
// drawn.
QStringList TileColumns();

// The cells of a tile's row, one for each of TileColumns: its record number in the tile list
// (from 0), Z, position, page, source column and row ("32,16"), palette, bits a texel, blend
// type by name, "static" or animation and state ("2/1"), and "yes" or "no" for drawn.
QStringList TileCells(const TTileHit& Hit);

class TTileInspector : public QDockWidget {
    Q_OBJECT
public:
    explicit TTileInspector(QWidget* Parent = nullptr);

    // Describes pixel (X, Y) of the render bitmap: a heading, then Hits one row each in their
    // order. The first row whose record equals *Selected (when given) is selected, no row else.
    void SetTiles(int X, int Y, const std::vector<TTileHit>& Hits, const TMapTile* Selected);
    // Empties the heading, the note and the table, as for a point off the background.
    void Clear();
    // A line below the heading about the point described (what lies there beyond the tiles);
    // an empty Text hides it. SetTiles leaves it as it is.
    void SetNote(const QString& Text);

private:
    QLabel* Heading_;
    QLabel* Note_;
    QTableWidget* Table_;
};

} // namespace vellum
