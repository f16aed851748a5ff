// What the home flows need of the screen that shows them: the remote device's fields, messages,
// and the questions the user answers. The screen implements it; tests give a fake.
#pragma once

#include "models/unattended_access_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace norvu {

// What the unattended-access dialog starts from and asks while the user edits.
struct UnattendedAccessQuestion {
    UnattendedAccessSettings current;
    // The sentence that tells what keeps these settings from being saved; none when they can be.
    std::function<std::optional<QString>(const UnattendedAccessSettings&)> problem;
    std::function<QString()> generatePassword;
};

class HomeView {
  public:
    virtual QString remoteId() const = 0;
    virtual void setRemoteId(const QString& text) = 0;
    virtual QString remotePassword() const = 0;
    virtual void setRemotePassword(const QString& text) = 0;
    virtual void focusRemotePassword() = 0;
    // Replaces whatever message shows.
    virtual void showMessage(const QString& text) = 0;
    // Waits for the messages before it.
    virtual void queueMessage(const QString& text, std::chrono::milliseconds duration) = 0;
    // What the presenter publishes (saved devices, passwords shown) has changed.
    virtual void refresh() = 0;

    // None when the question was dismissed.
    virtual QCoro::Task<std::optional<bool>> confirm(QString title, QString body,
                                                     QString cancelLabel, QString confirmLabel) = 0;
    virtual QCoro::Task<std::optional<QString>> askForDeviceName(QString confirmLabel,
                                                                 QString deviceId,
                                                                 QString initialName,
                                                                 QString title) = 0;
    virtual QCoro::Task<std::optional<bool>> askToSavePassword(QString deviceName,
                                                               bool updating) = 0;
    // The settings to save; none when the dialog was cancelled or dismissed. It does not close
    // on saving while the question finds a problem, which it shows.
    virtual QCoro::Task<std::optional<UnattendedAccessSettings>> askForUnattendedAccess(
        UnattendedAccessQuestion question) = 0;

  protected:
    ~HomeView() = default;
};

}  // namespace norvu
