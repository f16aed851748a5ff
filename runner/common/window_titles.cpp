/*
 * Builds window titles from outside text and a session mode. The name and target are each cleaned
 * in one pass that collapses separators, drops broken surrogates and limits the length, and only
 * then compared and joined to the program title. The mode's text is appended separately, so a
 * title can be rebuilt from the same base when the mode changes.
 */
#include "window_titles.h"

#include <algorithm>
#include <utility>

namespace norvu::runner {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Unicode's White_Space set, written out so that every host cleans alike whatever its C runtime
// and locale think of the units above U+007F.
bool isWhiteSpace(char16_t unit) {
    return (unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x0085 ||
           unit == 0x00A0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) ||
           unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

void removeTrailingSpaces(std::u16string& text) {
    while (!text.empty() && text.back() == u' ') {
        text.pop_back();
    }
}

std::u16string_view modeText(ViewerSessionMode mode) {
    switch (mode) {
        case ViewerSessionMode::interactive:
            return u"Encrypted interactive session";
        case ViewerSessionMode::viewOnly:
            return u"Encrypted view-only session";
        case ViewerSessionMode::connecting:
            return u"Establishing encrypted session";
        case ViewerSessionMode::inactive:
            break;
    }
    // Placed after the switch so that a value outside the enum also gets a text.
    return u"Session ended";
}

}  // namespace

bool isTitleSeparator(char16_t unit) {
    return unit < 0x0020 || (unit >= 0x007F && unit <= 0x009F) ||
           (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
           isWhiteSpace(unit);
}

std::u16string cleanTitlePart(std::u16string_view value) {
    std::u16string result;
    bool spaceDue = false;  // a run of separators after text, written before the next text
    bool overflowed = false;
    // Adds the units, after the space that is due; false when they do not fit.
    const auto add = [&](std::u16string_view units) {
        // The due space is counted together with the units, so either both fit or neither is
        // written.
        const std::size_t needed = units.size() + (spaceDue ? 1 : 0);
        if (result.size() + needed > maxTitlePartUnits) {
            return false;
        }
        if (std::exchange(spaceDue, false)) {
            result.push_back(u' ');
        }
        result.append(units);
        return true;
    };
    for (std::size_t index = 0; index < value.size() && !overflowed; ++index) {
        const char16_t unit = value[index];
        if (isTitleSeparator(unit)) {
            // Nothing is written yet, so separators at the start leave no space due, and those at
            // the end leave one that is never added.
            spaceDue = !result.empty();
        } else if (isHighSurrogate(unit)) {
            if (index + 1 < value.size() && isLowSurrogate(value[index + 1])) {
                // Both halves go in one call, so the limit cannot fall between them. The extra
                // step then skips the low half; a high surrogate without one is dropped.
                overflowed = !add(value.substr(index, 2));
                ++index;
            }
        } else if (!isLowSurrogate(unit)) {
            overflowed = !add(value.substr(index, 1));
        }
    }
    if (overflowed) {
        // Leaves room for the ellipsis: 80 units and one more to add become 79 and the ellipsis.
        // The result may already be shorter, as when 78 units, a due space and a pair would need
        // 81, and resizing up would pad it with null units.
        result.resize(std::min(result.size(), maxTitlePartUnits - 1));
        // The cut to 79 can remove the low half of a pair that ended at unit 80.
        if (!result.empty() && isHighSurrogate(result.back())) {
            result.pop_back();
        }
        removeTrailingSpaces(result);
        result.push_back(u'\u2026');
    }
    return result;
}

std::u16string viewerBaseTitle(std::u16string_view name, std::u16string_view target) {
    const std::u16string cleanName = cleanTitlePart(name);
    const std::u16string cleanTarget = cleanTitlePart(target);
    std::u16string title(programTitle);
    if (cleanTarget.empty()) {
        return cleanName.empty() ? title : title + u" \u2014 " + cleanName;
    }
    // The cleaned forms are compared, so a name that differs from the target only in stray spacing
    // is not shown twice.
    if (cleanName.empty() || cleanName == cleanTarget) {
        return title + u" \u2014 " + cleanTarget;
    }
    return title + u" \u2014 " + cleanName + u" (" + cleanTarget + u")";
}

std::u16string viewerTitle(std::u16string_view baseTitle, ViewerSessionMode mode) {
    return std::u16string(baseTitle) + u" \u2022 " + std::u16string(modeText(mode));
}

}  // namespace norvu::runner
