#include "services/address_book_service.h"

#include "models/failures.h"
#include "services/device_identity_service.h"

#include <QCryptographicHash>

namespace norvu {

QString AddressBookService::normalizeDeviceId(const QString& text) {
    QString compact;
    for (const QChar c : text.trimmed().toUpper()) {
        if (!c.isSpace() && c != u'-') {
            compact.append(c);
        }
    }
    if (!compact.startsWith(QLatin1String("NC"))) {
        compact.prepend(QLatin1String("NC"));
    }
    if (compact.size() != 15) {
        throw ArgumentError(QStringLiteral("deviceId"),
                            QStringLiteral("Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN."),
                            text);
    }
    const QString symbols = compact.mid(2);
    const QLatin1StringView alphabet(DeviceIdentityService::deviceIdAlphabet);
    for (const QChar c : symbols) {
        if (!alphabet.contains(c)) {
            throw ArgumentError(
                QStringLiteral("deviceId"),
                QStringLiteral("The Norvu device ID contains an invalid character."), text);
        }
    }
    return QStringLiteral("NC-%1-%2-%3")
        .arg(symbols.mid(0, 5), symbols.mid(5, 5), symbols.mid(10, 3));
}

QString AddressBookService::normalizeName(const QString& text) {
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

QString AddressBookService::_entryIdFor(const QString& deviceId) {
    const QByteArray digest = QCryptographicHash::hash(
        (QStringLiteral("norvu-zedezar/address-book/v1|") + deviceId).toUtf8(),
        QCryptographicHash::Sha256);
    return QStringLiteral("device-") + QString::fromLatin1(digest.toHex().first(20));
}

QString AddressBookService::_normalizeEntryId(const QString& text) {
    const QString id = text.trimmed();
    if (id.isEmpty() || id.size() > maxEntryIdLength) {
        throw FormatError(QStringLiteral("Invalid address-book entry ID."));
    }
    return id;
}

}  // namespace norvu
