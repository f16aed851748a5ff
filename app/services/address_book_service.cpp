#include "services/address_book_service.h"

#include "base/device_id.h"
#include "base/failures.h"
#include "base/json_codec.h"
#include "services/device_identity_service.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace norvu {
namespace {

using Documents = std::shared_ptr<AddressBookStore>;
using Credentials = std::shared_ptr<AddressBookCredentialStore>;

// Also used with a device ID by savePasswordOfEntry, so the text may end in either kind of ID.
StateError entryNotFound(const QString& id) {
    return StateError(QStringLiteral("Address-book entry not found: ") + id);
}

// JSON has a single number type, so 1 may arrive as an integer or as a double and both are
// accepted. The text "1" and true are not.
bool isVersionOne(const QCborValue& version) {
    return (version.isInteger() && version.toInteger() == 1) ||
           (version.isDouble() && version.toDouble() == 1.0);
}

// The stored value as JSON text; "null" also when there is none.
QString describeVersion(const QCborValue& version) {
    return version.isUndefined() ? QStringLiteral("null") : QString::fromUtf8(encodeJson(version));
}

AddressBookEntry decodeEntry(const QCborValue& element) {
    const QString invalidEntry =
        QStringLiteral("The saved address book contains an invalid entry.");
    if (!element.isMap()) {
        throw FormatError(invalidEntry);
    }
    const AddressBookEntry stored = AddressBookEntry::fromJson(element.toMap());
    const QString id = AddressBookService::normalizeEntryId(stored.id());
    try {
        return {id, AddressBookService::normalizeName(stored.name()),
                AddressBookService::normalizeDeviceId(stored.deviceId())};
    } catch (const ArgumentError&) {
        throw FormatError(invalidEntry);
    }
}

QCoro::Task<QList<AddressBookEntry>> loadEntries(Documents documents) {
    const std::optional<QString> document = co_await documents->read();
    co_return document ? AddressBookService::decode(*document) : QList<AddressBookEntry>{};
}

QCoro::Task<AddressBookEntry> upsertEntry(Documents documents, QString deviceId, QString name) {
    QList<AddressBookEntry> entries = co_await loadEntries(documents);
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return entry.deviceId() == deviceId; });
    if (found == entries.end()) {
        entries.append({AddressBookService::entryIdFor(deviceId), name, deviceId});
        found = std::prev(entries.end());
    } else {
        *found = found->copyWith(name);
    }
    const AddressBookEntry saved = *found;
    co_await AddressBookService::save(*documents, entries);
    co_return saved;
}

QCoro::Task<AddressBookEntry> renameEntry(Documents documents, QString entryId, QString name) {
    QList<AddressBookEntry> entries = co_await loadEntries(documents);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry.id() == entryId; });
    if (found == entries.end()) {
        throw entryNotFound(entryId);
    }
    *found = found->copyWith(name);
    const AddressBookEntry renamed = *found;
    co_await AddressBookService::save(*documents, entries);
    co_return renamed;
}

QCoro::Task<bool> removeEntry(Documents documents, Credentials credentials, QString entryId) {
    QList<AddressBookEntry> entries = co_await loadEntries(documents);
    const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                    [&](const auto& entry) { return entry.id() == entryId; });
    if (found == entries.cend()) {
        co_return false;
    }
    const QString deviceId = found->deviceId();
    entries.removeIf([&](const auto& entry) { return entry.id() == entryId; });
    co_await AddressBookService::save(*documents, entries);
    co_await credentials->remove(deviceId);
    co_return true;
}

QCoro::Task<void> savePasswordOfEntry(Documents documents, Credentials credentials,
                                      QString deviceId, QString password) {
    const QList<AddressBookEntry> entries = co_await loadEntries(documents);
    // The check and the write belong to one queued operation, so a removal cannot slip in between
    // them and leave a password without an entry.
    if (std::none_of(entries.cbegin(), entries.cend(),
                     [&](const auto& entry) { return entry.deviceId() == deviceId; })) {
        throw entryNotFound(deviceId);
    }
    co_await credentials->write(deviceId, password);
}

// Looks only in the credential store and does not check that the device has an entry. An empty
// stored password counts as none.
QCoro::Task<std::optional<QString>> readPasswordOfDevice(Credentials credentials,
                                                         QString deviceId) {
    const std::optional<QString> password = co_await credentials->read(deviceId);
    if (!password || password->isEmpty()) {
        co_return std::nullopt;
    }
    if (password->size() > AddressBookService::maxPasswordLength) {
        throw FormatError(QStringLiteral("The saved device password is invalid."));
    }
    co_return password;
}

}  // namespace

AddressBookService::AddressBookService(std::shared_ptr<AddressBookStore> documents,
                                       std::shared_ptr<AddressBookCredentialStore> credentials)
    : _documents(std::move(documents)), _credentials(std::move(credentials)) {}

// Each operation is a named local: GCC 12 destroys a lambda temporary inside co_await twice.

QCoro::Task<QList<AddressBookEntry>> AddressBookService::load() {
    const auto operation = [documents = _documents] { return loadEntries(documents); };
    co_return co_await _queue.run(operation);
}

QCoro::Task<AddressBookEntry> AddressBookService::upsert(QString deviceId, QString name) {
    // The name is checked before the ID, so when both are bad the error is the one for "name".
    const QString normalizedName = normalizeName(name);
    const QString normalizedId = normalizeDeviceId(deviceId);
    const auto operation = [documents = _documents, normalizedId, normalizedName] {
        return upsertEntry(documents, normalizedId, normalizedName);
    };
    co_return co_await _queue.run(operation);
}

QCoro::Task<AddressBookEntry> AddressBookService::rename(QString entryId, QString name) {
    const QString id = normalizeEntryId(entryId);
    const QString normalizedName = normalizeName(name);
    const auto operation = [documents = _documents, id, normalizedName] {
        return renameEntry(documents, id, normalizedName);
    };
    co_return co_await _queue.run(operation);
}

QCoro::Task<bool> AddressBookService::remove(QString entryId) {
    const QString id = normalizeEntryId(entryId);
    const auto operation = [documents = _documents, credentials = _credentials, id] {
        return removeEntry(documents, credentials, id);
    };
    co_return co_await _queue.run(operation);
}

QCoro::Task<std::optional<QString>> AddressBookService::readPassword(QString deviceId) {
    const QString normalizedId = normalizeDeviceId(deviceId);
    const auto operation = [credentials = _credentials, normalizedId] {
        return readPasswordOfDevice(credentials, normalizedId);
    };
    co_return co_await _queue.run(operation);
}

QCoro::Task<void> AddressBookService::savePassword(QString deviceId, QString password) {
    const QString normalizedId = normalizeDeviceId(deviceId);
    // The password is kept exactly as typed, without trimming, so one made of blanks passes this
    // check.
    if (password.isEmpty()) {
        throw ArgumentError(QStringLiteral("password"),
                            QStringLiteral("Enter a password before choosing to save it."));
    }
    // The same limit as in readPasswordOfDevice, so a password accepted here is not refused for
    // its length when read back. It counts UTF-16 units: 512 pass, 513 fail. The message spells
    // the number out and has to change together with the constant, as does the one in
    // normalizeName.
    if (password.size() > maxPasswordLength) {
        throw ArgumentError(QStringLiteral("password"),
                            QStringLiteral("Passwords must be 512 characters or fewer."));
    }
    const auto operation = [documents = _documents, credentials = _credentials, normalizedId,
                            password] {
        return savePasswordOfEntry(documents, credentials, normalizedId, password);
    };
    co_await _queue.run(operation);
}

QString AddressBookService::normalizeDeviceId(const QString& text) {
    return DeviceId::normalize(text).text();
}

QString AddressBookService::normalizeName(const QString& text) {
    // The length is checked after this step, so surplus blanks do not count: "  Living   room "
    // becomes "Living room", 11 characters. A name of blanks alone becomes empty and is refused.
    const QString name = text.simplified();
    if (name.isEmpty()) {
        throw ArgumentError(QStringLiteral("name"), QStringLiteral("A device name is required."),
                            text);
    }
    if (name.size() > maxNameLength) {
        throw ArgumentError(QStringLiteral("name"),
                            QStringLiteral("Device names must be 80 characters or fewer."), text);
    }
    return name;
}

QString AddressBookService::entryIdFor(const QString& deviceId) {
    const QByteArray digest = QCryptographicHash::hash(
        (QStringLiteral("norvu-zedezar/address-book/v1|") + deviceId).toUtf8(),
        QCryptographicHash::Sha256);
    return QStringLiteral("device-") + QString::fromLatin1(digest.toHex().first(20));
}

QString AddressBookService::normalizeEntryId(const QString& text) {
    const QString id = text.trimmed();
    if (id.isEmpty() || id.size() > maxEntryIdLength) {
        throw FormatError(QStringLiteral("Invalid address-book entry ID."));
    }
    return id;
}

QList<AddressBookEntry> AddressBookService::decode(const QString& document) {
    if (document.trimmed().isEmpty()) {
        return {};
    }
    const std::optional<QCborValue> json = decodeJson(document.toUtf8());
    if (!json) {
        throw FormatError(QStringLiteral("The saved address book is not valid JSON."));
    }
    if (!json->isMap()) {
        throw FormatError(QStringLiteral("The saved address book is invalid."));
    }
    const QCborMap root = json->toMap();
    const QCborValue version = root.value(QStringLiteral("version"));
    if (!isVersionOne(version)) {
        throw FormatError(
            QStringLiteral("Unsupported address-book version: %1.").arg(describeVersion(version)));
    }
    const QCborValue storedEntries = root.value(QStringLiteral("entries"));
    if (!storedEntries.isArray()) {
        throw FormatError(QStringLiteral("The saved address-book entries are invalid."));
    }
    QList<AddressBookEntry> entries;
    QSet<QString> ids;
    QSet<QString> deviceIds;
    for (const QCborValue& element : storedEntries.toArray()) {
        const AddressBookEntry entry = decodeEntry(element);
        if (ids.contains(entry.id()) || deviceIds.contains(entry.deviceId())) {
            throw FormatError(QStringLiteral("The saved address book contains duplicate entries."));
        }
        ids.insert(entry.id());
        deviceIds.insert(entry.deviceId());
        entries.append(entry);
    }
    return entries;
}

QString AddressBookService::encode(const QList<AddressBookEntry>& entries) {
    QCborArray storedEntries;
    for (const AddressBookEntry& entry : entries) {
        storedEntries.append(entry.toJson());
    }
    QCborMap root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("entries"), storedEntries);
    return QString::fromUtf8(encodeJson(root));
}

QCoro::Task<void> AddressBookService::save(AddressBookStore& documents,
                                           const QList<AddressBookEntry>& entries) {
    return documents.write(encode(entries));
}

}  // namespace norvu
