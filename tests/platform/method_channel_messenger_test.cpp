/*
 * Checks the path of a message from send to the handler set for its channel, and of the reply back
 * to the waiting sender. The handler may reply at once, later, twice, never, or throw, and the
 * sender must get exactly one outcome in each case. The tests turn the event loop with runTask or
 * settle, because a reply is delivered from there and not from inside send.
 */
#include "platform/method_channel_messenger.h"

#include "base/failures.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

const QString channel = QStringLiteral("test/channel");

// A handler that answers every message with the message and a suffix, at once.
MethodChannelMessenger::Handler echo(QByteArray suffix) {
    return [suffix](const QByteArray& message, MethodChannelMessenger::ReplyCallback reply) {
        reply(message + suffix);
    };
}

TEST(MethodChannelMessenger, DeliversTheHandlersReplyFromTheEventLoop) {
    MethodChannelMessenger messenger;
    messenger.setMessageHandler(channel, echo(" back"));
    messenger.setMessageHandler(QStringLiteral("test/other"), echo(" elsewhere"));

    auto task = messenger.send(channel, "hello");
    EXPECT_FALSE(task.isReady()) << "the reply must not resume the sender inside send";
    EXPECT_EQ(test::runTask(std::move(task)), QByteArray("hello back"));
}

TEST(MethodChannelMessenger, GivesNoneWithoutAHandlerOrForAReplyOfNone) {
    MethodChannelMessenger messenger;
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), std::nullopt);

    messenger.setMessageHandler(channel,
                                [](const QByteArray&, auto reply) { reply(std::nullopt); });
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), std::nullopt);

    messenger.setMessageHandler(channel, echo("!"));
    // Setting an empty handler takes the earlier one away, so the message again finds nobody to
    // answer it.
    messenger.setMessageHandler(channel, {});
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), std::nullopt);
}

TEST(MethodChannelMessenger, ALaterReplyReachesTheSenderAndASecondIsIgnored) {
    MethodChannelMessenger messenger;
    MethodChannelMessenger::ReplyCallback kept;
    messenger.setMessageHandler(channel, [&kept](const QByteArray&, auto reply) { kept = reply; });

    auto task = messenger.send(channel, "x");
    // The handler has run and returned by now, but its callback is still held in kept, so the
    // sender goes on waiting.
    test::settle();
    EXPECT_FALSE(task.isReady());

    kept(QByteArray("first"));
    kept(QByteArray("second"));
    kept = nullptr;
    EXPECT_EQ(test::runTask(std::move(task)), QByteArray("first"));
}

TEST(MethodChannelMessenger, AHandlerThatDropsTheCallbackGivesNone) {
    MethodChannelMessenger messenger;
    // The callback is destroyed unused when the handler returns. That has to count as a reply of
    // none, or the sender would wait forever.
    messenger.setMessageHandler(channel, [](const QByteArray&, auto) {});
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), std::nullopt);
}

TEST(MethodChannelMessenger, AHandlerMayRemoveItselfWhileItRuns) {
    MethodChannelMessenger messenger;
    const QByteArray owned("kept alive by the handler");
    // The handler replaces itself and then still reads owned, which lives in its own closure. The
    // messenger must therefore keep the running handler alive until it returns; the second send
    // finds it gone.
    messenger.setMessageHandler(channel, [&messenger, owned](const QByteArray&, auto reply) {
        messenger.setMessageHandler(channel, {});
        reply(owned);
    });
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), owned);
    EXPECT_EQ(test::runTask(messenger.send(channel, "x")), std::nullopt);
}

TEST(MethodChannelMessenger, AFailureOfTheHandlerReachesTheSender) {
    MethodChannelMessenger messenger;
    messenger.setMessageHandler(channel, [](const QByteArray&, auto) {
        throw StateError(QStringLiteral("The window is gone."));
    });
    EXPECT_THROW(test::runTask(messenger.send(channel, "x")), StateError);
}

}  // namespace
}  // namespace norvu
