// The saved devices inside the connect card: a loading bar until the first load has finished, the
// load error, an empty note, or one tile per device. It shows whatever state it is given and keeps
// none of its own, so the screen can hand it its state after every change.
#pragma once

#include "models/address_book_entry.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace norvu {

class AddressBookEntryTile;

class AddressBookList : public QWidget {
    Q_OBJECT

  public:
    // The tallest the list of tiles grows before it scrolls, and the space between two tiles.
    static constexpr int maxTilesHeight = 244;
    static constexpr int tileGap = 7;

    explicit AddressBookList(QWidget* parent = nullptr);

    // Shows exactly one of, in this order: the loading bar while loading, the error when there is
    // one, the empty note when there are no entries, else the entries in their given order.
    void setState(const QList<AddressBookEntry>& entries, bool loading,
                  const std::optional<QString>& error);

    // The tiles shown, in order.
    const std::vector<AddressBookEntryTile*>& tiles() const { return _tiles; }

  signals:
    void zedezarRequested(const AddressBookEntry& entry);
    void renameRequested(const AddressBookEntry& entry);
    void deleteRequested(const AddressBookEntry& entry);

  private:
    void showTiles(const QList<AddressBookEntry>& entries);
    AddressBookEntryTile* makeTile(const AddressBookEntry& entry);

    QWidget* _loading;
    QLabel* _error;
    QWidget* _empty;
    QScrollArea* _tilesArea;
    QVBoxLayout* _tilesLayout;
    // Kept while their entries stay the same, so focus and scroll position survive a reload.
    std::vector<AddressBookEntryTile*> _tiles;
};

}  // namespace norvu
