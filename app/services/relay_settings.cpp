#include "services/relay_settings.h"

#include "base/broker_protocol.h"
#include "base/failures.h"
#include "services/ice_server_configuration.h"

namespace norvu {
namespace {

// Credentials this close to their end are renewed before a connection is made with them.
constexpr qint64 freshnessMarginMs = 30000;
constexpr std::chrono::seconds refreshWait{5};

QString refreshFailedText() {
    return QStringLiteral("Secure relay credentials could not be refreshed.");
}

}  // namespace

// _iceServers copies the member, as the parameter is moved from by then; this relies on
// _compiledServers being declared first.
RelaySettings::RelaySettings(QList<IceServer> compiledServers, Clock& clock)
    : _compiledServers(std::move(compiledServers)), _clock(clock), _iceServers(_compiledServers) {}

bool RelaySettings::applyRegistration(const QCborMap& message) {
    const bool acceptable = _apply(message, true);
    _turnRestEnabled = wire::parseRelayMembers(message).turnRestEnabled;
    return acceptable;
}

bool RelaySettings::applyConfiguration(const QCborMap& message) {
    return _apply(message, false);
}

bool RelaySettings::_apply(const QCborMap& message, bool registration) {
    std::optional<BrokerIceServerConfiguration> configuration;
    try {
        configuration = parseBrokerIceServerConfiguration(message);
    } catch (const FormatError&) {
        // Fails the wait at once instead of letting it run out.
        if (_pendingRefresh) {
            _pendingRefresh->fail(std::make_exception_ptr(
                StateError(QStringLiteral("The broker supplied invalid relay settings."))));
        }
        return false;
    }
    if (!configuration) {
        if (!registration) {
            return false;  // a pending refresh keeps waiting
        }
        useCompiled();
    } else {
        _iceServers = mergeBrokerIceServers(*configuration, _compiledServers);
        _turnRestEnabled = true;
        // 600 seconds received at clock 10000 give an expiry of 610000, and the 30000 margin makes
        // the servers count as fresh only before 580000.
        _expiresAtMs = _clock.elapsedMs() + qint64(configuration->iceTtlSeconds()) * 1000;
    }
    if (_pendingRefresh) {
        // Completing only wakes the waiters; after a fallback to the compiled list they still find
        // nothing fresh and throw.
        _pendingRefresh->complete();
    }
    return true;
}

void RelaySettings::useCompiled() {
    _iceServers = _compiledServers;
    _turnRestEnabled = false;
    _expiresAtMs.reset();
}

bool RelaySettings::_isFresh() const {
    return _expiresAtMs && *_expiresAtMs - _clock.elapsedMs() > freshnessMarginMs;
}

QCoro::Task<void> RelaySettings::ensureFresh(std::function<void()> requestRefresh) {
    if (!_turnRestEnabled || _isFresh()) {
        co_return;
    }
    if (const auto pending = _pendingRefresh) {
        // Another peer connection is being prepared: one refresh serves both.
        if (!co_await pending->wait(refreshWait, _clock)) {
            throw TimeoutError(refreshFailedText(), refreshWait);
        }
        if (!_isFresh()) {
            throw StateError(QStringLiteral("The broker returned expired relay credentials."));
        }
        co_return;
    }
    const auto pending = std::make_shared<Completion>();
    _pendingRefresh = pending;
    bool refreshed = false;
    try {
        requestRefresh();
        refreshed = co_await pending->wait(refreshWait, _clock) && _isFresh();
    } catch (...) {
        // Freshness decides below, whatever went wrong.
    }
    // Settings may have become fresh even though the wait failed.
    refreshed = refreshed || _isFresh();
    // failPendingRefresh() may have emptied it and a later caller started another, which must
    // stay.
    if (_pendingRefresh == pending) {
        _pendingRefresh.reset();
    }
    if (!refreshed) {
        // Those sharing the refresh give up with it: once it is no longer pending, nothing else
        // would end their wait, not even a shutdown.
        pending->fail(std::make_exception_ptr(StateError(refreshFailedText())));
        throw StateError(refreshFailedText());
    }
}

void RelaySettings::failPendingRefresh(const QString& message) {
    if (const auto pending = std::exchange(_pendingRefresh, nullptr)) {
        pending->fail(std::make_exception_ptr(StateError(message)));
    }
}

}  // namespace norvu
