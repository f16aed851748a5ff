/*
 * Filters text one code point at a time: each is dropped, turned into a blank or copied, and only
 * those appended count towards the limit. isolatedDisplayText wraps that result in isolate marks.
 */
#include "views/display_text.h"

#include <QList>

namespace norvu {

namespace {

// Longer runs than this, without a place to break, get one.
constexpr int longestUnbrokenRun = 32;
constexpr QChar zeroWidthSpace(0x200B);

bool isBidiControl(char32_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString displayText(const QString& text, int maxLength) {
    QString clean;
    clean.reserve(qMin(text.size(), maxLength + 1));
    int run = 0;
    int characters = 0;
    for (const char32_t c : text.toUcs4()) {
        // Tested only when another code point follows, so a text of exactly maxLength gets no
        // ellipsis.
        if (characters == maxLength) {
            clean.append(QChar(0x2026));
            break;
        }
        if (isBidiControl(c)) {
            continue;
        }
        const bool control =
            QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029;
        const char32_t shown = control ? U' ' : c;
        run = QChar::isSpace(shown) ? 0 : run + 1;
        // The 33rd character in a row gets the break in front of it and starts the next run at 1.
        if (run > longestUnbrokenRun) {
            clean.append(zeroWidthSpace);
            run = 1;
        }
        clean.append(QString::fromUcs4(&shown, 1));
        ++characters;
    }
    return clean;
}

QString isolatedDisplayText(const QString& text, int maxLength) {
    // displayText has already dropped any closing mark in the text, so it cannot end this isolate
    // early.
    return QChar(0x2068) + displayText(text, maxLength) + QChar(0x2069);
}

}  // namespace norvu
