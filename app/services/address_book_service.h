// The saved remote devices. For now the rules every stored or typed device ID, name and entry ID
// goes through; the store-backed operations build on them.
#pragma once

#include <QString>

namespace norvu {

class AddressBookService {
  public:
    static constexpr int maxNameLength = 80;
    static constexpr int maxEntryIdLength = 128;

    // Accepts the forms people type (any case, blanks, with or without "NC" and dashes) and
    // gives NC-XXXXX-XXXXX-XXX; throws ArgumentError for "deviceId" otherwise.
    static QString normalizeDeviceId(const QString& text);
    // Trimmed, inner white space collapsed to one blank; throws ArgumentError for "name".
    static QString normalizeName(const QString& text);
    // Depends only on the device ID, so a device saved again gets its old entry ID back.
    static QString _entryIdFor(const QString& deviceId);
    // Throws FormatError "Invalid address-book entry ID." for an empty or too long ID.
    static QString _normalizeEntryId(const QString& text);
};

}  // namespace norvu
