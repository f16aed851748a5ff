// "View another screen": the saved devices, the remote device's ID and password, and the request
// that opens the remote device in a window of its own.
#pragma once

#include "models/address_book_entry.h"
#include "presenters/session_presenter.h"
#include "ui/home/panel.h"

#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvu {

class AddressBookList;

struct ZedezarCardActions {
    std::function<void()> togglePassword;
    std::function<void()> save;
    std::function<void(QString remoteId, QString password)> zedezar;
    std::function<void(AddressBookEntry)> zedezarSaved;
    std::function<void(AddressBookEntry)> rename;
    std::function<void(AddressBookEntry)> remove;
};

class ZedezarCard : public Panel {
  public:
    ZedezarCard(const SessionPresenter& session, ZedezarCardActions actions,
                QWidget* parent = nullptr);

    void refresh(bool showPassword, const QList<AddressBookEntry>& entries, bool loading,
                 const std::optional<QString>& error);

    QLineEdit* remoteIdField() const { return _remoteId; }
    QLineEdit* passwordField() const { return _password; }

  private:
    void _zedezar();

    const SessionPresenter& _session;
    ZedezarCardActions _actions;
    QLabel* _listCaption;
    AddressBookList* _list;
    QLineEdit* _remoteId;
    QLineEdit* _password;
    QToolButton* _passwordToggle;
    QPushButton* _request;
};

}  // namespace norvu
