/*
 * Connects the window-control channel to its handler: a message is decoded, handled and answered
 * with the encoded reply. The registered callback owns the handler and does not refer to this
 * object; the messenger must outlive the object, whose destructor uses it.
 */
#include "window_control_channel.h"

#include "method_channel_codec.h"

namespace norvu::windows_host {

WindowControlChannel::WindowControlChannel(BinaryMessenger& messenger,
                                           runner::WindowControlHandler handler)
    : _messenger(messenger) {
    _messenger.setMessageHandler(
        runner::windowControlChannel,
        [handler = std::move(handler)](std::string_view message,
                                       const BinaryMessenger::Reply& reply) {
            const auto call = runner::decodeMethodCall(message);
            // Bytes that are not a call get the reply of a method nobody implements.
            reply(runner::encodeMethodReply(
                call ? handler.handle(call->method, call->argument)
                     : runner::MethodReply(runner::NotImplementedReply{})));
        });
}

WindowControlChannel::~WindowControlChannel() {
    // A null handler removes the callback, and with it the handler it owns.
    _messenger.setMessageHandler(runner::windowControlChannel, nullptr);
}

}  // namespace norvu::windows_host
