// "Allow a connection": this device's ID and password, to be read out to someone the user
// trusts, with copy buttons, the password's mask, the reset of the password and the
// unattended-access settings.
#pragma once

#include "presenters/session_presenter.h"
#include "ui/home/panel.h"

#include <functional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace norvu {

class CredentialRow;

struct ThisDeviceCardActions {
    std::function<void()> togglePassword;
    std::function<void()> resetPassword;
    std::function<void()> editUnattendedAccess;
    // Puts the value on the clipboard and confirms it under the label's name.
    std::function<void(QString value, QString label)> copy;
};

class ThisDeviceCard : public Panel {
  public:
    static constexpr auto passwordMask = "••••••••••••••";

    ThisDeviceCard(const SessionPresenter& session, ThisDeviceCardActions actions,
                   QWidget* parent = nullptr);

    void refresh(bool showPassword);

  private:
    void _copy(bool password);

    const SessionPresenter& _session;
    ThisDeviceCardActions _actions;
    QStackedWidget* _pages;
    CredentialRow* _deviceId;
    CredentialRow* _password;
    QToolButton* _toggle;
    QLabel* _source;
};

}  // namespace norvu
