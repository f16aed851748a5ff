#include "base/device_id.h"

#include "base/failures.h"

#include <algorithm>

namespace norvu {
namespace {

const QString prefix = QStringLiteral("NC");

bool inAlphabet(QChar c) {
    return QLatin1StringView(DeviceId::alphabet).contains(c);
}

QString grouped(const QString& symbols) {
    return QStringLiteral("%1-%2-%3-%4")
        .arg(prefix, symbols.mid(0, 5), symbols.mid(5, 5), symbols.mid(10, 3));
}

}  // namespace

DeviceId DeviceId::fromSymbols(const QString& symbols) {
    if (symbols.size() != symbolCount || !std::all_of(symbols.begin(), symbols.end(), inAlphabet)) {
        throw ArgumentError(QStringLiteral("symbols"),
                            QStringLiteral("A device ID has 13 symbols of its alphabet."), symbols);
    }
    return DeviceId(grouped(symbols));
}

DeviceId DeviceId::normalize(const QString& text) {
    QString compact;
    for (const QChar c : text.trimmed().toUpper()) {
        if (!c.isSpace() && c != u'-') {
            compact.append(c);
        }
    }
    if (!compact.startsWith(prefix)) {
        compact.prepend(prefix);
    }
    if (compact.size() != prefix.size() + symbolCount) {
        throw ArgumentError(QStringLiteral("deviceId"),
                            QStringLiteral("Enter a Norvu device ID such as NC-ABCDE-FGHJK-LMN."),
                            text);
    }
    const QString symbols = compact.mid(prefix.size());
    if (!std::all_of(symbols.begin(), symbols.end(), inAlphabet)) {
        throw ArgumentError(QStringLiteral("deviceId"),
                            QStringLiteral("The Norvu device ID contains an invalid character."),
                            text);
    }
    return DeviceId(grouped(symbols));
}

const QRegularExpression& DeviceId::pattern() {
    static const QRegularExpression strict(QRegularExpression::anchoredPattern(
        QStringLiteral("NC-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{3}")));
    return strict;
}

const QRegularExpression& DeviceId::looseQueryPattern() {
    static const QRegularExpression loose(QRegularExpression::anchoredPattern(
        QStringLiteral("NC-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{3}")));
    return loose;
}

}  // namespace norvu
