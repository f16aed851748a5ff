// The application's side of the window-control channel: asks the native program that hosts the
// windows to bring the current viewer window forward and to show a viewer's session mode in its
// title. A missing or failing native side gives false; the callers decide what to show.
#pragma once

#include "base/window_control_protocol.h"
#include "models/session_state.h"
#include "platform/method_channel_messenger.h"

#include <QCborValue>
#include <QCoro/QCoroTask>
#include <QString>

namespace norvu {

// UI thread only. A call touches the service only until its message is sent, so a caller may
// drop the service while the reply is on its way.
class WindowControlService {
  public:
    static constexpr std::string_view channelName = window_control::channelName;

    explicit WindowControlService(
        MethodChannelMessenger& messenger = MethodChannelMessenger::instance());

    // True when a viewer window was brought to the front.
    QCoro::Task<bool> activateCurrentViewer() const;
    // True when the viewer window's title now shows the mode.
    QCoro::Task<bool> setViewerSessionMode(ViewerSessionMode mode) const;

  private:
    // The boolean the native side replied; false for none, null, "not implemented" or an error
    // reply. Throws FormatError for a reply that cannot be decoded or whose value is neither a
    // boolean nor null: that is a fault of the channel, not a refusal.
    QCoro::Task<bool> _invokeBoolean(QString method, QCborValue arguments = nullptr) const;

    MethodChannelMessenger& _messenger;
};

}  // namespace norvu
