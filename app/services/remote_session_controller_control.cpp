// The control channel: the host's capability announcement, the viewer's commands with their
// sequence numbers, and pastes acknowledged by the remote side.
#include "services/remote_session_controller.h"

#include "base/control_protocol.h"

#include <QCborArray>
#include <QTimer>

namespace norvu {
namespace {

// Limit passed to waitForPasteAnswer for the remote side's pasteResult.
constexpr std::chrono::seconds pasteAnswerWait{3};

}  // namespace

// The pointer is tested before its state is read, so this may be called with no channel attached.
bool RemoteSessionController::canSendRemoteControl() const {
    return _stage == SessionStage::viewing && _remoteControlEnabled && _controlChannel &&
           _controlChannel->state() == DataChannelState::open;
}

// Makes the channel the session's only control channel. One with a foreign label is closed and
// leaves the current channel in place; a replaced channel is closed, and its late events are
// ignored because both handlers compare their channel with _controlChannel.
void RemoteSessionController::_attachControlChannel(std::shared_ptr<DataChannel> channel) {
    if (channel->label() != ControlProtocol::channelLabel) {
        channel->close();
        return;
    }
    if (_controlChannel && _controlChannel != channel) {
        _controlChannel->close();
    }
    _controlChannel = channel;
    // The handlers are stored with the channel's own signals. A shared pointer captured there
    // would make the channel own itself and never be freed.
    const std::weak_ptr<DataChannel> weakChannel = channel;
    connect(channel.get(), &DataChannel::stateChanged, this,
            [this, weakChannel](DataChannelState state) {
                const auto current = weakChannel.lock();
                if (!current || current != _controlChannel) {
                    return;  // a channel the session no longer has
                }
                if (state == DataChannelState::open) {
                    if (!_isOutboundSession) {
                        _announceRemoteControlCapability();
                    }
                    _notify();
                } else if (state == DataChannelState::closed) {
                    // Both permissions belong to the channel and go with it. Pastes still waiting
                    // are dropped, as no pasteResult can reach them over a closed channel.
                    _controlChannel.reset();
                    _remoteControlEnabled = false;
                    _remotePasteSupported = false;
                    _commands.dropPendingPastes();
                    _notify();
                }
            });
    connect(channel.get(), &DataChannel::messageReceived, this,
            [this, weakChannel](const DataChannelMessage& message) {
                const auto current = weakChannel.lock();
                if (current && current == _controlChannel && !message.isBinary) {
                    _handleControlMessage(message.text);
                }
            });
    // A channel that is open already will not report that change again, so the steps of the open
    // handler are done here.
    if (channel->state() == DataChannelState::open) {
        if (!_isOutboundSession) {
            _announceRemoteControlCapability();
        }
        _notify();
    }
}

// Only the host side calls this. The timer holds a weak reference, and the channel is looked up
// when it fires, so a channel closed or replaced in between is not written to by mistake.
void RemoteSessionController::_announceRemoteControlCapability() {
    const std::weak_ptr<RemoteSessionController> weak = shared_from_this();
    // After the current event, so that the channel's own handlers have run.
    QTimer::singleShot(0, this, [weak] {
        const auto self = weak.lock();
        const auto channel = self ? self->_controlChannel : nullptr;
        if (!channel || channel->state() != DataChannelState::open) {
            return;
        }
        // The lambda captures nothing and takes the channel as a parameter, which is copied into
        // the coroutine frame. A capture would live in the temporary lambda and be gone once the
        // send suspends. The task is not awaited, so failures have to be caught inside.
        [](std::shared_ptr<DataChannel> channel) -> QCoro::Task<void> {
            try {
                co_await channel->send(ControlProtocol::hello());
            } catch (...) {
                // Announcing is best effort.
            }
        }(channel);
    });
}

void RemoteSessionController::_handleControlMessage(const QString& text) {
    const std::optional<QCborMap> message = ControlProtocol::decode(text);
    if (!message || !_isOutboundSession) {
        return;  // the host carries out no command and reads no answer
    }
    const QString type = message->value(QStringLiteral("t")).toString();
    if (type == QLatin1String("hello")) {
        // A missing or non-boolean value counts as false, so control stays off unless the host
        // says true.
        _remoteControlEnabled = message->value(QStringLiteral("enabled")).isTrue();
        const QCborValue capabilities = message->value(QStringLiteral("capabilities"));
        // Paste needs control as well: a hello with enabled false and "pasteText" in its
        // capabilities still leaves it off.
        _remotePasteSupported = _remoteControlEnabled && capabilities.isArray() &&
                                capabilities.toArray().contains(QStringLiteral("pasteText"));
        _notify();
    } else if (type == QLatin1String("pasteResult")) {
        // The number pairs the answer with the paste that is waiting under it; anything but a true
        // "accepted" is a refusal.
        _commands.answerPaste(message->value(QStringLiteral("seq")).toInteger(),
                              message->value(QStringLiteral("accepted")).isTrue());
    }
}

// Returns true only when the send finished without an exception. A failed send switches remote
// control off, so later commands are refused until the flag is set again, as an enabling hello
// does.
QCoro::Task<bool> RemoteSessionController::_sendControlMessage(QString text) {
    const auto self = shared_from_this();
    // An own reference, because the closed handler may reset _controlChannel while the send is
    // suspended.
    const auto channel = _controlChannel;
    if (!canSendRemoteControl() || !channel) {
        co_return false;
    }
    bool sent = true;
    try {
        co_await channel->send(text);
    } catch (...) {
        sent = false;
    }
    if (!sent) {
        _remoteControlEnabled = false;
        _remotePasteSupported = false;
        _commands.dropPendingPastes();
        _notify();
    }
    co_return sent;
}

// The number is taken before it is known whether the command can be sent, so a refused or failed
// tap leaves a gap in the sequence. The same holds for swipes and global actions.
QCoro::Task<void> RemoteSessionController::sendRemoteTap(bool longPress, double x, double y) {
    const auto self = shared_from_this();
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControlMessage(ControlProtocol::tap(sequence, x, y, longPress));
}

QCoro::Task<void> RemoteSessionController::sendRemoteSwipe(double x1, double y1, double x2,
                                                           double y2, int durationMs) {
    const auto self = shared_from_this();
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControlMessage(ControlProtocol::swipe(sequence, x1, y1, x2, y2, durationMs));
}

QCoro::Task<void> RemoteSessionController::sendRemoteGlobalAction(QString action) {
    const auto self = shared_from_this();
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControlMessage(ControlProtocol::global(action, sequence));
}

// Completes with the remote side's verdict, matched by sequence number. False also stands for a
// paste that was not supported or could not be sent.
QCoro::Task<bool> RemoteSessionController::sendRemoteClipboardText(QString text) {
    const auto self = shared_from_this();
    if (!canSendRemoteControl() || !_remotePasteSupported) {
        co_return false;
    }
    // Encoded first: a text the protocol refuses uses up no number.
    const QString message = ControlProtocol::pasteText(_commands.nextSequence(), text);
    // Nothing suspends between reading the next number and taking it, so both are the same: if 7
    // is next, the message carries 7 and the wait below is for the answer with seq 7.
    const qint64 sequence = _commands.takeSequence();
    // The wait is registered before the message goes out, so an answer that arrives while the send
    // is still suspended finds it.
    auto answer = _commands.waitForPasteAnswer(sequence, pasteAnswerWait, _clock);
    if (!co_await _sendControlMessage(message)) {
        // No answer will come for a message that was not sent; refusing it here spares the caller
        // the full wait.
        _commands.answerPaste(sequence, false);
    }
    co_return co_await std::move(answer);
}

}  // namespace norvu
