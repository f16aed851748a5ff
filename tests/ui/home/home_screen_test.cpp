// The main window's screen on Qt's offscreen platform: a real controller, address book and
// launcher on fakes, driven with real key and mouse events and read by the controls' keys and
// accessible names.
#include "ui/home/home_screen.h"

#include "base/json_codec.h"
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "services/auth_crypto.h"
#include "support/controller_fixture.h"
#include "support/fake_process_launcher.h"
#include "ui/home/this_device_card.h"
#include "ui/message_bar.h"
#include "views/display_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace norvu {
namespace {

using namespace std::chrono_literals;

// Names under .test are reserved for tests, and the links are fakes from the fixture. There are
// two brokers so that the screen has a list to show and the link has somewhere to fail over to.
const QString brokerA = QStringLiteral("ws://broker-a.test/ws");
const QString brokerB = QStringLiteral("ws://broker-b.test/ws");
// The normal form of the ID. Cases type it with spaces or in lower case and expect this form in
// the viewer's environment or back in the field.
const QString remoteId = QStringLiteral("NC-ABCDE-FG234-HJK");
const QString viewerId = QStringLiteral("NC-VIEWR-22222-333");

// A case prepares the fake store, calls open() and works the screen through type() and click().
// What follows is read from labels, fields and the message bar, from the launched processes and
// from the messages sent to the broker. Time is the fixture's clock, so messages expire and
// delayed reads finish only when a case advances it. Setup that must affect loading, such as
// saveDevice(), comes before open().
class HomeScreenTest : public test::ControllerFixture {
  protected:
    // The screen goes first because its session works on a controller that belongs to the base
    // fixture, which is torn down next.
    void TearDown() override {
        screen.reset();
        test::ControllerFixture::TearDown();
    }

    // The screen as the program opens it, registered with the first broker.
    void open(bool waitForReady = true) {
        // The screen makes its own session through the callback. Recording the controller there is
        // what lets controller() reach it later, so that accessor may be used only after the
        // screen has asked for its session.
        HomeScreenDependencies dependencies{
            .createSession =
                [this] {
                    auto controller = makeController({brokerA, brokerB});
                    controllers.push_back(controller);
                    return std::make_shared<SessionPresenter>(controller);
                },
            .addressBook = std::make_shared<AddressBookService>(
                std::make_shared<SecureAddressBookStore>(book),
                std::make_shared<SecureAddressBookCredentialStore>(book)),
            .viewerLauncher = ViewerWindowLauncher(processes),
            .clock = &clock,
        };
        screen = std::make_unique<HomeScreen>(dependencies, WindowControlService(messenger));
        // Wide enough for the cards to stand side by side.
        screen->resize(1280, 720);
        screen->show();
        // Registration with the broker and loading the address book run independently, so both are
        // awaited. A case whose broker does not register must pass false, or the first wait would
        // fail.
        if (waitForReady) {
            ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
            ASSERT_TRUE(test::waitUntil([&] { return !shown("address-book-loading"); }));
            test::settle();
        }
    }

    // The controller of the screen's session.
    const RemoteSessionController& controller() const { return *controllers.back(); }

    // Saves a device in the store before the screen opens.
    void saveDevice(const QString& deviceId, const QString& name,
                    std::optional<QString> password = std::nullopt) {
        // A service of its own on the same store, so the screen later finds the device as data
        // saved earlier. The entry is written first, then its password if there is one.
        AddressBookService service(std::make_shared<SecureAddressBookStore>(book),
                                   std::make_shared<SecureAddressBookCredentialStore>(book));
        test::runTask(service.upsert(deviceId, name));
        if (password) {
            test::runTask(service.savePassword(deviceId, *password));
        }
        // Forgets the operations recorded during this setup, leaving the record to what the screen
        // does.
        book->clearOperations();
    }

    // A missing widget is reported by its name, but null is still returned and the case runs on.
    // Passing false for required turns this into a plain lookup.
    template <typename T = QWidget>
    T* find(const QString& name, bool required = true) const {
        T* widget = screen->findChild<T*>(name);
        if (required) {
            EXPECT_NE(widget, nullptr) << name.toStdString();
        }
        return widget;
    }

    // Judged relative to the screen: a widget inside a hidden card is not shown. One that does not
    // exist counts as not shown too, so waiting for something to vanish works whether it is hidden
    // or deleted.
    bool shown(const QString& name) const {
        const QWidget* widget = screen->findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisibleTo(screen.get());
    }

    QLineEdit* field(const char* name) const { return find<QLineEdit>(QString::fromLatin1(name)); }

    // Replaces the text by keys and not with setText, so the field reports an edit by the user. It
    // also moves the focus into the field, which matters to cases that check the focus afterwards.
    // An empty text just clears the field.
    void type(const char* fieldName, const QString& text) {
        QLineEdit* target = field(fieldName);
        target->setFocus();
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClicks(target, text);
    }

    // Settles after the press, so work that needs no advance of the clock has run by the time it
    // returns. A null button fails the case instead of crashing it.
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        test::settle();
    }
    void click(const char* name) { click(find<QAbstractButton>(QString::fromLatin1(name))); }

    // Gives null when no visible button has exactly this text. Hidden ones are passed over, so the
    // same caption elsewhere in the tree does no harm.
    QPushButton* buttonWithText(QWidget* parent, const QString& text) const {
        for (QPushButton* button : parent->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    // The modal dialog on screen, once it opens.
    QDialog* dialog() const {
        // Waits, because a flow may have to read the store before it asks. Invisible dialogs are
        // skipped: one that was just closed may still be a child of the screen. If several were
        // visible the last one found would win, and null means that none appeared in time.
        QDialog* open = nullptr;
        test::waitUntil([&] {
            for (QDialog* candidate : screen->findChildren<QDialog*>()) {
                if (candidate->isVisible()) {
                    open = candidate;
                }
            }
            return open != nullptr;
        });
        return open;
    }

    // The whole text must match on a label that is visible within the screen.
    bool labelShown(const QString& text) const {
        return std::ranges::any_of(screen->findChildren<QLabel*>(), [&](const QLabel* label) {
            return label->text() == text && label->isVisibleTo(screen.get());
        });
    }

    // The proof of this device's password for the request of "session-1", as a viewer sends it.
    void proveRequest() {
        // The newest challenge is used, since its nonce goes into the proof. The case must have
        // waited for a challenge before it calls this.
        const QStringList challenges = sent(wire::MessageType::authChallenge);
        ASSERT_FALSE(challenges.isEmpty());
        const auto challenge = decodeJsonObject(challenges.last().toUtf8());
        const DeviceIdentity identity = *controller().identity();
        // The proof covers the device ID, the nonce, the password and the session ID. The last is
        // fixed here, so the incoming request must carry "session-1" as well.
        say(test::message({{"type", "auth.proof"},
                           {"proof", AuthCrypto::createProofSync(
                                         identity.deviceId(),
                                         challenge->value(QStringLiteral("nonce")).toString(),
                                         identity.password(), "session-1")}}));
    }

    // Empty when no message is on display, which is how cases check that a flow ended silently.
    QString message() const { return screen->messageBar().currentText(); }
    bool waitForMessage(const QString& text) const {
        return test::waitUntil([&] { return message() == text; });
    }

    // The fallback tells a variable that was not set from one that is set but empty. The process
    // must exist, so cases check the number of launches first.
    QString environmentOf(int process, const char* name) const {
        return processes->started().at(process).environment.value(QString::fromLatin1(name),
                                                                  QStringLiteral("<absent>"));
    }

    // One store behind the screen and behind the services the cases make, so either side sees what
    // the other has written.
    std::shared_ptr<test::FakeSecureStore> book = std::make_shared<test::FakeSecureStore>();
    // Records the launches with their arguments and environment, and can be told to fail them.
    std::shared_ptr<test::FakeProcessLauncher> processes =
        std::make_shared<test::FakeProcessLauncher>();
    // Declared before the screen, which is built on it, so that it is destroyed after it.
    MethodChannelMessenger messenger;
    std::unique_ptr<HomeScreen> screen;
};

TEST_F(HomeScreenTest, ShowsThisDeviceReadyForConnections) {
    open();
    const DeviceIdentity identity = *controller().identity();
    // Texts of visible labels only: the clear password must be absent from what the user can see,
    // while the mask stands in its place.
    QStringList texts;
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->isVisibleTo(screen.get())) {
            texts.append(label->text());
        }
    }
    EXPECT_TRUE(texts.contains(identity.deviceId()));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(ThisDeviceCard::passwordMask)));
    EXPECT_FALSE(texts.contains(identity.password()));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ready for secure connections")));
    EXPECT_TRUE(texts.contains(QStringLiteral("ONLINE")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No saved devices yet")));
    EXPECT_TRUE(texts.contains(QStringLiteral("ADDRESS BOOK")));
    // Both brokers in the order given, joined by a comma without a space. The text can be read
    // although the broker card has not been opened yet.
    EXPECT_EQ(field("broker-url-field")->text(), brokerA + "," + brokerB);
    // Enabled with both fields still empty: the button depends on the broker being ready, and the
    // input is checked when it is pressed.
    EXPECT_TRUE(find<QPushButton>("request-secure-connection")->isEnabled());
}

TEST_F(HomeScreenTest, ATypedIdStartsAViewerWindowWithTheRequest) {
    open();
    // The spaces at the ends and the lower case must not matter. The target becomes
    // NC-ABCDE-FG234-HJK, while the name keeps the typed grouping, trimmed and in capitals: NC
    // ABCDE FG234 HJK.
    type("remote-device-id-field", QStringLiteral(" nc abcde fg234 hjk "));
    // A single space is a password like any other. It is neither trimmed nor taken for an empty
    // field, and it arrives in the environment unchanged.
    type("remote-password-field", QStringLiteral(" "));
    click("request-secure-connection");

    ASSERT_EQ(processes->started().size(), 1);
    const DetachedProcess& process = processes->started().first();
    // The flag is the only argument. What the window needs to know travels in its environment.
    EXPECT_EQ(process.arguments, QStringList{"--norvu-viewer-window"});
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TARGET_ID"), remoteId);
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_NAME"), "NC ABCDE FG234 HJK");
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_BROKER_URLS"), brokerA + "," + brokerB);
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "0");
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"), " ");
    EXPECT_TRUE(waitForMessage("Opening NC ABCDE FG234 HJK in a separate remote window."));
    // Neither field is cleared.
    EXPECT_EQ(field("remote-device-id-field")->text(), " nc abcde fg234 hjk ");
}

TEST_F(HomeScreenTest, ARequestThatCannotStartSaysWhy) {
    // The last member says whether the refusal also puts the focus into the password field.
    struct Case {
        const char* what;
        QString id;
        QString password;
        QString expected;
        bool focusesPassword = false;
    };
    open();
    // Known only at run time, because the identity belongs to this screen's controller.
    const QString ownId = controller().identity()->deviceId();
    // The own ID is typed in lower case, so it has to be normalised before it is compared. The
    // long password has 513 characters, one more than allowed.
    const Case cases[] = {
        {"empty ID and password: the ID is checked first", "", "",
         "Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN."},
        {"no password", remoteId, "", "Enter the remote device password.", true},
        {"this device", ownId.toLower(), "secret", "Choose a different device."},
        {"a password the viewer window would refuse", remoteId, QString(513, 'p'),
         "Passwords must be 512 characters or fewer."},
    };
    // The rounds share one screen. Both fields are overwritten each time, and each expected
    // message has to take the place of the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type("remote-device-id-field", c.id);
        type("remote-password-field", c.password);
        click("request-secure-connection");
        EXPECT_TRUE(waitForMessage(c.expected)) << message().toStdString();
        // type() leaves the focus in the password field and the click takes it away, so finding it
        // there again means that the refusal put it back.
        EXPECT_EQ(field("remote-password-field")->hasFocus(), c.focusesPassword);
    }
    // None of the refused requests reached the launcher.
    EXPECT_TRUE(processes->started().isEmpty());
}

TEST_F(HomeScreenTest, EnterInTheFieldsMovesOnAndConnects) {
    open();
    type("remote-device-id-field", remoteId);
    // In the ID field Enter only moves on to the password; in the password field it connects.
    QTest::keyClick(field("remote-device-id-field"), Qt::Key_Return);
    EXPECT_TRUE(field("remote-password-field")->hasFocus());
    EXPECT_TRUE(processes->started().isEmpty());
    QTest::keyClicks(field("remote-password-field"), QStringLiteral("secret"));
    QTest::keyClick(field("remote-password-field"), Qt::Key_Return);
    test::settle();
    EXPECT_EQ(processes->started().size(), 1);
}

TEST_F(HomeScreenTest, TheKeyboardAloneConnects) {
    open();
    // Without an active window there would be no focus widget to send the keys to.
    screen->activateWindow();
    ASSERT_TRUE(field("remote-device-id-field")->hasFocus());
    // Keys go to whatever has the focus, not to a named field, so the case fails if the screen
    // opens elsewhere or the Tab order changes. That order is ID, password, connect, save.
    QTest::keyClicks(QApplication::focusWidget(), remoteId);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), field("remote-password-field"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("request-secure-connection"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("address-book-save"));
    // Sent to the password field directly, although Tab has moved the focus on to the save button.
    QTest::keyClick(field("remote-password-field"), Qt::Key_Return);
    test::settle();
    EXPECT_EQ(processes->started().size(), 1);
}

TEST_F(HomeScreenTest, NothingStartsBeforeTheBrokerIsReady) {
    // Set before the screen opens, because it applies to links as they are made. The link then
    // exists but stays unregistered.
    brokers.configure = [](test::FakeWebSocketChannel& link) { link.registersAtOnce = false; };
    open(false);
    // Makes sure that a connection has been started, so the checks below meet a link waiting for
    // registration and not a screen that has done nothing yet.
    ASSERT_TRUE(test::waitUntil([&] { return brokers.latest() != nullptr; }));
    type("remote-device-id-field", remoteId);
    type("remote-password-field", QStringLiteral("secret"));
    EXPECT_FALSE(find<QPushButton>("request-secure-connection")->isEnabled());
    // The disabled button does not cover this path: Enter in the field asks for the connection
    // without it, so the flow has to refuse by itself. It does so without a message.
    QTest::keyClick(field("remote-password-field"), Qt::Key_Return);
    test::settle();
    EXPECT_TRUE(processes->started().isEmpty());
    EXPECT_EQ(message(), QString());
}

TEST_F(HomeScreenTest, AFailedLaunchIsReported) {
    // The launcher's own text must appear behind the screen's introduction, so the user learns the
    // cause.
    processes->failWith(QStringLiteral("The program could not be started: Permission denied."));
    open();
    type("remote-device-id-field", remoteId);
    type("remote-password-field", QStringLiteral("secret"));
    click("request-secure-connection");
    EXPECT_TRUE(
        waitForMessage("Could not open the remote window. The program could not be "
                       "started: Permission denied."));
}

TEST_F(HomeScreenTest, ASavedDeviceWithItsPasswordConnectsWithTheSavedCredential) {
    saveDevice(remoteId, QStringLiteral("Reception tablet"), QStringLiteral("stored secret"));
    open();
    // Rows are keyed by the entry ID derived from the device ID, not by the device ID itself or
    // the name.
    click(find<QAbstractButton>(QStringLiteral("address-book-row-") +
                                AddressBookService::entryIdFor(remoteId)));
    // The password is read from the store before the launch, so the process may not be there right
    // after the click.
    ASSERT_TRUE(test::waitUntil([&] { return processes->started().size() == 1; }));
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_NAME"), "Reception tablet");
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "1");
    // Not set at all, not merely empty: the window is told to use the saved credential, and the
    // password stays out of its environment.
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"), "<absent>");
    EXPECT_EQ(field("remote-device-id-field")->text(), remoteId);
    // The fields are filled in as well, so the form shows what was used to connect.
    EXPECT_EQ(field("remote-password-field")->text(), "stored secret");
    EXPECT_TRUE(waitForMessage("Opening Reception tablet in a separate remote window."));
}

TEST_F(HomeScreenTest, ASavedDeviceWithoutPasswordAsksForIt) {
    saveDevice(remoteId, QStringLiteral("Kiosk"));
    open();
    click(find<QAbstractButton>(QStringLiteral("address-book-row-") +
                                AddressBookService::entryIdFor(remoteId)));
    EXPECT_TRUE(waitForMessage("Enter Kiosk's password and press Enter to connect."));
    EXPECT_TRUE(field("remote-password-field")->hasFocus());
    // Typed without selecting the field first, as the flow has already moved the focus there.
    QTest::keyClicks(field("remote-password-field"), QStringLiteral("typed"));
    QTest::keyClick(field("remote-password-field"), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return processes->started().size() == 1; }));
    // Connected by ID now, so named by it.
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_NAME"), remoteId);
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"), "typed");
}

TEST_F(HomeScreenTest, AnotherIdTypedWhileThePasswordIsReadEndsTheFlowQuietly) {
    saveDevice(remoteId, QStringLiteral("Kiosk"), QStringLiteral("stored"));
    open();
    // Set after open(), so loading the list is not slowed down. The read of the password now stays
    // pending until the clock has moved 50 ms.
    book->setDelay(50ms, clock);
    click(find<QAbstractButton>(QStringLiteral("address-book-row-") +
                                AddressBookService::entryIdFor(remoteId)));
    // Changes the ID while that read is pending. When it completes, its result belongs to a device
    // the form no longer names.
    type("remote-device-id-field", QStringLiteral("NC-ZZZZZ-ZZZZZ-ZZZ"));
    test::settle();
    clock.advance(50ms);
    test::settle();
    EXPECT_TRUE(processes->started().isEmpty());
    EXPECT_EQ(message(), QString());
    // The late password must not land beside the other ID, where it could be sent to the wrong
    // device.
    EXPECT_EQ(field("remote-password-field")->text(), QString());
}

TEST_F(HomeScreenTest, AnUnreadableSavedPasswordIsReported) {
    saveDevice(remoteId, QStringLiteral("Kiosk"), QStringLiteral("stored"));
    open();
    // Fails this one read only. The list is stored under another key and has loaded already, so
    // the row is there to be clicked.
    book->failOn(QStringLiteral("read:") + SecureAddressBookCredentialStore::keyFor(remoteId));
    click(find<QAbstractButton>(QStringLiteral("address-book-row-") +
                                AddressBookService::entryIdFor(remoteId)));
    EXPECT_TRUE(waitForMessage("Could not read the saved password. " +
                               test::FakeSecureStore::failureMessage()))
        << message().toStdString();
    EXPECT_TRUE(processes->started().isEmpty());
}

TEST_F(HomeScreenTest, SavingADeviceAsksForItsNameAndWhetherToKeepThePassword) {
    open();
    // Typed in lower case; after saving the field shows the normal form.
    type("remote-device-id-field", QStringLiteral("nc-abcde-fg234-hjk"));
    type("remote-password-field", QStringLiteral("secret"));
    click("address-book-save");
    QDialog* nameDialog = dialog();
    ASSERT_NE(nameDialog, nullptr);
    EXPECT_EQ(nameDialog->windowTitle(), "Save device");
    auto* name = nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field"));
    QTest::keyClicks(name, QStringLiteral("Front desk"));
    click(nameDialog->findChild<QAbstractButton*>(QStringLiteral("address-book-name-confirm")));
    // The question about the password follows the name dialog. click() has settled by then, so
    // dialog() finds the new dialog and not the one just confirmed.
    QDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    click(question->findChild<QAbstractButton*>(QStringLiteral("address-book-password-save")));

    EXPECT_TRUE(waitForMessage("Front desk and its password were saved securely on this PC."));
    EXPECT_EQ(field("remote-device-id-field")->text(), remoteId);
    EXPECT_TRUE(
        shown(QStringLiteral("address-book-row-") + AddressBookService::entryIdFor(remoteId)));
    // Reads the store through a fresh service, so the check does not depend on anything the screen
    // keeps in memory.
    AddressBookService service(std::make_shared<SecureAddressBookStore>(book),
                               std::make_shared<SecureAddressBookCredentialStore>(book));
    EXPECT_EQ(test::runTask(service.readPassword(remoteId)), std::optional<QString>("secret"));
}

TEST_F(HomeScreenTest, DismissingThePasswordQuestionSavesNothing) {
    open();
    type("remote-device-id-field", remoteId);
    type("remote-password-field", QStringLiteral("secret"));
    click("address-book-save");
    QDialog* nameDialog = dialog();
    QTest::keyClicks(nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field")),
                     QStringLiteral("Front desk"));
    QTest::keyClick(nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field")),
                    Qt::Key_Return);
    QDialog* question = dialog();
    ASSERT_NE(question, nullptr);
    // Guards against finding the name dialog again, in which case Escape would test something
    // else.
    ASSERT_NE(question, nameDialog);
    QTest::keyClick(question, Qt::Key_Escape);
    test::settle();
    // The name was already confirmed, yet nothing was written: the entry is stored only after the
    // question is answered. The key is absent altogether, not an empty list.
    EXPECT_FALSE(book->value(QString::fromLatin1(SecureAddressBookStore::key)).has_value());
    EXPECT_EQ(message(), QString());
}

TEST_F(HomeScreenTest, SavingAKnownDeviceRenamesItAndAnEmptyNameIsRefused) {
    saveDevice(remoteId, QStringLiteral("Old name"));
    open();
    // No password is typed in this case, so saving goes from the name straight to the message
    // without a second dialog.
    type("remote-device-id-field", remoteId);
    click("address-book-save");
    QDialog* nameDialog = dialog();
    EXPECT_EQ(nameDialog->windowTitle(), "Update saved device");
    auto* name = nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field"));
    EXPECT_EQ(name->text(), "Old name");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("new name"));
    click(nameDialog->findChild<QAbstractButton*>(QStringLiteral("address-book-name-confirm")));
    EXPECT_TRUE(waitForMessage("new name saved to this PC."));

    click("address-book-save");
    nameDialog = dialog();
    nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field"))->clear();
    // The confirm button passes an empty text on, unlike Enter in the field, so the refusal has to
    // come from the flow behind the dialog.
    click(nameDialog->findChild<QAbstractButton*>(QStringLiteral("address-book-name-confirm")));
    EXPECT_TRUE(waitForMessage("A device name is required."));
    AddressBookService service(std::make_shared<SecureAddressBookStore>(book),
                               std::make_shared<SecureAddressBookCredentialStore>(book));
    const auto entries = test::runTask(service.load());
    // One entry, not two: saving a known ID changes its name in place. The refused second attempt
    // has left "new name" untouched.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().name(), "new name");
}

TEST_F(HomeScreenTest, RenameAndRemoveWorkFromTheDevicesMenu) {
    saveDevice(remoteId, QStringLiteral("Beta"), QStringLiteral("pw"));
    // Saved second but expected first, so the order cannot come from the order of saving. A
    // comparison by character code would put "Beta" first, since capitals precede small letters
    // there.
    saveDevice(QStringLiteral("NC-ZZZZZ-ZZZZZ-ZZZ"), QStringLiteral("alpha"));
    open();
    const QString entryId = AddressBookService::entryIdFor(remoteId);
    // Sorted without regard to case: alpha before Beta.
    const QWidget* alpha = find<QWidget>(QStringLiteral("address-book-row-") +
                                         AddressBookService::entryIdFor("NC-ZZZZZ-ZZZZZ-ZZZ"));
    const QWidget* beta = find<QWidget>(QStringLiteral("address-book-row-") + entryId);
    // Both positions are mapped to the screen, because coordinates relative to different parents
    // could not be compared.
    EXPECT_LT(alpha->mapTo(screen.get(), QPoint()).y(), beta->mapTo(screen.get(), QPoint()).y());

    // The converted name is a temporary, but it lives until the end of the whole statement and so
    // throughout the click.
    click(QStringLiteral("address-book-menu-").append(entryId).toLatin1().constData());
    auto* rename = screen->findChild<QAction*>(QStringLiteral("address-book-rename-") + entryId);
    ASSERT_NE(rename, nullptr);
    // Triggered directly instead of by a click in the menu, so the case does not depend on where
    // the menu pops up.
    rename->trigger();
    QDialog* nameDialog = dialog();
    EXPECT_EQ(nameDialog->windowTitle(), "Rename device");
    auto* name = nameDialog->findChild<QLineEdit*>(QStringLiteral("address-book-name-field"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Gamma"));
    click(nameDialog->findChild<QAbstractButton*>(QStringLiteral("address-book-name-confirm")));
    EXPECT_TRUE(waitForMessage("Renamed to Gamma."));

    // The same entry ID still fits after the renaming, because it is derived from the device ID
    // and not from the name.
    auto* remove = screen->findChild<QAction*>(QStringLiteral("address-book-delete-") + entryId);
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QDialog* confirm = dialog();
    EXPECT_EQ(confirm->windowTitle(), "Remove saved device?");
    click(buttonWithText(confirm, QStringLiteral("Remove")));
    EXPECT_TRUE(waitForMessage("Gamma removed."));
    // Removing the device removes its stored password too.
    EXPECT_EQ(book->value(SecureAddressBookCredentialStore::keyFor(remoteId)), std::nullopt);
    // The row is deleted on its own schedule, possibly after the message appears, so its
    // disappearance is awaited.
    EXPECT_TRUE(test::waitUntil([&] {
        return screen->findChild<QWidget*>(QStringLiteral("address-book-row-") + entryId) ==
               nullptr;
    }));
}

TEST_F(HomeScreenTest, AFailedLoadShowsTheStoresMessageInTheList) {
    // Set before open(), which is when the list is read. open() still succeeds, which means that
    // the loading indicator goes away after a failure as well.
    book->failOn(QStringLiteral("read:address-book-v1"));
    open();
    EXPECT_TRUE(test::waitUntil([&] {
        for (const QLabel* label : screen->findChildren<QLabel*>()) {
            if (label->text() ==
                "Could not load saved devices. " + test::FakeSecureStore::failureMessage()) {
                return label->isVisibleTo(screen.get());
            }
        }
        return false;
    }));
}

TEST_F(HomeScreenTest, ANewPasswordIsShownInClearOnlyWhenConfirmed) {
    open();
    const QString before = controller().identity()->password();
    // First the refusal: Escape must leave the old password in force. Only then is a new one
    // generated, so both outcomes are compared with the same starting value.
    click("new-password");
    QTest::keyClick(dialog(), Qt::Key_Escape);
    test::settle();
    EXPECT_EQ(controller().identity()->password(), before);

    click("new-password");
    click(buttonWithText(dialog(), QStringLiteral("Generate")));
    // The new password is set asynchronously, so the change is awaited before the labels are read.
    ASSERT_TRUE(test::waitUntil([&] { return controller().identity()->password() != before; }));
    test::settle();
    const QString after = controller().identity()->password();
    // Hides the fixture's method of the same name. Only the labels' texts are compared here; the
    // tooltip below adds that the toggle now offers to hide the password.
    bool shown = false;
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        shown = shown || label->text() == after;
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(find<QToolButton>("device-password-toggle")->toolTip(), "Hide password");
}

TEST_F(HomeScreenTest, CopyingThePasswordPutsTheRealOneOnTheClipboard) {
    open();
    const QString password = controller().identity()->password();
    QToolButton* copy = nullptr;
    for (QToolButton* button : screen->findChildren<QToolButton*>()) {
        if (button->toolTip() == "Copy") {
            copy = button;  // the last one is the password's
        }
    }
    click(copy);
    // The clipboard gets the password itself although the card shows the mask.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
    EXPECT_EQ(message(), "Password copied");
    // The confirmation lasts one second by the fixture's clock and leaves nothing behind.
    clock.advance(1s);
    EXPECT_EQ(message(), QString());
}

TEST_F(HomeScreenTest, NoViewerWindowToShowIsSaidForFourSecondsBehindTheCurrentMessage) {
    open();
    type("remote-device-id-field", QString());
    click("request-secure-connection");
    ASSERT_TRUE(waitForMessage("Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN."));
    // Asked for while another message is on display, so it has to wait its turn instead of
    // replacing it.
    click("show-current-session");
    EXPECT_EQ(message(), "Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN.");
    // The first message ends at 2 s and the waiting one takes over. Its own four seconds count
    // from then: at 5.9 s it is still there, at 6 s it is gone.
    clock.advance(2s);
    EXPECT_EQ(message(), "No remote session is currently open.");
    clock.advance(3900ms);
    EXPECT_EQ(message(), "No remote session is currently open.");
    clock.advance(100ms);
    EXPECT_EQ(message(), QString());
}

TEST_F(HomeScreenTest, TheBrokerFieldDropsAnUnappliedEditWhenItLosesTheFocus) {
    open();
    // Opens the card, since a field that is hidden cannot take the focus.
    click("broker-card-toggle");
    type("broker-url-field", QStringLiteral("ws://elsewhere.test/ws"));
    // Moves the focus within the same window, which is what discards the edit. The text goes back
    // to the list in use.
    field("remote-device-id-field")->setFocus();
    test::settle();
    EXPECT_EQ(field("broker-url-field")->text(), brokerA + "," + brokerB);
}

// Switching to another application takes the focus from the window, not from the field: the edit
// stays, also through the controller's changes meanwhile, until the focus moves inside the window.
TEST_F(HomeScreenTest, TheBrokerFieldKeepsAnUnappliedEditWhileTheWindowIsInTheBackground) {
    const QString elsewhere = QStringLiteral("ws://elsewhere.test/ws");
    open();
    // The case is about windows gaining and losing activation, so it has to start from one that is
    // really active.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    click("broker-card-toggle");
    // The edit has to survive with the focus in the field and also with the focus on the button
    // that applies it.
    for (const char* focused : {"broker-url-field", "broker-zedezar"}) {
        SCOPED_TRACE(focused);
        type("broker-url-field", elsewhere);
        find<QWidget>(QString::fromLatin1(focused))->setFocus(Qt::TabFocusReason);
        // Stands in for another application. It is local to the round and disappears at its end.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // The link fails over, and the controller's list changes order.
        const test::FakeWebSocketChannel* lost = brokers.latest();
        // Ending the link makes the controller connect to its other broker, which changes the list
        // the field would normally show. The old pointer is used only to tell when a newer link
        // has taken over.
        brokers.latest()->end();
        ASSERT_TRUE(
            test::waitUntil([&] { return brokers.latest() != lost && isReady(controller()); }));
        EXPECT_EQ(field("broker-url-field")->text(), elsewhere);
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        EXPECT_EQ(field("broker-url-field")->text(), elsewhere);
        // Coming back to the window must return the focus to the same control, or the edit would
        // be dropped by the return itself.
        EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(QString::fromLatin1(focused)));

        field("remote-device-id-field")->setFocus(Qt::TabFocusReason);
        // Compared with the controller's present list and not with the one the screen opened with,
        // because the failover has reordered it.
        EXPECT_EQ(field("broker-url-field")->text(), controller().brokerEndpoints().join(','));
    }
}

TEST_F(HomeScreenTest, ATypedBrokerListIsAppliedByMouseAndByKeyboard) {
    const QString elsewhere = QStringLiteral("ws://elsewhere.test/ws");
    const QString further = QStringLiteral("ws://further.test/ws");
    open();
    click("broker-card-toggle");
    type("broker-url-field", elsewhere);
    // The click takes the focus from the field to the button. The edit must survive that move, or
    // there would be nothing left to apply.
    click("broker-zedezar");
    ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
    EXPECT_EQ(controller().serverUrl(), elsewhere);

    type("broker-url-field", further);
    // The same move by keyboard: Tab leads to the button and the text stays.
    QTest::keyClick(field("broker-url-field"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("broker-zedezar"));
    EXPECT_EQ(field("broker-url-field")->text(), further);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The address is awaited before readiness. The controller is still ready on the previous
    // broker at first, so the other order could pass too early.
    ASSERT_TRUE(test::waitUntil([&] { return controller().serverUrl() == further; }));
    ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
    EXPECT_EQ(field("broker-url-field")->text(), further);
}

TEST_F(HomeScreenTest, AnIncomingRequestIsShownUntilTheUserAnswers) {
    open();
    say(test::message(
        {{"type", "incoming.request"}, {"sessionId", "session-1"}, {"fromId", viewerId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
    ASSERT_TRUE(shown("incoming-approval"));
    // The panel is there as soon as the request has come in, but sharing cannot be started until
    // the viewer has proved that it knows the password.
    auto* start = find<QPushButton>("start-attended-sharing");
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(labelShown("Verifying connection request"));

    ASSERT_NO_FATAL_FAILURE(proveRequest());
    // The proof is checked asynchronously, so the button does not become usable the moment the
    // message is delivered.
    ASSERT_TRUE(test::waitUntil([&] { return start->isEnabled(); }));
    EXPECT_TRUE(labelShown("Authenticated attended-support request"));

    // Declining needs no more than the panel; waiting for it to vanish shows that the request is
    // over on this side.
    click(buttonWithText(screen.get(), QStringLiteral("Decline")));
    EXPECT_TRUE(test::waitUntil([&] { return !shown("incoming-approval"); }));
}

// Approved by keyboard, the focus lands on the control that ends the sharing; pressing it tells
// the viewer and makes this device ready again.
TEST_F(HomeScreenTest, SharingShowsItsViewerAndStopsAtOnce) {
    open();
    say(test::message(
        {{"type", "incoming.request"}, {"sessionId", "session-1"}, {"fromId", viewerId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
    EXPECT_FALSE(shown("sharing-panel"));
    ASSERT_NO_FATAL_FAILURE(proveRequest());
    auto* start = find<QPushButton>("start-attended-sharing");
    ASSERT_TRUE(test::waitUntil([&] { return start->isEnabled(); }));
    // Focused as if by Tab and pressed with Enter, so the focus has to be handed on when the
    // approval panel disappears.
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Return);
    // The stage of the session and the two panels may change one after another, so the case waits
    // until all three agree.
    ASSERT_TRUE(test::waitUntil([&] {
        return controller().stage() == SessionStage::sharing && shown("sharing-panel") &&
               !shown("incoming-approval");
    }));
    // The expected ID goes through the helper for display text, because the label shows it in that
    // form and not as the bare string.
    EXPECT_TRUE(labelShown("Sharing with " + isolatedDisplayText(viewerId)));

    auto* stop = find<QPushButton>("stop-sharing");
    EXPECT_EQ(stop->text(), "Stop sharing");
    // The next Enter therefore stops the sharing without any search for the button.
    ASSERT_TRUE(stop->hasFocus());
    QTest::keyClick(stop, Qt::Key_Return);
    // The viewer is told first; then the panel goes and the controller is ready for the next
    // request without reconnecting by hand.
    ASSERT_TRUE(waitForSent(wire::MessageType::sessionEnd));
    EXPECT_TRUE(test::waitUntil([&] { return !shown("sharing-panel"); }));
    EXPECT_TRUE(isReady(controller()));
}

// Enter presses a focused button as Space does, as in dialogs.
TEST_F(HomeScreenTest, EnterPressesTheFocusedButton) {
    open();
    // Filled in once for the connect button in the first round, which would otherwise only
    // complain.
    type("remote-device-id-field", remoteId);
    type("remote-password-field", QStringLiteral("secret"));
    const auto nothing = [] {};
    const auto incomingRequest = [&] {
        say(test::message({{"type", "incoming.request"},
                           {"sessionId", "session-1"},
                           {"fromId", "NC-VIEWR-22222-333"}}));
        ASSERT_TRUE(test::waitUntil([&] { return shown("incoming-approval"); }));
    };
    // A button, what must happen before it can be pressed, and a check that the press took effect.
    // The cases run in order on one screen, and the second one reckons with the message left by
    // the first.
    struct Case {
        const char* button;
        std::function<void()> before;
        std::function<bool()> pressed;
    };
    const Case cases[] = {
        {"request-secure-connection", nothing, [&] { return processes->started().size() == 1; }},
        {"show-current-session", nothing,
         [&] {
             clock.advance(2s);  // behind the message of the viewer window just opened
             return message() == "No remote session is currently open.";
         }},
        {"new-password", nothing,
         [&] {
             // The open dialog is the proof of the press. It is dismissed right away, because a
             // modal dialog left open would block the buttons of the following rounds.
             QDialog* confirm = dialog();
             if (confirm != nullptr) {
                 QTest::keyClick(confirm, Qt::Key_Escape);
             }
             return confirm != nullptr;
         }},
        {"broker-card-toggle", nothing, [&] { return shown("broker-url-field"); }},
        {"decline-incoming", incomingRequest,
         [&] { return test::waitUntil([&] { return !shown("incoming-approval"); }); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.button);
        ASSERT_NO_FATAL_FAILURE(entry.before());
        // Looked up after the preparation, since the decline button is of use only once a request
        // has arrived.
        auto* button = find<QAbstractButton>(QString::fromLatin1(entry.button));
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        test::settle();
        EXPECT_TRUE(entry.pressed());
    }
}

TEST_F(HomeScreenTest, TheCardsStackWhenTheWindowIsNarrow) {
    open();
    const QWidget* thisDevice = find<QWidget>("this-device-card");
    const QWidget* remote = find<QWidget>("zedezar-card");
    // Layout changes are applied from the event loop, so positions are read only after it has run,
    // here and again after the resize.
    test::settle();
    // Side by side at a width of 1280: same top, this device on the left, equal widths.
    EXPECT_EQ(thisDevice->y(), remote->y());
    EXPECT_LT(thisDevice->x(), remote->x());
    EXPECT_EQ(thisDevice->width(), remote->width());

    screen->resize(700, 720);
    test::settle();
    // At a width of 700 they share the left edge instead and this device comes first, above the
    // remote card.
    EXPECT_EQ(thisDevice->x(), remote->x());
    EXPECT_LT(thisDevice->y(), remote->y());
}

}  // namespace
}  // namespace norvu
