// The saved devices inside the connect card: a loading bar until the first load has finished, the
// load error, an empty note, or the devices. It shows whatever state it is given, so the screen can
// hand it its state after every change; what it keeps is only how it shows them: the filter typed
// above the devices, and the few tiles that the rows in view are drawn with, so that a thousand
// devices cost no more than a handful.
#pragma once

#include "models/address_book_entry.h"
#include "models/address_book_search.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace norvu {

class AddressBookEntryTile;

class AddressBookList : public QWidget {
    Q_OBJECT

  public:
    // The tallest the list of tiles grows before it scrolls, and the space between two tiles.
    static constexpr int maxTilesHeight = 244;
    static constexpr int tileGap = 7;
    // More saved devices than this bring the filter field.
    static constexpr int filterThreshold = 5;

    explicit AddressBookList(QWidget* parent = nullptr);

    // Shows exactly one of, in this order: the loading bar while loading, the error when there is
    // one, the empty note when there are no entries, else the entries in their given order that
    // the filter keeps.
    void setState(const QList<AddressBookEntry>& entries, bool loading,
                  const std::optional<QString>& error);

    // The tiles on screen, top to bottom: only the rows in view have one.
    std::vector<AddressBookEntryTile*> tiles() const;

  signals:
    void zedezarRequested(const AddressBookEntry& entry);
    void renameRequested(const AddressBookEntry& entry);
    void deleteRequested(const AddressBookEntry& entry);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The entries the filter keeps, and what shows them.
    void applyFilter();
    // Binds the tiles to the rows in view and puts them in their places.
    void placeTiles();
    AddressBookEntryTile* makeTile();
    void release(std::size_t slot);
    int tileHeight();
    AddressBookEntryTile* tileOf(const QObject* part) const;
    AddressBookEntryTile* tileForRow(int row) const;
    // The row the tile shows; -1 for none, and for what is not a tile.
    int rowOf(const AddressBookEntryTile* tile) const;
    // Brings the row into view and gives its main area (or its menu button) the focus.
    void focusRow(int row, bool menuButton = false);
    bool handleRowKey(AddressBookEntryTile* tile, bool onMenuButton, const QKeyEvent& key);

    QList<AddressBookEntry> _entries;
    bool _loading = true;
    std::optional<QString> _error;
    std::vector<AddressBookSearchKey> _keys;
    // Indices into _entries of the rows shown, in order.
    std::vector<int> _rows;

    QWidget* _loadingBar;
    QLabel* _errorBox;
    QWidget* _empty;
    QWidget* _filterRow;
    QLineEdit* _filter;
    QLabel* _count;
    QWidget* _noMatch;
    QScrollArea* _tilesArea;
    QWidget* _rowsArea;
    // A tile shows row r when _tileRows of its index in _tiles is r (-1: none).
    std::vector<AddressBookEntryTile*> _tiles;
    std::vector<int> _tileRows;
    int _tileHeight = 0;
};

}  // namespace norvu
