// Strict JSON text to and from Qt's CBOR value types. CBOR values keep what the wire needs and
// QJsonValue loses: object keys in insertion order, and a number written as 3 (an integer) told
// apart from one written as 3.0 or 3e0 (a double).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborMap>
#include <QCborValue>

#include <optional>

namespace norvu {

// Deepest nesting of arrays and objects a decoded text may have.
inline constexpr int maxJsonDepth = 64;

// Most members a decoded object may have. A map finds its keys by linear search, so a text of
// one huge object would take quadratic time; no document or message of ours comes near.
inline constexpr int maxJsonObjectMembers = 256;

// Decodes UTF-8 JSON text (RFC 8259, nothing more). Integers that fit in 64 bits become CBOR
// integers; every other number becomes a double. Duplicate keys keep the last value in the place
// of the first. Returns none for anything malformed: bad syntax, invalid UTF-8, nesting deeper
// than maxJsonDepth, an object of more than maxJsonObjectMembers members, or a number beyond the
// range of a double.
std::optional<QCborValue> decodeJson(QByteArrayView text);

// decodeJson, keeping only a top-level object.
std::optional<QCborMap> decodeJsonObject(QByteArrayView text);

// Compact UTF-8 JSON with keys in insertion order. Doubles keep a fraction or exponent so they
// decode as doubles again. Throws FormatError for a value JSON cannot hold (a non-finite double,
// a non-text key, bytes, tags).
QByteArray encodeJson(const QCborValue& value);

// True for a decoded integer; false for a double even when its value is whole.
inline bool isJsonInteger(const QCborValue& value) {
    return value.isInteger();
}

// True for any decoded number.
inline bool isJsonNumber(const QCborValue& value) {
    return value.isInteger() || value.isDouble();
}

}  // namespace norvu
