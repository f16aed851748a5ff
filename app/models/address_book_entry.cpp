/*
 * Converts an entry to and from its CBOR map, checking types on the way in.
 */
#include "models/address_book_entry.h"

#include "base/failures.h"

namespace norvu {

QCborMap AddressBookEntry::toJson() const {
    QCborMap json;
    json.insert(QStringLiteral("id"), _id);
    json.insert(QStringLiteral("name"), _name);
    json.insert(QStringLiteral("deviceId"), _deviceId);
    return json;
}

AddressBookEntry AddressBookEntry::fromJson(const QCborMap& json) {
    const QCborValue id = json.value(QStringLiteral("id"));
    const QCborValue name = json.value(QStringLiteral("name"));
    const QCborValue deviceId = json.value(QStringLiteral("deviceId"));
    // A missing key yields an undefined value, which is not a string either, so absent and
    // mistyped fields fail alike. Without this check toString() would quietly turn them into empty
    // texts.
    if (!id.isString() || !name.isString() || !deviceId.isString()) {
        throw FormatError(QStringLiteral("Invalid address-book entry."));
    }
    return {id.toString(), name.toString(), deviceId.toString()};
}

}  // namespace norvu
