// Texts that come from outside (a broker's message, a peer's device ID) made safe to show: they
// can neither reorder the text around them nor stretch their box.
#pragma once

#include <QString>

namespace norvu {

// Control characters become blanks, explicit bidirectional controls are dropped, an over-long
// text is cut with "…", and long runs without a break get break opportunities so that a word
// wrapping label can fold them.
QString displayText(const QString& text, int maxLength = 2000);

// displayText, isolated with FSI…PDI so that it is laid out on its own when it sits inside a
// sentence of ours.
QString isolatedDisplayText(const QString& text, int maxLength = 200);

}  // namespace norvu
