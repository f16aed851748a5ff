/*
 * Shows one of four parts at a time: a loading bar, an error box, a note that nothing is saved, or
 * the tiles in a scroll area. setState() decides which, and showTiles() brings the tiles in line
 * with the entries, keeping those whose entry is unchanged. A tile's signals are passed on with
 * its entry attached. The owner may answer such a signal by calling setState() at once, because
 * dropped tiles are deleted later.
 */
#include "views/address_book_list.h"

#include "views/address_book_entry_tile.h"
#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"
#include "views/theme_sheets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace norvu {

namespace {

constexpr int loadingBarThickness = 2;
constexpr int loadingBarSpace = 12;
constexpr int emptyIconSize = 20;

QWidget* makeLoadingBar(QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setObjectName(QStringLiteral("address-book-loading"));
    auto* layout = new QVBoxLayout(space);
    space->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The bar and the space above and below it take 12 + 2 + 12 = 26 pixels.
    layout->setContentsMargins(0, loadingBarSpace, 0, loadingBarSpace);
    auto* bar = new QProgressBar(space);
    // Equal limits turn the bar into a busy indicator, as there is no progress to show.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(loadingBarThickness);
    bar->setAccessibleName(QStringLiteral("Loading saved devices"));
    layout->addWidget(bar);
    return space;
}

QLabel* makeErrorBox(QWidget* parent) {
    auto* box = new QLabel(parent);
    setStyleRole(box, "errorBox");
    // The failure's text may quote what a store or a peer sent: never read it as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    // These exact tones belong to the failed load, whatever the theme does with error boxes.
    box->setStyleSheet(errorBoxStyleSheet());
    return box;
}

QWidget* makeEmptyNote(QWidget* parent) {
    auto* box = new QFrame(parent);
    setStyleRole(box, "infoBox");
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(box);
    auto* icon = new QLabel(box);
    icon->setPixmap(materialPixmap(MaterialGlyph::bookmarks, colors::onSurfaceMuted, emptyIconSize,
                                   box->devicePixelRatioF()));
    auto* text = new QLabel(QStringLiteral("No saved devices yet"), box);
    setStyleRole(text, "muted");
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    return box;
}

}  // namespace

AddressBookList::AddressBookList(QWidget* parent)
    : QWidget(parent),
      _loading(makeLoadingBar(this)),
      _error(makeErrorBox(this)),
      _empty(makeEmptyNote(this)),
      _tilesArea(new QScrollArea(this)) {
    auto* tiles = new QWidget(_tilesArea);
    _tilesLayout = new QVBoxLayout(tiles);
    _tilesLayout->setContentsMargins(0, 0, 0, 0);
    _tilesLayout->setSpacing(tileGap);
    _tilesArea->setWidget(tiles);
    // The inner widget follows the width of the scroll area, so tiles shorten their texts instead
    // of needing a sideways scroll.
    _tilesArea->setWidgetResizable(true);
    _tilesArea->setFrameShape(QFrame::NoFrame);
    _tilesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The casts give the braced list a single element type, which cannot be deduced from different
    // pointer types.
    for (QWidget* part :
         {_loading, static_cast<QWidget*>(_error), _empty, static_cast<QWidget*>(_tilesArea)}) {
        layout->addWidget(part);
    }
    // Starts as loading, so that the note about no saved devices does not appear before a load has
    // answered.
    setState({}, true, std::nullopt);
}

// Loading wins over an error, and an error over entries. With loading set, an old error and three
// entries still show only the bar; without it, the same error hides the entries.
void AddressBookList::setState(const QList<AddressBookEntry>& entries, bool loading,
                               const std::optional<QString>& error) {
    const bool showError = !loading && error.has_value();
    const bool showEmpty = !loading && !showError && entries.isEmpty();
    const bool showEntries = !loading && !showError && !showEmpty;
    if (showError) {
        _error->setText(displayText(*error));
    }
    // Any state but the tiles passes an empty list, which drops the existing tiles. They are
    // therefore reused only between two calls that both show entries; passing through loading
    // builds them anew.
    showTiles(showEntries ? entries : QList<AddressBookEntry>());
    _loading->setVisible(loading);
    _error->setVisible(showError);
    _empty->setVisible(showEmpty);
    _tilesArea->setVisible(showEntries);
}

void AddressBookList::showTiles(const QList<AddressBookEntry>& entries) {
    // Taken out of the layout first, so that the insertions below can set the order from index 0.
    for (AddressBookEntryTile* tile : _tiles) {
        _tilesLayout->removeWidget(tile);
    }
    std::vector<AddressBookEntryTile*> shown;
    shown.reserve(entries.size());
    for (const AddressBookEntry& entry : entries) {
        // A reused tile's slot is set to null, so each tile is claimed once: two equal entries
        // with one matching tile reuse it for the first and get a new tile for the second. An
        // entry that no longer compares equal also gets a new tile.
        const auto same = std::find_if(_tiles.begin(), _tiles.end(),
                                       [&](auto* tile) { return tile && tile->entry() == entry; });
        if (same != _tiles.end()) {
            shown.push_back(*same);
            *same = nullptr;
        } else {
            shown.push_back(makeTile(entry));
        }
    }
    for (AddressBookEntryTile* gone : _tiles) {
        if (gone) {
            // Later, not now: the tile may be the sender of the signal that led here.
            gone->hide();
            gone->deleteLater();
        }
    }
    _tiles = std::move(shown);

    // Adds up the tiles and the gaps between them; three tiles of 57 pixels need 171 plus two
    // gaps. The layout has no margins, so nothing else counts.
    int height = 0;
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        _tilesLayout->insertWidget(static_cast<int>(i), _tiles[i]);
        // A tile created under an already visible parent stays hidden until it is shown.
        _tiles[i]->show();
        height += _tiles[i]->sizeHint().height() + (i > 0 ? tileGap : 0);
    }
    // The area is just as high as its tiles up to the limit, beyond which it scrolls; with no
    // tiles it is 0.
    _tilesArea->setFixedHeight(std::min(height, maxTilesHeight));
}

// The scroll area's inner widget owns the tile, and the connections end with it, so the captured
// pointer is not used after deletion. entry() refers into the tile, which the delayed deletion
// keeps alive while a handler runs.
AddressBookEntryTile* AddressBookList::makeTile(const AddressBookEntry& entry) {
    auto* tile = new AddressBookEntryTile(entry, _tilesArea->widget());
    connect(tile, &AddressBookEntryTile::zedezarRequested, this,
            [this, tile] { emit zedezarRequested(tile->entry()); });
    connect(tile, &AddressBookEntryTile::renameRequested, this,
            [this, tile] { emit renameRequested(tile->entry()); });
    connect(tile, &AddressBookEntryTile::deleteRequested, this,
            [this, tile] { emit deleteRequested(tile->entry()); });
    return tile;
}

}  // namespace norvu
