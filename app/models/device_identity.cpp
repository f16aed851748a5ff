#include "models/device_identity.h"

namespace norvu {

const QRegularExpression& _deviceIdPattern() {
    // Anchored with \A and \z: a plain "$" would also match before a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("NC-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{5}-[A-HJ-NP-Z2-9]{3}")));
    return pattern;
}

}  // namespace norvu
