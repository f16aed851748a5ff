// Where the address-book document is kept: one JSON text, none for an empty address book.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace norvu {

class AddressBookStore {
  public:
    virtual ~AddressBookStore() = default;

    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Replaces the whole document.
    virtual QCoro::Task<void> write(QString document) = 0;
};

}  // namespace norvu
