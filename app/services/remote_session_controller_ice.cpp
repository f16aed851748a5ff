// Relay settings: the compiled list, the broker's short-lived TURN credentials, and their
// refresh before a new peer connection.
#include "services/remote_session_controller.h"

#include "base/failures.h"

namespace norvu {
namespace {

// Credentials this close to expiry already count as stale, so a peer connection does not start
// with ones about to run out.
constexpr qint64 freshnessMarginMs = 30000;
constexpr std::chrono::seconds refreshWait{5};

QString refreshFailedText() {
    return QStringLiteral("Secure relay credentials could not be refreshed.");
}

}  // namespace

// Returns true when the relay settings were replaced. Settings that cannot be parsed leave the
// present ones untouched but fail a pending refresh at once. A message without settings means
// different things: at registration it selects the compiled list, otherwise it is ignored.
bool RemoteSessionController::_applyBrokerIceConfiguration(const QCborMap& message,
                                                           bool registration) {
    std::optional<BrokerIceServerConfiguration> configuration;
    try {
        configuration = parseBrokerIceServerConfiguration(message);
    } catch (const FormatError&) {
        if (_pendingIceRefresh) {
            _pendingIceRefresh->fail(std::make_exception_ptr(
                StateError(QStringLiteral("The broker supplied invalid relay settings."))));
        }
        return false;
    }
    if (!configuration) {
        if (!registration) {
            return false;  // a pending refresh keeps waiting
        }
        _useCompiledIceConfiguration();
    } else {
        _iceServers = mergeBrokerIceServers(*configuration, _compiledIceServers);
        _hasDynamicIceConfiguration = true;
        _turnRestEnabled = true;
        // Widened before multiplying, so a long lifetime cannot overflow int. With a lifetime of
        // 600 s received at 10000 ms, expiry is 610000 ms, and the settings count as fresh up to
        // 579999 ms.
        _dynamicIceExpiresAtMs = _clock.elapsedMs() + qint64(configuration->iceTtlSeconds()) * 1000;
    }
    // Completed after the fields are written, since the waiting coroutine checks their freshness
    // when it resumes.
    if (_pendingIceRefresh) {
        _pendingIceRefresh->complete();
    }
    return true;
}

void RemoteSessionController::_useCompiledIceConfiguration() {
    _iceServers = _compiledIceServers;
    _turnRestEnabled = false;
    _hasDynamicIceConfiguration = false;
    _dynamicIceExpiresAtMs.reset();
}

bool RemoteSessionController::_hasFreshDynamicIceConfiguration() const {
    return _hasDynamicIceConfiguration && _dynamicIceExpiresAtMs &&
           *_dynamicIceExpiresAtMs - _clock.elapsedMs() > freshnessMarginMs;
}

// Returns at once when there is nothing to refresh or no registered broker to ask. Otherwise it
// either returns with fresh credentials or throws, so the caller does not go on with stale ones.
QCoro::Task<void> RemoteSessionController::_refreshIceConfigurationForPeer() {
    const auto self = shared_from_this();
    if (!_turnRestEnabled || !_signaling || !_signaling->isRegistered() ||
        _hasFreshDynamicIceConfiguration()) {
        co_return;
    }
    if (const auto pending = _pendingIceRefresh) {
        // Another peer connection is being prepared: one refresh serves both.
        if (!co_await pending->wait(refreshWait, _clock)) {
            throw TimeoutError(refreshFailedText(), refreshWait);
        }
        // Completion alone proves nothing: a lifetime of 30 s or less, or a registration without
        // settings, completes the wait too.
        if (!_hasFreshDynamicIceConfiguration()) {
            throw StateError(QStringLiteral("The broker returned expired relay credentials."));
        }
        co_return;
    }
    const auto pending = std::make_shared<Completion>();
    // Stored before the request is sent, so that the answer and any second caller can find it.
    _pendingIceRefresh = pending;
    bool refreshed = false;
    try {
        QCborMap request;
        request.insert(QStringLiteral("type"), QStringLiteral("ice.refresh"));
        _signaling->send(request);
        refreshed =
            co_await pending->wait(refreshWait, _clock) && _hasFreshDynamicIceConfiguration();
    } catch (...) {
        // Freshness decides below, whatever went wrong.
    }
    refreshed = refreshed || _hasFreshDynamicIceConfiguration();
    // The slot may have been emptied and filled by a newer refresh during the wait; that one must
    // stay.
    if (_pendingIceRefresh == pending) {
        _pendingIceRefresh.reset();
    }
    if (!refreshed) {
        _setError(refreshFailedText());
        throw StateError(refreshFailedText());
    }
}

void RemoteSessionController::_failPendingIceRefresh(const QString& message) {
    // Emptied before failing, so a coroutine that resumes here no longer finds the failed refresh.
    if (const auto pending = std::exchange(_pendingIceRefresh, nullptr)) {
        pending->fail(std::make_exception_ptr(StateError(message)));
    }
}

}  // namespace norvu
