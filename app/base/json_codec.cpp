#include "base/json_codec.h"

#include "base/failures.h"

#include <QCborArray>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace norvu {
namespace {

bool isJsonWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Recursive-descent reader over the raw bytes. Every method returns none on the first fault,
// which ends the whole decode.
class JsonDecoder {
  public:
    explicit JsonDecoder(QByteArrayView text) : _text(text) {}

    std::optional<QCborValue> decodeDocument() {
        auto value = decodeValue(0);
        skipWhitespace();
        if (!value || _pos != _text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    QByteArrayView _text;
    qsizetype _pos = 0;

    bool atEnd() const { return _pos >= _text.size(); }
    char peek() const { return atEnd() ? '\0' : _text[_pos]; }

    void skipWhitespace() {
        while (!atEnd() && isJsonWhitespace(_text[_pos])) {
            ++_pos;
        }
    }

    bool consumeLiteral(QByteArrayView literal) {
        if (_text.sliced(_pos).startsWith(literal)) {
            _pos += literal.size();
            return true;
        }
        return false;
    }

    std::optional<QCborValue> decodeValue(int depth) {
        skipWhitespace();
        switch (peek()) {
            case '{':
                return decodeObject(depth + 1);
            case '[':
                return decodeArray(depth + 1);
            case '"': {
                auto text = decodeString();
                return text ? std::optional<QCborValue>(QCborValue(*text)) : std::nullopt;
            }
            case 't':
                return consumeLiteral("true") ? std::optional(QCborValue(true)) : std::nullopt;
            case 'f':
                return consumeLiteral("false") ? std::optional(QCborValue(false)) : std::nullopt;
            case 'n':
                return consumeLiteral("null") ? std::optional(QCborValue(nullptr)) : std::nullopt;
            default:
                return decodeNumber();
        }
    }

    std::optional<QCborValue> decodeObject(int depth) {
        if (depth > maxJsonDepth) {
            return std::nullopt;
        }
        ++_pos;  // '{'
        QCborMap object;
        skipWhitespace();
        if (peek() == '}') {
            ++_pos;
            return QCborValue(object);
        }
        while (true) {
            skipWhitespace();
            if (peek() != '"') {
                return std::nullopt;
            }
            auto key = decodeString();
            skipWhitespace();
            if (!key || peek() != ':') {
                return std::nullopt;
            }
            ++_pos;
            auto value = decodeValue(depth);
            if (!value) {
                return std::nullopt;
            }
            object.insert(*key, *value);
            if (object.size() > maxJsonObjectMembers) {
                return std::nullopt;
            }
            skipWhitespace();
            const char next = peek();
            ++_pos;
            if (next == '}') {
                return QCborValue(object);
            }
            if (next != ',') {
                return std::nullopt;
            }
        }
    }

    std::optional<QCborValue> decodeArray(int depth) {
        if (depth > maxJsonDepth) {
            return std::nullopt;
        }
        ++_pos;  // '['
        QCborArray array;
        skipWhitespace();
        if (peek() == ']') {
            ++_pos;
            return QCborValue(array);
        }
        while (true) {
            auto value = decodeValue(depth);
            if (!value) {
                return std::nullopt;
            }
            array.append(*value);
            skipWhitespace();
            const char next = peek();
            ++_pos;
            if (next == ']') {
                return QCborValue(array);
            }
            if (next != ',') {
                return std::nullopt;
            }
        }
    }

    std::optional<char16_t> decodeHex4() {
        if (_text.size() - _pos < 4) {
            return std::nullopt;
        }
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(_text[_pos + i]);
            if (digit < 0) {
                return std::nullopt;
            }
            unit = static_cast<char16_t>(unit * 16 + digit);
        }
        _pos += 4;
        return unit;
    }

    // One code point of raw UTF-8, appended to out; rejects overlong forms, surrogates and
    // values past U+10FFFF.
    bool decodeUtf8Sequence(QString& out) {
        const auto lead = static_cast<unsigned char>(_text[_pos]);
        int length = 0;
        char32_t codePoint = 0;
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (_text.size() - _pos < length) {
            return false;
        }
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(_text[_pos + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        // Not QString::fromUcs4, which would drop U+FEFF as a byte-order mark.
        out.append(QChar::fromUcs4(codePoint));
        _pos += length;
        return true;
    }

    std::optional<QString> decodeString() {
        ++_pos;  // '"'
        QString out;
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '"') {
                ++_pos;
                return out;
            }
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c == '\\') {
                if (!decodeEscape(out)) {
                    return std::nullopt;
                }
            } else if (c < 0x80) {
                out.append(QChar(c));
                ++_pos;
            } else if (!decodeUtf8Sequence(out)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool decodeEscape(QString& out) {
        ++_pos;  // '\'
        const char kind = peek();
        ++_pos;
        switch (kind) {
            case '"':
                out.append(u'"');
                return true;
            case '\\':
                out.append(u'\\');
                return true;
            case '/':
                out.append(u'/');
                return true;
            case 'b':
                out.append(u'\b');
                return true;
            case 'f':
                out.append(u'\f');
                return true;
            case 'n':
                out.append(u'\n');
                return true;
            case 'r':
                out.append(u'\r');
                return true;
            case 't':
                out.append(u'\t');
                return true;
            case 'u': {
                // Surrogates are kept as written: a pair becomes one code point, a lone one
                // stays a lone UTF-16 unit, as other JSON readers of the field do.
                const auto unit = decodeHex4();
                if (!unit) {
                    return false;
                }
                out.append(QChar(*unit));
                return true;
            }
            default:
                return false;
        }
    }

    std::optional<QCborValue> decodeNumber() {
        const qsizetype start = _pos;
        bool integral = true;
        if (peek() == '-') {
            ++_pos;
        }
        if (peek() == '0') {
            ++_pos;
        } else if (isDigit(peek())) {
            while (isDigit(peek())) {
                ++_pos;
            }
        } else {
            return std::nullopt;
        }
        if (peek() == '.') {
            integral = false;
            ++_pos;
            if (!isDigit(peek())) {
                return std::nullopt;
            }
            while (isDigit(peek())) {
                ++_pos;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++_pos;
            if (peek() == '+' || peek() == '-') {
                ++_pos;
            }
            if (!isDigit(peek())) {
                return std::nullopt;
            }
            while (isDigit(peek())) {
                ++_pos;
            }
        }
        const char* first = _text.data() + start;
        const char* last = _text.data() + _pos;
        if (integral) {
            qint64 integer = 0;
            if (std::from_chars(first, last, integer).ec == std::errc()) {
                return QCborValue(integer);
            }
        }
        double number = 0;
        if (std::from_chars(first, last, number).ec != std::errc() || !std::isfinite(number)) {
            return std::nullopt;
        }
        return QCborValue(number);
    }
};

void appendEscapedUnit(QByteArray& out, char16_t unit) {
    out.append("\\u").append(QByteArray::number(unit, 16).rightJustified(4, '0'));
}

void encodeString(QByteArray& out, const QString& text) {
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(QStringView(text).sliced(i, 2).toUtf8());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendEscapedUnit(out, unit);  // a lone surrogate has no UTF-8 form
        } else if (unit == u'"') {
            out.append("\\\"");
        } else if (unit == u'\\') {
            out.append("\\\\");
        } else if (unit == u'\n') {
            out.append("\\n");
        } else if (unit == u'\r') {
            out.append("\\r");
        } else if (unit == u'\t') {
            out.append("\\t");
        } else if (unit < 0x20) {
            appendEscapedUnit(out, unit);
        } else if (unit < 0x80) {
            out.append(static_cast<char>(unit));
        } else {
            out.append(QStringView(text).sliced(i, 1).toUtf8());
        }
    }
    out.append('"');
}

void encodeDouble(QByteArray& out, double number) {
    if (!std::isfinite(number)) {
        throw FormatError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    }
    QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    // Qt writes negative zero as "0"; JSON keeps its sign.
    if (std::signbit(number) && !text.startsWith('-')) {
        text.prepend('-');
    }
    if (!text.contains('.') && !text.contains('e')) {
        text.append(".0");
    }
    out.append(text);
}

void encodeValue(QByteArray& out, const QCborValue& value) {
    switch (value.type()) {
        case QCborValue::Integer:
            out.append(QByteArray::number(value.toInteger()));
            return;
        case QCborValue::Double:
            encodeDouble(out, value.toDouble());
            return;
        case QCborValue::String:
            encodeString(out, value.toString());
            return;
        case QCborValue::True:
            out.append("true");
            return;
        case QCborValue::False:
            out.append("false");
            return;
        case QCborValue::Null:
            out.append("null");
            return;
        case QCborValue::Array: {
            out.append('[');
            bool first = true;
            for (const QCborValue& item : value.toArray()) {
                if (!first) {
                    out.append(',');
                }
                first = false;
                encodeValue(out, item);
            }
            out.append(']');
            return;
        }
        case QCborValue::Map: {
            out.append('{');
            bool first = true;
            const QCborMap map = value.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                if (!it.key().isString()) {
                    throw FormatError(QStringLiteral("JSON object keys must be texts."));
                }
                if (!first) {
                    out.append(',');
                }
                first = false;
                encodeString(out, it.key().toString());
                out.append(':');
                encodeValue(out, it.value());
            }
            out.append('}');
            return;
        }
        default:
            throw FormatError(QStringLiteral("This value cannot be written as JSON."));
    }
}

}  // namespace

std::optional<QCborValue> decodeJson(QByteArrayView text) {
    return JsonDecoder(text).decodeDocument();
}

std::optional<QCborMap> decodeJsonObject(QByteArrayView text) {
    auto value = decodeJson(text);
    if (!value || !value->isMap()) {
        return std::nullopt;
    }
    return value->toMap();
}

QByteArray encodeJson(const QCborValue& value) {
    QByteArray out;
    encodeValue(out, value);
    return out;
}

}  // namespace norvu
