#include "base/control_protocol.h"

#include "base/failures.h"
#include "base/json_codec.h"

#include <QCborArray>
#include <QLatin1StringView>

#include <algorithm>
#include <cmath>

namespace norvu {

using namespace Qt::StringLiterals;

namespace {

// Type names read or written in more than one place.
constexpr QLatin1StringView helloType{"hello"};
constexpr QLatin1StringView pasteTextType{"pasteText"};
constexpr QLatin1StringView pasteResultType{"pasteResult"};

const QString pasteTextRule =
    u"Must be non-empty printable text no larger than 8192 UTF-8 bytes."_s;
const QString messageSizeRule = u"Encoded command exceeds the message size limit."_s;

// A UTF-16 text never has more code units than its UTF-8 form has bytes, so the length alone
// turns away oversized text before the conversion allocates for it.
bool fitsInUtf8(QStringView text, qsizetype limit) {
    return text.size() <= limit && text.toUtf8().size() <= limit;
}

bool isRefusedCodePoint(char32_t point) {
    const bool allowedControl = point == u'\t' || point == u'\n' || point == u'\r';
    return (point < 32 && !allowedControl) || point == 127;
}

// Whether the text holds a refused character, read by code points; an unpaired surrogate counts
// as a code point of its own value.
bool hasRefusedCodePoint(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t point = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (isRefusedCodePoint(point)) {
            return true;
        }
    }
    return false;
}

QCborMap header(QLatin1StringView type) {
    return QCborMap{{"v"_L1, ControlProtocol::protocolVersion}, {"t"_L1, type}};
}

QString encode(const QCborMap& message) {
    return QString::fromUtf8(encodeJson(message));
}

// 1.0 counts as the version as much as 1 does.
bool isCurrentVersion(const QCborValue& value) {
    return isJsonNumber(value) && value.toDouble() == ControlProtocol::protocolVersion;
}

bool hasValidPoint(const QCborMap& message, QLatin1StringView xKey, QLatin1StringView yKey) {
    return ControlProtocol::validCoordinate(message.value(xKey)) &&
           ControlProtocol::validCoordinate(message.value(yKey));
}

bool isValidDuration(const QCborValue& value) {
    return isJsonInteger(value) && value.toInteger() >= ControlProtocol::minSwipeDurationMs &&
           value.toInteger() <= ControlProtocol::maxSwipeDurationMs;
}

bool isGlobalAction(const QCborValue& value) {
    const QString action = value.toString();
    return value.isString() &&
           (action == "back"_L1 || action == "home"_L1 || action == "recents"_L1);
}

bool isValidSwipe(const QCborMap& message) {
    return ControlProtocol::validSequence(message) && hasValidPoint(message, "x1"_L1, "y1"_L1) &&
           hasValidPoint(message, "x2"_L1, "y2"_L1) &&
           isValidDuration(message.value("durationMs"_L1));
}

bool isValidPasteText(const QCborMap& message) {
    return ControlProtocol::hasOnlyKeys(message, {u"v", u"t", u"seq", u"text"}) &&
           ControlProtocol::validSequence(message) &&
           ControlProtocol::validPasteText(message.value("text"_L1));
}

bool isValidPasteResult(const QCborMap& message) {
    return ControlProtocol::hasOnlyKeys(message, {u"v", u"t", u"seq", u"accepted"}) &&
           ControlProtocol::validSequence(message) && message.value("accepted"_L1).isBool();
}

// Checks the members of the message's type; an unknown or missing type is invalid.
bool hasValidBody(const QCborMap& message) {
    const QString type = message.value("t"_L1).toString();
    if (type == helloType) {
        return message.value("enabled"_L1).isBool();
    }
    if (type == "tap"_L1 || type == "longPress"_L1) {
        return ControlProtocol::validSequence(message) && hasValidPoint(message, "x"_L1, "y"_L1);
    }
    if (type == "swipe"_L1) {
        return isValidSwipe(message);
    }
    if (type == "global"_L1) {
        return ControlProtocol::validSequence(message) &&
               isGlobalAction(message.value("action"_L1));
    }
    if (type == pasteTextType) {
        return isValidPasteText(message);
    }
    if (type == pasteResultType) {
        return isValidPasteResult(message);
    }
    return false;
}

}  // namespace

QString ControlProtocol::hello(bool enabled) {
    QCborMap message = header(helloType);
    message.insert("enabled"_L1, enabled);
    message.insert("capabilities"_L1, QCborArray{"tap"_L1, "longPress"_L1, "swipe"_L1, "back"_L1,
                                                 "home"_L1, "recents"_L1, pasteTextType});
    return encode(message);
}

QString ControlProtocol::pasteResult(qint64 sequence, bool accepted) {
    QCborMap message = header(pasteResultType);
    message.insert("seq"_L1, sequence);
    message.insert("accepted"_L1, accepted);
    return encode(message);
}

QString ControlProtocol::tap(qint64 sequence, double x, double y, bool longPress) {
    QCborMap message = header(longPress ? "longPress"_L1 : "tap"_L1);
    message.insert("seq"_L1, sequence);
    message.insert("x"_L1, x);
    message.insert("y"_L1, y);
    return encode(message);
}

QString ControlProtocol::swipe(qint64 sequence, double x1, double y1, double x2, double y2,
                               int durationMs) {
    QCborMap message = header("swipe"_L1);
    message.insert("seq"_L1, sequence);
    message.insert("x1"_L1, x1);
    message.insert("y1"_L1, y1);
    message.insert("x2"_L1, x2);
    message.insert("y2"_L1, y2);
    message.insert("durationMs"_L1, std::clamp(durationMs, minSwipeDurationMs, maxSwipeDurationMs));
    return encode(message);
}

QString ControlProtocol::global(const QString& action, qint64 sequence) {
    QCborMap message = header("global"_L1);
    message.insert("seq"_L1, sequence);
    message.insert("action"_L1, action);
    return encode(message);
}

QString ControlProtocol::pasteText(qint64 sequence, const QString& text) {
    if (sequence < 1) {
        throw ArgumentError(u"sequence"_s, u"Must be positive."_s, QString::number(sequence));
    }
    // The rejected text is left out of the failure: it is the user's clipboard.
    if (!validPasteText(text)) {
        throw ArgumentError(u"text"_s, pasteTextRule);
    }
    QCborMap message = header(pasteTextType);
    message.insert("seq"_L1, sequence);
    message.insert("text"_L1, text);
    QString encoded = encode(message);
    if (!withinMessageLimit(encoded)) {
        throw ArgumentError(u"text"_s, messageSizeRule);
    }
    return encoded;
}

std::optional<QCborMap> ControlProtocol::decode(const QString& text) {
    if (text.isEmpty() || !withinMessageLimit(text)) {
        return std::nullopt;
    }
    std::optional<QCborMap> message = decodeJsonObject(text.toUtf8());
    if (!message || !isCurrentVersion(message->value("v"_L1)) || !hasValidBody(*message)) {
        return std::nullopt;
    }
    return message;
}

std::optional<ControlProtocol::Hello> ControlProtocol::helloOf(const QCborMap& message) {
    if (message.value("t"_L1).toString() != helloType) {
        return std::nullopt;
    }
    const QCborValue capabilities = message.value("capabilities"_L1);
    return Hello{message.value("enabled"_L1).isTrue(),
                 capabilities.isArray() && capabilities.toArray().contains(pasteTextType)};
}

std::optional<ControlProtocol::PasteResult> ControlProtocol::pasteResultOf(
    const QCborMap& message) {
    if (message.value("t"_L1).toString() != pasteResultType) {
        return std::nullopt;
    }
    return PasteResult{message.value("seq"_L1).toInteger(), message.value("accepted"_L1).isTrue()};
}

bool ControlProtocol::hasOnlyKeys(const QCborMap& object,
                                  std::initializer_list<QStringView> allowedKeys) {
    for (auto member = object.cbegin(); member != object.cend(); ++member) {
        const QCborValue key = member.key();
        if (!key.isString() ||
            std::ranges::find(allowedKeys, key.toString()) == allowedKeys.end()) {
            return false;
        }
    }
    return true;
}

bool ControlProtocol::validCoordinate(const QCborValue& value) {
    const double coordinate = value.toDouble();
    return isJsonNumber(value) && std::isfinite(coordinate) && coordinate >= 0 && coordinate <= 1;
}

bool ControlProtocol::validSequence(const QCborMap& object) {
    const QCborValue sequence = object.value("seq"_L1);
    return isJsonInteger(sequence) && sequence.toInteger() > 0;
}

bool ControlProtocol::withinMessageLimit(QStringView text) {
    return fitsInUtf8(text, maxMessageBytes);
}

bool ControlProtocol::validPasteText(const QCborValue& value) {
    const QString text = value.toString();
    return value.isString() && !text.isEmpty() && !hasRefusedCodePoint(text) &&
           fitsInUtf8(text, maxPasteTextBytes);
}

}  // namespace norvu
