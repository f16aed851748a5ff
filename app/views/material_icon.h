// Icons drawn from the Material Icons font (Debian's fonts-material-design-icons-iconfont), so
// every control shows the same crisp, recognisable set at any scale.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace norvu {

// The glyphs the screens use, by their Material name; the value is the font's code point.
enum class MaterialGlyph : char16_t {
    arrowBack = 0xe5c4,
    arrowForward = 0xe5c8,
    bookmarkAdd = 0xe598,
    bookmarks = 0xe98b,
    callEnd = 0xe0b1,
    close = 0xe5cd,
    connectedTv = 0xe998,
    contentCopy = 0xe14d,
    contentPaste = 0xe14f,
    cropSquare = 0xe3c6,
    deleteForever = 0xe872,
    desktopWindows = 0xe30c,
    dns = 0xe875,
    edit = 0xe3c9,
    error = 0xe000,
    expandLess = 0xe5ce,
    expandMore = 0xe5cf,
    errorOutline = 0xe001,
    fingerprint = 0xe90d,
    home = 0xe88a,
    label = 0xe892,
    linkOff = 0xe16f,
    lock = 0xe897,
    moreVert = 0xe5d4,
    refresh = 0xe5d5,
    screenShare = 0xe0e2,
    search = 0xe8b6,
    settings = 0xe8b8,
    shield = 0xe9e0,
    stopScreenShare = 0xe0e3,
    tablet = 0xe32f,
    tag = 0xe9ef,
    verifiedUser = 0xe8e8,
    visibility = 0xe8f4,
    visibilityOff = 0xe8f5,
    vpnKey = 0xe0da,
};

// The font family that holds the glyphs.
inline constexpr auto materialIconFamily = "Material Icons";

// The glyph in one colour, sharp on every screen scale; an icon for buttons and menus.
QIcon materialIcon(MaterialGlyph glyph, QColor color);
// The glyph as a picture for labels, drawn for the given device pixel ratio.
QPixmap materialPixmap(MaterialGlyph glyph, QColor color, int size, qreal devicePixelRatio = 1.0);

}  // namespace norvu
