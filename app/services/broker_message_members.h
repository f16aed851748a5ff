// Reading members of broker messages: a member of the expected type is taken, a missing or null
// one is absent, and one of another type makes the message malformed, which ends its handling.
#pragma once

#include "base/failures.h"

#include <QCborMap>
#include <QString>

#include <optional>

namespace norvu {

inline std::optional<QString> textMember(const QCborMap& message, const QString& key) {
    const QCborValue value = message.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw FormatError(QStringLiteral("The broker sent a malformed message."));
    }
    return value.toString();
}

}  // namespace norvu
