// A session without a screen: the paste of a viewer's clipboard and a host's answer to a request,
// on a real controller over the fake broker and media.
#include "presenters/session_presenter.h"

#include "base/json_codec.h"
#include "services/auth_crypto.h"
#include "support/viewer_window_fixture.h"

#include <QRegularExpression>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const QString broker = QStringLiteral("ws://broker-a.test/ws");
const QString targetId = QStringLiteral("NC-ABCDE-FG234-HJK");
const QString viewerId = QStringLiteral("NC-VIEWR-22222-333");

class SessionPresenterTest : public test::ViewerWindowFixture {
  protected:
    void TearDown() override {
        session.reset();
        test::ViewerWindowFixture::TearDown();
    }

    void open(bool viewerOnly) {
        session = std::make_shared<SessionPresenter>(start({broker}, clock, viewerOnly));
        QObject::connect(session.get(), &SessionPresenter::message,
                         [this](const QString& text) { messages.append(text); });
        QObject::connect(session.get(), &SessionPresenter::changed,
                         [this] { pastingSeen.append(session->pasting()); });
        ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
    }

    // A viewer whose remote device shows its screen and accepts control, and pastes when told
    // it can.
    void viewing(bool pasteCapability = true) {
        ASSERT_NO_FATAL_FAILURE(open(true));
        controllers.back()->requestZedezarion(targetId, QStringLiteral("secret"));
        ASSERT_NO_FATAL_FAILURE(reachVideo(targetId));
        channel = facilities.front()->peerConnections().last()->dataChannels().first();
        channel->changeState(DataChannelState::open);
        channel->deliverText(pasteCapability
                                 ? QStringLiteral(R"({"v":1,"t":"hello","enabled":true,)"
                                                  R"("capabilities":["pasteText"]})")
                                 : QStringLiteral(R"({"v":1,"t":"hello","enabled":true})"));
        ASSERT_TRUE(test::waitUntil([&] { return session->canSendRemoteControl(); }));
        test::settle();
        pastingSeen.clear();
    }

    QStringList pastesSent() const {
        return channel->sentTexts().filter(QStringLiteral(R"("t":"pasteText")"));
    }

    // The remote device's answer to the latest paste.
    void answerPaste(bool accepted) {
        const QRegularExpressionMatch seq =
            QRegularExpression(QStringLiteral(R"("seq":(\d+))")).match(pastesSent().last());
        channel->deliverText(QStringLiteral(R"({"v":1,"t":"pasteResult","seq":%1,"accepted":%2})")
                                 .arg(seq.captured(1), accepted ? "true" : "false"));
        test::settle();
    }

    // A host whose requester from viewerId has asked in the session given and, when proved,
    // proved the device password.
    void requestArrives(const QString& sessionName, bool proved) {
        const auto challenges = sent(wire::MessageType::authChallenge).size();
        say(test::message(
            {{"type", "incoming.request"}, {"sessionId", sessionName}, {"fromId", viewerId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge, challenges + 1));
        if (!proved) {
            return;
        }
        const auto challenge =
            decodeJsonObject(sent(wire::MessageType::authChallenge).last().toUtf8());
        const DeviceIdentity& identity = *session->identity();
        say(test::message({{"type", "auth.proof"},
                           {"proof", AuthCrypto::createProofSync(
                                         identity.deviceId(),
                                         challenge->value(QStringLiteral("nonce")).toString(),
                                         identity.password(), sessionName)}}));
        ASSERT_TRUE(test::waitUntil([&] { return session->requestToAnswer() != nullptr; }));
    }

    // The host's verdicts sent, in order.
    QList<bool> verdicts() const {
        QList<bool> accepted;
        for (const QString& text : sent(wire::MessageType::authResult)) {
            accepted.append(
                decodeJsonObject(text.toUtf8())->value(QStringLiteral("accepted")).toBool());
        }
        return accepted;
    }

    std::shared_ptr<SessionPresenter> session;
    std::shared_ptr<test::FakeDataChannel> channel;
    QStringList messages;
    // pasting() at each change the session announced.
    QList<bool> pastingSeen;
};

TEST_F(SessionPresenterTest, APasteGoesOneAtATimeAndSaysItWorked) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    session->paste(QStringLiteral("hello"));
    test::settle();
    EXPECT_TRUE(session->pasting());
    EXPECT_FALSE(session->canPaste());
    session->paste(QStringLiteral("again"));
    test::settle();
    ASSERT_EQ(pastesSent().size(), 1);
    EXPECT_TRUE(pastesSent().first().contains(R"("text":"hello")"));
    EXPECT_TRUE(messages.isEmpty());

    answerPaste(true);
    EXPECT_EQ(messages, QStringList{"Pasted the PC clipboard into the remote field."});
    EXPECT_FALSE(session->pasting());
    EXPECT_TRUE(session->canPaste());
    // The screens learn of both changes.
    EXPECT_EQ(pastingSeen, (QList<bool>{true, false}));
}

TEST_F(SessionPresenterTest, APasteThatCannotGoThroughSaysWhy) {
    struct Case {
        const char* name;
        std::optional<QString> clipboard;
        std::optional<bool> remoteAccepts;  // none: nothing reaches the remote device
        QString message;
    };
    const Case cases[] = {
        {"unreadable", std::nullopt, std::nullopt, "Could not read text from the PC clipboard."},
        {"empty", QString(), std::nullopt, "The PC clipboard does not contain text."},
        {"too large", QString(70000, u'x'), std::nullopt,
         "The clipboard text is too large or contains unsupported characters."},
        {"refused", QStringLiteral("hello"), false,
         "Could not paste. Select an editable field on the remote device and try again."},
    };
    ASSERT_NO_FATAL_FAILURE(viewing());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const qsizetype before = pastesSent().size();
        session->paste(c.clipboard);
        test::settle();
        if (c.remoteAccepts) {
            ASSERT_EQ(pastesSent().size(), before + 1);
            answerPaste(*c.remoteAccepts);
        } else {
            EXPECT_EQ(pastesSent().size(), before);
        }
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_FALSE(session->pasting());
        EXPECT_TRUE(session->canPaste());
    }
}

TEST_F(SessionPresenterTest, WithoutThePasteCapabilityAPasteDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(viewing(false));
    EXPECT_FALSE(session->canPaste());
    session->paste(QStringLiteral("hello"));
    test::settle();
    EXPECT_TRUE(pastesSent().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(pastingSeen.isEmpty());
}

TEST_F(SessionPresenterTest, OnlyAnAuthenticatedRequestWaitsForAnAnswerUntilSharing) {
    ASSERT_NO_FATAL_FAILURE(open(false));
    EXPECT_EQ(session->requestToAnswer(), nullptr);
    ASSERT_NO_FATAL_FAILURE(requestArrives(QStringLiteral("session-1"), false));
    ASSERT_NE(session->incoming(), nullptr);
    EXPECT_EQ(session->requestToAnswer(), nullptr);

    ASSERT_NO_FATAL_FAILURE(requestArrives(QStringLiteral("session-2"), true));
    const auto asked = session->requestToAnswer();
    EXPECT_EQ(asked->fromId(), viewerId);
    test::runTask(session->answer(asked, true));
    EXPECT_EQ(verdicts(), QList<bool>{true});
    ASSERT_TRUE(test::waitUntil([&] { return session->sharingWith().has_value(); }));
    EXPECT_EQ(session->requestToAnswer(), nullptr);
}

// The answer is to the request asked about: one that has gone answers nothing, not even the one
// that came after it.
TEST_F(SessionPresenterTest, AnAnswerToARequestThatHasGoneAnswersNothing) {
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_NO_FATAL_FAILURE(requestArrives(QStringLiteral("session-1"), true));
    const auto first = session->requestToAnswer();
    say(test::message({{"type", "session.ended"}, {"sessionId", "session-1"}}));
    ASSERT_EQ(session->requestToAnswer(), nullptr);
    test::runTask(session->answer(first, true));
    EXPECT_TRUE(verdicts().isEmpty());

    ASSERT_NO_FATAL_FAILURE(requestArrives(QStringLiteral("session-2"), true));
    const auto second = session->requestToAnswer();
    ASSERT_NE(second, first);
    test::runTask(session->answer(first, true));
    EXPECT_TRUE(verdicts().isEmpty());
    test::runTask(session->answer(second, false));
    EXPECT_EQ(verdicts(), QList<bool>{false});
    EXPECT_EQ(session->incoming(), nullptr);
}

}  // namespace
}  // namespace norvu
