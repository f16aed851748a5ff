// The main window's flows without a screen: a real controller, address book and launcher on
// fakes, and a view that records what it is told and answers the questions it is asked.
#include "presenters/home_presenter.h"

#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "platform/secure_unattended_access_store.h"
#include "support/controller_fixture.h"
#include "support/fake_process_launcher.h"

#include <deque>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const QString broker = QStringLiteral("ws://broker-a.test/ws");
// Written in the normal form, with capitals, that typed ids are expected to be brought into.
const QString remoteId = QStringLiteral("NC-ABCDE-FG234-HJK");

class FakeHomeView final : public HomeView {
  public:
    QString remoteId() const override { return id; }
    void setRemoteId(const QString& text) override { id = text; }
    QString remotePassword() const override { return password; }
    void setRemotePassword(const QString& text) override { password = text; }
    void focusRemotePassword() override { passwordFocused = true; }
    void showMessage(const QString& text) override { messages.append(text); }
    // Goes into the same list as showMessage and drops the duration, so tests see the text but not
    // how it was shown.
    void queueMessage(const QString& text, std::chrono::milliseconds) override {
        messages.append(text);
    }
    void refresh() override { ++refreshes; }
    QCoro::Task<std::optional<bool>> confirm(QString title, QString, QString, QString) override {
        questions.append(title);
        co_return take(confirmations);
    }
    QCoro::Task<std::optional<QString>> askForDeviceName(QString, QString, QString,
                                                         QString title) override {
        questions.append(title);
        co_return take(names);
    }
    QCoro::Task<std::optional<bool>> askToSavePassword(QString deviceName, bool) override {
        questions.append(QStringLiteral("save the password of ") + deviceName);
        co_return take(savePasswordAnswers);
    }

    QCoro::Task<std::optional<UnattendedAccessSettings>> askForUnattendedAccess(
        UnattendedAccessQuestion question) override {
        questions.append(QStringLiteral("unattended access"));
        unattendedQuestion = question;
        co_return take(unattendedAnswers);
    }

    // Uses up one answer for each question. An empty queue and a queued nullopt give the same
    // result, a dismissed question, so a test that queues nothing dismisses whatever it is asked.
    template <typename T>
    static std::optional<T> take(std::deque<std::optional<T>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<T> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QString id;
    QString password;
    bool passwordFocused = false;
    QStringList messages;
    QStringList questions;
    int refreshes = 0;
    std::deque<std::optional<bool>> confirmations;
    std::deque<std::optional<QString>> names;
    std::deque<std::optional<bool>> savePasswordAnswers;
    std::optional<UnattendedAccessQuestion> unattendedQuestion;
    std::deque<std::optional<UnattendedAccessSettings>> unattendedAnswers;
};

class HomePresenterTest : public test::ControllerFixture {
  protected:
    void SetUp() override {
        seedStore = [this](test::FakeSecureStore& store) { deviceStore = &store; };
        controller = start({broker});
        ASSERT_TRUE(test::waitUntil([&] { return isReady(*controller); }));
        presenter = std::make_unique<HomePresenter>(std::make_shared<SessionPresenter>(controller),
                                                    addressBook(), ViewerWindowLauncher(processes),
                                                    WindowControlService(messenger), view);
        test::runTask(presenter->loadAddressBook());
    }

    void TearDown() override {
        // Its generator holds the controller.
        view.unattendedQuestion.reset();
        presenter.reset();
        controller.reset();
        test::ControllerFixture::TearDown();
    }

    // Both stores work on the same fake secure store, so devices and their passwords end up in one
    // place that the fixture keeps.
    std::shared_ptr<AddressBookService> addressBook() const {
        return std::make_shared<AddressBookService>(
            std::make_shared<SecureAddressBookStore>(book),
            std::make_shared<SecureAddressBookCredentialStore>(book));
    }

    // The marker keeps a variable that was not passed apart from one passed empty. The process
    // must have been started, so callers check the count first.
    QString environmentOf(int process, const char* name) const {
        return processes->started().at(process).environment.value(QString::fromLatin1(name),
                                                                  QStringLiteral("<absent>"));
    }

    std::shared_ptr<RemoteSessionController> controller;
    // The controller's own store, where the unattended-access settings are kept.
    test::FakeSecureStore* deviceStore = nullptr;
    std::shared_ptr<test::FakeSecureStore> book = std::make_shared<test::FakeSecureStore>();
    std::shared_ptr<test::FakeProcessLauncher> processes =
        std::make_shared<test::FakeProcessLauncher>();
    // The messenger and the view are declared ahead of the presenter that is built with them, and
    // so are destroyed after it.
    MethodChannelMessenger messenger;
    FakeHomeView view;
    std::unique_ptr<HomePresenter> presenter;
};

TEST_F(HomePresenterTest, ConnectingByIdChecksTheInputThenOpensAViewerWindow) {
    struct Case {
        QString id;
        QString password;
        QString message;
    };
    // A valid id, refused only because it belongs to this very device.
    const QString ownId = controller->identity()->deviceId();
    // Each row breaks one rule and leaves the rest in order. The password of 513 characters is one
    // over the limit of 512.
    const Case refused[] = {
        {"not an id", "secret", "Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN."},
        {remoteId, "", "Enter the remote device password."},
        {remoteId, QString(513, u'x'), "Passwords must be 512 characters or fewer."},
        {ownId, "secret", "Choose a different device."},
    };
    for (const Case& c : refused) {
        // Emptied for every row, so the comparison also shows that a refusal gives one message and
        // no more.
        view.messages.clear();
        test::runTask(presenter->connectToRemote(c.id, c.password));
        EXPECT_EQ(view.messages, QStringList{c.message}) << c.id.toStdString();
    }
    // The focus was moved to the password field during the refusals, and none of them got as far
    // as starting a process.
    EXPECT_TRUE(view.passwordFocused);
    EXPECT_TRUE(processes->started().isEmpty());

    view.messages.clear();
    // Surrounding spaces and small letters are accepted; the viewer is given the id in its normal
    // form.
    test::runTask(presenter->connectToRemote(" nc-abcde-fg234-hjk ", "secret"));
    ASSERT_EQ(processes->started().size(), 1);
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TARGET_ID"), remoteId);
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"), "secret");
    EXPECT_EQ(view.messages, QStringList{"Opening " + remoteId + " in a separate remote window."});
}

TEST_F(HomePresenterTest, ASavedDeviceWithItsPasswordOpensWithTheSavedCredential) {
    view.password = "typed";
    // One answer for each of the two questions, which come in this order: the name first, then
    // whether to save the password.
    view.names = {QStringLiteral("Kiosk")};
    view.savePasswordAnswers = {true};
    view.id = remoteId;
    test::runTask(presenter->saveRemoteDevice());
    EXPECT_EQ(view.questions, (QStringList{"Save device", "save the password of Kiosk"}));
    EXPECT_EQ(view.messages.last(), "Kiosk and its password were saved securely on this PC.");
    ASSERT_EQ(presenter->savedDevices().size(), 1);

    // Both fields are emptied so that what appears in them afterwards can only come from the saved
    // entry.
    view.id.clear();
    view.password.clear();
    test::runTask(presenter->connectToSavedDevice(presenter->savedDevices().first()));
    EXPECT_EQ(view.id, remoteId);
    EXPECT_EQ(view.password, "typed");
    ASSERT_EQ(processes->started().size(), 1);
    // The viewer is told to use the saved credential, and the password itself stays out of its
    // environment.
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "1");
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"), "<absent>");
    EXPECT_EQ(environmentOf(0, "NORVU_ZEDEZAR_VIEWER_NAME"), "Kiosk");
}

TEST_F(HomePresenterTest, RenamingAndRemovingAskFirstAndADismissedQuestionChangesNothing) {
    view.id = remoteId;
    view.names = {QStringLiteral("Kiosk")};
    // No password is typed and no answer to save one is queued, yet the device is saved under its
    // name.
    test::runTask(presenter->saveRemoteDevice());
    const AddressBookEntry saved = presenter->savedDevices().first();

    // The first question is dismissed and leaves the name as Kiosk; the second, asked for the same
    // entry, renames it.
    view.names = {std::nullopt, QStringLiteral("Front desk")};
    test::runTask(presenter->renameSavedDevice(saved));
    EXPECT_EQ(presenter->savedDevices().first().name(), "Kiosk");
    test::runTask(presenter->renameSavedDevice(saved));
    EXPECT_EQ(presenter->savedDevices().first().name(), "Front desk");
    EXPECT_EQ(view.messages.last(), "Renamed to Front desk.");

    // A refusal comes first and must keep the device; only the second call, which is confirmed,
    // removes it.
    view.confirmations = {false, true};
    test::runTask(presenter->removeSavedDevice(presenter->savedDevices().first()));
    EXPECT_EQ(presenter->savedDevices().size(), 1);
    test::runTask(presenter->removeSavedDevice(presenter->savedDevices().first()));
    EXPECT_TRUE(presenter->savedDevices().isEmpty());
    EXPECT_EQ(view.messages.last(), "Front desk removed.");
}

TEST_F(HomePresenterTest, ANewDevicePasswordIsMadeOnlyWhenConfirmedAndThenShown) {
    const QString before = controller->identity()->password();
    // The question is dismissed, which must count as a no: the password stays the same and stays
    // hidden.
    view.confirmations = {std::nullopt};
    test::runTask(presenter->resetDevicePassword());
    EXPECT_EQ(controller->identity()->password(), before);
    EXPECT_FALSE(presenter->showsDevicePassword());

    view.confirmations = {true};
    test::runTask(presenter->resetDevicePassword());
    EXPECT_NE(controller->identity()->password(), before);
    EXPECT_TRUE(presenter->showsDevicePassword());
}

TEST_F(HomePresenterTest, WithoutALiveViewerShowingTheCurrentSessionSaysSo) {
    // No viewer has been started in this test, so the presenter has no window to bring up and can
    // only report that.
    test::runTask(presenter->showCurrentSession());
    EXPECT_EQ(view.messages, QStringList{"No remote session is currently open."});
}

}  // namespace
}  // namespace norvu

namespace norvu {
namespace {

const QString enabledKey = QString::fromLatin1(SecureUnattendedAccessStore::enabledKey);
const QString passwordKey = QString::fromLatin1(SecureUnattendedAccessStore::passwordKey);

TEST_F(HomePresenterTest, TheUnattendedAccessQuestionJudgesThePasswordAndGeneratesOne) {
    view.unattendedAnswers = {std::nullopt};
    test::runTask(presenter->editUnattendedAccess());
    ASSERT_TRUE(view.unattendedQuestion);
    const UnattendedAccessQuestion& question = *view.unattendedQuestion;
    EXPECT_EQ(question.current, UnattendedAccessSettings());

    struct Case {
        UnattendedAccessSettings settings;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {{true, QString(9, u'x')}, "The password must be at least 10 characters long."},
        {{true, std::nullopt}, "The password must be at least 10 characters long."},
        {{true, QString(129, u'x')}, "The password must be at most 128 characters long."},
        {{true, QString(10, u'x')}, std::nullopt},
        {{true, QString(128, u'x')}, std::nullopt},
        {{false, std::nullopt}, std::nullopt},
        {{false, QString(3, u'x')}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(question.problem(c.settings), c.problem)
            << c.settings.password().value_or("<none>").size();
    }

    const QString generated = question.generatePassword();
    EXPECT_EQ(generated.size(), DeviceIdentityService::passwordLength);
    for (const QChar symbol : generated) {
        EXPECT_TRUE(QString::fromLatin1(DeviceIdentityService::passwordAlphabet).contains(symbol));
    }
    EXPECT_NE(question.generatePassword(), generated);
    EXPECT_EQ(question.problem({true, generated}), std::nullopt);
    // Dismissed: nothing is written, nothing said.
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_FALSE(deviceStore->value(enabledKey));
    EXPECT_FALSE(deviceStore->value(passwordKey));
}

TEST_F(HomePresenterTest, UnattendedAccessIsSavedWhenValidAndSwitchingItOffRemovesThePassword) {
    const QString permanent = QStringLiteral("permanent-pass-1");
    deviceStore->clearOperations();
    // An answer the dialog would not give is still never written.
    view.unattendedAnswers = {UnattendedAccessSettings(true, QStringLiteral("short"))};
    test::runTask(presenter->editUnattendedAccess());
    EXPECT_EQ(view.messages, QStringList{"The password must be at least 10 characters long."});
    EXPECT_TRUE(deviceStore->operations().isEmpty());

    view.unattendedAnswers = {UnattendedAccessSettings(true, permanent)};
    test::runTask(presenter->editUnattendedAccess());
    EXPECT_EQ(view.messages.last(),
              "Unattended access saved. New requests may use your permanent password.");
    EXPECT_EQ(deviceStore->value(enabledKey), "true");
    EXPECT_EQ(deviceStore->value(passwordKey), permanent);
    EXPECT_TRUE(controller->unattendedAccessEnabled());

    view.unattendedAnswers = {UnattendedAccessSettings()};
    test::runTask(presenter->editUnattendedAccess());
    EXPECT_EQ(view.unattendedQuestion->current, UnattendedAccessSettings(true, permanent));
    EXPECT_EQ(view.messages.last(),
              "Unattended access switched off. The permanent password was removed.");
    EXPECT_FALSE(deviceStore->value(enabledKey));
    EXPECT_FALSE(deviceStore->value(passwordKey));
    EXPECT_FALSE(controller->unattendedAccessEnabled());
}

TEST_F(HomePresenterTest, AStoreFailureWhileSavingUnattendedAccessSaysSoAndKeepsTheOldSettings) {
    const QString permanent = QStringLiteral("permanent-pass-1");
    view.unattendedAnswers = {UnattendedAccessSettings(true, permanent)};
    test::runTask(presenter->editUnattendedAccess());

    deviceStore->failOn(QStringLiteral("write:") + passwordKey);
    view.unattendedAnswers = {UnattendedAccessSettings(true, QStringLiteral("permanent-pass-2"))};
    test::runTask(presenter->editUnattendedAccess());
    EXPECT_EQ(view.messages.last(),
              "Could not save unattended access. " + test::FakeSecureStore::failureMessage());
    EXPECT_EQ(deviceStore->value(passwordKey), permanent);
    EXPECT_EQ(controller->unattendedAccess(), UnattendedAccessSettings(true, permanent));
}

}  // namespace
}  // namespace norvu
