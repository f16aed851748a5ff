// Whether viewers may also prove the separate unattended-access password, and that password.
// An accepted unattended request still waits for the local user's approval.
#pragma once

#include <QString>

#include <optional>

namespace norvu {

class UnattendedAccessSettings {
  public:
    // Switched off, without a password: what holds until the settings are loaded.
    UnattendedAccessSettings() = default;
    UnattendedAccessSettings(bool enabled, std::optional<QString> password)
        : _enabled(enabled), _password(std::move(password)) {}

    bool enabled() const { return _enabled; }
    const std::optional<QString>& password() const { return _password; }

    bool isConfigured() const { return _password && !_password->isEmpty(); }
    bool canAuthenticate() const { return _enabled && isConfigured(); }

    bool operator==(const UnattendedAccessSettings&) const = default;

  private:
    bool _enabled = false;
    std::optional<QString> _password;
};

}  // namespace norvu
