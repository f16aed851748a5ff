// One saved device as a framed row: a button that connects to it, and a menu to rename or remove
// it. The tile keeps nothing but its entry, which the list may change as the tile is reused for
// another row; what the actions do is the list owner's business.
#pragma once

#include "models/address_book_entry.h"

#include <QString>
#include <QWidget>

class QMenu;
class QToolButton;

namespace norvu {

class AddressBookEntryButton;

// The choices of a saved device's menu, in menu order. ("delete" is a C++ keyword.)
enum class AddressBookEntryAction { rename, delete_ };

// "AddressBookEntryAction." followed by the value's name.
QString addressBookEntryActionText(AddressBookEntryAction action);

class AddressBookEntryTile : public QWidget {
    Q_OBJECT

  public:
    explicit AddressBookEntryTile(AddressBookEntry entry, QWidget* parent = nullptr);

    const AddressBookEntry& entry() const { return _entry; }
    void setEntry(AddressBookEntry entry);
    AddressBookEntryButton* button() const { return _button; }
    QToolButton* menuButton() const { return _menuButton; }

    // Runs what the menu choice names: rename asks for a rename, every other choice for removal.
    void choose(AddressBookEntryAction action);
    void openMenu();

  signals:
    void zedezarRequested();
    void renameRequested();
    void deleteRequested();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    AddressBookEntry _entry;
    AddressBookEntryButton* _button;
    QToolButton* _menuButton;
    // Opened with popup(), never exec(), so that no nested event loop runs under the screen.
    QMenu* _menu;
    QAction* _rename;
    QAction* _remove;
};

}  // namespace norvu
