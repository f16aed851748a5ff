#include "services/window_control_service.h"

#include "base/failures.h"
#include "base/standard_method_codec.h"

namespace norvu {

WindowControlService::WindowControlService(MethodChannelMessenger& messenger)
    : _messenger(messenger) {}

QCoro::Task<bool> WindowControlService::activateCurrentViewer() const {
    return _invokeBoolean(QString::fromLatin1(window_control::activateCurrentViewerMethod));
}

QCoro::Task<bool> WindowControlService::setViewerSessionMode(ViewerSessionMode mode) const {
    return _invokeBoolean(QString::fromLatin1(window_control::setViewerSessionModeMethod),
                          viewerSessionModeText(mode));
}

QCoro::Task<bool> WindowControlService::_invokeBoolean(QString method, QCborValue arguments) const {
    // Members may be used only up to this wait, as the service may be gone when the reply comes.
    const std::optional<QByteArray> bytes = co_await _messenger.send(
        QString::fromLatin1(channelName),
        encodeMethodCall(MethodCall(std::move(method), std::move(arguments))));
    if (!bytes) {
        co_return false;
    }
    const MethodReply reply = decodeMethodReply(*bytes);
    // Null is sorted out before the type check: a successful null gives false, while a successful
    // 1 or "true" as text throws.
    if (reply.kind() != MethodReplyKind::success || reply.value().isNull()) {
        co_return false;
    }
    if (!reply.value().isBool()) {
        throw FormatError(
            QStringLiteral("The window control answered with something other than true or false."));
    }
    co_return reply.value().toBool();
}

}  // namespace norvu
