#include "views/address_book_entry_tile.h"

#include "views/address_book_entry_button.h"
#include "views/click_on_enter.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"
#include "views/theme_sheets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QTextDocument>
#include <QToolButton>

namespace norvu {

namespace {

constexpr int menuItemHeight = 48;
constexpr int menuButtonSize = 40;

}  // namespace

// The text for delete_ ends in "delete", without the underscore. A value outside the enum gives an
// empty string.
QString addressBookEntryActionText(AddressBookEntryAction action) {
    switch (action) {
        case AddressBookEntryAction::rename:
            return QStringLiteral("AddressBookEntryAction.rename");
        case AddressBookEntryAction::delete_:
            return QStringLiteral("AddressBookEntryAction.delete");
    }
    return {};
}

AddressBookEntryTile::AddressBookEntryTile(AddressBookEntry entry, QWidget* parent)
    : QWidget(parent),
      _entry(std::move(entry)),
      _button(new AddressBookEntryButton(_entry, this)),
      _menuButton(new QToolButton(this)),
      _menu(new QMenu(this)) {
    setStyleRole(this, "row");
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    _menuButton->setIcon(materialIcon(MaterialGlyph::moreVert, colors::onSurfaceMuted));
    _menuButton->setAutoRaise(true);
    _menuButton->setFixedSize(menuButtonSize, menuButtonSize);
    _menuButton->setFocusPolicy(Qt::StrongFocus);
    setStyleRole(_menuButton, "icon");
    clickOnEnter(_menuButton);

    _menu->setStyleSheet(menuItemHeightStyleSheet(menuItemHeight));
    _rename = _menu->addAction(materialIcon(MaterialGlyph::edit, colors::onSurface),
                               QStringLiteral("Rename"));
    _rename->setData(static_cast<int>(AddressBookEntryAction::rename));
    _remove = _menu->addAction(materialIcon(MaterialGlyph::deleteForever, colors::onSurface),
                               QStringLiteral("Remove"));
    _remove->setData(static_cast<int>(AddressBookEntryAction::delete_));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(4);
    layout->addWidget(_button, 1);
    layout->addWidget(_menuButton, 0, Qt::AlignVCenter);

    connect(_button, &QPushButton::clicked, this, &AddressBookEntryTile::zedezarRequested);
    connect(_menuButton, &QToolButton::clicked, this, &AddressBookEntryTile::openMenu);
    connect(_menu, &QMenu::triggered, this, [this](QAction* action) {
        choose(static_cast<AddressBookEntryAction>(action->data().toInt()));
    });
    setEntry(_entry);
}

void AddressBookEntryTile::setEntry(AddressBookEntry entry) {
    _entry = std::move(entry);
    _button->setEntry(_entry);
    const QString manage = QStringLiteral("Manage ") + _entry.name();
    _menuButton->setObjectName(QStringLiteral("address-book-menu-") + _entry.id());
    // A name that looks like markup is still shown as typed.
    _menuButton->setToolTip(Qt::mightBeRichText(manage)
                                ? QStringLiteral("<p>") + manage.toHtmlEscaped() +
                                      QStringLiteral("</p>")
                                : manage);
    _menuButton->setAccessibleName(manage);
    _rename->setObjectName(QStringLiteral("address-book-rename-") + _entry.id());
    _remove->setObjectName(QStringLiteral("address-book-delete-") + _entry.id());
}

void AddressBookEntryTile::choose(AddressBookEntryAction action) {
    if (action == AddressBookEntryAction::rename) {
        emit renameRequested();
    } else {
        emit deleteRequested();
    }
}

void AddressBookEntryTile::openMenu() {
    // The point (0, height) is the menu button's lower left corner, so the menu drops down from
    // it.
    _menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
}

void AddressBookEntryTile::contextMenuEvent(QContextMenuEvent* event) {
    openMenu();
    event->accept();
}

}  // namespace norvu
