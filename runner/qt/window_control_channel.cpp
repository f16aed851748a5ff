#include "window_control_channel.h"

#include "base/failures.h"
#include "base/standard_method_codec.h"

namespace norvu::qt_host {

namespace {

runner::MethodArgument argumentOf(const QCborValue& value) {
    if (value.isNull() || value.isUndefined()) {
        return runner::NoArgument{};
    }
    if (value.isString()) {
        return value.toString().toStdString();
    }
    // Numbers, booleans, lists and maps end here too: the handler learns that an argument came,
    // but not its value.
    return runner::OtherArgument{};
}

MethodReply replyOf(const runner::MethodReply& reply) {
    if (const auto* success = std::get_if<runner::SuccessReply>(&reply)) {
        return MethodReply::success(success->value);
    }
    if (const auto* error = std::get_if<runner::ErrorReply>(&reply)) {
        return MethodReply::error(QString::fromStdString(error->code),
                                  QString::fromStdString(error->message));
    }
    // Whatever is neither a success nor an error.
    return MethodReply::notImplemented();
}

}  // namespace

void serveWindowControl(MethodChannelMessenger& messenger,
                        std::shared_ptr<const runner::WindowControlHandler> handler) {
    messenger.setMessageHandler(
        QString::fromLatin1(window_control::channelName),
        [handler](const QByteArray& message, const MethodChannelMessenger::ReplyCallback& reply) {
            try {
                const MethodCall call = decodeMethodCall(message);
                reply(encodeMethodReply(replyOf(
                    handler->handle(call.method().toStdString(), argumentOf(call.argument())))));
            } catch (const FormatError&) {
                // Not a call this channel knows how to read.
                reply(encodeMethodReply(MethodReply::notImplemented()));
            }
        });
}

}  // namespace norvu::qt_host
