/*
 * Opens the program's dialogs over a real window and answers them with mouse and key events, as a
 * user would. A dialog is asked for through a coroutine that start() launches, so a case gets the
 * dialog open and a holder that stays empty until the answer comes. The case then drives the
 * controls, lets the event loop run with settle() and reads the holder. That order matters,
 * because an answer is delivered from the event loop and not from inside the click. A dismissed
 * dialog answers with an empty optional, which differs from a holder that is still empty.
 */
#include "services/device_identity_service.h"
#include "services/unattended_access_service.h"
#include "support/event_loop.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/device_name_dialog.h"
#include "ui/dialogs/dialog_awaiter.h"
#include "ui/dialogs/save_password_dialog.h"
#include "ui/dialogs/unattended_access_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace norvu {
namespace {

// Starts the task and gives a place where its result appears once it has finished.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task) {
    // Shared between the caller and the coroutine, so either may go first. For a dialog the type
    // is an optional of an optional: the outer one says whether the task has finished, the inner
    // one whether the user gave an answer. Hence has_value() on the holder's content comes before
    // the double dereference.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the holder are passed as parameters, not captured. A coroutine keeps its
    // parameters in its own frame, while captures live in the lambda object, which is gone at the
    // end of this statement. The returned task is dropped on purpose: a QCoro task starts at once
    // and runs on without its handle.
    [](QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result) -> QCoro::Task<void> {
        *result = co_await std::move(task);
    }(std::move(task), result);
    return result;
}

// The main window with a screen in it that opens the dialogs, and a button beside them.
// Public: the cases' steps drive it from outside.
class DialogTest : public testing::Test {
  public:
    // The button spans x 10 to 129 and y 10 to 49, well away from the screen at 300, 300, so a
    // click on its centre misses the screen. The wait for activation comes last because the cases
    // check focus and the active window, which need a window that is already active.
    DialogTest() {
        window.resize(900, 700);
        behind->setGeometry(10, 10, 120, 40);
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        typed->setGeometry(10, 60, 200, 30);
        screen->setGeometry(300, 300, 200, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Runs before the members are destroyed, so a coroutine still waiting for its dialog can end
    // while the window exists.
    ~DialogTest() override { test::settle(); }

    // Null when no dialog is a child of the screen and also when a case has deleted the screen. A
    // dialog that is merely hidden is still found, so a null result shows that the dialog object
    // itself is gone.
    QDialog* dialog() const { return screen ? screen->findChild<QDialog*>() : nullptr; }

    // Needs an open dialog, since the result of dialog() is used unchecked. Gives null when no
    // child has both the type and the object name.
    template <typename Widget>
    Widget* control(const char* name) const {
        return dialog()->findChild<Widget*>(QString::fromLatin1(name));
    }

    // For buttons found by their caption. The text must match exactly, the first match wins and
    // null means none. A dialog must be open.
    QPushButton* button(const QString& text) const {
        for (auto* candidate : dialog()->findChildren<QPushButton*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }

    // The whole text must match, so a label with one more sentence does not count. A label that is
    // hidden does not count either, which lets a case check that a message has gone.
    bool showsText(const QString& text) const {
        for (auto* label : dialog()->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // A press on the main window beside the dialog, the way real input arrives: through the
    // native window, not straight to a widget. It lands on the button behind.
    void clickBeside() {
        // The centre needs no mapping: the button is a direct child of the window, so its geometry
        // is already in window coordinates, here about 69, 29.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    }

    // Declared first because the widgets below take it as their parent while the members are
    // initialised. It owns them and deletes them.
    QWidget window;
    QPushButton* behind = new QPushButton(QStringLiteral("Behind"), &window);
    QLineEdit* typed = new QLineEdit(&window);
    // A QPointer, since some cases delete the screen to take an open dialog down with it. It turns
    // null by itself then, and dialog() relies on that.
    QPointer<QWidget> screen = new QWidget(&window);
    // Counts presses that got through to the button. Still zero after a click beside a dialog, it
    // shows that the click closed the dialog and went no further.
    int behindClicks = 0;
};

using Action = std::function<void(DialogTest&)>;

TEST_F(DialogTest, TheDeviceNameDialogShowsItsTextsWithTheFieldFocused) {
    // The holder is not kept, as this case looks at the dialog and not at its answer. The dialog
    // is there as soon as start() returns, because the task runs up to its first wait without the
    // event loop.
    start(askForDeviceName(screen, QStringLiteral("Save"), QStringLiteral("NC-AAAAA-BBBBB-CCC"),
                           QStringLiteral("Lab"), QStringLiteral("Update saved device")));
    ASSERT_NE(dialog(), nullptr);
    // (qWaitForWindowActive would not wait: Qt counts a dialog active while its parent is.)
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == dialog(); }));

    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Update saved device"));
    EXPECT_TRUE(showsText(QStringLiteral("Update saved device")));
    auto* field = control<QLineEdit>("address-book-name-field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), QStringLiteral("Lab"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Reception tablet"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Device name"));
    EXPECT_TRUE(showsText(QStringLiteral("Device name")));
    EXPECT_TRUE(showsText(QStringLiteral("3/80")));
    EXPECT_TRUE(showsText(
        QStringLiteral("Only the name and Device ID are saved on this PC. Passwords are never "
                       "stored in the address book.")));

    // The ID label is picked out by its text, so that its own flags and font can be checked below.
    QLabel* id = nullptr;
    for (auto* label : dialog()->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("NC-AAAAA-BBBBB-CCC")) {
            id = label;
        }
    }
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The family alone would not do where Consolas is not installed; the style hint makes Qt
    // choose another fixed-width font there.
    EXPECT_TRUE(id->font().families().contains(QStringLiteral("Consolas")));
    EXPECT_EQ(id->font().styleHint(), QFont::Monospace);

    auto* confirm = control<QPushButton>("address-book-name-confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Save"));
    EXPECT_EQ(confirm->property("role").toString(), QStringLiteral("primary"));
    ASSERT_NE(button(QStringLiteral("Cancel")), nullptr);
    EXPECT_NE(button(QStringLiteral("Cancel"))->property("role").toString(),
              QStringLiteral("primary"));

    // The name is selected, ready to be typed over; the counter follows the text, which stops at
    // 80 characters.
    EXPECT_EQ(field->selectedText(), QStringLiteral("Lab"));
    // Typing replaces the selected "Lab" instead of adding to it, so the counter reads 10 and not
    // 13. Of the 100 further characters 70 fit, and the text stops at 80.
    QTest::keyClicks(field, QStringLiteral("Laboratory"));
    EXPECT_TRUE(showsText(QStringLiteral("10/80")));
    QTest::keyClicks(field, QString(100, QLatin1Char('x')));
    EXPECT_EQ(field->text().size(), 80);
    EXPECT_TRUE(showsText(QStringLiteral("80/80")));
    // Closes the dialog so that its coroutine can end when the fixture settles.
    QTest::keyClick(field, Qt::Key_Escape);
}

TEST_F(DialogTest, TheDeviceNameDialogGivesTheNameOrNone) {
    // Makes a step that runs later, once the dialog is open, so the name is copied into it. The
    // field is cleared first, because typed keys would otherwise add to what is there.
    const auto typeName = [](const QString& name) {
        return [name](DialogTest& test) {
            auto* field = test.control<QLineEdit>("address-book-name-field");
            field->clear();
            QTest::keyClicks(field, name);
        };
    };
    // The steps run in order and the last one closes the dialog. An expected value of none stands
    // for a dismissal, which differs from a blank text: three spaces confirmed by the button come
    // back as three spaces.
    struct Case {
        const char* what;
        std::vector<Action> steps;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"confirm gives the text untrimmed",
         {typeName(QStringLiteral("  Front desk  ")),
          [](DialogTest& test) {
              QTest::mouseClick(test.control<QPushButton>("address-book-name-confirm"),
                                Qt::LeftButton);
          }},
         QStringLiteral("  Front desk  ")},
        {"confirm gives a blank text as it is",
         {typeName(QStringLiteral("   ")),
          [](DialogTest& test) {
              QTest::mouseClick(test.control<QPushButton>("address-book-name-confirm"),
                                Qt::LeftButton);
          }},
         QStringLiteral("   ")},
        {"Enter gives the text untrimmed",
         {typeName(QStringLiteral(" Lab ")),
          [](DialogTest& test) {
              QTest::keyClick(test.control<QLineEdit>("address-book-name-field"), Qt::Key_Return);
          }},
         QStringLiteral(" Lab ")},
        {"Enter on the keypad too",
         {typeName(QStringLiteral("Lab")),
          [](DialogTest& test) {
              QTest::keyClick(test.control<QLineEdit>("address-book-name-field"), Qt::Key_Enter,
                              Qt::KeypadModifier);
          }},
         QStringLiteral("Lab")},
        {"Cancel gives none",
         {typeName(QStringLiteral("Lab")),
          [](DialogTest& test) {
              QTest::mouseClick(test.button(QStringLiteral("Cancel")), Qt::LeftButton);
          }},
         std::nullopt},
        {"Escape gives none",
         {typeName(QStringLiteral("Lab")),
          [](DialogTest& test) {
              QTest::keyClick(test.control<QLineEdit>("address-book-name-field"), Qt::Key_Escape);
          }},
         std::nullopt},
        {"a click beside gives none", {[](DialogTest& test) { test.clickBeside(); }}, std::nullopt},
    };
    // The cases share one window, so each dialog has to be gone before the next opens. The check
    // at the end of the round makes sure of it; otherwise dialog() could find the old one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = start(askForDeviceName(screen, QStringLiteral("Save"),
                                                   QStringLiteral("NC-AAAAA-BBBBB-CCC"), {},
                                                   QStringLiteral("Save device")));
        for (const Action& step : c.steps) {
            step(*this);
        }
        // The answer arrives from the event loop, so reading the holder straight after the last
        // step would be too early.
        test::settle();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, c.expected);
        EXPECT_EQ(dialog(), nullptr);  // gone once answered
    }
    // The click beside dismissed its dialog without pressing the button under the pointer.
    EXPECT_EQ(behindClicks, 0);
}

TEST_F(DialogTest, EnterInAnEmptyOrBlankNameFieldDoesNothing) {
    const auto answer = start(askForDeviceName(screen, QStringLiteral("Rename"),
                                               QStringLiteral("NC-AAAAA-BBBBB-CCC"), {},
                                               QStringLiteral("Rename device")));
    auto* field = control<QLineEdit>("address-book-name-field");
    // Both Enter keys are tried on an empty text and on one of three spaces. The confirm button
    // does accept a blank text, as the case above shows, so this rule belongs to Enter alone.
    for (const QString& text : {QString(), QStringLiteral("   ")}) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        // Without this the next check would prove nothing: an accepted Enter would not have
        // delivered its answer yet.
        test::settle();
        ASSERT_FALSE(answer->has_value());
        EXPECT_TRUE(dialog()->isVisible());
    }
    // Added to the three spaces left by the last round. One character that is not a space is
    // enough for Enter to work, and the answer keeps the spaces: "   x".
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    test::settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, QStringLiteral("   x"));
}

TEST_F(DialogTest, TheWindowBehindAnOpenDialogTakesNoInput) {
    // Focused before the dialog opens, so a key that got through to the window would show up in
    // this field.
    typed->setFocus();
    const auto answer = start(askToConfirm(screen, QStringLiteral("Generate a new password?"),
                                           QStringLiteral("Body"), QStringLiteral("Cancel"),
                                           QStringLiteral("Generate")));
    // Sent to the native window, not to the field: only that way does the key meet the block a
    // modal dialog puts on the window. Sent to the widget, it would be delivered regardless.
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    test::settle();
    EXPECT_TRUE(typed->text().isEmpty());
    EXPECT_FALSE(answer->has_value());

    // Brought forward while the dialog is open, the window hands the keyboard back to the dialog.
    window.activateWindow();
    test::settle();
    EXPECT_EQ(QApplication::activeWindow(), dialog());

    // This first click closes the dialog and is not counted.
    clickBeside();
    test::settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, std::nullopt);
    EXPECT_EQ(behindClicks, 0);

    // Once the dialog is gone the window is the user's again.
    clickBeside();
    // The same click now reaches the button, which also shows that clickBeside() aims correctly
    // and that the zero above means something.
    EXPECT_EQ(behindClicks, 1);
}

// The cancel button is an answer, false, while Escape, a click beside and a closed window give
// none. The device name dialog differs: its Cancel gives none.
TEST_F(DialogTest, AConfirmationAnswersTrueFalseOrNone) {
    struct Case {
        const char* what;
        Action close;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"the confirm button",
         [](DialogTest& test) {
             QTest::mouseClick(test.button(QStringLiteral("Remove")), Qt::LeftButton);
         },
         true},
        {"the cancel button",
         [](DialogTest& test) {
             QTest::mouseClick(test.button(QStringLiteral("Cancel")), Qt::LeftButton);
         },
         false},
        {"Escape", [](DialogTest& test) { QTest::keyClick(test.dialog(), Qt::Key_Escape); },
         std::nullopt},
        {"a click beside", [](DialogTest& test) { test.clickBeside(); }, std::nullopt},
        {"its window closed under it",
         [](DialogTest& test) {
             // The dialog is a child of the screen and is destroyed with it, while its coroutine
             // still waits. The new screen gives the following round a parent and lets dialog()
             // work again.
             delete test.screen;
             test.screen = new QWidget(&test.window);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = start(
            askToConfirm(screen, QStringLiteral("Remove saved device?"),
                         QStringLiteral("Lab (NC-AAAAA-BBBBB-CCC) will be removed from this PC."),
                         QStringLiteral("Cancel"), QStringLiteral("Remove")));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Remove saved device?"));
        EXPECT_TRUE(showsText(QStringLiteral("Remove saved device?")));
        EXPECT_TRUE(
            showsText(QStringLiteral("Lab (NC-AAAAA-BBBBB-CCC) will be removed from this PC.")));
        EXPECT_EQ(button(QStringLiteral("Remove"))->property("role").toString(),
                  QStringLiteral("primary"));
        c.close(*this);
        test::settle();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, c.expected);
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_EQ(behindClicks, 0);
}

TEST_F(DialogTest, ThePasswordQuestionSaysWhetherItReplacesAndAnswers) {
    // The name contains markup on purpose. Labels are compared by their raw text, so the check of
    // the text format further down is what shows that the tags are not interpreted.
    const QString body = QStringLiteral(
        "Norvu Zedezar can store the password currently entered for Lab <b>2</b> in this PC's "
        "protected credential storage. It is kept separate from address-book data and is never "
        "sent to the broker. Saving it lets you connect by clicking the device.");
    // Starts with a space because it is appended directly to the body.
    const QString replaces =
        QStringLiteral(" This replaces any password already saved for this device.");
    // A null button name means that the question is dismissed with Escape.
    struct Case {
        bool replacing;
        const char* buttonName;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {false, "address-book-password-save", true},
        {true, "address-book-password-dont-save", false},
        {true, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacing);
        const auto answer =
            start(askToSaveRemotePassword(screen, QStringLiteral("Lab <b>2</b>"), c.replacing));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Save this password?"));
        // Equality of the whole text covers both directions: the sentence about replacing must be
        // there when a password is replaced and must be missing when none is.
        EXPECT_TRUE(showsText(c.replacing ? body + replaces : body));
        auto* save = control<QPushButton>("address-book-password-save");
        auto* dontSave = control<QPushButton>("address-book-password-dont-save");
        EXPECT_EQ(save->text(), QStringLiteral("Save securely"));
        EXPECT_EQ(save->property("role").toString(), QStringLiteral("primary"));
        EXPECT_FALSE(save->icon().isNull());
        EXPECT_EQ(dontSave->text(), QStringLiteral("Don't save password"));
        // The device name is shown as written, never read as markup.
        for (auto* label : dialog()->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }

        if (c.buttonName) {
            QTest::mouseClick(control<QPushButton>(c.buttonName), Qt::LeftButton);
        } else {
            QTest::keyClick(dialog(), Qt::Key_Escape);
        }
        test::settle();
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, c.expected);
    }
}

// Three ways for the wait to end: the dialog finishes with a code, it is destroyed without one, or
// there was no dialog. The first two resume only once the event loop runs.
TEST_F(DialogTest, AnAwaitedDialogResumesFromTheEventLoopWithItsResultOrNone) {
    auto* finished = new QDialog(screen);
    finished->show();
    const auto code = start(awaitDialogResult(finished));
    finished->done(7);
    delete finished;  // right away, as the awaiting side may: the result still counts
    EXPECT_FALSE(code->has_value());  // not inside the signal
    test::settle();
    ASSERT_TRUE(code->has_value());
    EXPECT_EQ(**code, 7);

    auto* destroyed = new QDialog(screen);
    destroyed->show();
    const auto none = start(awaitDialogResult(destroyed));
    // Destroyed without done(), so there is no code to give and the answer is none. It still has
    // to come, or the waiting coroutine would never end.
    delete destroyed;
    EXPECT_FALSE(none->has_value());
    test::settle();
    ASSERT_TRUE(none->has_value());
    EXPECT_EQ(**none, std::nullopt);

    // With nothing to wait for the task finishes inside start(), so the holder is already filled
    // without a settle().
    const auto noDialog = start(awaitDialogResult(nullptr));
    ASSERT_TRUE(noDialog->has_value());
    EXPECT_EQ(**noDialog, std::nullopt);
}

TEST_F(DialogTest, TheDeviceNameDialogGivesNoneWhenItsWindowClosesUnderIt) {
    const auto answer =
        start(askForDeviceName(screen, QStringLiteral("Save"), QStringLiteral("NC-AAAAA-BBBBB-CCC"),
                               QStringLiteral("Lab"), QStringLiteral("Save device")));
    // Takes the open dialog with it. From here on dialog() gives null, because the QPointer to the
    // screen has been cleared.
    delete screen;
    test::settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, std::nullopt);
}

// The question as the home flows ask it: the service's rule for a switched-on password, and the
// device password's generator.
UnattendedAccessQuestion unattendedQuestion(UnattendedAccessSettings current) {
    // The parts are the settings to open with, a check that gives the problem or none, and the
    // source of generated passwords. Tests that use it thus meet the real length rules and the
    // real generator.
    return {std::move(current),
            [](const UnattendedAccessSettings& settings) -> std::optional<QString> {
                // A password is judged only while the switch is on, so switching off can be saved
                // whatever the field holds.
                if (!settings.enabled()) {
                    return std::nullopt;
                }
                // A missing password is judged as an empty one and gets the message for a short
                // password.
                return UnattendedAccessService::passwordProblem(
                    settings.password().value_or(QString()));
            },
            [] { return DeviceIdentityService::randomPassword(); }};
}

TEST_F(DialogTest, TheUnattendedAccessDialogOpensOnTheSettingsAndSwitchedOffGivesNoPassword) {
    const auto answer = start(askForUnattendedAccess(
        screen, unattendedQuestion({true, QStringLiteral("stored-password-1")})));
    ASSERT_NE(dialog(), nullptr);
    auto* toggle = control<QCheckBox>("unattended-access-switch");
    auto* field = control<QLineEdit>("unattended-access-password-field");
    auto* generate = control<QPushButton>("unattended-access-generate");
    auto* reveal = control<QToolButton>("unattended-access-password-toggle");
    ASSERT_TRUE(toggle && field && generate && reveal);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Unattended access"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Allow a permanent password"));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(field->text(), QStringLiteral("stored-password-1"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(reveal->accessibleName(), QStringLiteral("Show permanent password"));
    // One press shows the text and renames the button after what the next press would do.
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->accessibleName(), QStringLiteral("Hide permanent password"));
    EXPECT_EQ(control<QPushButton>("unattended-access-save")->property("role").toString(),
              QStringLiteral("primary"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(generate->isEnabled());
    QTest::mouseClick(control<QPushButton>("unattended-access-save"), Qt::LeftButton);
    test::settle();
    ASSERT_TRUE(answer->has_value());
    // Equal to default settings: the stored password is dropped from the answer, not just left
    // behind a switch that is off.
    EXPECT_EQ(**answer, UnattendedAccessSettings());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(DialogTest, TheUnattendedAccessDialogSavesOnlyAValidPassword) {
    const auto answer = start(askForUnattendedAccess(screen, unattendedQuestion({})));
    ASSERT_NE(dialog(), nullptr);
    auto* toggle = control<QCheckBox>("unattended-access-switch");
    auto* field = control<QLineEdit>("unattended-access-password-field");
    auto* save = control<QPushButton>("unattended-access-save");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(field->text().isEmpty());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(field->isEnabled());

    // A password to type and the complaint that saving it must bring.
    struct Case {
        QString typed;
        QString problem;
    };
    const QString tooShort = QStringLiteral("The password must be at least 10 characters long.");
    const QString tooLong = QStringLiteral("The password must be at most 128 characters long.");
    // The lengths are 0, 9 and 129: nothing at all, one below the minimum of 10 and one above the
    // maximum of 128.
    const Case refused[] = {
        {QString(), tooShort},
        {QStringLiteral("123456789"), tooShort},
        {QString(129, u'x'), tooLong},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed.size());
        // Needed because each round leaves its text and an extra "x" behind. Without it the nine
        // digits would follow the first round's "x", making ten characters, and would be accepted.
        field->clear();
        QTest::keyClicks(field, c.typed);
        QTest::mouseClick(save, Qt::LeftButton);
        test::settle();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(showsText(c.problem));
        EXPECT_FALSE(answer->has_value());
        // Typing again clears the complaint.
        QTest::keyClicks(field, QStringLiteral("x"));
        // After the first round the text is a lone "x", still far too short, yet the complaint is
        // gone: the text is judged on saving, not while it is typed.
        EXPECT_FALSE(showsText(c.problem));
    }

    // The field still holds the overlong text of the last round. The size checked below shows that
    // the generated password replaces it, and the field now shows it in clear without a press on
    // the reveal button.
    QTest::mouseClick(control<QPushButton>("unattended-access-generate"), Qt::LeftButton);
    const QString generated = field->text();
    EXPECT_EQ(generated.size(), DeviceIdentityService::passwordLength);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(save, Qt::LeftButton);
    test::settle();
    ASSERT_TRUE(answer->has_value());
    // The answer holds exactly the text that was on display.
    EXPECT_EQ(**answer, UnattendedAccessSettings(true, generated));
}

}  // namespace
}  // namespace norvu
