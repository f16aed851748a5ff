// The address-book document in the secure store.
#pragma once

#include "platform/address_book_store.h"
#include "platform/secure_store.h"

#include <memory>

namespace norvu {

// Hands the document through without parsing it, and returns the store's own task, so its failures
// reach the caller unchanged.
class SecureAddressBookStore : public AddressBookStore {
  public:
    // The whole document lives under this one key, so each write must carry all of it.
    static constexpr char key[] = "address-book-v1";

    explicit SecureAddressBookStore(std::shared_ptr<SecureStore> store)
        : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() override {
        return _store->read(QString::fromLatin1(key));
    }
    QCoro::Task<void> write(QString document) override {
        return _store->write(QString::fromLatin1(key), std::move(document));
    }

  private:
    std::shared_ptr<SecureStore> _store;
};

}  // namespace norvu
