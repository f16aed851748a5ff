/*
 * Checks the calls that the window control service sends over a method channel and how it reads
 * the answers. The fixture's handler plays the native side: it decodes and records each message,
 * then sends back prepared bytes. An encoded success of true gives true; false, null, errors, "not
 * implemented" and no answer give false; a success with another kind of value, or malformed bytes,
 * throws FormatError.
 */
#include "services/window_control_service.h"

#include "base/failures.h"
#include "base/standard_method_codec.h"
#include "support/event_loop.h"

#include <QList>

#include <gtest/gtest.h>

namespace norvu {
namespace {

const QString channel = QString::fromLatin1(WindowControlService::channelName);

// The native side of the channel: records each call and answers it with fixed bytes, or none.
class WindowControlServiceTest : public ::testing::Test {
  protected:
    void answerWith(std::optional<QByteArray> reply) {
        // The reply is captured by value because the handler runs after answerWith() has returned.
        messenger.setMessageHandler(channel, [this, reply](const QByteArray& message, auto send) {
            calls.append(decodeMethodCall(message));
            send(reply);
        });
    }

    // Declared before the service, which is built on it and is destroyed first.
    MethodChannelMessenger messenger;
    WindowControlService service{messenger};
    QList<MethodCall> calls;
};

TEST_F(WindowControlServiceTest, SendsEachMethodWithItsArgument) {
    answerWith(encodeMethodReply(MethodReply::success(true)));

    EXPECT_TRUE(test::runTask(service.activateCurrentViewer()));
    EXPECT_TRUE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::connecting)));
    EXPECT_TRUE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::interactive)));
    EXPECT_TRUE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::viewOnly)));
    EXPECT_TRUE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::inactive)));

    // Modes travel as text, and activation has no argument. Comparing the whole list also pins the
    // order and catches an extra call.
    const QList<MethodCall> expected{
        MethodCall(QStringLiteral("activateCurrentViewer")),
        MethodCall(QStringLiteral("setViewerSessionMode"), QStringLiteral("connecting")),
        MethodCall(QStringLiteral("setViewerSessionMode"), QStringLiteral("interactive")),
        MethodCall(QStringLiteral("setViewerSessionMode"), QStringLiteral("viewOnly")),
        MethodCall(QStringLiteral("setViewerSessionMode"), QStringLiteral("inactive")),
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(WindowControlServiceTest, EveryAnswerButTrueGivesFalse) {
    struct Case {
        const char* name;
        std::optional<QByteArray> reply;
    };
    // The error whose details are true must not be mistaken for a success of true.
    const Case cases[] = {
        {"false", encodeMethodReply(MethodReply::success(false))},
        {"null", encodeMethodReply(MethodReply::success())},
        {"not implemented", encodeMethodReply(MethodReply::notImplemented())},
        {"error", encodeMethodReply(MethodReply::error(
                      QStringLiteral("invalid_mode"),
                      QStringLiteral("The viewer session mode is not supported.")))},
        {"error with details",
         encodeMethodReply(MethodReply::error(QStringLiteral("x"), {}, true))},
        {"none", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.reply);
        EXPECT_FALSE(test::runTask(service.activateCurrentViewer()));
        EXPECT_FALSE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::viewOnly)));
    }
}

TEST_F(WindowControlServiceTest, AReplyThatIsNoBooleanIsAFormatError) {
    // Nothing is converted: the text "true" and the number 1 are refused. Undefined is refused as
    // well, although null counts as false in the test above.
    const QByteArray cases[] = {
        encodeMethodReply(MethodReply::success(QStringLiteral("true"))),
        encodeMethodReply(MethodReply::success(1)),
        encodeMethodReply(MethodReply::success(QCborValue(QCborValue::Undefined))),
        QByteArray::fromHex("ff"),
        QByteArray::fromHex("8202f5"),
    };
    for (const QByteArray& reply : cases) {
        SCOPED_TRACE(reply.toHex().toStdString());
        answerWith(reply);
        EXPECT_THROW(test::runTask(service.activateCurrentViewer()), FormatError);
    }
}

// No answerWith() here, so the channel has nobody to reply.
TEST_F(WindowControlServiceTest, WithoutAHandlerBothCallsGiveFalse) {
    EXPECT_FALSE(test::runTask(service.activateCurrentViewer()));
    EXPECT_FALSE(test::runTask(service.setViewerSessionMode(ViewerSessionMode::interactive)));

    // The process-wide messenger, as the program has it before the native side installs a handler.
    const WindowControlService processWide;
    EXPECT_FALSE(test::runTask(processWide.activateCurrentViewer()));
    EXPECT_FALSE(test::runTask(processWide.setViewerSessionMode(ViewerSessionMode::inactive)));
}

TEST_F(WindowControlServiceTest, AReplyMayOutliveTheService) {
    MethodChannelMessenger::ReplyCallback kept;
    // Keeps the callback without calling it, which leaves the request pending after the handler
    // returns.
    messenger.setMessageHandler(channel, [&kept](const QByteArray&, auto reply) { kept = reply; });
    // The temporary service is destroyed at the end of this statement, so the task must not depend
    // on it afterwards.
    auto task = std::make_unique<WindowControlService>(messenger)->activateCurrentViewer();

    // The callback must already be stored here, so the message has to go out when the method is
    // called, not when runTask later drives the task.
    kept(encodeMethodReply(MethodReply::success(true)));
    EXPECT_TRUE(test::runTask(std::move(task)));
}

}  // namespace
}  // namespace norvu
