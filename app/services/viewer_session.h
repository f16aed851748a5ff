// The viewer's side of one session, from the user's request to its end: the request travelling
// to the target's broker, the answer to the host's challenge, the offer, and the commands sent
// on the control channel while the host accepts them.
#pragma once

#include "services/control_command_ledger.h"
#include "services/outbound_request.h"
#include "services/session.h"

namespace norvu {

class ViewerSession final : public Session {
    Q_OBJECT

  public:
    ViewerSession(SessionContext context, OutboundRequest request);

    // The request, while it is pending; the broker search marks and clears it.
    OutboundRequest& request() { return _request; }
    // "zedezar.pending": the broker opened the session.
    void open(std::optional<QString> sessionId) { _sessionId = std::move(sessionId); }
    // True while a search of the standby brokers runs; only one runs at a time.
    bool startSearch() { return !std::exchange(_searching, true); }
    void endSearch() { _searching = false; }

    QCoro::Task<void> answerChallenge(QCborMap message);
    QCoro::Task<void> handleResult(QCborMap message);

    // The remote screen shows, the host accepts commands and the channel is open.
    bool acceptsControl() const;
    bool acceptsPaste() const { return acceptsControl() && _pasteSupported; }
    QCoro::Task<void> sendTap(bool longPress, double x, double y);
    QCoro::Task<void> sendSwipe(double x1, double y1, double x2, double y2, int durationMs);
    QCoro::Task<void> sendGlobalAction(QString action);
    // True when the host accepted the paste. Throws the encoder's ArgumentError.
    QCoro::Task<bool> sendPaste(QString text);

    QCoro::Task<void> release() override;

  private:
    QCoro::Task<void> _createOffer();
    void _handleControlMessage(const QString& text);
    void _dropControl();
    // False when the command could not be sent; the host's control then counts as lost.
    QCoro::Task<bool> _sendControl(QString text);

    OutboundRequest _request;
    bool _searching = false;
    bool _controlEnabled = false;
    bool _pasteSupported = false;
    ControlCommandLedger _commands;
};

}  // namespace norvu
