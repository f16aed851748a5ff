/*
 * Drives an AddressBookList in a shown window and checks what it displays, how tall it grows,
 * where keyboard focus goes and which requests it emits. Tests mostly feed it through show(),
 * which sets a state and then drains the event loop, so widgets dropped by the previous state are
 * gone before anything is looked up. Lookups go by object name built from the entry's id, which
 * keeps them valid when devices move, and emitted requests collect in one vector that tests
 * compare as a whole. Focus checks first need the window to be active. The last test stands apart
 * and only checks the text form of an enum.
 */
#include "views/address_book_list.h"

#include "support/event_loop.h"
#include "views/address_book_entry_button.h"
#include "views/address_book_entry_tile.h"
#include "views/theme_colors.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace norvu {
namespace {

// The number is zero-padded only in the device ID, and three digits is a minimum width: device(7)
// is "entry-7" with NC-AAAAA-BBBBB-007, while device(1000) ends in 1000.
AddressBookEntry device(int number) {
    return {QStringLiteral("entry-%1").arg(number), QStringLiteral("Device %1").arg(number),
            QStringLiteral("NC-AAAAA-BBBBB-%1").arg(number, 3, 10, QLatin1Char('0'))};
}

// Numbering starts at 1, so the last of devices(300) is entry-300. devices(0) gives an empty list.
QList<AddressBookEntry> devices(int count) {
    QList<AddressBookEntry> entries;
    for (int number = 1; number <= count; ++number) {
        entries.append(device(number));
    }
    return entries;
}

// The list in a card-like window of a fixed width, recording the actions it asks for.
class AddressBookListTest : public testing::Test {
  protected:
    AddressBookListTest() {
        // The stretch below the list takes the spare height of the 600 pixel window, so height
        // checks measure what the list wants and not what the window has to give away.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(list);
        layout->addStretch(1);
        window.resize(windowWidth, 600);
        // isVisible() is true only when the ancestors are shown too, so without this every
        // visibility check in the tests would fail.
        window.show();
        // All three signals write into the same vector, so a test that compares it also notices a
        // request of the wrong kind or one too many.
        QObject::connect(list, &AddressBookList::zedezarRequested,
                         [this](const AddressBookEntry& entry) { asked("zedezar", entry); });
        QObject::connect(list, &AddressBookList::renameRequested,
                         [this](const AddressBookEntry& entry) { asked("rename", entry); });
        QObject::connect(list, &AddressBookList::deleteRequested,
                         [this](const AddressBookEntry& entry) { asked("delete", entry); });
    }

    // The defaults describe a finished, successful load, so most tests pass entries alone.
    void show(const QList<AddressBookEntry>& entries, bool loading = false,
              const std::optional<QString>& error = std::nullopt) {
        list->setState(entries, loading, error);
        settle();
    }

    // Also deletes what was let go with deleteLater, as the program's event loop would.
    static void settle() {
        // Qt does not carry out a deleteLater made outside a running event loop just because
        // events are processed, so those deletions are sent explicitly; nullptr means for every
        // receiver. Without this, a lookup by name could still find a tile the list has let go.
        test::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void asked(const char* action, const AddressBookEntry& entry) {
        // Gives "rename entry-2" for a rename request of device(2).
        requests.push_back(QString::fromLatin1(action) + QLatin1Char(' ') + entry.id());
    }

    // Which of the four things the list shows; "" when it shows none or several.
    QString shown() const {
        // Gathers everything visible before deciding, so two things shown at once give "" and fail
        // the comparison just as an empty list would.
        std::vector<QString> visible;
        // The results are used unchecked: the progress bar, the error box and the scroll area have
        // to exist in every state and merely be hidden when not in use.
        if (list->findChild<QProgressBar*>()->isVisible()) {
            visible.push_back(QStringLiteral("loading"));
        }
        if (errorBox()->isVisible()) {
            visible.push_back(QStringLiteral("error: ") + errorBox()->text());
        }
        for (auto* label : list->findChildren<QLabel*>()) {
            // Matched by exact text, so the different note for a filter without matches does not
            // count as "empty".
            if (label->text() == QStringLiteral("No saved devices yet") && label->isVisible()) {
                visible.push_back(QStringLiteral("empty"));
            }
        }
        if (list->findChild<QScrollArea*>()->isVisible()) {
            QStringList ids;
            // Names the tiles that exist at the moment, in the list's order. With many devices
            // that is a part of them only.
            for (auto* tile : list->tiles()) {
                ids.append(tile->entry().id());
            }
            visible.push_back(QStringLiteral("tiles: ") + ids.join(QLatin1Char(',')));
        }
        return visible.size() == 1 ? visible.front() : QString();
    }

    // Recognises the box by its "role" property, since it is one of several labels in the list.
    // Callers use the result without a null check.
    QLabel* errorBox() const {
        for (auto* label : list->findChildren<QLabel*>()) {
            if (label->property("role").toString() == QStringLiteral("errorBox")) {
                return label;
            }
        }
        return nullptr;
    }

    // Looks the row up by entry id and not by position, so it finds the same device after a
    // reorder. Returns null when no tile exists for the device, which some tests check for.
    AddressBookEntryButton* row(const QString& id) const {
        return list->findChild<AddressBookEntryButton*>(QStringLiteral("address-book-row-") + id);
    }
    QToolButton* menuButton(const QString& id) const {
        return list->findChild<QToolButton*>(QStringLiteral("address-book-menu-") + id);
    }
    QLineEdit* filter() const {
        return list->findChild<QLineEdit*>(QStringLiteral("address-book-filter"));
    }
    // Empty while nothing is typed in the filter, otherwise of the form "3 of 6".
    QString count() const {
        return list->findChild<QLabel*>(QStringLiteral("address-book-count"))->text();
    }
    QStringList shownIds() const {
        QStringList ids;
        for (auto* tile : list->tiles()) {
            ids.append(tile->entry().id());
        }
        return ids;
    }
    // QApplication::focusWidget() reports a widget only while its window is active, and activation
    // arrives asynchronously from the window system, hence the wait.
    void activate() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    static constexpr int windowWidth = 360;
    // Has to be declared before the list, whose initialiser takes its address. As the Qt parent it
    // also owns the list, so nothing deletes that pointer here.
    QWidget window;
    AddressBookList* list = new AddressBookList(&window);
    std::vector<QString> requests;
};

// The order of precedence is loading, error, no entries, tiles. The first case supplies entries,
// an error and loading together, and only loading may show. The cases run on one list without a
// reset, so each also checks the change from the state before it. The last one gives 3, 1, 2 to
// show that the list does not sort.
TEST_F(AddressBookListTest, ShowsExactlyOneThingChosenInOrder) {
    struct Case {
        const char* what;
        QList<AddressBookEntry> entries;
        bool loading;
        std::optional<QString> error;
        QString expected;
    };
    const QString failure = QStringLiteral("Could not load saved devices. Please try again.");
    const Case cases[] = {
        {"loading hides entries and error", devices(2), true, failure, "loading"},
        {"loading with nothing yet", {}, true, std::nullopt, "loading"},
        {"an error hides the entries", devices(2), false, failure, "error: " + failure},
        {"an error with no entries", {}, false, failure, "error: " + failure},
        {"no entries", {}, false, std::nullopt, "empty"},
        {"entries in their given order",
         {device(3), device(1), device(2)},
         false,
         std::nullopt,
         "tiles: entry-3,entry-1,entry-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.entries, c.loading, c.error);
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(AddressBookListTest, TheLoadingBarIsThinWithSpaceAboveAndBelow) {
    show(devices(3), true);
    const auto* bar = list->findChild<QProgressBar*>();
    EXPECT_EQ(bar->height(), 2);
    // mapTo gives the position relative to the list even if the bar sits inside nested widgets.
    EXPECT_EQ(bar->mapTo(list, QPoint()).y(), 12);
    // Adds up to 26 pixels. The three devices passed in take no space while loading.
    EXPECT_EQ(list->height(), 12 + 2 + 12);
}

TEST_F(AddressBookListTest, TheErrorBoxHasItsOwnRedTones) {
    show(devices(1), false, QStringLiteral("Could not load saved devices. Broken."));
    QLabel* box = errorBox();
    EXPECT_TRUE(box->wordWrap());
    EXPECT_EQ(box->width(), list->width());
    EXPECT_EQ(box->palette().color(box->foregroundRole()), colors::errorText);

    // The fill is the red at alpha 32 over whatever lies behind the box.
    const QImage drawn = window.grab().toImage();
    // Taken near the bottom right corner, below the list, where only the window's own background
    // is drawn.
    const QColor behind = drawn.pixelColor(window.width() - 2, window.height() - 2);
    // Four pixels in from the right edge, to hit the fill and stay clear of border and text.
    const QPoint inside = box->mapTo(&window, QPoint(box->width() - 4, box->height() / 2));
    const QColor fill = drawn.pixelColor(inside);
    // The expected colour is worked out from the background found, so the test holds for a light
    // or a dark theme. Over white, green becomes 102 * 32/255 + 255 * 223/255, about 236. The
    // tolerance of 2 absorbs rounding.
    const double alpha = 32.0 / 255.0;
    EXPECT_NEAR(fill.red(), 0xFF * alpha + behind.red() * (1 - alpha), 2);
    EXPECT_NEAR(fill.green(), 0x66 * alpha + behind.green() * (1 - alpha), 2);
    EXPECT_NEAR(fill.blue(), 0x7D * alpha + behind.blue() * (1 - alpha), 2);
}

TEST_F(AddressBookListTest, TheListGrowsWithItsTilesUpToItsCapAndThenScrolls) {
    const auto* area = list->findChild<QScrollArea*>();

    show(devices(1));
    // Measured and not written as a number, because it can vary with font and style. The heights
    // below follow n * tileHeight + (n - 1) * 7 until the cap.
    const int tileHeight = list->tiles().front()->height();
    EXPECT_EQ(area->height(), tileHeight);  // one tile, no gap

    show(devices(2));
    EXPECT_EQ(area->height(), 2 * tileHeight + 7);
    // QRect::bottom() is y + height - 1, so one more has to come off. With a first tile at y 0 and
    // 50 high, bottom is 49, the next tile starts at 57, and 57 - 49 - 1 = 7.
    EXPECT_EQ(list->tiles()[1]->y() - list->tiles()[0]->geometry().bottom() - 1, 7);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);

    show(devices(5));
    EXPECT_EQ(area->height(), 244);
    EXPECT_EQ(list->height(), 244);
    // A maximum above 0 means there is content beyond the visible part; with two devices it was 0.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

    // The filter field comes above the list, which keeps its own cap.
    show(devices(12));
    EXPECT_EQ(area->height(), 244);
    // Strictly more than the two heights together, as there is also spacing between the field and
    // the list.
    EXPECT_GT(list->height(), 244 + filter()->height());
}

TEST_F(AddressBookListTest, AFailedReloadReplacesTheTilesAndASuccessfulOneBringsThemBack) {
    show(devices(2));
    show(devices(2), false, QStringLiteral("Could not load saved devices. Locked."));
    EXPECT_EQ(shown(), QStringLiteral("error: Could not load saved devices. Locked."));
    // The tiles must be gone and not just hidden behind the error. This relies on settle() having
    // carried out the deferred deletions.
    EXPECT_EQ(row(QStringLiteral("entry-1")), nullptr);
    show(devices(3));
    EXPECT_EQ(shown(), QStringLiteral("tiles: entry-1,entry-2,entry-3"));
}

TEST_F(AddressBookListTest, TheFocusFollowsItsDeviceThroughAReload) {
    show({device(1), device(2), device(3)});
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The menu button is chosen over the row so that the check also tells whether focus returns to
    // the same control within the tile, not merely to the same device.
    menuButton(QStringLiteral("entry-2"))->setFocus();

    // Renamed, it moves to the top; the focus goes with it, and its tile asks for it.
    show({device(2).copyWith(QStringLiteral("A first")), device(1), device(3)});
    // The button is looked up again, since the reload may have put another widget in its place.
    EXPECT_EQ(QApplication::focusWidget(), menuButton(QStringLiteral("entry-2")));
    EXPECT_EQ(list->tiles()[0]->entry().name(), QStringLiteral("A first"));
    // Clicking the moved tile shows that it asks for the device it displays now and not for the
    // one that used to be at the top.
    QTest::mouseClick(row(QStringLiteral("entry-2")), Qt::LeftButton);
    EXPECT_EQ(requests, std::vector<QString>{"zedezar entry-2"});

    // Removed, the focus stays on the row where it was.
    row(QStringLiteral("entry-1"))->setFocus();
    show({device(2).copyWith(QStringLiteral("A first")), device(3)});
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-3")));
}

TEST_F(AddressBookListTest, ATileCanRemoveItselfFromTheListFromItsOwnClick) {
    show(devices(2));
    // The state is replaced while the clicked tile is still emitting its signal. Deleting the tile
    // on the spot would return into a destroyed button, so it has to live until control is back in
    // the event loop. setState is called directly because show() would run that loop inside the
    // click.
    QObject::connect(list, &AddressBookList::zedezarRequested,
                     [this] { list->setState(devices(0), false, std::nullopt); });
    QTest::mouseClick(row(QStringLiteral("entry-1")), Qt::LeftButton);
    settle();
    EXPECT_EQ(shown(), QStringLiteral("empty"));
    EXPECT_TRUE(list->tiles().empty());
    EXPECT_EQ(row(QStringLiteral("entry-1")), nullptr);
}

TEST_F(AddressBookListTest, EachTileIsOneLabelledButtonAndAMenuButtonForTheKeyboard) {
    show(devices(2));
    AddressBookEntryButton* first = row(QStringLiteral("entry-1"));
    QToolButton* menu = menuButton(QStringLiteral("entry-1"));

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(first);
    EXPECT_EQ(button->role(), QAccessible::Button);
    // Name and device ID are joined into one text, since the labels inside the row are not exposed
    // on their own.
    EXPECT_EQ(button->text(QAccessible::Name),
              QStringLiteral("Zedezar to Device 1, NC-AAAAA-BBBBB-001"));
    EXPECT_EQ(button->childCount(), 0);  // the texts inside are not announced apart
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Manage Device 1"));
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Manage Device 1"));

    // Tab walks row, menu, next row.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-2")));

    // keyClick delivers to the widget it is given, so these reach the first row although the focus
    // has moved on to the second.
    QTest::keyClick(first, Qt::Key_Return);
    // Qt reports Enter on the numeric keypad as a key of its own, apart from Return, so both need
    // handling.
    QTest::keyClick(first, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(requests,
              (std::vector<QString>{"zedezar entry-1", "zedezar entry-1", "zedezar entry-1"}));

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QMenu* popup = menu->parentWidget()->findChild<QMenu*>();
        QTest::keyClick(menu, key);
        // keyClick has already returned while the menu is open, so the menu must not run a nested
        // event loop of its own; that would block the test here.
        EXPECT_TRUE(popup->isVisible());
        // Closed so that the next key has to open it again and cannot pass on a menu left open.
        popup->close();
    }
}

TEST_F(AddressBookListTest, ALongNameIsCutWithoutWideningTheWindow) {
    // 35 characters eight times, so 280, far more than fits in 360 pixels.
    const QString longName = QStringLiteral("Reception tablet in the far corner ").repeated(8);
    show(
        {AddressBookEntry(QStringLiteral("long"), longName, QStringLiteral("NC-AAAAA-BBBBB-CCC"))});

    EXPECT_EQ(window.width(), windowWidth);
    // Text that counts fully towards the minimum size would force the window wider as soon as the
    // layout runs, so the hint is checked as well as the present width.
    EXPECT_LE(window.minimumSizeHint().width(), windowWidth);
    AddressBookEntryButton* button = row(QStringLiteral("long"));
    EXPECT_LE(button->mapTo(&window, QPoint(button->width(), 0)).x(), windowWidth);
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(button->shownName().endsWith(QChar(0x2026))) << button->shownName().toStdString();
    EXPECT_LT(button->shownName().size(), longName.size());
    EXPECT_EQ(button->shownDeviceId(), QStringLiteral("NC-AAAAA-BBBBB-CCC"));
    // Assistive technology and the tooltip still carry the whole name.
    EXPECT_EQ(button->accessibleName(),
              QStringLiteral("Zedezar to ") + longName + QStringLiteral(", NC-AAAAA-BBBBB-CCC"));
    EXPECT_EQ(menuButton(QStringLiteral("long"))->toolTip(), QStringLiteral("Manage ") + longName);
}

TEST_F(AddressBookListTest, AMenuChoiceAsksForThatEntryOnly) {
    show(devices(3));
    struct Case {
        const char* item;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"address-book-rename-entry-2", {"rename entry-2"}},
        {"address-book-delete-entry-2", {"delete entry-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each round compares the whole vector, so what the round before recorded has to go first.
        requests.clear();
        QTest::mouseClick(menuButton(QStringLiteral("entry-2")), Qt::LeftButton);
        auto* item = list->findChild<QAction*>(QString::fromLatin1(c.item));
        // The action is a child of its menu, which leads from the action's name to the menu that
        // was opened.
        QMenu* menu = qobject_cast<QMenu*>(item->parent());
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->actionGeometry(item).height(), 48);
        EXPECT_FALSE(item->icon().isNull());
        // actionGeometry is in the menu's own coordinates, which is what mouseClick expects for
        // its position.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        test::settle();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(requests, c.expected);
    }

    // Closing the menu without a choice does nothing.
    requests.clear();
    QTest::mouseClick(menuButton(QStringLiteral("entry-1")), Qt::LeftButton);
    QMenu* menu = list->tiles()[0]->findChild<QMenu*>();
    ASSERT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(requests.empty());
}

TEST_F(AddressBookListTest, MenuItemsKeepTheirHeightUnderAThemeThatPadsThem) {
    // Set on the whole application, and before show(), so the tile and its menu are made under it.
    // If the theme's box were added to the item, padding, border and margin would contribute 2 *
    // (6 + 2 + 3) = 22 pixels on top of 48.
    qApp->setStyleSheet(
        QStringLiteral("QMenu::item { padding: 6px 24px; border: 2px solid gray; margin: 3px; }"));
    show(devices(1));
    QTest::mouseClick(menuButton(QStringLiteral("entry-1")), Qt::LeftButton);
    QMenu* menu = list->tiles()[0]->findChild<QMenu*>();
    for (QAction* item : menu->actions()) {
        // EXPECT and not ASSERT, so that a failure still reaches the reset of the style sheet
        // below; otherwise later tests in the same process would run under this theme.
        EXPECT_EQ(menu->actionGeometry(item).height(), 48) << item->text().toStdString();
    }
    menu->close();
    qApp->setStyleSheet(QString());
}

TEST_F(AddressBookListTest, TheMenuItemsAreRenameThenRemove) {
    show(devices(1));
    const QList<QAction*> items = list->tiles()[0]->findChild<QMenu*>()->actions();
    // Has to stop the test on failure, as the lines below index both items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Rename"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Remove"));
}

TEST_F(AddressBookListTest, TheFilterKeepsWhatContainsTheTypedNameOrId) {
    // Six entries, because the filter field appears only with more than five.
    const QList<AddressBookEntry> entries = {
        {QStringLiteral("emile"), QStringLiteral("Émile's laptop"),
         QStringLiteral("NC-ABCDE-FG234-HJK")},
        {QStringLiteral("front"), QStringLiteral("Front desk"),
         QStringLiteral("NC-QRSTU-VWXYZ-234")},
        {QStringLiteral("strasse"), QStringLiteral("STRASSE 5"),
         QStringLiteral("NC-MNPQR-23456-789")},
        device(1),
        device(2),
        device(3),
    };
    show(entries);
    ASSERT_TRUE(filter()->isVisible());
    EXPECT_EQ(count(), QString());

    struct Case {
        const char* typed;
        QStringList expected;
        QString count;
    };
    // Names match regardless of case, accents and outer spaces. IDs match with or without their
    // dashes: "efg234hjk" runs across the groups of ABCDE-FG234-HJK, and a space may stand for a
    // dash. With dashes ignored, "-" leaves nothing to search for, and that must match no device
    // instead of all. The last case shows all six, but only the first four are compared.
    const Case cases[] = {
        {"emile", {"emile"}, "1 of 6"},
        {"ÉMILE'S", {"emile"}, "1 of 6"},
        {"  desk ", {"front"}, "1 of 6"},
        {"strasse", {"strasse"}, "1 of 6"},
        {"fg234", {"emile"}, "1 of 6"},
        {"efg234hjk", {"emile"}, "1 of 6"},
        {"nc-qrstu-vw", {"front"}, "1 of 6"},
        {"qrstu vwxyz", {"front"}, "1 of 6"},
        {"device", {"entry-1", "entry-2", "entry-3"}, "3 of 6"},
        {"-", {}, "0 of 6"},  // a dash alone is nothing to find in an ID
        {"", {"emile", "front", "strasse", "entry-1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        filter()->setText(QString::fromUtf8(c.typed));
        settle();
        // The list shows four rows at a time.
        EXPECT_EQ(shownIds().mid(0, 4), c.expected);
        EXPECT_EQ(count(), c.count);
    }

    filter()->setText(QStringLiteral("nobody"));
    settle();
    EXPECT_EQ(count(), QStringLiteral("0 of 6"));
    // The scroll area is hidden and a note takes its place, worded differently from the one for an
    // empty address book.
    EXPECT_FALSE(list->findChild<QScrollArea*>()->isVisible());
    const auto notes = list->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("No saved device matches.") && label->isVisible();
    }));

    // A reload keeps the filter; with five devices or fewer the field goes, and its text with it.
    filter()->setText(QStringLiteral("device"));
    // Seven devices now, of which the four named "Device" pass the filter that was typed before
    // the reload.
    show(entries + QList{device(4)});
    EXPECT_EQ(shownIds(), (QStringList{"entry-1", "entry-2", "entry-3", "entry-4"}));
    show(devices(5));
    EXPECT_FALSE(filter()->isVisible());
    // Text left in a hidden field would go on filtering with no way to see or clear it. "device"
    // matches all five here, so only this check would notice.
    EXPECT_EQ(filter()->text(), QString());
    EXPECT_EQ(shownIds().mid(0, 4), (QStringList{"entry-1", "entry-2", "entry-3", "entry-4"}));
}

TEST_F(AddressBookListTest, AThousandDevicesAreDrawnWithAHandfulOfTiles) {
    show(devices(1000));
    // Counts every tile widget under the list, including hidden ones that list->tiles() might
    // leave out.
    const int made = static_cast<int>(list->findChildren<AddressBookEntryTile*>().size());
    EXPECT_LE(made, 6);

    auto* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    // Scrolling to the end must not add tiles: whether they are refilled or replaced, their number
    // stays the same.
    EXPECT_EQ(list->findChildren<AddressBookEntryTile*>().size(), made);
    ASSERT_FALSE(list->tiles().empty());
    EXPECT_EQ(list->tiles().back()->entry().id(), QStringLiteral("entry-1000"));
    // Makes sure the tile now standing for the last device also asks for that device, and not for
    // one it showed before.
    QTest::mouseClick(row(QStringLiteral("entry-1000")), Qt::LeftButton);
    EXPECT_EQ(requests, std::vector<QString>{"zedezar entry-1000"});
}

TEST_F(AddressBookListTest, TheKeyboardWalksFiltersAndOpensTheDevices) {
    show(devices(300));
    activate();
    QLineEdit* field = filter();
    field->setFocus();

    // Down from the field enters the list; Up and Down walk it, End and Home jump.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-1")));
    // The focus widget is fetched anew for each key, since every key press moves the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-3")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-2")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // No tile exists for the last device before the jump, so the list has to scroll there and make
    // one before it can take the focus.
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-300")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-299")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(requests, std::vector<QString>{"zedezar entry-299"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-1")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Typed text narrows the list; Escape clears it.
    QTest::keyClicks(field, QStringLiteral("device 17"));
    // "Device 17" and "Device 170" to "Device 179" make eleven; "Device 117" does not contain the
    // typed text. The count is read without settling, so it has to follow the typing at once.
    EXPECT_EQ(count(), QStringLiteral("11 of 300"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(count(), QString());

    // The Menu key and Shift+F10 open the focused device's menu.
    QTest::keyClick(field, Qt::Key_Down);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        SCOPED_TRACE(key);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        // The action carries the entry's id in its name, so this also checks that the menu belongs
        // to the focused device.
        auto* rename = list->findChild<QAction*>(QStringLiteral("address-book-rename-entry-1"));
        QMenu* menu = qobject_cast<QMenu*>(rename->parent());
        EXPECT_TRUE(menu->isVisible());
        // Closing has to leave the focus on the row, as the next round sends its key to whichever
        // widget has it.
        menu->close();
    }
}

TEST(AddressBookEntryAction, TextFormNamesTheValue) {
    EXPECT_EQ(addressBookEntryActionText(AddressBookEntryAction::rename),
              QStringLiteral("AddressBookEntryAction.rename"));
    // The enumerator ends in an underscore because delete is a C++ keyword; the text form drops
    // it.
    EXPECT_EQ(addressBookEntryActionText(AddressBookEntryAction::delete_),
              QStringLiteral("AddressBookEntryAction.delete"));
}

}  // namespace
}  // namespace norvu
