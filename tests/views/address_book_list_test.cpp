/*
 * Drives the saved-devices list through setState and checks what it shows, how tall it becomes and
 * which action signals it sends. The fixture places the list in a shown window of fixed width,
 * turns its three signals into short texts and finds rows and menus by object names built from
 * entry ids. After a state change the events and deferred deletions are run, so the checks see the
 * final widgets. Later tests cover reuse of tiles, keyboard and accessibility, long names and the
 * popup menu.
 */
#include "views/address_book_list.h"

#include "support/event_loop.h"
#include "views/address_book_entry_button.h"
#include "views/address_book_entry_tile.h"
#include "views/theme_colors.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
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

// The number is padded to three digits in the id's last group: device(1) gives entry-1, "Device 1"
// and NC-AAAAA-BBBBB-001.
AddressBookEntry device(int number) {
    return {QStringLiteral("entry-%1").arg(number), QStringLiteral("Device %1").arg(number),
            QStringLiteral("NC-AAAAA-BBBBB-%1").arg(number, 3, 10, QLatin1Char('0'))};
}

// Numbers start at 1, so devices(2) holds entry-1 and entry-2, and devices(0) is the empty list.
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
    // The stretch takes the spare height, which leaves the list at the height it asks for. The
    // window is shown because isVisible stays false for children of a hidden window.
    AddressBookListTest() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(list);
        layout->addStretch(1);
        window.resize(windowWidth, 600);
        window.show();
        QObject::connect(list, &AddressBookList::zedezarRequested,
                         [this](const AddressBookEntry& entry) { asked("zedezar", entry); });
        QObject::connect(list, &AddressBookList::renameRequested,
                         [this](const AddressBookEntry& entry) { asked("rename", entry); });
        QObject::connect(list, &AddressBookList::deleteRequested,
                         [this](const AddressBookEntry& entry) { asked("delete", entry); });
    }

    // Checks may follow at once, since the settle here has already laid out new tiles and deleted
    // dropped ones.
    void show(const QList<AddressBookEntry>& entries, bool loading = false,
              const std::optional<QString>& error = std::nullopt) {
        list->setState(entries, loading, error);
        settle();
    }

    // Also deletes what was let go with deleteLater, as the program's event loop would.
    static void settle() {
        test::settle();
        // The null receiver means every object with a deletion pending. It comes after the normal
        // events because those may be what drops a tile.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes one text per signal, such as "rename entry-2", so a single comparison covers the
    // action, its entry, the order and the count.
    void asked(const char* action, const AddressBookEntry& entry) {
        requests.push_back(QString::fromLatin1(action) + QLatin1Char(' ') + entry.id());
    }

    // Which of the four things the list shows; "" when it shows none or several.
    QString shown() const {
        // Collects everything visible instead of stopping at the first hit, so two things shown
        // together yield "" and fail the comparison.
        std::vector<QString> visible;
        if (list->findChild<QProgressBar*>()->isVisible()) {
            visible.push_back(QStringLiteral("loading"));
        }
        if (errorBox()->isVisible()) {
            visible.push_back(QStringLiteral("error: ") + errorBox()->text());
        }
        // The empty hint has no name to look it up by, so it is recognised by its text.
        for (auto* label : list->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("No saved devices yet") && label->isVisible()) {
                visible.push_back(QStringLiteral("empty"));
            }
        }
        // The ids follow the order of tiles(), which makes the result show sorting mistakes as
        // well as missing entries.
        if (list->findChild<QScrollArea*>()->isVisible()) {
            QStringList ids;
            for (auto* tile : list->tiles()) {
                ids.append(tile->entry().id());
            }
            visible.push_back(QStringLiteral("tiles: ") + ids.join(QLatin1Char(',')));
        }
        return visible.size() == 1 ? visible.front() : QString();
    }

    // Recognised by the dynamic property "role". The box exists even while hidden, which shown()
    // relies on when it asks for its visibility.
    QLabel* errorBox() const {
        for (auto* label : list->findChildren<QLabel*>()) {
            if (label->property("role").toString() == QStringLiteral("errorBox")) {
                return label;
            }
        }
        return nullptr;
    }

    // Null when no tile for that id exists; a test uses this to show that the tiles are gone and
    // not merely hidden.
    AddressBookEntryButton* row(const QString& id) const {
        return list->findChild<AddressBookEntryButton*>(QStringLiteral("address-book-row-") + id);
    }
    QToolButton* menuButton(const QString& id) const {
        return list->findChild<QToolButton*>(QStringLiteral("address-book-menu-") + id);
    }

    static constexpr int windowWidth = 360;
    // Declared before list, whose initializer passes this window as its parent. The window then
    // owns the list and deletes it.
    QWidget window;
    AddressBookList* list = new AddressBookList(&window);
    std::vector<QString> requests;
};

TEST_F(AddressBookListTest, ShowsExactlyOneThingChosenInOrder) {
    struct Case {
        const char* what;
        QList<AddressBookEntry> entries;
        bool loading;
        std::optional<QString> error;
        QString expected;
    };
    const QString failure = QStringLiteral("Could not load saved devices. Please try again.");
    // The order of precedence is loading, then error, then the empty hint, then tiles. The cases
    // run on one list, so each also has to clear what the case before it left on show.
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
    // Three entries are set but stay hidden while loading, so the list's height comes from the bar
    // and its margins alone: 12 + 2 + 12 = 26.
    const auto* bar = list->findChild<QProgressBar*>();
    EXPECT_EQ(bar->height(), 2);
    // Measured from the list's own top, so nested layouts between the two don't matter.
    EXPECT_EQ(bar->mapTo(list, QPoint()).y(), 12);
    EXPECT_EQ(list->height(), 12 + 2 + 12);
}

TEST_F(AddressBookListTest, TheErrorBoxHasItsOwnRedTones) {
    show(devices(1), false, QStringLiteral("Could not load saved devices. Broken."));
    QLabel* box = errorBox();
    EXPECT_TRUE(box->wordWrap());
    // The box spans the list, and with word wrap a long message grows downwards and not beyond the
    // window.
    EXPECT_EQ(box->width(), list->width());
    EXPECT_EQ(box->palette().color(box->foregroundRole()), colors::errorText);

    // The fill is the red at alpha 32 over whatever lies behind the box.
    const QImage drawn = window.grab().toImage();
    // A point near the window's lower right corner, below the list, gives the plain background the
    // fill is blended over.
    const QColor behind = drawn.pixelColor(window.width() - 2, window.height() - 2);
    const QPoint inside = box->mapTo(&window, QPoint(box->width() - 4, box->height() / 2));
    const QColor fill = drawn.pixelColor(inside);
    // About 0.125, so over a white background the green channel would be 102 * 0.125 + 255 *
    // 0.875, near 236. The tolerance of 2 leaves room for rounding in the blend.
    const double alpha = 32.0 / 255.0;
    EXPECT_NEAR(fill.red(), 0xFF * alpha + behind.red() * (1 - alpha), 2);
    EXPECT_NEAR(fill.green(), 0x66 * alpha + behind.green() * (1 - alpha), 2);
    EXPECT_NEAR(fill.blue(), 0x7D * alpha + behind.blue() * (1 - alpha), 2);
}

TEST_F(AddressBookListTest, TheListGrowsWithItsTilesUpToItsCapAndThenScrolls) {
    const auto* area = list->findChild<QScrollArea*>();

    show(devices(1));
    // Read from a real tile because it depends on the font; the heights below are built from it.
    const int tileHeight = list->tiles().front()->height();
    EXPECT_EQ(area->height(), tileHeight);  // one tile, no gap

    show(devices(2));
    EXPECT_EQ(area->height(), 2 * tileHeight + 7);
    // QRect's bottom is y + height - 1, hence the extra 1. With a first tile of height 50 at y 0,
    // bottom is 49, the next tile starts at 57, and 57 - 49 - 1 = 7.
    EXPECT_EQ(list->tiles()[1]->y() - list->tiles()[0]->geometry().bottom() - 1, 7);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);

    show(devices(12));
    // The eleven gaps of twelve tiles alone take 77 pixels. The list stops at 244 and leaves the
    // rest to the scroll bar, whose maximum is then above 0.
    EXPECT_EQ(area->height(), 244);
    EXPECT_EQ(list->height(), 244);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(AddressBookListTest, AFailedReloadReplacesTheTilesAndASuccessfulOneBringsThemBack) {
    show(devices(2));
    show(devices(2), false, QStringLiteral("Could not load saved devices. Locked."));
    EXPECT_EQ(shown(), QStringLiteral("error: Could not load saved devices. Locked."));
    // The error removes the tiles themselves, so no stale row remains to be found or focused.
    EXPECT_EQ(row(QStringLiteral("entry-1")), nullptr);
    show(devices(3));
    EXPECT_EQ(shown(), QStringLiteral("tiles: entry-1,entry-2,entry-3"));
}

TEST_F(AddressBookListTest, AReloadKeepsTheTilesOfUnchangedEntries) {
    show({device(1), device(2)});
    AddressBookEntryTile* kept = list->tiles()[1];
    AddressBookEntryTile* renamed = list->tiles()[0];

    // Swaps the order and renames entry-1. The unchanged entry-2 keeps its widget and moves to the
    // front, while the same id with a new name needs a new tile.
    show({device(2), device(1).copyWith(QStringLiteral("Renamed"))});
    EXPECT_EQ(list->tiles()[0], kept);
    // The old tile has been deleted by now, so its pointer is compared and not followed.
    EXPECT_NE(list->tiles()[1], renamed);
    EXPECT_EQ(list->tiles()[1]->entry().name(), QStringLiteral("Renamed"));
    // Counts the children and not tiles(), since a replaced tile could have left that list and
    // still be alive under the widget.
    EXPECT_EQ(list->findChildren<AddressBookEntryTile*>().size(), 2);  // the old one is gone

    // The kept tile still asks for its own entry.
    QTest::mouseClick(kept->button(), Qt::LeftButton);
    // Reuse must keep the tile's signal tied to its entry and not to its old position.
    EXPECT_EQ(requests, std::vector<QString>{"zedezar entry-2"});
}

TEST_F(AddressBookListTest, ATileCanRemoveItselfFromTheListFromItsOwnClick) {
    show(devices(2));
    // The list is emptied while the clicked tile's own handler is still on the call stack. The
    // tile may therefore only be marked for deletion and must live until the click has returned.
    QObject::connect(list, &AddressBookList::zedezarRequested,
                     [this] { list->setState(devices(0), false, std::nullopt); });
    QTest::mouseClick(row(QStringLiteral("entry-1")), Qt::LeftButton);
    settle();
    EXPECT_EQ(shown(), QStringLiteral("empty"));
    EXPECT_TRUE(list->findChildren<AddressBookEntryTile*>().isEmpty());
}

TEST_F(AddressBookListTest, EachTileIsOneLabelledButtonAndAMenuButtonForTheKeyboard) {
    show(devices(2));
    AddressBookEntryButton* first = row(QStringLiteral("entry-1"));
    QToolButton* menu = menuButton(QStringLiteral("entry-1"));

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(first);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name),
              QStringLiteral("Zedezar to Device 1, NC-AAAAA-BBBBB-001"));
    EXPECT_EQ(button->childCount(), 0);  // the texts inside are not announced apart
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Manage Device 1"));
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Manage Device 1"));

    // Tab walks row, menu, next row.
    window.activateWindow();
    // Qt gives keyboard focus only within the active window, so focusWidget would not follow Tab
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row(QStringLiteral("entry-2")));

    // keyClick sends to the widget it is given, so these reach the first row although the focus
    // has moved on. Return, keypad Enter and Space each make one request.
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(requests,
              (std::vector<QString>{"zedezar entry-1", "zedezar entry-1", "zedezar entry-1"}));

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // The popup is a child of the tile, next to the menu button. It must open without
        // blocking, or keyClick would not return before the check.
        QMenu* popup = menu->parentWidget()->findChild<QMenu*>();
        QTest::keyClick(menu, key);
        EXPECT_TRUE(popup->isVisible());
        // Closed again so that the second key starts from a closed menu.
        popup->close();
    }
}

TEST_F(AddressBookListTest, ALongNameIsCutWithoutWideningTheWindow) {
    // 35 characters repeated 8 times make 280, far more than fits into 360 pixels.
    const QString longName = QStringLiteral("Reception tablet in the far corner ").repeated(8);
    show(
        {AddressBookEntry(QStringLiteral("long"), longName, QStringLiteral("NC-AAAAA-BBBBB-CCC"))});

    EXPECT_EQ(window.width(), windowWidth);
    // The minimum width is checked too, because a label that insists on its full text would widen
    // the window at a later layout.
    EXPECT_LE(window.minimumSizeHint().width(), windowWidth);
    AddressBookEntryButton* button = row(QStringLiteral("long"));
    EXPECT_LE(button->mapTo(&window, QPoint(button->width(), 0)).x(), windowWidth);
    // 0x2026 is the ellipsis. Only the name is shortened; the device id has to stay complete.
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
        requests.clear();
        QTest::mouseClick(menuButton(QStringLiteral("entry-2")), Qt::LeftButton);
        auto* item = list->findChild<QAction*>(QString::fromLatin1(c.item));
        // The action's parent is its menu, which leads from the named item to the popup that has
        // just opened.
        QMenu* menu = qobject_cast<QMenu*>(item->parent());
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->actionGeometry(item).height(), 48);
        EXPECT_FALSE(item->icon().isNull());
        // The click goes to the middle of the item's rectangle within the menu, so it passes
        // through the menu's real mouse handling and not through a direct trigger.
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
    // Escape dismisses the popup without triggering an action.
    QTest::keyClick(menu, Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(requests.empty());
}

TEST_F(AddressBookListTest, MenuItemsKeepTheirHeightUnderAThemeThatPadsThem) {
    // Set before the tile and its menu are made. Taken at face value, the rule adds 12 of padding,
    // 4 of border and 6 of margin, 22 pixels in height, which the menu has to absorb to stay at
    // 48.
    qApp->setStyleSheet(
        QStringLiteral("QMenu::item { padding: 6px 24px; border: 2px solid gray; margin: 3px; }"));
    show(devices(1));
    QTest::mouseClick(menuButton(QStringLiteral("entry-1")), Qt::LeftButton);
    QMenu* menu = list->tiles()[0]->findChild<QMenu*>();
    for (QAction* item : menu->actions()) {
        EXPECT_EQ(menu->actionGeometry(item).height(), 48) << item->text().toStdString();
    }
    menu->close();
    // The style sheet belongs to the whole application and would reach the tests that follow. The
    // height checks are EXPECTs, so a failed one still gets here.
    qApp->setStyleSheet(QString());
}

TEST_F(AddressBookListTest, TheMenuItemsAreRenameThenRemove) {
    show(devices(1));
    const QList<QAction*> items = list->tiles()[0]->findChild<QMenu*>()->actions();
    // Fatal, because the next lines index both items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Rename"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Remove"));
}

TEST(AddressBookEntryAction, TextFormNamesTheValue) {
    EXPECT_EQ(addressBookEntryActionText(AddressBookEntryAction::rename),
              QStringLiteral("AddressBookEntryAction.rename"));
    // The enumerator has an underscore because delete is a C++ keyword; the text form drops it.
    EXPECT_EQ(addressBookEntryActionText(AddressBookEntryAction::delete_),
              QStringLiteral("AddressBookEntryAction.delete"));
}

}  // namespace
}  // namespace norvu
