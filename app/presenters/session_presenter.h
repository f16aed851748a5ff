// What the screens and the command-line tool see of a session controller: the state it publishes,
// its start and close, the local user's answer to an incoming request, and, while viewing, the
// remote control and the paste of the PC's clipboard with what to tell the user about it. Those
// who show a session hold this, never the controller.
#pragma once

#include "models/device_identity.h"
#include "models/session_state.h"
#include "platform/webrtc_video_renderer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace norvu {

class RemoteSessionController;

class SessionPresenter : public QObject {
    Q_OBJECT

  public:
    explicit SessionPresenter(std::shared_ptr<RemoteSessionController> controller);
    ~SessionPresenter() override;
    SessionPresenter(const SessionPresenter&) = delete;
    SessionPresenter& operator=(const SessionPresenter&) = delete;

    QCoro::Task<void> start();
    // As a closing window does: shutdown, then dispose without waiting for the shutdown, which
    // the task then awaits.
    QCoro::Task<void> close();
    QCoro::Task<void> endSession();

    // Host: answers the request of the moment.
    QCoro::Task<void> approveIncoming();
    QCoro::Task<void> denyIncoming();
    // Host: the authenticated request that waits for the local user's answer while nothing is
    // shared; none otherwise.
    std::shared_ptr<const IncomingZedezarion> requestToAnswer() const;
    // Host: answers the request asked about, if it is still the one waiting.
    QCoro::Task<void> answer(std::shared_ptr<const IncomingZedezarion> asked, bool approve);

    // Viewer: commands to a remote device that accepts control.
    QCoro::Task<void> sendTap(bool longPress, double x, double y);
    QCoro::Task<void> sendSwipe(double x1, double y1, double x2, double y2, int durationMs);
    QCoro::Task<void> sendGlobalAction(QString action);
    // Viewer: pastes the PC clipboard's text (none when it could not be read) into the remote
    // device's focused field, one paste at a time, and says through message() how it went.
    QCoro::Task<void> paste(std::optional<QString> clipboardText);

    SessionStage stage() const;
    const QString& status() const;
    bool statusIsError() const;
    const std::optional<DeviceIdentity>& identity() const;
    std::shared_ptr<const IncomingZedezarion> incoming() const;
    bool shouldShowIncomingApproval() const;
    std::optional<QString> sharingWith() const;
    const QString& serverUrl() const;
    QStringList brokerEndpoints() const;
    bool canSendRemoteControl() const;
    // Also false while a paste is under way.
    bool canPaste() const;
    bool pasting() const { return _pasting; }
    std::shared_ptr<VideoRenderer> remoteRenderer() const;

    // For the presenters built on this one.
    const std::shared_ptr<RemoteSessionController>& controller() const { return _controller; }

  signals:
    // After every change of the controller's state and of the paste under way.
    void changed();
    // A sentence for the user.
    void message(const QString& text);

  private:
    std::shared_ptr<RemoteSessionController> _controller;
    bool _pasting = false;
};

}  // namespace norvu
