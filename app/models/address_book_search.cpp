#include "models/address_book_search.h"

namespace norvu {

namespace {

// Device IDs are written with dashes or blanks between their groups, or with neither.
QString compact(const QString& folded) {
    QString text = folded;
    text.removeIf([](QChar c) { return c == QLatin1Char('-') || c.isSpace(); });
    return text;
}

}  // namespace

QString foldedForSearch(const QString& text) {
    QString folded = text.normalized(QString::NormalizationForm_KD);
    folded.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return folded.toCaseFolded();
}

AddressBookSearchKey::AddressBookSearchKey(const AddressBookEntry& entry)
    : _name(foldedForSearch(entry.name())),
      _compactDeviceId(compact(foldedForSearch(entry.deviceId()))) {}

AddressBookSearchQuery::AddressBookSearchQuery(const QString& text)
    : _text(foldedForSearch(text.trimmed())), _compactText(compact(_text)) {}

bool AddressBookSearchQuery::matches(const AddressBookSearchKey& key) const {
    return key.name().contains(_text) ||
           (!_compactText.isEmpty() && key.compactDeviceId().contains(_compactText));
}

}  // namespace norvu
