// Finding saved devices by typing: an entry matches when its name or its device ID contains the
// typed text, whatever the letter case and the accents, and the ID with or without its dashes.
#pragma once

#include "models/address_book_entry.h"

#include <QString>

namespace norvu {

// The text with its letter case and accents folded away ("Émile" and "emile" compare equal).
QString foldedForSearch(const QString& text);

// What an entry is found by, prepared once so that a keystroke only compares.
class AddressBookSearchKey {
  public:
    explicit AddressBookSearchKey(const AddressBookEntry& entry);

    const QString& name() const { return _name; }
    const QString& compactDeviceId() const { return _compactDeviceId; }

  private:
    QString _name;
    QString _compactDeviceId;
};

// The typed text, prepared once per keystroke.
class AddressBookSearchQuery {
  public:
    explicit AddressBookSearchQuery(const QString& text);

    // An empty query (blanks only) matches every entry.
    bool isEmpty() const { return _text.isEmpty(); }
    bool matches(const AddressBookSearchKey& key) const;

  private:
    QString _text;
    QString _compactText;
};

}  // namespace norvu
