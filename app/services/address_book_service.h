// The saved remote devices: one document in the secure store, and a saved password per device
// kept apart from it. Every operation reads the stored state afresh; the operations run one at a
// time in the order issued, so overlapping changes never undo each other.
#pragma once

#include "base/operation_queue.h"
#include "models/address_book_entry.h"
#include "platform/address_book_credential_store.h"
#include "platform/address_book_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace norvu {

class AddressBookService {
  public:
    static constexpr int maxNameLength = 80;
    static constexpr int maxEntryIdLength = 128;
    static constexpr int maxPasswordLength = 512;

    AddressBookService(std::shared_ptr<AddressBookStore> documents,
                       std::shared_ptr<AddressBookCredentialStore> credentials);
    AddressBookService(const AddressBookService&) = delete;
    AddressBookService& operator=(const AddressBookService&) = delete;

    // The entries in their stored order. A damaged document fails with a FormatError and is
    // left as it is; a failure of the store passes through.
    QCoro::Task<QList<AddressBookEntry>> load();
    // Renames the entry of this device in its place, or appends a new one.
    QCoro::Task<AddressBookEntry> upsert(QString deviceId, QString name);
    // Fails with StateError when no entry has this ID.
    QCoro::Task<AddressBookEntry> rename(QString entryId, QString name);
    // Also deletes the device's saved password; false, with nothing written, when no entry has
    // this ID.
    QCoro::Task<bool> remove(QString entryId);
    // None when no password is saved; FormatError for a stored one that is too long.
    QCoro::Task<std::optional<QString>> readPassword(QString deviceId);
    // Only for a saved device: StateError otherwise.
    QCoro::Task<void> savePassword(QString deviceId, QString password);

    // Accepts the forms people type (any case, blanks, with or without "NC" and dashes) and
    // gives NC-XXXXX-XXXXX-XXX; throws ArgumentError for "deviceId" otherwise.
    static QString normalizeDeviceId(const QString& text);
    // Trimmed, inner white space collapsed to one blank; throws ArgumentError for "name".
    static QString normalizeName(const QString& text);
    // Depends only on the device ID, so a device saved again gets its old entry ID back.
    static QString entryIdFor(const QString& deviceId);
    // Throws FormatError "Invalid address-book entry ID." for an empty or too long ID.
    static QString normalizeEntryId(const QString& text);
    // The entries of a stored document, checked as load describes.
    static QList<AddressBookEntry> decode(const QString& document);
    // Compact JSON: "version" 1 and the entries in list order.
    static QString encode(const QList<AddressBookEntry>& entries);
    // Replaces the stored document with these entries. Takes the store so that the operations can
    // hold it across their waits without holding the service.
    static QCoro::Task<void> save(AddressBookStore& documents,
                                  const QList<AddressBookEntry>& entries);

  private:
    std::shared_ptr<AddressBookStore> _documents;
    std::shared_ptr<AddressBookCredentialStore> _credentials;
    OperationQueue _queue;
};

}  // namespace norvu
