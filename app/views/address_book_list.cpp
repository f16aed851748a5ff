#include "views/address_book_list.h"

#include "views/address_book_entry_button.h"
#include "views/address_book_entry_tile.h"
#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/text_field.h"
#include "views/theme_colors.h"
#include "views/theme_sheets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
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

// A framed note with an icon: no saved devices, or none that the filter keeps.
QWidget* makeNote(MaterialGlyph glyph, const QString& text, QWidget* parent) {
    auto* box = new QFrame(parent);
    setStyleRole(box, "infoBox");
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(box);
    auto* icon = new QLabel(box);
    icon->setPixmap(
        materialPixmap(glyph, colors::onSurfaceMuted, emptyIconSize, box->devicePixelRatioF()));
    auto* label = new QLabel(text, box);
    setStyleRole(label, "muted");
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return box;
}

// The field with its label, as the program's other fields are: its icons drawn inside it, so that
// assistive technology meets only the field and a named clear button.
TextField* makeFilterField(QWidget* parent) {
    auto* field =
        new TextField(QStringLiteral("Find a saved device"), MaterialGlyph::search, parent);
    QLineEdit* edit = field->lineEdit();
    edit->setObjectName(QStringLiteral("address-book-filter"));
    edit->setPlaceholderText(QStringLiteral("Find by name or device ID"));
    edit->setInputMethodHints(Qt::ImhNoPredictiveText);
    QToolButton* clear = field->addTrailingButton();
    clear->setIcon(materialIcon(MaterialGlyph::close, colors::onSurfaceMuted));
    clear->setToolTip(QStringLiteral("Clear"));
    clear->setAccessibleName(QStringLiteral("Clear"));
    clear->hide();
    QObject::connect(clear, &QToolButton::clicked, edit, [edit] {
        edit->clear();
        edit->setFocus(Qt::OtherFocusReason);
    });
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    return field;
}

}  // namespace

AddressBookList::AddressBookList(QWidget* parent)
    : QWidget(parent),
      _loadingBar(makeLoadingBar(this)),
      _errorBox(makeErrorBox(this)),
      _empty(makeNote(MaterialGlyph::bookmarks, QStringLiteral("No saved devices yet"), this)),
      _filterRow(new QWidget(this)),
      _filter(nullptr),
      _count(new QLabel(_filterRow)),
      _noMatch(makeNote(MaterialGlyph::search, QStringLiteral("No saved device matches."), this)),
      _tilesArea(new QScrollArea(this)),
      _rowsArea(new QWidget(_tilesArea)) {
    TextField* filterField = makeFilterField(_filterRow);
    _filter = filterField->lineEdit();
    auto* filterLayout = new QHBoxLayout(_filterRow);
    filterLayout->setContentsMargins(0, 0, 0, tileGap);
    filterLayout->setSpacing(10);
    filterLayout->addWidget(filterField, 1);
    filterLayout->addWidget(_count, 0, Qt::AlignBottom);
    _count->setObjectName(QStringLiteral("address-book-count"));
    // As high as the field, so that its text stands level with the field's.
    _count->setFixedHeight(_filter->sizeHint().height());
    _count->hide();
    setStyleRole(_count, "muted");
    _filter->installEventFilter(this);
    connect(_filter, &QLineEdit::textChanged, this, [this] {
        _tilesArea->verticalScrollBar()->setValue(0);
        applyFilter();
    });

    _tilesArea->setWidget(_rowsArea);
    _tilesArea->setWidgetResizable(true);
    _tilesArea->setFrameShape(QFrame::NoFrame);
    _tilesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tilesArea->setFocusPolicy(Qt::NoFocus);
    _tilesArea->installEventFilter(this);
    _rowsArea->installEventFilter(this);
    connect(_tilesArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &AddressBookList::placeTiles);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* part : {_loadingBar, static_cast<QWidget*>(_errorBox), _empty, _filterRow,
                          _noMatch, static_cast<QWidget*>(_tilesArea)}) {
        layout->addWidget(part);
    }
    _errorBox->hide();
    _empty->hide();
    _filterRow->hide();
    _noMatch->hide();
    _tilesArea->hide();
}

void AddressBookList::setState(const QList<AddressBookEntry>& entries, bool loading,
                               const std::optional<QString>& error) {
    // The screen hands its state over after every change of anything it shows.
    if (entries == _entries && loading == _loading && error == _error) {
        return;
    }
    _entries = entries;
    _loading = loading;
    _error = error;
    _keys.clear();
    _keys.reserve(static_cast<std::size_t>(entries.size()));
    for (const AddressBookEntry& entry : entries) {
        _keys.emplace_back(entry);
    }

    const bool showError = !loading && error.has_value();
    const bool showEntries = !loading && !showError && !entries.isEmpty();
    if (showError) {
        _errorBox->setText(displayText(*error));
    }
    _loadingBar->setVisible(loading);
    _errorBox->setVisible(showError);
    _empty->setVisible(!loading && !showError && entries.isEmpty());
    const bool filtering = showEntries && entries.size() > filterThreshold;
    if (!filtering && !_filter->text().isEmpty()) {
        // A filter nobody can see or clear would hide devices.
        const QSignalBlocker quiet(_filter);
        _filter->clear();
    }
    _filterRow->setVisible(filtering);
    applyFilter();
}

void AddressBookList::applyFilter() {
    const bool showEntries = !_loading && !_error && !_entries.isEmpty();
    // The entry that has the focus keeps it wherever its row goes.
    const AddressBookEntryTile* focused = tileOf(QApplication::focusWidget());
    const std::optional<QString> focusedId =
        focused ? std::optional(focused->entry().id()) : std::nullopt;
    const bool focusOnMenu = focused && QApplication::focusWidget() == focused->menuButton();
    const int focusedRow = rowOf(focused);

    const AddressBookSearchQuery query(_filter->text());
    _rows.clear();
    if (showEntries) {
        for (std::size_t i = 0; i < _keys.size(); ++i) {
            if (query.isEmpty() || query.matches(_keys[i])) {
                _rows.push_back(static_cast<int>(i));
            }
        }
    }
    // Only while something is typed; an empty label would be announced as a nameless one.
    _count->setText(query.isEmpty()
                        ? QString()
                        : QStringLiteral("%1 of %2").arg(_rows.size()).arg(_entries.size()));
    _count->setVisible(!query.isEmpty());
    _noMatch->setVisible(showEntries && _rows.empty());
    _tilesArea->setVisible(!_rows.empty());

    const int rows = static_cast<int>(_rows.size());
    const int height = rows == 0 ? 0 : rows * (tileHeight() + tileGap) - tileGap;
    _rowsArea->setFixedHeight(height);
    _tilesArea->setFixedHeight(std::min(height, maxTilesHeight));
    placeTiles();

    if (focused) {
        const auto kept = std::find_if(_rows.begin(), _rows.end(), [&](int index) {
            return _entries[index].id() == *focusedId;
        });
        if (kept != _rows.end()) {
            focusRow(static_cast<int>(kept - _rows.begin()), focusOnMenu);
        } else if (!_rows.empty()) {
            focusRow(std::min(focusedRow, rows - 1));
        }
    }
}

void AddressBookList::placeTiles() {
    if (_rows.empty()) {
        for (std::size_t slot = 0; slot < _tiles.size(); ++slot) {
            release(slot);
        }
        return;
    }
    const int pitch = tileHeight() + tileGap;
    const int top = _tilesArea->verticalScrollBar()->value();
    const int first = top / pitch;
    const int last = std::min(static_cast<int>(_rows.size()) - 1,
                              (top + std::max(_tilesArea->height(), 1) - 1) / pitch);
    // Enough tiles for every row that can be partly in view at once.
    const std::size_t needed = static_cast<std::size_t>(maxTilesHeight / pitch + 2);
    while (_tiles.size() < std::min(needed, _rows.size())) {
        _tiles.push_back(makeTile());
        _tileRows.push_back(-1);
    }
    std::vector<bool> used(_tiles.size(), false);
    QWidget* previous = _filter;
    for (int row = first; row <= last; ++row) {
        const std::size_t slot = static_cast<std::size_t>(row) % _tiles.size();
        AddressBookEntryTile* tile = _tiles[slot];
        const AddressBookEntry& entry = _entries[_rows[static_cast<std::size_t>(row)]];
        if (_tileRows[slot] != row || !(tile->entry() == entry)) {
            if (tile->isAncestorOf(QApplication::focusWidget()) && _tileRows[slot] != row) {
                // Its row scrolled away: the focus must not stay on another device.
                _tilesArea->setFocus(Qt::OtherFocusReason);
            }
            tile->setEntry(entry);
            _tileRows[slot] = row;
        }
        tile->setGeometry(0, row * pitch, _rowsArea->width(), tileHeight());
        tile->show();
        used[slot] = true;
        // Tab walks the rows in view top to bottom, whichever tiles draw them.
        setTabOrder(previous, tile->button());
        setTabOrder(tile->button(), tile->menuButton());
        previous = tile->menuButton();
    }
    for (std::size_t slot = 0; slot < _tiles.size(); ++slot) {
        if (!used[slot]) {
            release(slot);
        }
    }
}

void AddressBookList::release(std::size_t slot) {
    AddressBookEntryTile* tile = _tiles[slot];
    tile->hide();
    if (_tileRows[slot] >= 0) {
        // A tile put aside answers to no device's name.
        tile->setEntry(AddressBookEntry({}, {}, {}));
        _tileRows[slot] = -1;
    }
}

std::vector<AddressBookEntryTile*> AddressBookList::tiles() const {
    std::vector<AddressBookEntryTile*> shown;
    for (std::size_t slot = 0; slot < _tiles.size(); ++slot) {
        if (_tileRows[slot] >= 0) {
            shown.push_back(_tiles[slot]);
        }
    }
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return shown;
}

AddressBookEntryTile* AddressBookList::makeTile() {
    auto* tile = new AddressBookEntryTile(AddressBookEntry({}, {}, {}), _rowsArea);
    connect(tile, &AddressBookEntryTile::zedezarRequested, this,
            [this, tile] { emit zedezarRequested(tile->entry()); });
    connect(tile, &AddressBookEntryTile::renameRequested, this,
            [this, tile] { emit renameRequested(tile->entry()); });
    connect(tile, &AddressBookEntryTile::deleteRequested, this,
            [this, tile] { emit deleteRequested(tile->entry()); });
    tile->button()->installEventFilter(this);
    tile->menuButton()->installEventFilter(this);
    return tile;
}

int AddressBookList::tileHeight() {
    if (_tileHeight == 0) {
        // Every tile is as high as any other: one made now measures them all.
        if (_tiles.empty()) {
            _tiles.push_back(makeTile());
            _tileRows.push_back(-1);
            _tiles.back()->hide();
        }
        _tileHeight = _tiles.front()->sizeHint().height();
    }
    return _tileHeight;
}

AddressBookEntryTile* AddressBookList::tileOf(const QObject* part) const {
    for (AddressBookEntryTile* tile : _tiles) {
        if (part == tile->button() || part == tile->menuButton()) {
            return tile;
        }
    }
    return nullptr;
}

int AddressBookList::rowOf(const AddressBookEntryTile* tile) const {
    const auto found = std::find(_tiles.begin(), _tiles.end(), tile);
    return found == _tiles.end() ? -1 : _tileRows[static_cast<std::size_t>(found - _tiles.begin())];
}

AddressBookEntryTile* AddressBookList::tileForRow(int row) const {
    for (std::size_t slot = 0; slot < _tiles.size(); ++slot) {
        if (_tileRows[slot] == row) {
            return _tiles[slot];
        }
    }
    return nullptr;
}

void AddressBookList::focusRow(int row, bool menuButton) {
    const int top = row * (tileHeight() + tileGap);
    _tilesArea->ensureVisible(0, top + tileHeight() / 2, 0, tileHeight() / 2 + 1);
    placeTiles();
    if (AddressBookEntryTile* tile = tileForRow(row)) {
        QWidget* part = menuButton ? static_cast<QWidget*>(tile->menuButton()) : tile->button();
        part->setFocus(Qt::OtherFocusReason);
    }
}

bool AddressBookList::handleRowKey(AddressBookEntryTile* tile, bool onMenuButton,
                                   const QKeyEvent& key) {
    const int row = rowOf(tile);
    const int rows = static_cast<int>(_rows.size());
    const bool noModifiers = key.modifiers() == Qt::NoModifier;
    if ((key.key() == Qt::Key_Menu && noModifiers) ||
        (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier)) {
        tile->openMenu();
        return true;
    }
    if (!noModifiers || row < 0) {
        return false;
    }
    switch (key.key()) {
        case Qt::Key_Up:
            if (row > 0) {
                focusRow(row - 1, onMenuButton);
            } else if (_filterRow->isVisible()) {
                _filter->setFocus(Qt::OtherFocusReason);
            }
            return true;
        case Qt::Key_Down:
            if (row + 1 < rows) {
                focusRow(row + 1, onMenuButton);
            }
            return true;
        case Qt::Key_Home:
            focusRow(0, onMenuButton);
            return true;
        case Qt::Key_End:
            focusRow(rows - 1, onMenuButton);
            return true;
        default:
            return false;
    }
}

bool AddressBookList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _rowsArea && event->type() == QEvent::Resize) {
        placeTiles();
    } else if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (watched == _filter) {
            if (key.key() == Qt::Key_Escape && !_filter->text().isEmpty()) {
                _filter->clear();
                return true;
            }
            if (key.key() == Qt::Key_Down && !_rows.empty()) {
                focusRow(0);
                return true;
            }
        } else if (watched == _tilesArea) {
            // The focus waits here when its row scrolled away: the arrows bring it back.
            if ((key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) && !tiles().empty()) {
                focusRow(rowOf(tiles().front()));
                return true;
            }
        } else if (AddressBookEntryTile* tile = tileOf(watched)) {
            return handleRowKey(tile, watched == tile->menuButton(), key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace norvu
